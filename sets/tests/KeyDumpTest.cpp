// Key dumps: what a dump holds (never the key in clear), reading it back in
// any line layout, refusing damaged text, printing it into a PDF, and the
// name of the temporary text file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/archive/CompressFile.h"
#include "engine/core/DirInfo.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/TextPrinter.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/KnownFolders.h"
#include "resources/sets.h"
#include "sets/ImportKeyDumpDlg.h"
#include "sets/KeyDump.h"
#include "sets/KeyDumpTextDlg.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/UUEncoder.h"

namespace {

unsigned StatMode(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class KeyDumpTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    CReserveCryptProvider provider;
    if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
    ASSERT_TRUE(provider->GenerateKey(_T("Office Key"), _T("secret1"), 1024, 2048));
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_boxes.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetPrintToPdf(u"");
    ov::test::ShellTestHome::TearDown();
  }
  static BOOL DeleteKey() {
    CReserveCryptProvider provider;
    return provider->DeleteKey(_T("Office Key"));
  }
  static int KeyCount() {
    KStringArray names;
    CReserveCrypt::GetKeys(names);
    return names.GetSize();
  }
  ov::test::TempFolder m_folder;
  std::vector<std::u16string> m_boxes;
};

TEST_F(KeyDumpTest, DumpHoldsTheEncipheredKeyAndReadsBackInAnyLayout) {
  KString error;
  const KString dump = m_folder.Path("dump.txt");
  ASSERT_TRUE(WriteKeyDump(_T("Office Key"), dump, error)) << ov::test::ToUtf8(error);
  const std::string text = ReadFile(m_folder.Native("dump.txt"));
  const size_t headerEnd = text.find("\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_NE(text.substr(0, headerEnd).find("\"Office Key\""), std::string::npos);
  const std::string body = text.substr(headerEnd + 2);
  EXPECT_EQ(body.find("\r\n"), 60u);  // 45 bytes a line

  // The body is the compressed key file, whose private key stays enciphered.
  m_folder.Write("body.b64", body);
  ASSERT_TRUE(CUUEncoder::DecodeFile(CUUEncoder::BASE64, m_folder.Path("body.b64"), m_folder.Path("key.gz")));
  ASSERT_TRUE(UnCompressFile(m_folder.Path("key.gz"), m_folder.Path("key.pem"), nullptr));
  const std::string key = ReadFile(m_folder.Native("key.pem"));
  EXPECT_NE(key.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
  EXPECT_EQ(key.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_EQ(key.find("-----BEGIN RSA PRIVATE KEY-----"), std::string::npos);

  std::string oneLine;
  for (char ch : body)
    if (ch != '\r' && ch != '\n') oneLine += ch;
  struct Case {
    const char* layout;
    std::string pasted;
  } cases[] = {{"as written, with the header", text}, {"one line", oneLine}, {"LF only", oneLine.substr(0, 30) + "\n" + oneLine.substr(30)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_TRUE(DeleteKey());
    ASSERT_EQ(KeyCount(), 0);
    EXPECT_TRUE(ImportKeyDumpText(ov::test::FromUtf8(c.pasted), error)) << ov::test::ToUtf8(error);
    EXPECT_EQ(KeyCount(), 1);
  }
}

TEST_F(KeyDumpTest, DamagedTextIsRefusedWithAReason) {
  KString error;
  const KString dump = m_folder.Path("dump.txt");
  ASSERT_TRUE(WriteKeyDump(_T("Office Key"), dump, error));
  std::string body = ReadFile(m_folder.Native("dump.txt"));
  body = body.substr(body.find("\r\n") + 2);
  ASSERT_TRUE(DeleteKey());
  for (const std::string& pasted : {std::string(), std::string("not a key at all"), body.substr(0, body.size() / 2)}) {
    SCOPED_TRACE(pasted.substr(0, 20));
    error = _T("");
    EXPECT_FALSE(ImportKeyDumpText(ov::test::FromUtf8(pasted), error));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(KeyCount(), 0);
  }
  EXPECT_FALSE(WriteKeyDump(_T("No Such Key"), m_folder.Path("none.txt"), error));
  EXPECT_FALSE(std::ifstream(m_folder.Native("none.txt")).good());
}

TEST_F(KeyDumpTest, PrintsIntoAPdfAndLeavesNoTextBehind) {
  const std::string pdf = m_folder.Native("key.pdf");
  ui::SetPrintToPdf(static_cast<const WCHAR*>(ov::test::FromUtf8(pdf)));
  EXPECT_EQ(ExportKeyDump(_T("Office Key"), _T("print")), 1);
  const std::string printed = ReadFile(pdf);
  ASSERT_GT(printed.size(), 1000u);
  EXPECT_EQ(printed.substr(0, 5), "%PDF-");
  EXPECT_TRUE(m_boxes.empty());

  // A key that cannot be dumped says so and prints nothing.
  ::remove(pdf.c_str());
  EXPECT_EQ(ExportKeyDump(_T("No Such Key"), _T("print")), 0);
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_FALSE(std::ifstream(pdf).good());
}

// On paper the key is its dump's text as it stands: the header, then the
// Base64 lines, nothing added to them.
TEST_F(KeyDumpTest, ThePrintoutIsTheDumpsText) {
  KString dump, error;
  ASSERT_TRUE(MakeKeyDumpText(_T("Office Key"), dump, error)) << ov::test::ToUtf8(error);
  const std::string printed = m_folder.Native("printed.pdf"), text = m_folder.Native("text.pdf");
  ui::SetPrintToPdf(static_cast<const WCHAR*>(ov::test::FromUtf8(printed)));
  ASSERT_EQ(1, PrintKeyDump(_T("Office Key")));
  ui::SetPrintToPdf(u"");
  const KString title = m_lang.GetMessage(IDS_KEY_DUMP_FILE_NAME, _T("Office Key"));
  ASSERT_TRUE(ui::PrintPlainText(static_cast<const WCHAR*>(title), static_cast<const WCHAR*>(dump),
                                 static_cast<const WCHAR*>(ov::test::FromUtf8(text))));
  // The two files differ in the second they were made in at most.
  const auto withoutDate = [](std::string pdf) {
    const size_t at = pdf.find("/CreationDate");
    if (at != std::string::npos) pdf.erase(at, pdf.find('\n', at) - at);
    return pdf;
  };
  const std::string paper = ReadFile(printed);
  ASSERT_EQ("%PDF-", paper.substr(0, 5));
  EXPECT_TRUE(withoutDate(paper) == withoutDate(ReadFile(text))) << "the printout is not the dump's text";
}

// A key printed by an earlier version numbered its lines and put a check
// code after each; typed in from that paper it still imports. A line typed
// wrong is refused with the reason the decoding gives.
TEST_F(KeyDumpTest, AKeyPrintedWithNumberedLinesStillImports) {
  KString dump, error;
  ASSERT_TRUE(MakeKeyDumpText(_T("Office Key"), dump, error));
  const std::string text = ov::test::ToUtf8(dump);
  std::string paper = text.substr(0, text.find("\r\n"));
  int number = 0;
  for (size_t start = text.find("\r\n") + 2; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    char head[16];
    std::snprintf(head, sizeof head, "%3d  ", ++number);
    // The code is read as four hexadecimal digits and then left aside.
    paper += "\r\n" + std::string(head) + text.substr(start, end - start) + "  1A2B";
    start = end == std::string::npos ? text.size() : end + 2;
  }
  ASSERT_GT(number, 3);
  const size_t third = paper.find("\r\n  3  ");
  ASSERT_NE(std::string::npos, third);
  std::string typo = paper;
  typo[third + 2 + 5 + 10] = typo[third + 2 + 5 + 10] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string typed;
    bool imported;
  } cases[] = {
      {"as printed", paper, true},
      {"a character of line 3 wrong", typo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(DeleteKey());
    error = _T("");
    EXPECT_EQ(c.imported, ImportKeyDumpText(ov::test::FromUtf8(c.typed), error) != FALSE) << ov::test::ToUtf8(error);
    EXPECT_EQ(c.imported ? 1 : 0, KeyCount());
    if (!c.imported) {
      EXPECT_FALSE(error.IsEmpty());
      EXPECT_EQ(-1, error.Find(_T("Line 3"))) << ov::test::ToUtf8(error);
    }
    if (KeyCount() == 0) ASSERT_TRUE(ImportKeyDumpText(dump, error)) << ov::test::ToUtf8(error);
  }
}

TEST_F(KeyDumpTest, EveryWayOfKeepingAKeyDoesSomethingOrSaysWhyNot) {
  // The file dialog answers with the next name of the list (empty: the
  // user cancelled it).
  std::vector<std::string> chosen;
  std::vector<ui::FileDialogRequest> asked;
  ui::SetFileDialogHook([&](const ui::FileDialogRequest& request, int*) {
    asked.push_back(request);
    std::vector<std::u16string> answer;
    if (!chosen.empty()) {
      if (!chosen.front().empty()) answer.push_back(static_cast<const WCHAR*>(ov::test::FromUtf8(chosen.front())));
      chosen.erase(chosen.begin());
    }
    return answer;
  });
  struct CDialogs {
    ~CDialogs() { ui::SetFileDialogHook(nullptr); }
  } dialogs;
  auto boxes = [&] { return m_boxes.size(); };

  // No printer: a PDF file the user names, and a word where it went.
  chosen = {m_folder.Native("paper.pdf")};
  EXPECT_EQ(1, PrintKeyDump(_T("Office Key")));
  ASSERT_EQ(1u, asked.size());
  EXPECT_FALSE(asked.back().open);
  EXPECT_EQ(u"pdf", asked.back().defaultExt);
  EXPECT_EQ(ReadFile(m_folder.Native("paper.pdf")).substr(0, 5), "%PDF-");
  EXPECT_EQ(0600u, StatMode(m_folder.Native("paper.pdf")));
  ASSERT_EQ(1u, boxes());
  EXPECT_NE(std::u16string::npos, m_boxes.back().find(u"paper.pdf"));
  // Cancelled: nothing written, nothing said.
  chosen = {""};
  EXPECT_EQ(0, PrintKeyDump(_T("Office Key")));
  EXPECT_EQ(1u, boxes());

  // Saved to a file, private, whose text pasted into the import window
  // imports the key again.
  chosen = {m_folder.Native("office key.txt")};
  EXPECT_EQ(1, SaveKeyDump(_T("Office Key")));
  EXPECT_EQ(0600u, StatMode(m_folder.Native("office key.txt")));
  ASSERT_EQ(2u, boxes());
  EXPECT_NE(std::u16string::npos, m_boxes.back().find(u"office key.txt"));
  ASSERT_TRUE(DeleteKey());
  const std::string saved = ReadFile(m_folder.Native("office key.txt"));
  ui::SetModalHook([&](HWND hwnd) {
    ui::test::TypeText(hwnd, IDC_KEY_DUMP_TEXT, static_cast<const WCHAR*>(ov::test::FromUtf8(saved)));
    ui::test::Click(hwnd, IDOK);
  });
  {
    CImportKeyDumpDlg import(nullptr);
    EXPECT_EQ(IDOK, import.DoModal());
  }
  EXPECT_EQ(1, KeyCount());
  EXPECT_EQ(3u, boxes()) << "the import says it was imported";

  // Opened as text: with the desktop's editor, or, without one, in a window
  // of the program's own that shows it and saves it.
  int opened = 0;
  SetKeyDumpOpener([](const KString&) { return FALSE; });
  CString shown;
  ui::SetModalHook([&](HWND hwnd) {
    auto* window = dynamic_cast<CKeyDumpTextDlg*>(CWnd::FromHandlePermanent(hwnd));
    ASSERT_NE(nullptr, window);
    ++opened;
    window->GetDlgItemText(IDC_KEY_DUMP_VIEW, shown);
    chosen = {m_folder.Native("from the window.txt")};
    ui::test::Click(hwnd, IDC_KEY_DUMP_VIEW_SAVE);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(1, OpenKeyDump(_T("Office Key")));
  SetKeyDumpOpener(nullptr);
  EXPECT_EQ(1, opened);
  EXPECT_NE(-1, shown.Find(_T("\"Office Key\"")));
  EXPECT_EQ(ReadFile(m_folder.Native("from the window.txt")), ov::test::ToUtf8(KString(shown.GetString())));

  // A key that is not there: each says so and does nothing.
  const size_t before = boxes();
  EXPECT_EQ(0, PrintKeyDump(_T("No Such Key")));
  EXPECT_EQ(0, SaveKeyDump(_T("No Such Key")));
  EXPECT_EQ(0, OpenKeyDump(_T("No Such Key")));
  EXPECT_EQ(before + 3, boxes());
}

// The file dialogs of a key's copy never open in a folder a set backs up
// (the documents folder, where the next run would carry the key into the
// backups it opens): the first folder above it that no set saves.
TEST_F(KeyDumpTest, TheCopyOfAKeyIsOfferedAPlaceNoSetBacksUp) {
  std::string documents, home;
  ASSERT_EQ(S_OK, GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE, documents));
  ASSERT_EQ(S_OK, GetSpecialFolder(CSIDL_PROFILE, home));
  std::filesystem::create_directories(documents);
  for (std::string* folder : {&documents, &home})
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
  const std::string above = std::filesystem::path(home).parent_path().string();
  std::vector<ui::FileDialogRequest> asked;
  ui::SetFileDialogHook([&](const ui::FileDialogRequest& request, int*) {
    asked.push_back(request);
    return std::vector<std::u16string>{};
  });
  struct CDialogs {
    ~CDialogs() { ui::SetFileDialogHook(nullptr); }
  } dialogs;
  const struct {
    const char* sets;
    const char* saved;  // the set's folder, or null for no set
    std::string offered;
  } rows[] = {
      {"no set", nullptr, documents},
      {"a set of the documents", "Documents", home},
      {"a set of the whole home", "", above},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sets);
    if (row.saved) {
      CDirInfo set;
      set.m_strDescription = ov::test::FromUtf8(row.sets);
      const std::string folder = *row.saved ? documents : home;
      set.m_IncludeList.Add(TRUE, ov::test::FromUtf8(folder + "/"), _T(""), _T(""));
      set.m_strStoragePath = m_folder.Path("store/");
      ASSERT_NE(0, set.Save());
    }
    asked.clear();
    EXPECT_EQ(0, SaveKeyDump(_T("Office Key")));
    EXPECT_EQ(0, PrintKeyDump(_T("Office Key")));
    ASSERT_EQ(2u, asked.size());
    for (const ui::FileDialogRequest& request : asked) {
      EXPECT_EQ(row.offered, ov::test::ToUtf8(KString(request.initialDir.c_str())));
      EXPECT_EQ(0u, ov::test::ToUtf8(KString(request.fileName.c_str())).rfind(row.offered + "/", 0));
    }
  }
}

TEST_F(KeyDumpTest, TextFileNameChangesOnlyTheExtension) {
  struct Case {
    const TCHAR* temp;
    const TCHAR* text;
  } cases[] = {
      {_T("/tmp/vl_1_2_3.tmp"), _T("/tmp/vl_1_2_3.txt")},
      {_T("/home/a.tmp/x.tmp.d/vl_1.tmp"), _T("/home/a.tmp/x.tmp.d/vl_1.txt")},
      {_T("/home/a.tmp/vl_1"), _T("/home/a.tmp/vl_1.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(c.temp));
    EXPECT_EQ(MakeDumpTextFileName(c.temp), KString(c.text));
  }
}

}  // namespace
