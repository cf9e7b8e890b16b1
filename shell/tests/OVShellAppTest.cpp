// The start of OVShell: the order of its modes for a table of command lines,
// the first start on an empty home, the shortcut placeholder rule, set names
// that look like switches, silent runs, and the messages other processes
// of the user send.
#include "shell/OVShellApp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "gui/AdviseCountArray.h"
#include "gui/HelpPages.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/RibbonImagesReadAhead.h"
#include "platform/ui/WinApi.h"
#include "resources/shell.h"
#include "runs/SilentRun.h"
#include "shell/ApplicationLook.h"
#include "shell/FoldersView.h"
#include "shell/MainFrame.h"
#include "shell/SetsReadAhead.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/KDateUtil.h"
#include "util/KStringArray.h"

// The window layer's quit request, which every message loop sees until the
// program's loop takes it.
namespace ui::detail {
bool QuitRequested(int* code);
void ClearQuit();
}  // namespace ui::detail

namespace {

class OVShellAppTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ResetSilentRunOutcomes();
    // A question is answered Yes, as whoever closes a window the line
    // opened means it; every other box is acknowledged.
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT type) {
      m_boxes.push_back(text);
      return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    });
    // Windows this build opens over the start are closed at once.
    ArmModalHook();
    SetUrlOpener([this](const CString& address) {
      m_opened.emplace_back(static_cast<const char16_t*>(address));
      return TRUE;
    });
  }
  void TearDown() override {
    if (m_pApp) Finish();
    SetUrlOpener(nullptr);
    ui::SetModalHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    ov::test::TestHome::TearDown();
  }
  void ArmModalHook() {
    ui::SetModalHook([this](HWND dialog) {
      ArmModalHook();
      ui::test::Click(dialog, IDCANCEL);
    });
  }

  // Starts the application on the line; the result of InitInstance.
  BOOL Start(const char16_t* line, const TCHAR* channel = nullptr) {
    m_pApp = std::make_unique<COVShellApp>();
    m_pApp->SetCommandLine(CCommandLine(line));
    m_pApp->SetSplashMinimumTime(0);
    m_pApp->SetInstanceChannelName(channel);
    return m_pApp->InitInstance();
  }
  int Finish() {
    const int code = m_pApp->ExitInstance();
    m_pApp.reset();
    return code;
  }

  // A set whose run backs up a small folder into a store of the test.
  void AddRunnableSet(const char16_t* name) {
    std::filesystem::create_directories(m_scratch.Native("src"));
    m_scratch.Write("src/a.txt", "alpha");
    CDirInfo set;
    set.m_strName = name;
    set.m_strDescription = name;
    set.m_strStoragePath = m_scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, m_scratch.Path("src/"), _T(""), _T(""));
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  }
  size_t StoredFiles() {
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_scratch.Native("store"), error))
      if (entry.is_regular_file()) ++count;
    return count;
  }
  static std::string Log() {
    std::ifstream file(ov::test::ToUtf8(GetFNFromSessionBackupHome(u"OVShell.log", 0)));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  bool BoxHas(const std::u16string& text) const {
    for (const std::u16string& box : m_boxes)
      if (box.find(text) != std::u16string::npos) return true;
    return false;
  }

  // A distributor's branding that keeps the set-up's connection page. As
  // shipped, every page but the language page is left out, and with one
  // language installed the set-up shows no sheet at all.
  static void KeepTheSetupsConnectionPage() {
    const std::filesystem::path ini = ov::test::ToUtf8(static_cast<const TCHAR*>(GetOEMIniPath()));
    std::filesystem::create_directories(ini.parent_path());
    std::ofstream(ini) << "EXCLUDE_SETUP_PAGES=LICENCE,EMAIL\n";
  }

  std::unique_ptr<COVShellApp> m_pApp;
  std::vector<std::u16string> m_boxes;
  std::vector<std::u16string> m_opened;
  ov::test::TempFolder m_scratch;
  std::error_code m_error;
};

TEST_F(OVShellAppTest, EachCommandLineEndsInItsMode) {
  AddRunnableSet(u"Docs");
  KeepTheSetupsConnectionPage();
  struct Row {
    const char16_t* line;
    BOOL result;          // what InitInstance answers
    const char16_t* box;  // a text of the one box shown; null: no box
    bool frame;           // the main frame was made
  } rows[] = {
      {u"", TRUE, nullptr, true},
      {u"/AL", FALSE, nullptr, false},  // the list, closed
      {u"/AL x", FALSE, u"/AL x", true},
      {u"/SETUP", FALSE, u"Leave the set-up?", false},  // the sheet, cancelled
      {u"/TAPE", FALSE, u"Close the device console?", false},  // the console, closed: it asks first
      {u"/tape", FALSE, u"does not understand", true},
      {u"/REMOTESYNC", FALSE, u"No local and remote storage pair is set", false},
      {u"/FTP:", FALSE, u"does not understand", true},
      {u"/START_NETWORK_CLIENT:8080", FALSE, u"/START_NETWORK_CLIENT:8080", true},
      {u"/START_NETWORK_CLIENT:8080:secret", FALSE, u"takes only its port", false},
      {u"/ADD:", FALSE, u"does not understand", true},
      {u"/ADD:/home/me/Documents", FALSE, nullptr, true},
      {u"/CD:/data /G:Docs", FALSE, nullptr, true},  // the copy-folder dialog, closed
      {u"/CD:/data /GSI:Docs", FALSE, nullptr, true},  // the dialog first: the set does not run
      {u"/CF:/no/such/file", FALSE, u"/no/such/file is no file that can be copied", true},
      {u"/G:Docs /E:Docs", FALSE, nullptr, true},
      {u"/D:Missing /G:Docs", FALSE, u"/D:Missing /G:Docs", true},
      {u"nothing", FALSE, u"nothing", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.line));
    m_boxes.clear();
    EXPECT_EQ(Start(row.line), row.result);
    if (row.box) {
      ASSERT_EQ(m_boxes.size(), 1u);
      EXPECT_NE(m_boxes[0].find(row.box), std::u16string::npos) << ov::test::ToUtf8(m_boxes[0].c_str());
    } else {
      EXPECT_TRUE(m_boxes.empty());
    }
    CMainFrame* frame = m_pApp->GetMainFrame();
    EXPECT_EQ(frame != nullptr, row.frame);
    // Only an interactive start shows the frame.
    if (frame) {
      EXPECT_EQ(frame->IsWindowVisible() != FALSE, *row.line == 0);
    }
    Finish();
  }
  EXPECT_EQ(CDirInfoDatabase(0).GetSize(), 1) << "no line deleted the set";
}

// A tool started alone ends the program with its exit code: the
// synchronisation without a storage pair did not bring anything into line.
TEST_F(OVShellAppTest, AToolStartedAloneGivesItsExitCode) {
  EXPECT_FALSE(Start(u"/REMOTESYNC"));
  EXPECT_EQ(1, m_pApp->GetExitCode());
  Finish();
}

// A start and its end leave no file in the temporary folder: each start
// used to leave an empty "vl_*.tmp" behind.
TEST_F(OVShellAppTest, AStartLeavesNoTemporaryFileBehind) {
  ov::test::TempFolder temporary;
  const char* saved = getenv("TMPDIR");
  const std::string before = saved ? saved : "";
  setenv("TMPDIR", temporary.Native().c_str(), 1);
  for (const char16_t* line : {u"", u"/AL"}) {
    Start(line);
    Finish();
  }
  const std::vector<std::string> left = temporary.Names();
  if (saved) setenv("TMPDIR", before.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(OVShellAppTest, AFirstStartMakesTheUsersDataAndRegistry) {
  const std::string data = ov::test::ToUtf8(GetFNFromSessionBackupHome(u"", 0));
  std::filesystem::remove_all(data);
  ASSERT_TRUE(Start(u""));
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_TRUE(std::filesystem::exists(ov::test::ToUtf8(CBackupFileNames::GetFileTypesDB())));
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    EXPECT_EQ(key.GetIntOrDefault(u"CurrentSkin", -1), 215);
    EXPECT_EQ(key.GetIntOrDefault(u"AdviserStartupMessage", -1), 1);
  }
  CMainFrame* frame = m_pApp->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(AfxGetMainWnd(), frame);
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(Finish(), 0);
}

// A desktop whose locale names no nation writes dates as the language file
// says, in every window alike: the tree's short date and the long one.
TEST_F(OVShellAppTest, TheLanguageFileGivesTheDatesOfALocaleThatNamesNoNation) {
  const char* before = getenv("LC_ALL");
  const std::string kept = before ? before : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  const BOOL started = Start(u"");
  SYSTEMTIME time{2026, 12, 6, 5, 9, 7, 3, 0};
  KString shortDate, longDate;
  const int made = KDateUtil::SystemTimeToShortDate(time, shortDate) && KDateUtil::SystemTimeToString(time, longDate);
  if (before) setenv("LC_ALL", kept.c_str(), 1); else unsetenv("LC_ALL");
  ASSERT_TRUE(started);
  ASSERT_TRUE(made);
  EXPECT_EQ(std::u16string(u"5 Dec 2026"), std::u16string(shortDate));
  EXPECT_EQ(std::u16string(u"Saturday, 5 December 2026 09:07:03"), std::u16string(longDate));
  EXPECT_EQ(Finish(), 0);
}

// The set tree of the main window, one line an item below the root: a group
// as "name[set,set]", a set by its description.
std::vector<std::u16string> TreeShape(CFoldersView& view) {
  CTreeCtrl& tree = view.GetTreeCtrl();
  auto set = [&](HTREEITEM item) {
    return std::u16string(reinterpret_cast<CDirInfo*>(tree.GetItemData(item))->m_strDescription);
  };
  std::vector<std::u16string> lines;
  for (HTREEITEM item = tree.GetChildItem(tree.GetRootItem()); item; item = tree.GetNextSiblingItem(item)) {
    if (view.IsSetItem(item)) {
      lines.push_back(set(item));
      continue;
    }
    std::u16string line = std::u16string(tree.GetItemText(item)) + u"[";
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
      line += set(child) + (tree.GetNextSiblingItem(child) ? u"," : u"");
    lines.push_back(line + u"]");
  }
  return lines;
}

// An interactive start reads the sets while the splash shows; the frame's
// tree shows every one of them in its group, as the tree of a start that
// reads them itself (a line the frame serves) does.
TEST_F(OVShellAppTest, TheMainWindowShowsEverySetOfManyInItsGroup) {
  constexpr int kSets = 240, kGroups = 16;
  std::vector<KStringArray> records;
  std::map<std::u16string, std::vector<std::u16string>> groups;
  std::vector<std::u16string> ungrouped;
  for (int i = 0; i < kSets; ++i) {
    CDirInfo set;
    set.m_strName.Format(u"set%03d", i);
    set.m_strDescription.Format(u"Backup set %03d", i);
    // Every fifth set in no group.
    if (i % 5) set.m_strGroupName.Format(u"Group %02d", i % kGroups);
    set.m_nLastBackupTime = 1700000000 + i;
    KStringArray fields;
    set.ToFields(fields);
    records.push_back(fields);
    if (i % 5) groups[std::u16string(set.m_strGroupName)].emplace_back(set.m_strDescription);
    else ungrouped.emplace_back(set.m_strDescription);
  }
  ASSERT_TRUE(CDirInfoDatabase::WriteSets(CBackupFileNames::GetSetDB(), records, nullptr));
  // Groups first, then the sets of the root, each by name.
  std::vector<std::u16string> shape;
  for (const auto& [group, sets] : groups) {
    std::u16string line = group + u"[";
    for (size_t i = 0; i < sets.size(); ++i) line += sets[i] + (i + 1 < sets.size() ? u"," : u"");
    shape.push_back(line + u"]");
  }
  shape.insert(shape.end(), ungrouped.begin(), ungrouped.end());

  const struct {
    const char16_t* line;
    bool readAhead;
  } rows[] = {{u"", true}, {u"/AL x", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.line));
    Start(row.line);
    ASSERT_NE(m_pApp->GetMainFrame(), nullptr);
    EXPECT_EQ(m_pApp->GetSetsReadAhead().WasUsed(), row.readAhead);
    // The ribbon's strips were decoded meanwhile too.
    EXPECT_EQ(m_pApp->GetRibbonImagesReadAhead().GetTakenCount() > 0, row.readAhead);
    CFoldersView* tree = m_pApp->GetMainFrame()->GetFoldersView();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->GetSetCount(), kSets);
    // In the database's order, each made from its own record.
    int i = 0;
    for (CDirInfo* set = tree->GetFirstSetEntry(); set; set = tree->GetNextSetEntry(), ++i) {
      KString name;
      name.Format(u"set%03d", i);
      EXPECT_EQ(set->m_strName, name);
      EXPECT_EQ(set->m_nLastBackupTime, 1700000000 + i);
    }
    EXPECT_EQ(TreeShape(*tree), shape);
    Finish();
    // A ribbon made after the program ended reads its own files.
    EXPECT_EQ(CMFCRibbonImagesReadAhead::Installed(), nullptr);
  }
}

// The user's look colours the windows of a start without the main frame
// (the set-up) as it colours the wizards the main frame opens: both on one
// face. The set-up's wizard used to keep the desktop's plain face, the look
// being applied only when the frame was made.
TEST_F(OVShellAppTest, AWizardShownBeforeTheMainFrameWearsTheUsersLook) {
  KeepTheSetupsConnectionPage();
  // The face of the first wizard shown: its most common colour.
  std::optional<COLORREF> face;
  auto facesOfWizards = [&](HWND window) {
    if (dynamic_cast<CPropertySheet*>(CWnd::FromHandle(window)) && !face) {
      const ui::test::Image sheet = ui::test::Render(window);
      std::map<COLORREF, int> counts;
      for (COLORREF pixel : sheet.pixels) ++counts[pixel];
      face = std::max_element(counts.begin(), counts.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    }
    ui::test::Click(window, IDCANCEL);
  };
  const struct {
    int stored;  // "CurrentSkin"; -1: none
  } rows[] = {{-1}, {ID_LOOK_SILVER}, {ID_LOOK_BLACK}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    if (row.stored != -1) ASSERT_TRUE(CProgramRegistryKey(HKEY_CURRENT_USER).SetIntValue(_T("CurrentSkin"), row.stored));
    // Each start in a process of its own would begin with the plain look.
    SetApplicationLook(ID_LOOK_PLAIN);
    const COLORREF plainFace = GetSysColor(COLOR_BTNFACE);
    face.reset();
    ui::SetModalHook(facesOfWizards);
    EXPECT_FALSE(Start(u"/SETUP"));
    ASSERT_EQ(m_pApp->GetMainFrame(), nullptr);
    Finish();
    ASSERT_TRUE(face);
    const COLORREF setupFace = *face;

    SetApplicationLook(ID_LOOK_PLAIN);
    ui::SetModalHook(nullptr);
    ASSERT_TRUE(Start(u""));
    ASSERT_NE(m_pApp->GetMainFrame(), nullptr);
    face.reset();
    ui::SetModalHook(facesOfWizards);
    m_pApp->GetMainFrame()->SendMessage(WM_COMMAND, ID_NEW_SET, 0);
    ui::SetModalHook(nullptr);
    Finish();
    ASSERT_TRUE(face);
    EXPECT_NE(*face, plainFace) << "every look tried tints the faces";
    EXPECT_EQ(setupFace, *face);
  }
  SetApplicationLook(ID_LOOK_PLAIN);
}

// A sets database that cannot be read starts as a start without one does:
// the frame with no set, the start panel, and no other message.
TEST_F(OVShellAppTest, ASetsDatabaseThatCannotBeReadStartsAsAMissingOneDoes) {
  const std::string path = ov::test::ToUtf8(CBackupFileNames::GetSetDB());
  std::filesystem::remove_all(path);
  ASSERT_TRUE(Start(u""));
  ASSERT_NE(m_pApp->GetMainFrame(), nullptr);
  ASSERT_TRUE(m_pApp->GetMainFrame()->GetFoldersView()->IsStartPanelShown());
  const std::vector<std::u16string> missingBoxes = m_boxes;
  Finish();

  const struct {
    const char* what;
    void (*make)(const std::string& path);
  } rows[] = {
      {"a folder in its place", [](const std::string& path) { std::filesystem::create_directories(path); }},
      {"not a sets database", [](const std::string& path) { std::ofstream(path) << "\x01\x02 no sets here\n\n"; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(path);
    row.make(path);
    m_boxes.clear();
    ASSERT_TRUE(Start(u""));
    CMainFrame* frame = m_pApp->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_TRUE(m_pApp->GetSetsReadAhead().WasUsed());
    EXPECT_EQ(frame->GetFoldersView()->GetSetCount(), 0);
    EXPECT_TRUE(frame->GetFoldersView()->IsStartPanelShown());
    EXPECT_EQ(m_boxes, missingBoxes);
    Finish();
  }
  std::filesystem::remove_all(path);
}

// The advice counts are read at every start and saved at its end, a silent
// run's too; starts one after another in one process neither add to nor
// lose any record.
TEST_F(OVShellAppTest, EachStartKeepsTheAdviceCountsAsTheyWere) {
  ui::SetModalHook(nullptr);
  AddRunnableSet(u"Docs");
  const std::string path = ov::test::ToUtf8(GetAdviseCountFileName());
  const std::string record("\x07\0\0\0\x02\0\0\0", 8);  // advice 7, shown twice
  {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << record;
  }
  for (const char16_t* line : {u"nothing", u"/D:Missing", u"nothing", u"/GSI:Docs"}) {
    SCOPED_TRACE(ov::test::ToUtf8(line));
    Start(line);
    Finish();
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), record);
  }
}

TEST_F(OVShellAppTest, OnlyTheEmptyShortcutPlaceholderIsDeleted) {
  m_scratch.Write("New.bslink", "");
  m_scratch.Write("Full.bslink", "a shortcut someone wrote");
  m_scratch.Write("report.odt", "");
  m_scratch.Write("target.bslink", "");
  ASSERT_EQ(symlink(m_scratch.Native("target.bslink").c_str(), m_scratch.Native("Link.bslink").c_str()), 0);
  struct Row {
    const char* file;
    bool deleted;
  } rows[] = {{"New.bslink", true}, {"Full.bslink", false}, {"report.odt", false}, {"Link.bslink", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::u16string line = u"/SHORTCUT: \"" + std::u16string(static_cast<const TCHAR*>(m_scratch.Path(row.file))) + u"\"";
    m_boxes.clear();
    // The shortcut wizard opens (and is cancelled) in every case.
    int wizards = 0;
    ui::SetModalHook([&wizards](HWND dialog) {
      if (auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(dialog))) {
        ++wizards;
        sheet->PressButton(PSBTN_CANCEL);
      }
    });
    EXPECT_FALSE(Start(line.c_str()));
    Finish();
    ArmModalHook();
    struct stat info;
    EXPECT_EQ(lstat(m_scratch.Native(row.file).c_str(), &info) != 0, row.deleted);
    EXPECT_EQ(wizards, 1);
  }
  EXPECT_TRUE(std::filesystem::exists(m_scratch.Native("target.bslink")));
}

// A set answers to its archive path too, and a path may hold anything that
// looks like a switch.
TEST_F(OVShellAppTest, SetNamesThatHoldSwitchesRunAndDeleteNothing) {
  // The silent run window ends by itself.
  ui::SetModalHook(nullptr);
  m_scratch.Write("placeholder.bslink", "");
  const std::u16string placeholder(static_cast<const TCHAR*>(m_scratch.Path("placeholder.bslink")));
  AddRunnableSet(u"b");
  const std::u16string base(static_cast<const TCHAR*>(m_scratch.Path("archives")));
  const std::u16string archives[] = {base + u"/x /SHORTCUT:Documents/report.odt",
                                     base + u"/x /SHORTCUT:" + placeholder, base + u"/a /D:b"};
  for (const std::u16string& archive : archives) {
    SCOPED_TRACE(ov::test::ToUtf8(archive.c_str()));
    CDirInfo set;
    set.m_strDescription = u"Switches";
    set.m_strStoragePath = m_scratch.Path("store/");
    set.m_strArchiveFile = archive.c_str();
    set.m_IncludeList.Add(TRUE, m_scratch.Path("src/"), _T(""), _T(""));
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
    const std::u16string line = u"\"/GSI:" + archive + u"\"";
    EXPECT_FALSE(Start(line.c_str()));
    EXPECT_EQ(Finish(), SILENT_RUN_SUCCEEDED);
    EXPECT_GT(std::filesystem::file_size(ov::test::ToUtf8(set.GetLogFileName()), m_error), 0u) << "the set ran";
    EXPECT_TRUE(std::filesystem::exists(m_scratch.Native("placeholder.bslink")));
    EXPECT_EQ(CDirInfoDatabase(0).GetSize(), 2) << "set b is still there";
    ASSERT_TRUE(set.DeleteFromDiskDatabase());
  }
  EXPECT_TRUE(m_boxes.empty()) << ov::test::ToUtf8(m_boxes.empty() ? u"" : m_boxes[0].c_str());
}

TEST_F(OVShellAppTest, ASilentRunOfNoSetShowsNothingAndSaysSoInItsExitCode) {
  ui::SetModalHook(nullptr);
  AddRunnableSet(u"Docs");
  struct Row {
    const char16_t* line;
    int code;
  } rows[] = {{u"/GSI:Missing", SILENT_RUN_SKIPPED}, {u"/GSF:GROUP:none", SILENT_RUN_SKIPPED},
              {u"/GS:Docs", SILENT_RUN_SUCCEEDED}};
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.line));
    ResetSilentRunOutcomes();
    EXPECT_FALSE(Start(row.line));
    // The main frame is made, as for every switch that runs a set, and
    // stays hidden: nobody sees a silent run.
    ASSERT_NE(m_pApp->GetMainFrame(), nullptr);
    EXPECT_EQ(AfxGetMainWnd(), m_pApp->GetMainFrame());
    EXPECT_FALSE(m_pApp->GetMainFrame()->IsWindowVisible());
    EXPECT_EQ(Finish(), row.code);
  }
  EXPECT_TRUE(m_boxes.empty()) << ov::test::ToUtf8(m_boxes.empty() ? u"" : m_boxes[0].c_str());
  EXPECT_NE(Log().find("No backup set answers to /GSI:Missing"), std::string::npos);
}

TEST_F(OVShellAppTest, ACloseRequestFromAnotherProcessEndsTheProgramOnce) {
  const TCHAR* channel = u"OVShell-test";
  ASSERT_TRUE(Start(u"", channel));
  ASSERT_TRUE(m_pApp->GetInstanceChannel().IsServing());
  // A second OVShell of the user serves nothing.
  CInstanceChannel second;
  EXPECT_FALSE(second.Start(channel, [](const KString&) {}));

  // A message the program does not take is dropped.
  ASSERT_TRUE(CInstanceChannel::Send(channel, u"HELLO"));
  ASSERT_TRUE(ui::PumpMessagesUntil([&] { return m_pApp->GetInstanceChannel().GetDroppedCount() == 1; }, 10000));
  EXPECT_FALSE(m_pApp->IsCloseRequested());

  // The request arrives while the program's loop runs, and ends it.
  BOOL sent = FALSE;
  std::thread sender([&] { sent = CInstanceChannel::Send(channel, u"QVRX"); });
  const int code = m_pApp->Run();
  sender.join();
  m_pApp->SetInstanceChannelName(nullptr);
  EXPECT_TRUE(sent);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(m_pApp->IsCloseRequested());
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"asked to close"), std::u16string::npos);
  EXPECT_EQ(m_opened.size(), 1u) << "the manual opened";
  int quitCode = -1;
  EXPECT_TRUE(ui::detail::QuitRequested(&quitCode));
  ui::detail::ClearQuit();
  // A second request changes nothing.
  m_pApp->OnCloseRequest();
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_opened.size(), 1u);
  EXPECT_FALSE(ui::detail::QuitRequested(&quitCode));
  m_pApp.reset();
}

TEST_F(OVShellAppTest, AnotherUserCannotReachTheChannel) {
  const TCHAR* channel = u"OVShell-test";
  CInstanceChannel server;
  int received = 0;
  ASSERT_TRUE(server.Start(channel, [&](const KString&) { ++received; }));
  if (geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    _exit(CInstanceChannel::Send(channel, u"QVRX", 200) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's message was not delivered";
  server.Stop();
  EXPECT_EQ(received, 0);
}

}  // namespace
