// Taking sets over from another sets file: added or replacing, the sets file
// changed in one step, and left byte for byte as it was when the import
// fails half-way or its copy cannot be kept.
#include "sets/WAImportDlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "gui/tests/ShellTestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// Drives the import dialog between two sets files: the home's current one and a source file beside
// it. A test writes both, lets Run open the dialog, uncheck rows and press a button, then compares
// the current file by its descriptions or byte for byte. Message boxes are answered with OK and
// gathered in m_messages, so a test can also tell what the user was told. Table rows share one
// home, which is why each row writes its files anew and clears the messages first.
std::string Native(const KString& path) { return ov::test::ToUtf8(path); }

// Binary mode keeps the bytes unchanged, so two results are equal only if the contents are. A file
// that cannot be opened reads as an empty string.
std::string ReadBytes(const KString& path) {
  std::ifstream in(Native(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const KString& path) { return std::filesystem::exists(Native(path)); }

// One record per description, each with an identity no other file's sets
// have (two sets may thus share a description, which the sets file itself
// never allows).
void WriteSetsFile(const KString& path, const std::vector<const char*>& descriptions) {
  std::vector<KStringArray> records;
  // Static, so the count runs on from call to call: if "Home" gets id-1, the "Alpha" and "Beta"
  // written next get id-2 and id-3, and the two files never share an identity.
  static int number = 0;
  for (const char* description : descriptions) {
    CReserveSet set;
    set.m_strDescription = ov::test::FromUtf8(description);
    set.m_strId.Format(_T("id-%d"), ++number);
    // The name repeats the unique id, so when sets from these files clash, it is over their
    // descriptions.
    set.m_strName = set.m_strId;
    set.ToFields(records.emplace_back());
  }
  ASSERT_TRUE(CDirInfoDatabase::WriteSets(path, records, nullptr));
}

// Joins the descriptions with commas in the order the database hands them out, so the expected
// strings also fix the order: added sets come after those already there. A file without sets gives
// an empty string.
std::string Descriptions(const KString& path) {
  CDirInfoDatabase database(path, 0);
  std::string list;
  while (CDirInfo* set = database.GetNext()) {
    list += (list.empty() ? "" : ",") + ov::test::ToUtf8(set->m_strDescription);
    // The caller has to release what GetNext returns, and does so through the database class.
    CDirInfoDatabase::Delete(set);
  }
  return list;
}

class WAImportDlgTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    // The hook holds a pointer to this fixture, so TearDown must remove it before the fixture goes
    // away.
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_messages.push_back(text);
      return IDOK;
    });
    m_source = ov::test::FromUtf8(Native(CReserveState::GetSetsFile()) + ".source");
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
  // Opens the dialog on the source, unchecks the rows named, presses the
  // button and then Cancel when the dialog is still open. The dialog's
  // result.
  int Run(UINT button, const std::vector<int>& unchecked, bool* stayedOpen = nullptr) {
    CWAImportDlg dialog(m_source);
    ui::SetModalHook([&](HWND hwnd) {
      // The list can be changed only once the dialog is up, so the rows are unchecked inside the
      // hook and not before DoModal.
      for (int row : unchecked) dialog.GetList().SetCheck(row, 0);
      ui::test::Click(hwnd, button);
      // A successful import closes the dialog by itself, and Run returns IDOK. After a refusal it
      // is still open; without the Cancel below DoModal would not return, and that Cancel makes
      // the result IDCANCEL.
      const bool open = ::IsWindow(hwnd) && ::IsWindowVisible(hwnd) && dialog.GetList().GetCount() > 0;
      if (stayedOpen) *stayedOpen = open;
      if (open) ui::test::Click(hwnd, IDCANCEL);
    });
    const int result = static_cast<int>(dialog.DoModal());
    ui::SetModalHook(nullptr);
    return result;
  }
  std::u16string Message(int number) { return std::u16string(static_cast<const TCHAR*>(m_lang.GetMessage(number))); }

  KString m_source;
  std::vector<std::u16string> m_messages;
};

TEST_F(WAImportDlgTest, AddsOrReplacesTheCheckedSetsAndKeepsTheFormerFile) {
  const struct {
    const char* name;
    UINT button;
    // Indexes into the source's list, where 0 is Alpha and 1 is Beta: unchecking 0 and adding
    // leaves "Home,Beta".
    std::vector<int> unchecked;
    const char* sets;  // afterwards
  } rows[] = {
      {"add every set", IDC_WA_IMPORT_ADD, {}, "Home,Alpha,Beta"},
      {"add the checked ones", IDC_WA_IMPORT_ADD, {0}, "Home,Beta"},
      {"add none: nothing changes", IDC_WA_IMPORT_ADD, {0, 1}, "Home"},
      {"replace by every set", IDC_WA_IMPORT_REPLACE, {}, "Alpha,Beta"},
      {"replace by the checked ones", IDC_WA_IMPORT_REPLACE, {1}, "Alpha"},
      {"replace by none", IDC_WA_IMPORT_REPLACE, {0, 1}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const KString setsFile = CReserveState::GetSetsFile();
    WriteSetsFile(setsFile, {"Home"});
    WriteSetsFile(m_source, {"Alpha", "Beta"});
    const std::string before = ReadBytes(setsFile);
    // Copies kept by the row before would make the checks below pass or fail for the wrong reason.
    std::filesystem::remove(Native(CWAImportDlg::GetOldCopyFile()));
    std::filesystem::remove(Native(CWAImportDlg::GetMovedFile()));
    m_messages.clear();

    EXPECT_EQ(IDOK, Run(row.button, row.unchecked));
    EXPECT_EQ(row.sets, Descriptions(setsFile));
    EXPECT_TRUE(m_messages.empty());
    // Adding keeps the old-copy file and replacing keeps the moved one, never both. This holds
    // even when no row is checked: the import still succeeds and the former bytes are kept.
    const bool replaced = row.button == IDC_WA_IMPORT_REPLACE;
    // The former sets file stays beside it under the name of the way it
    // was imported.
    EXPECT_EQ(before, ReadBytes(replaced ? CWAImportDlg::GetMovedFile() : CWAImportDlg::GetOldCopyFile()));
    EXPECT_FALSE(Exists(replaced ? CWAImportDlg::GetOldCopyFile() : CWAImportDlg::GetMovedFile()));
    EXPECT_FALSE(Exists(setsFile + _T(".import")));
    // Read and write for the owner and nothing for others; the rewritten file must not come out
    // with wider permissions.
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(Native(setsFile)).permissions());
  }
}

TEST_F(WAImportDlgTest, AFailureLeavesTheSetsFileAsItWas) {
  const struct {
    const char* name;
    UINT button;
    std::vector<const char*> current, source;
    const char* blockedCopy;  // a folder in the way of the kept copy
    int message;
  } rows[] = {
      // Alpha is written before Beta fails on the name a current set has.
      {"add stops half-way", IDC_WA_IMPORT_ADD, {"Home", "beta"}, {"Alpha", "Beta", "Gamma"}, nullptr, 1214},
      // The sets file was already moved aside when the second "Beta" fails.
      {"replace stops half-way", IDC_WA_IMPORT_REPLACE, {"Home"}, {"Alpha", "Beta", "BETA"}, nullptr, 1214},
      {"a set without a name", IDC_WA_IMPORT_REPLACE, {"Home"}, {"Alpha", ""}, nullptr, 1214},
      {"the copy before adding cannot be kept", IDC_WA_IMPORT_ADD, {"Home"}, {"Alpha"}, ".old",
       IDS_IMPORT_SETS_COPY_FAILED},
      {"the sets file cannot be moved aside", IDC_WA_IMPORT_REPLACE, {"Home"}, {"Alpha"}, ".del",
       IDS_IMPORT_SETS_COPY_FAILED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const KString setsFile = CReserveState::GetSetsFile();
    WriteSetsFile(setsFile, row.current);
    WriteSetsFile(m_source, row.source);
    const std::string before = ReadBytes(setsFile);
    // An earlier row may have left a file under either name, and remove_all also accepts a name
    // that does not exist.
    for (const char* suffix : {".old", ".del"}) std::filesystem::remove_all(Native(setsFile) + suffix);
    // A folder under the copy's name keeps the former sets file from being stored there, which
    // forces the failure.
    if (row.blockedCopy) std::filesystem::create_directory(Native(setsFile) + row.blockedCopy);
    m_messages.clear();

    bool stayedOpen = false;
    // IDCANCEL comes from the Cancel that Run presses after the refusal, so stayedOpen is checked
    // as well.
    EXPECT_EQ(IDCANCEL, Run(row.button, {}, &stayedOpen));
    EXPECT_TRUE(stayedOpen);
    // In the first row Alpha has been taken over by the time "Beta" meets "beta", which counts as
    // the same description despite its case. Equal bytes show that no trace of Alpha remains.
    EXPECT_EQ(before, ReadBytes(setsFile));
    ASSERT_EQ(1u, m_messages.size());
    EXPECT_EQ(Message(row.message), m_messages[0]);
    EXPECT_FALSE(Exists(setsFile + _T(".import")));
    if (row.blockedCopy) std::filesystem::remove_all(Native(setsFile) + row.blockedCopy);
  }
}

TEST_F(WAImportDlgTest, AFileWithoutSetsOffersOnlyCancel) {
  const struct {
    const char* name;
    bool write;
  } rows[] = {{"a sets file without sets", true}, {"no file at all", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(Native(m_source));
    if (row.write) WriteSetsFile(m_source, {});
    CWAImportDlg dialog(m_source);
    // The starting values are the opposite of what is expected, so the test fails if the hook
    // never runs.
    bool addEnabled = true, replaceEnabled = true;
    int count = -1;
    ui::SetModalHook([&](HWND hwnd) {
      count = dialog.GetList().GetCount();
      addEnabled = ::IsWindowEnabled(GetDlgItem(hwnd, IDC_WA_IMPORT_ADD));
      replaceEnabled = ::IsWindowEnabled(GetDlgItem(hwnd, IDC_WA_IMPORT_REPLACE));
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    ui::SetModalHook(nullptr);
    EXPECT_EQ(0, count);
    EXPECT_FALSE(addEnabled);
    EXPECT_FALSE(replaceEnabled);
  }
}

// A set whose name carries a line break (it would become a schedule line of
// its own) is named in a message and never offered; the others import.
TEST_F(WAImportDlgTest, ASetNamedWithALineBreakIsLeftOutWithAMessage) {
  const KString setsFile = CReserveState::GetSetsFile();
  WriteSetsFile(setsFile, {"Home"});
  // Built by hand because WriteSetsFile would use the id as the name, and here the name is what
  // matters.
  std::vector<KStringArray> records(2);
  CReserveSet evil, good;
  evil.m_strId = _T("evil-id");
  evil.m_strName = _T("Evil\n* * * * * touch /tmp/owned");
  evil.m_strDescription = _T("Evil");
  evil.ToFields(records[0]);
  good.m_strId = _T("good-id");
  good.m_strName = _T("Good");
  good.m_strDescription = _T("Good");
  good.ToFields(records[1]);
  ASSERT_TRUE(CDirInfoDatabase::WriteSets(m_source, records, nullptr));
  m_messages.clear();

  // Leaving one set out is no failure: the import ends with OK and takes the other.
  EXPECT_EQ(IDOK, Run(IDC_WA_IMPORT_ADD, {}));
  EXPECT_EQ("Home,Good", Descriptions(setsFile));
  ASSERT_EQ(1u, m_messages.size());
  EXPECT_NE(std::u16string::npos, m_messages[0].find(u"\"Evil\" is refused")) << ov::test::ToUtf8(m_messages[0].c_str());
}

TEST_F(WAImportDlgTest, ListsTheSourcesSetsChecked) {
  WriteSetsFile(m_source, {"Documents", "Photos", "Mail archive"});
  CWAImportDlg dialog(m_source);
  std::vector<std::u16string> texts;
  std::vector<int> checks;
  std::u16string title, hint;
  ui::SetModalHook([&](HWND hwnd) {
    for (int row = 0; row < dialog.GetList().GetCount(); ++row) {
      CString text;
      dialog.GetList().GetText(row, text);
      texts.emplace_back(text.GetString());
      checks.push_back(dialog.GetList().GetCheck(row));
    }
    // Holds up to 511 characters and a terminator; a longer text would be cut and no longer equal
    // the expected one.
    WCHAR buffer[512] = {};
    GetWindowTextW(hwnd, buffer, 512);
    title = buffer;
    GetWindowTextW(GetDlgItem(hwnd, IDC_WA_IMPORT_HINT), buffer, 512);
    hint = buffer;
    ui::test::Click(hwnd, IDCANCEL);
  });
  // The hook copied texts and checks out of the controls while the dialog was open, as they cannot
  // be read from its window once this returns.
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  ui::SetModalHook(nullptr);
  EXPECT_EQ((std::vector<std::u16string>{u"Documents", u"Photos", u"Mail archive"}), texts);
  EXPECT_EQ((std::vector<int>{1, 1, 1}), checks);
  EXPECT_EQ(u"Import backup sets", title);
  EXPECT_EQ(Message(IDS_IMPORT_SETS_HINT), hint);
}

}  // namespace
