// The connection page: the lists it fills, what it stores in the engine's
// configuration, and the help it opens.
#include "shell/ConnectionSettings.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "testing/TempFolder.h"
#include "testing/TestText.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

class ConnectionSettingsTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    m_folder.Write("t.lng",
                   "UTF8=TRUE\r\nBLOCK MessageStrings\r\n740=No dial-up\r\n1155=User:\r\n1156=Password:\r\n"
                   "1170=Direct\r\n1171=HTTP\r\n1172=HTTP 1.0\r\n1173=HTTPS\r\n1174=SOCKS4\r\n1175=SOCKS4a\r\n"
                   "1176=SOCKS5\r\n1177=SOCKS5h\r\n1178=FTP\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    g_pLangManager = &m_lang;
    SetUrlOpener([this](const CString& address) {
      m_opened.push_back(address);
      return TRUE;
    });
  }
  void TearDown() override {
    SetUrlOpener(nullptr);
    g_pLangManager = nullptr;
    ov::test::TestHome::TearDown();
  }
  // Shows the page in a sheet, lets `act` work on it, then applies it.
  void Run(const std::function<void(CConnectionSettings&)>& act) {
    CConnectionSettings page(&m_config);
    CPropertySheet sheet(_T("Settings"));
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    act(page);
    EXPECT_TRUE(page.OnApply());
    sheet.DestroyWindow();
  }
  static CString Selected(CWnd& page, int id) {
    CString text;
    page.GetDlgItemText(id, text);
    return text;
  }

  ov::test::TempFolder m_folder;
  CLangManager m_lang;
  CConfigurationInfo m_config;
  std::vector<CString> m_opened;
};

TEST_F(ConnectionSettingsTest, ListsAndLabels) {
  Run([&](CConnectionSettings& page) {
    auto* lines = static_cast<CComboBox*>(page.GetDlgItem(IDC_CONN_DIALUP_LINE));
    auto* types = static_cast<CComboBox*>(page.GetDlgItem(IDC_CONN_PROXY_TYPE));
    EXPECT_EQ(lines->GetCount(), 1);
    EXPECT_EQ(Selected(page, IDC_CONN_DIALUP_LINE), CString(_T("No dial-up")));
    ASSERT_EQ(types->GetCount(), 9);
    CString text;
    types->GetLBText(0, text);
    EXPECT_EQ(text, CString(_T("0 Direct"))) << "each entry starts with the number the engine reads";
    types->GetLBText(8, text);
    EXPECT_EQ(text, CString(_T("8 FTP")));
    for (int id : {IDC_CONN_DIALUP_USER_LABEL, IDC_CONN_PROXY_USER_LABEL})
      EXPECT_EQ(Selected(page, id), CString(_T("User:")));
    for (int id : {IDC_CONN_DIALUP_PASSWORD_LABEL, IDC_CONN_PROXY_PASSWORD_LABEL})
      EXPECT_EQ(Selected(page, id), CString(_T("Password:")));
  });
}

// This platform has no dial-up lines: their frame is not shown, and the
// proxy's frame takes its place at the top of the page.
TEST_F(ConnectionSettingsTest, NoDialUpFrameWhereThePlatformHasNoLines) {
  Run([&](CConnectionSettings& page) {
    auto top = [&](int id) {
      CRect r;
      page.GetDlgItem(id)->GetWindowRect(&r);
      page.ScreenToClient(&r);
      return r.top;
    };
    for (int id : {IDC_CONN_FRAME_DIALUP, IDC_CONN_DIALUP_LINE, IDC_CONN_DIALUP_USER, IDC_CONN_DIALUP_PASSWORD})
      EXPECT_FALSE(page.GetDlgItem(id)->GetStyle() & WS_VISIBLE) << id;
    const int proxy = top(IDC_CONN_FRAME_PROXY);
    EXPECT_EQ(top(IDC_CONN_FRAME_DIALUP), proxy);
    EXPECT_LT(proxy, top(IDC_CONN_PROXY_TYPE));
    EXPECT_LT(top(IDC_CONN_PROXY_PASSWORD), top(IDC_CONN_FTP_PASSIVE));
    // Shown a second time, nothing moves again.
    page.OnSetActive();
    EXPECT_EQ(top(IDC_CONN_FRAME_PROXY), proxy);
  });
}

TEST_F(ConnectionSettingsTest, StoresWhatTheUserEnters) {
  m_config.m_strDialUpConnection = _T("Office modem");  // begins no entry
  m_config.m_bFTPPassiveMode = TRUE;
  Run([&](CConnectionSettings& page) {
    EXPECT_EQ(Selected(page, IDC_CONN_DIALUP_LINE), CString(_T("No dial-up")));
    ui::test::TypeText(page, IDC_CONN_PROXY_SERVER, u"proxy.example.org");
    ui::test::TypeText(page, IDC_CONN_PROXY_PORT, u"3128");
    ui::test::TypeText(page, IDC_CONN_PROXY_USER, u"alice");
    ui::test::TypeText(page, IDC_CONN_PROXY_PASSWORD, u"s3cret");
    static_cast<CComboBox*>(page.GetDlgItem(IDC_CONN_PROXY_TYPE))->SetCurSel(6);
    ui::test::Click(page, IDC_CONN_FTP_PASSIVE);
  });
  EXPECT_EQ(m_config.m_strDialUpConnection, KString(_T("No dial-up")));
  EXPECT_EQ(m_config.m_strProxyServer, KString(_T("proxy.example.org")));
  EXPECT_EQ(m_config.m_nProxyPort, 3128);
  EXPECT_EQ(m_config.m_strProxyUser, KString(_T("alice")));
  EXPECT_EQ(m_config.m_strProxyPassword, KString(_T("s3cret")));
  EXPECT_EQ(m_config.m_strProxyType, KString(_T("6 SOCKS5")));
  EXPECT_FALSE(m_config.m_bFTPPassiveMode);

  // Shown again, the stored values select their entries.
  Run([&](CConnectionSettings& page) {
    EXPECT_EQ(Selected(page, IDC_CONN_PROXY_TYPE), CString(_T("6 SOCKS5")));
    EXPECT_EQ(Selected(page, IDC_CONN_PROXY_PORT), CString(_T("3128")));
    EXPECT_FALSE(page.IsDlgButtonChecked(IDC_CONN_FTP_PASSIVE));
  });
  EXPECT_EQ(m_config.m_strProxyType, KString(_T("6 SOCKS5")));
}

// The stored type is the whole entry text: a stored text selects the first
// entry it begins, and the entry chosen is stored whole. Nothing stored, or
// a text that begins no entry, selects nothing, and the page stores what it
// shows.
TEST_F(ConnectionSettingsTest, TheStoredProxyTypeIsTheEntrysText) {
  const struct {
    const TCHAR* stored;
    const TCHAR* shown;
    const TCHAR* after;
  } rows[] = {
      {_T("6 SOCKS5"), _T("6 SOCKS5"), _T("6 SOCKS5")},
      {_T("0"), _T("0 Direct"), _T("0 Direct")},
      {_T("3 https"), _T("3 HTTPS"), _T("3 HTTPS")},
      {_T(""), _T(""), _T("")},
      {_T("3 HTTPS-Proxy"), _T(""), _T("")},
      {_T("SOCKS5"), _T(""), _T("")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.stored));
    m_config.m_strProxyType = row.stored;
    Run([&](CConnectionSettings& page) { EXPECT_EQ(Selected(page, IDC_CONN_PROXY_TYPE), CString(row.shown)); });
    EXPECT_EQ(m_config.m_strProxyType, KString(row.after));
  }
}

// Without a proxy the port box is empty, not a port 0; an empty box
// stores 0 and a number its port.
TEST_F(ConnectionSettingsTest, NoProxyPortShowsAnEmptyBox) {
  const struct {
    int stored;
    const TCHAR* shown;
    const char16_t* typed;
    int after;
  } rows[] = {{0, _T(""), nullptr, 0}, {8080, _T("8080"), nullptr, 8080}, {3128, _T("3128"), u"", 0},
              {0, _T(""), u"1080", 1080}};
  // An empty box is no error to complain of.
  int boxes = 0;
  ui::SetMessageBoxHook([&](HWND, const std::u16string&, const std::u16string&, UINT) {
    ++boxes;
    return IDOK;
  });
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    m_config.m_nProxyPort = row.stored;
    Run([&](CConnectionSettings& page) {
      EXPECT_EQ(Selected(page, IDC_CONN_PROXY_PORT), CString(row.shown));
      if (row.typed) ui::test::TypeText(page, IDC_CONN_PROXY_PORT, row.typed);
    });
    EXPECT_EQ(m_config.m_nProxyPort, row.after);
  }
  ui::SetMessageBoxHook(nullptr);
  EXPECT_EQ(boxes, 0);
}

TEST_F(ConnectionSettingsTest, HelpOpensTheOptionsPage) {
  COEMInfo oem;
  g_pOEMInfo = &oem;
  Run([&](CConnectionSettings& page) {
    page.SendMessage(WM_COMMAND, CBaseSettingsPage::kHelpCommand, 0);
    page.SendMessage(WM_COMMAND, IDHELP, 0);
  });
  g_pOEMInfo = nullptr;
  ASSERT_EQ(m_opened.size(), 2u);
  for (const CString& address : m_opened) {
    EXPECT_EQ(address.Left(7), CString(_T("file://")));
    EXPECT_EQ(address.Right(19), CString(_T("/stdwin/options.htm")));
  }
}

}  // namespace
