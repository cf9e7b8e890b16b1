// The decrypt-files tool: results named from the file name only and written
// beside the originals, files enciphered and deciphered back with a key, and
// a closing word that says whether every file was done.
#include "runs/DecodeFilesWizard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/keys/SecurityProvider.h"
#include "gui/tests/ShellTestHome.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

// Deciphering drops a final .pgp and otherwise appends .decode, so a result never takes the name
// of its source. Enciphering appends .pgp whatever the name. Each row holds the folder part fixed,
// so archive.tar.gz.pgp loses its last extension only.
TEST(DecodeFilesWizardNames, OnlyTheFileNameChanges) {
  const struct {
    const char* path;
    bool decipher;
    const char* output;
  } rows[] = {
      {"/home/ann/report.doc.pgp", true, "/home/ann/report.doc"},
      {"/home/ann/archive.tar.gz.pgp", true, "/home/ann/archive.tar.gz"},
      // The dot of the folder's name is no extension of the file.
      {"/home/ann/data.old/report", true, "/home/ann/data.old/report.decode"},
      // A hidden file's leading dot is no extension either.
      {"/home/ann/.pgp", true, "/home/ann/.pgp.decode"},
      {"report", true, "report.decode"},
      {"/home/ann/notes.txt", false, "/home/ann/notes.txt.pgp"},
      {"/home/ann/data.old/report", false, "/home/ann/data.old/report.pgp"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(ov::test::FromUtf8(row.output),
              CDecodeFilesWizard::GetOutputPath(ov::test::FromUtf8(row.path), row.decipher ? TRUE : FALSE));
  }
}

// Reads in binary mode so that no byte is translated on the way. A file that cannot be opened
// gives an empty string rather than an error, so a comparison with non-empty content fails for a
// missing file too.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// SetUp generates the key the tool will offer and records every message box; Run then drives one
// dialog from opening to Close, leaving its observations in m_messages, m_key and m_stayedOpen for
// the test to check.
class DecodeFilesWizardTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    CReserveCryptProvider provider;
    if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
    ASSERT_TRUE(provider->GenerateKey(_T("Backup key"), _T("secret1"), 1024, 2048))
        << ov::test::ToUtf8(provider->GetLastErrorText());
    // Answering IDOK at once keeps a box from waiting for a user, and the order of m_messages is
    // the order in which the boxes came up.
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_messages.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    // The hook holds this fixture's pointer, so it has to go before the fixture does.
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
  // Opens the tool on the files, types the password, presses the button,
  // then Close.
  void Run(const std::vector<std::string>& files, const char16_t* password, UINT button) {
    KStringArray list;
    for (const std::string& file : files) list.Add(ov::test::FromUtf8(file));
    CDecodeFilesWizard dialog(list, nullptr);
    // Each Run starts from an empty list, so a test that calls it several times sees the last
    // run's messages only.
    m_messages.clear();
    // The hook runs inside DoModal and refers to locals of this function, which is why it is
    // cleared before Run returns.
    ui::SetModalHook([&](HWND hwnd) {
      m_key = dialog.GetKeyCombo().GetCurSel() >= 0;
      ui::test::TypeText(hwnd, IDC_DECODE_PASSWORD, password);
      ui::test::Click(hwnd, button);
      // Must be read before the Cancel click below, which closes the window in any case.
      m_stayedOpen = ::IsWindow(hwnd) && ::IsWindowVisible(hwnd);
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    ui::SetModalHook(nullptr);
  }
  std::u16string Message(int number) { return std::u16string(static_cast<const TCHAR*>(m_lang.GetMessage(number))); }
  template <typename... A>
  std::u16string Message(int number, const A&... args) {
    return std::u16string(static_cast<const TCHAR*>(m_lang.GetMessage(number, args...)));
  }

  ov::test::TempFolder m_folder;
  std::vector<std::u16string> m_messages;
  bool m_key = false;
  bool m_stayedOpen = false;
};

TEST_F(DecodeFilesWizardTest, EnciphersAndDeciphersBackIdentically) {
  const std::string notes = m_folder.Write("notes.txt", "the minutes of Monday\n");
  std::string binary(70000, '\0');
  // 31 and 251 share no factor, so the bytes run through all values 0 to 250 and repeat every 251
  // bytes: index 9 gives 279 % 251 = 28. Zero bytes and values above 127 are thus both covered.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31 % 251);
  const std::string data = m_folder.Write("data.old/report", binary);

  // Enciphering is expected to work with the password field empty; only deciphering below needs
  // secret1.
  Run({notes, data}, u"", IDC_DECODE_ENCIPHER);
  EXPECT_TRUE(m_key);
  EXPECT_TRUE(m_stayedOpen);
  EXPECT_EQ(std::vector<std::u16string>{Message(IDS_DECODE_ALL_ENCIPHERED)}, m_messages);
  ASSERT_TRUE(std::filesystem::exists(notes + ".pgp"));
  ASSERT_TRUE(std::filesystem::exists(data + ".pgp"));
  EXPECT_NE(ReadBytes(notes), ReadBytes(notes + ".pgp"));

  // The originals go aside so that the results are new files.
  std::filesystem::rename(notes, notes + ".orig");
  std::filesystem::rename(data, data + ".orig");
  Run({notes + ".pgp", data + ".pgp"}, u"secret1", IDOK);
  EXPECT_EQ(std::vector<std::u16string>{Message(IDS_DECODE_ALL_DECIPHERED)}, m_messages);
  EXPECT_EQ("the minutes of Monday\n", ReadBytes(notes));
  EXPECT_EQ(binary, ReadBytes(data));
  // Nothing was written outside the files' own folders.
  EXPECT_FALSE(m_folder.Exists("data"));
}

TEST_F(DecodeFilesWizardTest, SaysWhatWasNotDone) {
  const std::string notes = m_folder.Write("notes.txt", "plain words\n");
  Run({notes}, u"", IDC_DECODE_ENCIPHER);
  ASSERT_TRUE(std::filesystem::exists(notes + ".pgp"));
  // With the original gone, finding this path again after a run proves that deciphering wrote it.
  std::filesystem::remove(notes);
  const std::string missing = m_folder.Native("missing.pgp");

  const struct {
    const char* name;
    std::vector<std::string> files;
    const char16_t* password;
    std::vector<std::u16string> messages;  // besides the failure reports
    // The failing files must stand first in the row's list, because the check below takes files[0]
    // to files[failures - 1] as the ones reported.
    int failures;
    bool written;
  } rows[] = {
      {"no password", {notes + ".pgp"}, u"", {Message(940)}, 0, false},
      {"a wrong password", {notes + ".pgp"}, u"wrong1", {Message(IDS_DECODE_SOME_FAILED, 1, 1)}, 1, false},
      {"one of two files missing", {missing, notes + ".pgp"}, u"secret1", {Message(IDS_DECODE_SOME_FAILED, 1, 2)},
       1, true},
      {"an empty list", {}, u"secret1", {Message(IDS_DECODE_NO_FILES)}, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the result of an earlier row; removing a file that is not there is no error.
    std::filesystem::remove(notes);
    Run(row.files, row.password, IDOK);
    // Stops before the indexing below can run past the end. For the row with one file missing, 1
    // closing message + 1 report = 2.
    ASSERT_EQ(row.messages.size() + row.failures, m_messages.size());
    for (int i = 0; i < row.failures; ++i) {
      const std::u16string start = Message(941, static_cast<const TCHAR*>(ov::test::FromUtf8(row.files[i]))) + u" : ";
      EXPECT_EQ(start, m_messages[i].substr(0, start.size()));
      EXPECT_GT(m_messages[i].size(), start.size());  // the provider's reason follows
    }
    // The closing message comes after the reports, hence the offset: with one failure it is at
    // index 1.
    for (size_t i = 0; i < row.messages.size(); ++i) EXPECT_EQ(row.messages[i], m_messages[row.failures + i]);
    // In the row with a missing file this also shows that the failure of the first does not keep
    // the second from being deciphered.
    EXPECT_EQ(row.written, std::filesystem::exists(notes));
  }
}

// Opened on files, with a key to choose, the keyboard is in the password
// field: a password typed at once is the key's.
TEST_F(DecodeFilesWizardTest, APasswordTypedAtOnceGoesIntoThePasswordField) {
  KStringArray files;
  // The content need not be really enciphered, as the dialog is cancelled without deciphering.
  files.Add(ov::test::FromUtf8(m_folder.Write("notes.txt.pgp", "enciphered")));
  CDecodeFilesWizard dialog(files, nullptr);
  CString typed;
  ui::SetModalHook([&](HWND hwnd) {
    // The text is read within the hook, while the dialog's controls still exist.
    EXPECT_EQ(::GetDlgItem(hwnd, IDC_DECODE_PASSWORD), ui::test::TypeAtOnce(hwnd, "KEY"));
    dialog.GetDlgItemText(IDC_DECODE_PASSWORD, typed);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  EXPECT_EQ(CString(_T("key")), typed);
}

}  // namespace
