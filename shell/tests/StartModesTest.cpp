// The start modes: which row of the dispatch table a command line reaches
// at each stage of start-up, the per-set switches over a real sets
// database, and what a row whose window is missing tells the user.
#include "shell/StartModes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "gui/Globals.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "engine/agentclient/SealKey.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "resources/shell.h"
#include "resources/sets.h"
#include "resources/storage.h"
#include "shell/StartModeActions.h"
#include "util/DynamicMemoryBlock.h"
#include "util/PathUtil.h"
#include "testing/TempFolder.h"

namespace {

using Table = CStartModeTable;

class StartModesTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    NoteMessageBoxes();
  }

  // A saved set of that description and group; a local set answers to its
  // archive path too, which may hold anything a path may.
  static void AddSet(const char16_t* description, const char16_t* group = u"", const char16_t* archive = nullptr) {
    CDirInfo set;
    set.m_strDescription = description;
    set.m_strGroupName = group;
    if (archive) set.m_strArchiveFile = archive;
    set.m_strStoragePath = u"/tmp";
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK) << ov::test::ToUtf8(description);
  }

  static std::vector<std::u16string> Descriptions(CDynamicMemoryBlock& found, int count) {
    std::vector<std::u16string> result;
    CDirInfo** sets = reinterpret_cast<CDirInfo**>(found.GetData());
    for (int i = 0; i < count; ++i) {
      result.emplace_back(static_cast<const char16_t*>(sets[i]->m_strDescription));
      CDirInfoDatabase::Delete(sets[i]);
    }
    return result;
  }
};

TEST_F(StartModesTest, EachLineReachesItsRowAtItsStage) {
  struct Row {
    const char16_t* line;
    Table::Stage stage;
    const char16_t* chosen;  // the row's switch, null for none
    const char16_t* argument;
  } rows[] = {
      {u"/AL", Table::STAGE_AGENTLESS, u"/AL", u""},
      {u"/AL ", Table::STAGE_AGENTLESS, nullptr, nullptr},
      {u"/AL x", Table::STAGE_TOOLS, nullptr, nullptr},
      {u"/SETUP", Table::STAGE_SETUP, u"/SETUP", u""},
      {u"/setup", Table::STAGE_SETUP, nullptr, nullptr},
      {u"/SETUP ", Table::STAGE_SETUP, nullptr, nullptr},
      {u"/SET_AUTO_STARTUP now", Table::STAGE_SETUP, u"/SET_AUTO_STARTUP", u"now"},
      {u"/BLIND_SETUP:/etc/ovindo.ini", Table::STAGE_SETUP, u"/BLIND_SETUP:", u"/etc/ovindo.ini"},
      {u"/TAPE", Table::STAGE_TOOLS, u"/TAPE", u""},
      {u"/TAPE ", Table::STAGE_TOOLS, nullptr, nullptr},
      {u"/tape", Table::STAGE_TOOLS, nullptr, nullptr},
      {u"/CDPTOOL", Table::STAGE_TOOLS, u"/CDPTOOL", u""},
      {u"/CDPTOOLMIN", Table::STAGE_TOOLS, u"/CDPTOOLMIN", u""},
      {u"/START_NETWORK_CLIENT:8080:pass:word with blanks", Table::STAGE_TOOLS, u"/START_NETWORK_CLIENT:",
       u"8080:pass:word with blanks"},
      {u"x /NETWORK_ADMIN", Table::STAGE_TOOLS, u"/NETWORK_ADMIN", u""},
      {u"/ADD:/home/me/Documents", Table::STAGE_FRAME, u"/ADD:", u"/home/me/Documents"},
      {u"/ADD:", Table::STAGE_FRAME, nullptr, nullptr},
      {u"/CD:/data /G:Daily", Table::STAGE_FRAME, u"/CD:", u"/data /G:Daily"},
      {u"/SHORTCUT: \"/home/me/New.bslink\"", Table::STAGE_FRAME, u"/SHORTCUT:", u"/home/me/New.bslink"},
      {u"/G:\"x /SHORTCUT:Documents/report.odt\"", Table::STAGE_FRAME, nullptr, nullptr},
  };
  const Table& table = Table::GetDefault();
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.line));
    KString argument;
    const Table::Row* chosen = table.Choose(CCommandLine(row.line), row.stage, &argument);
    ASSERT_EQ(chosen != nullptr, row.chosen != nullptr);
    if (!chosen) continue;
    EXPECT_EQ(KString(chosen->pszSwitch), KString(row.chosen));
    EXPECT_EQ(argument, KString(row.argument));
  }
}

TEST_F(StartModesTest, TheFirstPerSetSwitchInTheTableOrderIsTheOnlyOneTried) {
  struct Row {
    const char16_t* line;
    const char16_t* chosen;
    const char16_t* argument;
  } rows[] = {
      {u"/G:Weekly /E:x", u"/E:", u"x"},
      {u"/GSF:Docs", u"/GSF:", u"Docs"},
      {u"/FG:Docs", u"/FG:", u"Docs"},
      {u"/GSI:GROUP:Daily", u"/GSI:", u"GROUP:Daily"},
      {u"\"/G:a /D:b\"", u"/G:", u"a /D:b"},
      {u"/G:\"x /SHORTCUT:Documents/report.odt\"", u"/G:", u"x /SHORTCUT:Documents/report.odt"},
      {u"/X:y", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.line));
    KString argument;
    const Table::SetRow* chosen = Table::GetDefault().ChooseSetSwitch(CCommandLine(row.line), &argument);
    ASSERT_EQ(chosen != nullptr, row.chosen != nullptr);
    if (!chosen) continue;
    EXPECT_EQ(KString(chosen->pszSwitch), KString(row.chosen));
    EXPECT_EQ(argument, KString(row.argument));
  }
}

// What takes a line first: a row of the tools, of the windows over the main
// frame, or else the line's first per-set switch (a silent run among them).
// A silent run comes after every row of the table, so that a window a line
// asks for comes first and the run never starts.
TEST_F(StartModesTest, ASilentRunComesAfterEveryRowThatTakesItsLine) {
  enum First { NONE, TOOL, OVER_FRAME, SILENT_RUN, SET_WINDOW };
  struct Row {
    const char16_t* line;
    First first;
  } rows[] = {
      {u"/GSI:Docs", SILENT_RUN},
      {u"/GS:GROUP:Daily", SILENT_RUN},
      {u"\"/GSF:x /SHORTCUT:Documents/report.odt\"", SILENT_RUN},  // a set name that looks like a switch
      {u"/G:Docs", SET_WINDOW},
      {u"/E:Docs /GSI:Docs", SET_WINDOW},        // the first per-set switch of the table is the wizard
      {u"/CD:/data /GSI:Docs", OVER_FRAME},      // a window over the frame comes first
      {u"/NETWORK_ADMIN /GSF:Docs", TOOL},       // a tool comes first
      {u"", NONE},
  };
  const CStartModeTable& table = CStartModeTable::GetDefault();
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.line));
    const CCommandLine line(row.line);
    First first = NONE;
    for (CStartModeTable::Stage stage : {CStartModeTable::STAGE_AGENTLESS, CStartModeTable::STAGE_SETUP,
                                         CStartModeTable::STAGE_TOOLS})
      if (first == NONE && table.Choose(line, stage, nullptr)) first = TOOL;
    if (first == NONE && table.Choose(line, CStartModeTable::STAGE_FRAME, nullptr)) first = OVER_FRAME;
    if (first == NONE && table.ChooseSetSwitch(line, nullptr)) first = IsSilentSetSwitch(line) ? SILENT_RUN : SET_WINDOW;
    EXPECT_EQ(first, row.first);
  }
}

TEST_F(StartModesTest, SetsAreFoundByNameOrGroupAndTheDatabaseKeepsEverySet) {
  AddSet(u"Photos", u"daily");
  AddSet(u"accounts", u"Daily");
  AddSet(u"Mail", u"DAILY");
  AddSet(u"Music", u"Weekly");
  AddSet(u"GROUP:Daily", u"", u"groupnamed");
  AddSet(u"Report", u"", u"/data/x /SHORTCUT:Documents/report.odt");
  struct Row {
    const char16_t* argument;
    std::vector<std::u16string> found;
  } rows[] = {
      {u"GROUP:Daily", {u"accounts", u"Mail", u"Photos"}},
      {u"group:daily", {u"accounts", u"Mail", u"Photos"}},
      {u"GROUP:Weekly", {u"Music"}},
      {u"GROUP:", {u"GROUP:Daily", u"Report"}},
      {u"music", {u"Music"}},
      {u"/data/x /SHORTCUT:Documents/report.odt", {u"Report"}},
      {u"Nothing", {}},
  };
  const KString before = CReserveState::GetSetsFile();
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.argument));
    CDirInfoDatabase database(0);
    CDynamicMemoryBlock found(0, 4096);
    const int count = FindSetsByNameOrGroup(row.argument, database, found);
    EXPECT_EQ(Descriptions(found, count), row.found);
    EXPECT_EQ(CDirInfoDatabase(0).GetSize(), 6) << "a set that does not match is only freed";
  }
}

// Records the sets a per-set action ran on.
std::vector<std::u16string> g_ran;
void Record(CDirInfo* set, CStartContext&) { g_ran.emplace_back(static_cast<const char16_t*>(set->m_strDescription)); }

TEST_F(StartModesTest, APerSetSwitchRunsOncePerFoundSetInOrder) {
  AddSet(u"b", u"Daily");
  AddSet(u"A", u"daily");
  AddSet(u"Both", u"", u"/data/a /D:b");
  AddSet(u"Other");
  const Table table({}, {{u"/D:", u"deleting a set", &Record}, {u"/G:", u"the run window", &Record}});
  struct Row {
    const char16_t* line;
    Table::Result result;
    std::vector<std::u16string> ran;
  } rows[] = {
      {u"/G:GROUP:daily", Table::DONE, {u"A", u"b"}},
      {u"\"/G:/data/a /D:b\"", Table::DONE, {u"Both"}},
      {u"/G:Missing /D:Other", Table::DONE, {u"Other"}},
      {u"/G:Missing", Table::NO_SET, {}},
      {u"/X:Other", Table::NOT_FOUND, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.line));
    g_ran.clear();
    CCommandLine line(row.line);
    CStartContext context;
    context.pLine = &line;
    EXPECT_EQ(table.RunSetSwitch(context), row.result);
    EXPECT_EQ(g_ran, row.ran);
  }
  EXPECT_EQ(CDirInfoDatabase(0).GetSize(), 4);
  EXPECT_TRUE(m_boxes.empty());
}

// A network client line without a colon is not the network client's row:
// nothing applies.
TEST_F(StartModesTest, ANetworkClientLineWithoutItsColonIsNoRow) {
  const Table& table = Table::GetDefault();
  CStartContext context;
  CCommandLine noColon(u"/START_NETWORK_CLIENT:8080");
  context.pLine = &noColon;
  EXPECT_EQ(table.Run(Table::STAGE_TOOLS, context), Table::NOT_FOUND);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(StartModesTest, TheCalendarSwitchOpensTheCalendarAlone) {
  CCommandLine line(u"/BACKUP_CALENDAR");
  CStartContext context;
  context.pLine = &line;
  bool calendar = false;
  ui::SetModalHook([&](HWND dialog) {
    // The calendar mode: a month to look at, no time to pick, no owner.
    calendar = ::GetDlgItem(dialog, IDC_CAL_MONTH) && ::IsWindowVisible(::GetDlgItem(dialog, IDC_CAL_DATED_ONLY)) &&
               !::IsWindowVisible(::GetDlgItem(dialog, IDC_CAL_HOUR)) && !::GetParent(dialog);
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(Table::GetDefault().Run(Table::STAGE_TOOLS, context), Table::DONE);
  ui::SetModalHook(nullptr);
  EXPECT_TRUE(calendar);
  EXPECT_TRUE(m_boxes.empty());
}

}  // namespace

namespace {

// The protection tool takes the place of the main window only on an empty
// command line, and only while its marker file is there.
TEST_F(StartModesTest, ContinuousProtectionModeNeedsTheMarkerAndAnEmptyLine) {
  const KString marker = HomeFolder().Path("cdpmode.dat");
  const KString folder = HomeFolder().Path("folder.dat");
  HomeFolder().Write("cdpmode.dat", "");
  HomeFolder().MakeFolder("folder.dat");
  struct Row {
    const char16_t* line;
    const KString* marker;
    BOOL mode;
  } rows[] = {
      {u"", &marker, TRUE},
      {u"/GS:Docs", &marker, FALSE},
      {u"/AL", &marker, FALSE},
      {u"", &folder, FALSE},
      {u"", nullptr, FALSE},
  };
  const KString missing = HomeFolder().Path("missing.dat");
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.line));
    EXPECT_EQ(IsContinuousProtectionMode(CCommandLine(row.line), row.marker ? static_cast<const TCHAR*>(*row.marker) : nullptr),
              row.mode);
  }
  EXPECT_FALSE(IsContinuousProtectionMode(CCommandLine(u""), missing));
}

// "/TAPE" opens the tape device console alone, without an owner; closing
// it asks first.
TEST_F(StartModesTest, TheTapeSwitchOpensTheDeviceConsoleAlone) {
  CCommandLine line(u"/TAPE");
  CStartContext context;
  context.pLine = &line;
  bool console = false;
  m_boxAnswer = IDYES;
  ui::SetModalHook([&](HWND dialog) {
    console = ::GetDlgItem(dialog, IDC_TAPECON_LIST) && !::GetParent(dialog);
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(Table::GetDefault().Run(Table::STAGE_TOOLS, context), Table::DONE);
  ui::SetModalHook(nullptr);
  EXPECT_TRUE(console);
  // Also with nothing shared, the one question before it closes.
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].rfind(u"Close the device console?", 0), 0u);
}

// A window a switch opens alone is the program's main window while it is
// open: a question it asks takes it as owner, and the window takes no keys
// (Return would press its default button again) until the question is gone.
TEST_F(StartModesTest, AWindowOpenedAloneOwnsTheQuestionsItAsks) {
  CWinApp app(_T("ovshell"));
  ov::test::TempFolder files;
  files.Write("c.pem", "x");
  files.Write("k.pem", "x");
  CProgramRegistryKey user(HKEY_CURRENT_USER);
  user.SetStringValue(g_strSSLPublicFileValue, files.Path("c.pem"));
  user.SetStringValue(g_strSSLPrivateFileValue, files.Path("k.pem"));
  // Yes to the console's question before it closes.
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDYES; });
  // The passphrase of the computers' passwords given before (no secret
  // store answers here): the console asks no question as it opens.
  CSealKey::SetPassphrase(u"test passphrase");
  CCommandLine line(u"/NETWORK_ADMIN");
  CStartContext context;
  context.pLine = &line;
  bool console = false, ownerWhileOpen = false, consoleEnabledDuringQuestion = true, consoleEnabledAfter = false;
  ui::SetModalHook([&](HWND dialog) {
    console = ::GetDlgItem(dialog, IDC_NAC_TREE) != nullptr;
    ownerWhileOpen = AfxGetMainWnd() && AfxGetMainWnd()->m_hWnd == dialog;
    ui::SetModalHook([&, dialog](HWND question) {
      consoleEnabledDuringQuestion = ::IsWindowEnabled(dialog);
      ::SendMessageW(question, WM_COMMAND, IDCANCEL, 0);
    });
    KString text;
    ShowInputDialog(2272, text, _T(""), FALSE);
    consoleEnabledAfter = ::IsWindowEnabled(dialog);
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(Table::GetDefault().Run(Table::STAGE_TOOLS, context), Table::DONE);
  ui::SetModalHook(nullptr);
  CSealKey::SetPassphrase(KString());
  EXPECT_TRUE(console);
  EXPECT_TRUE(ownerWhileOpen);
  EXPECT_FALSE(consoleEnabledDuringQuestion);
  EXPECT_TRUE(consoleEnabledAfter);
  EXPECT_EQ(AfxGetMainWnd(), nullptr) << "the window is gone and so is its place";
}

}  // namespace
