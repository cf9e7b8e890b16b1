// The removal: what each choice deletes, what stays, the uninstaller's list,
// the set-up's tasks, and the scheduling, which a cancelled or refused
// removal leaves running as it was.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/schedule/AutostartTask.h"
#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/base/ReserveState.h"
#include "gui/AdviseCountArray.h"
#include "gui/HelpPages.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "shell/DeInstallPage.h"
#include "shell/SetupSwitches.h"
#include "shell/StartupHousekeeping.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
#include "util/PathUtil.h"

namespace {

std::string ReadFile(const KString& path) {
  std::ifstream in(ov::test::ToUtf8(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class DeinstallCleanupTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    // The removal deletes files and folders of the program folder: it runs
    // on a program folder of its own, which shares the build's shipped
    // resources (the manual) and language file through links.
    // (The cases of a table call SetUp again before TearDown.)
    if (m_builtProgram.IsEmpty()) m_builtProgram = GetCurrentModuleFileName();
    std::error_code error;
    if (!m_program.Exists("OVShell")) {
      m_program.Write("OVShell", "");
      std::filesystem::create_directory_symlink(ov::test::ToUtf8(GetProgramFolderFileName(_T("resources"))),
                                                m_program.Native("resources"), error);
      if (!error)
        std::filesystem::create_symlink(ov::test::ToUtf8(GetProgramFolderFileName(_T("ENGLISH.lng"))),
                                        m_program.Native("ENGLISH.lng"), error);
    }
    ASSERT_FALSE(error);
    ASSERT_TRUE(SetCurrentModuleFileName(m_program.Path("OVShell")));
    // What a set-up and some use leave: a set with a scheduled run, the
    // configuration, a key hint, the program's settings, the start-up task
    // and the uninstaller's list.
    CDirInfo set;
    set.m_strDescription = _T("Docs");
    set.m_strStoragePath = _T("/tmp");
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
    SYSTEMTIME start{};
    ASSERT_TRUE(KDateUtil::TimeToSystemTime((static_cast<int64_t>(std::time(nullptr)) / 60 + 120) * 60, start));
    ASSERT_TRUE(m_scheduler.CreateNewTask(&set, CDirInfoScheduleManagerAPI::RUN_REGULAR, start));
    ASSERT_TRUE(CReserveState::confInfo.Save());
    WriteFile(CBackupFileNames::GetKeyHintDB(), "Office&hint\n");
    CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(_T("LanguageFile"), _T("GERMAN.lng"));
    ASSERT_TRUE(CreateStartupTask());
    WriteFile(GetUninstDatPath(), "Ovindo\r\n/opt/ovindo/OVShell\r\n");
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    SetCurrentModuleFileName(m_builtProgram);
    ov::test::ShellTestHome::TearDown();
  }
  static void WriteFile(const KString& path, const std::string& text) {
    std::ofstream(ov::test::ToUtf8(path), std::ios::binary) << text;
  }
  static bool HasProgramKey(HKEY root) {
    return !CProgramRegistryKey(root).GetStringValue(_T("LanguageFile")).IsEmpty();
  }
  bool SchedulingRuns() { return !m_scheduler.AreTasksStopped(); }

  CDirInfoScheduleManagerAPI m_scheduler{_T("Ovindo"), nullptr};
  ov::test::TempFolder m_program;
  KString m_builtProgram;
};

TEST_F(DeinstallCleanupTest, UnattendedChoices) {
  struct Case {
    const TCHAR* argument;
    bool removes;
    bool sets;
    bool settings;
  } cases[] = {
      {_T("1"), false, false, false},    // not two characters: nothing
      {_T("111"), false, false, false},
      {_T("01"), true, false, true},
      {_T("10"), true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(c.argument));
    SetUp();
    // A manual copied into the common folder goes with a removal; the one
    // beside the program stays for the program's own files to take.
    ASSERT_TRUE(InstallManual());
    const std::string common = ov::test::ToUtf8(GetCommonFolderFileName(_T("manual")));
    const std::string shipped = ov::test::ToUtf8(GetProgramFolderFileName(_T("resources/manual/stdwin/contents.htm")));
    EXPECT_EQ(DeinstallCleanup(c.argument), c.removes ? TRUE : FALSE);
    EXPECT_EQ(std::filesystem::exists(common), !c.removes);
    EXPECT_TRUE(std::filesystem::exists(shipped));
    // With no manual in the common folder a removal touches no manual.
    if (c.removes) {
      EXPECT_EQ(DeinstallCleanup(c.argument), TRUE);
      EXPECT_TRUE(std::filesystem::exists(shipped));
    }
    EXPECT_EQ(IsFileExist(CBackupFileNames::GetSetDB()) != 0, !c.sets);
    EXPECT_EQ(IsFileExist(CBackupFileNames::GetConfigDB()) != 0, !c.settings);
    EXPECT_EQ(IsFileExist(CBackupFileNames::GetKeyHintDB()) != 0, !c.settings);
    EXPECT_EQ(HasProgramKey(HKEY_CURRENT_USER), !c.settings);
    const bool listed = ReadFile(GetUninstDatPath()).find(ov::test::ToUtf8(GetAdviseCountFileName()) + "\r\n") != std::string::npos;
    EXPECT_EQ(listed, c.settings);
    // A refused removal leaves the scheduling as it was; a removal stops it.
    EXPECT_EQ(SchedulingRuns(), !c.removes);
    // The start-up task is the set-up's and goes with any removal.
    CWindowsScheduleAPI tasks;
    SYSTEMTIME next{};
    CScheduleTaskTriggerInfo trigger;
    EXPECT_EQ(tasks.GetTriggerInfo(GetStartupTaskName(), trigger) || tasks.GetTaskInfo(GetStartupTaskName(), next) ||
                  !CAutostartTask::GetCommand(ov::test::ToUtf8(GetStartupTaskName())).empty(),
              !c.removes);
    TearDown();
  }
  SetUp();
}

TEST_F(DeinstallCleanupTest, RemovesTheProgramsFolders) {
  // The recovery media's files and the database edition's folder, one with
  // files and a folder inside, one empty; a file of the same kind of name
  // beside them stays.
  m_program.Write("imgfiles/ovrecover", "x");
  m_program.Write("imgfiles/boot/recovery_cd_instructions.txt", "x");
  m_program.MakeFolder("Halvex");
  m_program.Write("Halvex.txt", "x");
  EXPECT_TRUE(DeinstallCleanup(_T("00")));
  EXPECT_FALSE(m_program.Exists("imgfiles"));
  EXPECT_FALSE(m_program.Exists("Halvex"));
  EXPECT_TRUE(m_program.Exists("Halvex.txt"));
  EXPECT_TRUE(m_program.Exists("OVShell"));
}

TEST_F(DeinstallCleanupTest, CancelledSheetRemovesNothing) {
  struct Case {
    bool finish;
    int sets, settings;
  } cases[] = {{false, 1, 1}, {true, 0, 0}, {true, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finish);
    SetUp();
    ui::SetModalHook([&](HWND window) {
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(window));
      ASSERT_NE(sheet, nullptr);
      CWnd* page = sheet->GetActivePage();
      EXPECT_TRUE(page->IsDlgButtonChecked(IDC_DEINSTALL_SETS));
      EXPECT_TRUE(page->IsDlgButtonChecked(IDC_DEINSTALL_SETTINGS));
      if (!c.sets) ui::test::Click(*page, IDC_DEINSTALL_SETS);
      if (!c.settings) ui::test::Click(*page, IDC_DEINSTALL_SETTINGS);
      sheet->PressButton(c.finish ? PSBTN_FINISH : PSBTN_CANCEL);
    });
    EXPECT_EQ(DeinstallCleanup(nullptr), c.finish ? TRUE : FALSE);
    EXPECT_EQ(IsFileExist(CBackupFileNames::GetSetDB()) != 0, !(c.finish && c.sets));
    EXPECT_EQ(IsFileExist(CBackupFileNames::GetConfigDB()) != 0, !(c.finish && c.settings));
    EXPECT_EQ(SchedulingRuns(), !c.finish);
    TearDown();
  }
  SetUp();
}

}  // namespace
