// Certificates made from the dialog: OpenSSL accepts the certificate and the
// enciphered key with its password; each refused input has its message, and
// the console's page keeps its paths only when both files exist.
#include "sets/CertificatePropDlg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/keys/SecurityProvider.h"
#include "gui/Globals.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/WinApp.h"
#include "gui/WindowRoads.h"
#include "sets/OnacSSLPage.h"
#include "sets/SetsWindowRoads.h"
#include "sets/tests/PageHost.h"
#include "storage/AgentlessComputerInfoDlg.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/FileUtil.h"

namespace {

// Runs a command; its exit status, with its output in `output`.
int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  return ::pclose(pipe);
}

class CertificatePropDlgTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    NoteMessageBoxes();
  }
  void TearDown() override {
    ui::SetFileDialogHook(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
  ov::test::TempFolder m_folder;
};

TEST_F(CertificatePropDlgTest, OpenSslAcceptsTheCertificateAndTheKeyWithItsPassword) {
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
  std::string output;
  if (RunCommand("openssl version", output) != 0) GTEST_SKIP() << "no openssl program";

  // The console's command: the dialog, the save dialog, the generation.
  ui::SetModalHook([&](HWND dialog) {
    ui::test::TypeText(dialog, IDC_CERT_COMMON_NAME, u"console.example.org");
    ui::test::TypeText(dialog, IDC_CERT_COUNTRY, u"DE");
    ui::test::TypeText(dialog, IDC_CERT_PASSWORD, u"pem secret");
    ui::test::TypeText(dialog, IDC_CERT_DAYS, u"30");
    ui::test::Click(dialog, IDOK);
  });
  const std::string pem = m_folder.Native("console.pem");
  std::u16string title;
  ui::SetFileDialogHook([&](const ui::FileDialogRequest& request, int*) {
    title = request.title;
    return std::vector<std::u16string>{std::u16string(static_cast<const TCHAR*>(ov::test::FromUtf8(pem)))};
  });
  EXPECT_EQ(RunCertificateGeneration(nullptr), 1);
  EXPECT_EQ(title, u"Save the certificate and its key as");
  // The message names the file and says where it is to be chosen: the
  // page's path fields stay as they were.
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], u"The certificate and its private key were written to one file:\n\n" +
                            std::u16string(static_cast<const TCHAR*>(ov::test::FromUtf8(pem))) +
                            u"\n\nThe private key is encrypted with the password you gave. Nothing uses the file yet: "
                            u"choose it with the Browse buttons, as the certificate and as the private key.");

  const std::string text = [&] {
    std::ifstream in(pem);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }();
  EXPECT_EQ(text.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
  EXPECT_NE(text.find("-----BEGIN CERTIFICATE-----"), std::string::npos);

  EXPECT_EQ(RunCommand("openssl verify -CAfile '" + pem + "' '" + pem + "'", output), 0) << output;
  EXPECT_EQ(RunCommand("openssl pkey -in '" + pem + "' -passin pass:'pem secret' -noout", output), 0) << output;
  EXPECT_NE(RunCommand("openssl pkey -in '" + pem + "' -passin pass:wrong -noout", output), 0);
  ASSERT_EQ(RunCommand("openssl x509 -in '" + pem + "' -noout -text", output), 0);
  EXPECT_NE(output.find("sha256WithRSAEncryption"), std::string::npos);
  EXPECT_NE(output.find("Public-Key: (3072 bit)"), std::string::npos) << output;
  EXPECT_NE(output.find("CN = console.example.org"), std::string::npos);
}

TEST_F(CertificatePropDlgTest, RefusedInputHasItsMessage) {
  struct Case {
    const TCHAR* country;
    const TCHAR* keySize;
    const TCHAR* password;
    const char16_t* message;
  } cases[] = {
      {_T(""), _T("100"), _T("x"), u"The key size must be a number"},
      {_T(""), _T("many"), _T("x"), u"The key size must be a number"},
      {_T("D!"), _T("3072"), _T("x"), u"The country must be a code"},
      {_T(""), _T("3072"), _T(""), u"Enter a password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(c.keySize));
    m_boxes.clear();
    CCertificatePropDlg dialog(nullptr);
    dialog.m_strCountry = c.country;
    dialog.m_strKeySize = c.keySize;
    dialog.m_strPassword = c.password;
    EXPECT_EQ(dialog.GenerateCertificate(m_folder.Path("x.pem")), 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].rfind(c.message, 0), 0u) << ov::test::ToUtf8(m_boxes[0].c_str());
    EXPECT_FALSE(IsFileExist(m_folder.Path("x.pem")));
  }
}

TEST_F(CertificatePropDlgTest, AnEmptyKeyPasswordKeepsTheDialogWithWhatWasTyped) {
  int fileDialogs = 0;
  std::u16string nameAfterRefusal;
  size_t boxesAtRefusal = 0;
  ui::SetModalHook([&](HWND dialog) {
    ui::test::TypeText(dialog, IDC_CERT_COMMON_NAME, u"console.example.org");
    ui::test::TypeText(dialog, IDC_CERT_COUNTRY, u"DE");
    ui::test::Click(dialog, IDOK);
    // Refused before any file is asked for; the typed fields are still there.
    boxesAtRefusal = m_boxes.size();
    WCHAR typed[128] = {};
    GetDlgItemTextW(dialog, IDC_CERT_COMMON_NAME, typed, 128);
    nameAfterRefusal = typed;
    EXPECT_EQ(fileDialogs, 0);
    ui::test::Click(dialog, IDCANCEL);
  });
  ui::SetFileDialogHook([&](const ui::FileDialogRequest&, int*) {
    ++fileDialogs;
    return std::vector<std::u16string>{};
  });
  EXPECT_EQ(RunCertificateGeneration(nullptr), 0);
  EXPECT_EQ(fileDialogs, 0);
  ASSERT_EQ(boxesAtRefusal, 1u);
  EXPECT_EQ(m_boxes[0].rfind(u"Enter a password", 0), 0u) << ov::test::ToUtf8(m_boxes[0].c_str());
  EXPECT_EQ(nameAfterRefusal, u"console.example.org");
}

// New certificate, on the console's page and in an agentless computer's
// entry alike, writes its file and says so with the same message, which
// tells where the file is to be chosen: the window's path fields, and the
// page's key password, stay as they were.
TEST_F(CertificatePropDlgTest, NewCertificateLeavesTheFieldsOfBothRoadsAsTheyWere) {
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
  RegisterSetsWindowRoads();
  const auto field = [](HWND window, int id) {
    CString text;
    CWnd::FromHandle(window)->GetDlgItemText(id, text);
    return text.str();
  };
  // What a field held before the command: a text of its own.
  const auto earlier = [](int id) {
    return std::u16string(static_cast<const TCHAR*>(ov::test::FromUtf8("/etc/ovindo/earlier-" + std::to_string(id))));
  };
  struct Road {
    const char* name;
    int button;
    std::vector<int> fields;  // typed before the command, read after it
    // Opens the window, calls `act` on it while it is open, closes it.
    std::function<void(const std::function<void(HWND)>&)> open;
  } roads[] = {
      {"the console's page", IDC_SSL_GENERATE, {IDC_SSL_PUBLIC_FILE, IDC_SSL_PRIVATE_FILE, IDC_SSL_KEY_PASSWORD},
       [](const std::function<void(HWND)>& act) {
         COnacSSLPage page;
         PageHost host(&page);
         ASSERT_TRUE(host.Open());
         act(page.m_hWnd);
       }},
      {"an agentless computer's entry", IDC_AGENTLESS_CERTIFICATE, {IDC_AGENTLESS_PEM1, IDC_AGENTLESS_PEM2},
       [](const std::function<void(HWND)>& act) {
         ui::SetModalHook([&](HWND entry) {
           act(entry);
           ui::test::Click(entry, IDCANCEL);
         });
         CAgentlessComputerInfoDlg dialog(CAgentlessFileSystem::CComputerData(), nullptr);
         dialog.DoModal();
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    m_boxes.clear();
    const std::u16string pem = static_cast<const TCHAR*>(m_folder.Path(std::string(road.name) + ".pem"));
    ui::SetFileDialogHook([&](const ui::FileDialogRequest&, int*) { return std::vector<std::u16string>{pem}; });
    bool ran = false;
    road.open([&](HWND window) {
      ran = true;
      for (int id : road.fields) ui::test::TypeText(window, id, earlier(id));
      ui::SetModalHook([&](HWND dialog) {
        ui::SetModalHook(nullptr);
        ui::test::TypeText(dialog, IDC_CERT_COMMON_NAME, u"console.example.org");
        ui::test::TypeText(dialog, IDC_CERT_PASSWORD, u"pem secret");
        ui::test::Click(dialog, IDOK);
      });
      ASSERT_TRUE(ui::test::Click(window, road.button));
      for (int id : road.fields) EXPECT_EQ(earlier(id), field(window, id)) << id;
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(IsFileExist(KString(pem.c_str())));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(
                  m_lang.GetMessage(CCertificatePropDlg::IDS_CERTIFICATE_WRITTEN, static_cast<const TCHAR*>(KString(pem.c_str()))))),
              m_boxes[0]);
  }
  GetWindowRoads() = CWindowRoads();
}

TEST_F(CertificatePropDlgTest, PageKeepsPathsOnlyOfExistingFiles) {
  m_folder.Write("both.pem", "x");
  struct Case {
    const char* certificate;
    const char* key;
    bool stored;
  } cases[] = {{"both.pem", "missing.pem", false}, {"both.pem", "both.pem", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    COnacSSLPage page;
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    ui::test::TypeText(page, IDC_SSL_PUBLIC_FILE, std::u16string(static_cast<const TCHAR*>(m_folder.Path(c.certificate))));
    ui::test::TypeText(page, IDC_SSL_PRIVATE_FILE, std::u16string(static_cast<const TCHAR*>(m_folder.Path(c.key))));
    page.OnKillActive();
    COnacSSLPage reader;
    EXPECT_EQ(reader.HasCertificateFiles() != FALSE, c.stored);
  }
}

// The pass phrase of an enciphered key file is kept with the files, as a
// secret of the user's program key; an empty field keeps none, so that a
// password given once does not stay behind after the key changed.
TEST_F(CertificatePropDlgTest, PageKeepsTheKeyPasswordAsASecretOfTheUser) {
  m_folder.Write("both.pem", "x");
  struct Case {
    const char* name;
    const char16_t* typed;
    bool kept;
  } cases[] = {{"a password", u"key & phrase", true}, {"an empty field", u"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COnacSSLPage page;
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    ui::test::TypeText(page, IDC_SSL_PUBLIC_FILE, std::u16string(static_cast<const TCHAR*>(m_folder.Path("both.pem"))));
    ui::test::TypeText(page, IDC_SSL_PRIVATE_FILE, std::u16string(static_cast<const TCHAR*>(m_folder.Path("both.pem"))));
    ui::test::TypeText(page, IDC_SSL_KEY_PASSWORD, c.typed);
    page.OnKillActive();
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(user.GetStringValue(g_strSSLKeyPasswordValue))),
              std::u16string(c.typed));
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(user.GetHandle(), g_strSSLKeyPasswordValue, nullptr, &type, nullptr, nullptr) ==
                  ERROR_SUCCESS,
              c.kept);
    // Shown again (hidden) when the page opens anew.
    COnacSSLPage again;
    PageHost reopened(&again);
    ASSERT_TRUE(reopened.Open());
    EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(again.m_strKeyPassword)), std::u16string(c.typed));
  }
}

}  // namespace
