/*
 * Downloads the pages of a backup service, fills in their variables, keeps a private copy of each
 * and shows that copy, while "#" links and forms in the pages come back as commands for this
 * window. ShowPage takes an address to the screen and notes the copy in m_strShownFile and
 * m_StoredPages. Those two decide later whether a command is obeyed: the web view asks
 * FindStoredCommand, the HTML view goes through OnBeforeNavigate2 and IsFromServicePage, and both
 * end in HandleCommand. The page configuration must be set before the dialog opens, because
 * OnInitDialog takes the window size and the first page from it.
 */
#include "shell/HtmlDialog.h"
#include "runs/ShowViewObjectDlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/http/MemoryWinInetDownloader.h"
#include "engine/base/ReserveState.h"
#include "engine/base/URLEncoder.h"
#include "gui/AdviserWnd.h"
#include "gui/Globals.h"
#include "gui/HtmlSafeText.h"
#include "gui/InputDialog.h"
#include "gui/LangManager.h"
#include "gui/LinkCtrl.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/WebBrowserHelpers.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "runs/AnswerProcessMessage.h"
#include "sets/BSRegularWizardFactory.h"
#include "shell/ConnectionSettings.h"
#include "shell/SettingsPropertySheet.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/DynamicMemoryBlock.h"
#include "util/PathUtil.h"

namespace {

constexpr int kPageRetryQuestion = 3472;
constexpr int kConnectionTitleText = 1450;
constexpr int kSettingsNotSavedText = 1451;
constexpr int kUserNamePromptText = 1155;
constexpr int kPasswordPromptText = 1156;
constexpr int kPageBufferSize = 10240;
constexpr UINT kWebViewId = 0xE901;

// Shared by all dialogs of the process; Download passes it on only when it is not empty.
KString g_strTrustFile;

// The view of the service's pages: every navigation and title goes to the
// window.
class CServicePageView : public CHtmlView {
 public:
  explicit CServicePageView(CHtmlDialog* owner) : m_pOwner(owner) {}
  void OnBeforeNavigate2(LPCTSTR url, DWORD, LPCTSTR, BOOL* cancel) override { m_pOwner->OnBeforeNavigate2(url, cancel); }
  void OnTitleChange(LPCTSTR text) override { m_pOwner->OnTitleChange(text); }
  // The view owns itself: it goes with its window, so m_pBrowser is never deleted by the dialog
  // once creation has succeeded.
  void PostNcDestroy() override { delete this; }

 private:
  CHtmlDialog* m_pOwner;
};

BOOL SameText(const KString& a, const TCHAR* b) { return CompareStringsNoCase(a, b) == 0; }

// A decimal number at the start of the text, as the C library reads one; 0
// for anything else.
int ReadNumber(const KString& text) {
  const CImmutableANSIString narrow(text);
  return static_cast<int>(strtol(narrow, nullptr, 10));
}

// -1 marks a character that is no hex digit, so callers must test the result before computing with
// it.
int HexValue(TCHAR ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// "%xx" escapes and '+' of an address value; the bytes are UTF-8.
KString DecodeUrlText(const KString& text) {
  // Bytes are gathered first and converted together, because one character may be spread over
  // several escapes: "%C3%A9" is two bytes but one letter. A '%' without two hex digits after it
  // stays as it is, so "50%" survives.
  std::string bytes;
  for (int i = 0; i < text.GetLength(); ++i) {
    const TCHAR ch = text[i];
    if (ch == '+') {
      bytes += ' ';
    } else if (ch == '%' && i + 2 < text.GetLength() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      const CImmutableANSIString utf8(KString(ch, 1), CP_UTF8);
      bytes += static_cast<const char*>(utf8);
    }
  }
  return KString::GetStringFromANSI(bytes.c_str(), CP_UTF8);
}

// The local path of a "file:" address (or the path itself).
KString LocalPathOf(const TCHAR* url) {
  KString text = url ? url : _T("");
  const int hash = text.Find('#');
  if (hash >= 0) text = text.Left(hash);
  const int question = text.Find('?');
  if (question >= 0) text = text.Left(question);
  if (SameText(text.Left(7), _T("file://"))) return DecodeUrlText(text.Mid(7));
  return text;
}

// Only names in this table count as commands, compared without regard to case. A new command needs
// an entry here and a branch in HandleCommand; without the entry its link is handled as a plain
// address or refused by FindStoredCommand.
const TCHAR* const kCommands[] = {_T("#LOGIN"),   _T("#EDIT"),         _T("#LOG"),      _T("#STORAGE"),
                                  _T("#RESTORE"), _T("#BACKUP"),       _T("#INCBACKUP"), _T("#FULLBACKUP"),
                                  _T("#REFRESH"), _T("#QUICKREFRESH"), _T("#SETTINGS"), _T("#STORAGE_INFORMATION"),
                                  _T("#REMIND"),  _T("#QUIT")};

BOOL IsPageCommand(const KString& command) {
  for (const TCHAR* name : kCommands)
    if (SameText(command, name)) return TRUE;
  return FALSE;
}

// The address of a service page without its query and "#" part, its origin
// written as GetSecureOrigin writes it; empty for any other address.
std::u16string AddressKey(const TCHAR* url) {
  const KString origin = GetSecureOrigin(url);
  if (origin.IsEmpty()) return std::u16string();
  KString text = url;
  for (TCHAR mark : {TCHAR('?'), TCHAR('#')}) {
    const int cut = text.Find(mark);
    if (cut >= 0) text = text.Left(cut);
  }
  const int slash = text.Find('/', 8);
  const KString path = slash < 0 ? KString(_T("/")) : text.Mid(slash);
  return std::u16string(static_cast<const TCHAR*>(origin + path));
}

// Asks one line of the account in our own window; FALSE when cancelled.
BOOL AskAccountText(CWnd* parent, int prompt, BOOL password, KString& value) {
  // The value passed in is offered as the starting text and is replaced only on OK, so a cancelled
  // prompt leaves the caller's string alone.
  CInputDialog dialog(value, GetLangText(prompt), password, parent);
  if (dialog.DoModal() != IDOK) return FALSE;
  value = static_cast<const TCHAR*>(dialog.m_strValue);
  return TRUE;
}

}  // namespace

CHtmlDialog::CHtmlDialog(CWnd* parent) : CDialog(IDD, parent) {}

CHtmlDialog::~CHtmlDialog() {
  // OnDestroy normally has deleted the adviser and cleared the pointer, and then this does
  // nothing. The global pointer is reset only while it still points to our adviser, so another
  // window's adviser is left in place.
  if (m_pOwnAdviser && g_pAdviser == m_pOwnAdviser) g_pAdviser = nullptr;
  delete m_pOwnAdviser;
}

void CHtmlDialog::SetTrustFile(const TCHAR* path) { g_strTrustFile = path ? path : _T(""); }

// Splits at every comma and keeps empty fields, so exactly eight commas are needed:
// "800,600,,,,,,," is a valid text with seven empty addresses. On FALSE the config is untouched. A
// size that is not a number reads as 0.
BOOL CHtmlDialog::ReadPageConfig(const TCHAR* value, CPageConfig& config) {
  KStringArray fields;
  KString rest = value ? value : _T("");
  for (;;) {
    const int comma = rest.Find(',');
    if (comma < 0) break;
    fields.Add(rest.Left(comma));
    rest = rest.Mid(comma + 1);
  }
  fields.Add(rest);
  if (fields.GetSize() != 9) return FALSE;
  config.nClientWidth = ReadNumber(fields[0]);
  config.nClientHeight = ReadNumber(fields[1]);
  config.strLoginPage = fields[2];
  config.strMainPage = fields[3];
  config.strFileGroupsUrl = fields[4];
  config.strDataLimitUrl = fields[5];
  config.strStorageInfoPage = fields[6];
  config.strReminderPage = fields[7];
  config.strRemindPage = fields[8];
  return TRUE;
}

BOOL CHtmlDialog::IsServiceAddress(const TCHAR* address) {
  const KString text = address ? address : _T("");
  return text.GetLength() > 8 && SameText(text.Left(8), _T("https://"));
}

// The result keeps its '#': "page.htm?tp=30#LOGIN" gives "#LOGIN", the form in which the command
// table is written.
KString CHtmlDialog::GetCommand(const TCHAR* url) {
  const KString text = url ? url : _T("");
  const int hash = text.ReverseFind('#');
  return hash < 0 ? KString() : text.Mid(hash);
}

CHtmlDialog::CFormVariables CHtmlDialog::ParseFormVariables(const TCHAR* url) {
  CFormVariables variables;
  KString text = url ? url : _T("");
  const int hash = text.ReverseFind('#');
  if (hash >= 0) text = text.Left(hash);
  const int question = text.Find('?');
  if (question < 0) return variables;
  KString rest = text.Mid(question + 1);
  // Pairs are split before anything is decoded, so an escaped '&' or '=' inside a value does not
  // cut it. A pair without '=' or with an empty name is skipped, a second '=' belongs to the
  // value, and of two pairs with the same name the later one wins.
  while (!rest.IsEmpty()) {
    const int amp = rest.Find('&');
    const KString pair = amp < 0 ? rest : rest.Left(amp);
    rest = amp < 0 ? KString() : rest.Mid(amp + 1);
    const int equal = pair.Find('=');
    if (equal <= 0) continue;
    const KString name = DecodeUrlText(pair.Left(equal));
    variables[std::u16string(static_cast<const TCHAR*>(name))] = DecodeUrlText(pair.Mid(equal + 1));
  }
  return variables;
}

// The base must end in '/', because the slash of "../" is replaced too: with the base "B/", the
// text "../img.png after a quote becomes B/img.png. ShowPage passes the address up to and
// including its last slash.
void CHtmlDialog::RewriteParentReferences(KString& page, const TCHAR* baseAddress) {
  KString replacement;
  replacement.Format(_T("\"%s"), baseAddress);
  page.Replace(_T("\"../"), replacement);
}

KString CHtmlDialog::EscapeForPage(const TCHAR* text) { return MakeHtmlSafeText(text); }

// The result is rounded down and has no upper bound: 50 of 200 gives 25, 300 of 200 gives 150. The
// limit is tested first, so nothing used against an unknown limit still gives 100.
uint64_t CHtmlDialog::GetUsedPercent(int64_t used, int64_t limit) {
  if (limit <= 0) return 100;
  if (used <= 0) return 0;
  // The limit's hundredth is 0 below 100 bytes; the product is taken wide.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(used) * 100u / static_cast<uint64_t>(limit));
}

const MessageMap* CHtmlDialog::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CHtmlDialog>(CDialog::GetMessageMap())
                                    .On(WM_SIZE, &CHtmlDialog::OnSize)
                                    .On(WM_TIMER, &CHtmlDialog::OnTimer)
                                    .On(WM_DESTROY, &CHtmlDialog::OnDestroy);
  return &map;
}

BOOL CHtmlDialog::OnInitDialog() {
  // A dialog that is opened again would otherwise lose the adviser of its earlier run.
  delete m_pOwnAdviser;
  g_pAdviser = m_pOwnAdviser = new CAdviserWnd(this);
  CAdviserWnd::LoadAdviceFolder(g_pAdviser);
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
  if (g_pOEMInfo) {
    g_pOEMInfo->SCHEDULER_UNAVAILABLE = 1;
    // The flag stays raised while the window works; OnBeforeNavigate2 and HandleCommand lower it
    // around actions the user has to see, then put the old value back.
    g_pOEMInfo->IS_SILENT_RUN = 1;
  }
  CDialog::OnInitDialog();
  // The client area takes the configured size, with whatever frame the
  // window's rectangle holds around it (on this desktop the window manager
  // draws caption and border outside the rectangle).
  CRect window, inside;
  GetWindowRect(&window);
  GetClientRect(&inside);
  // Window size minus client size is the frame. With a window 510 wide around a client area of
  // 500, a configured width of 800 asks for 810.
  const int width = m_Config.nClientWidth + window.Width() - inside.Width();
  const int height = m_Config.nClientHeight + window.Height() - inside.Height();
  SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);

  m_IconData.cbSize = sizeof(m_IconData);
  m_IconData.hWnd = m_hWnd;
  m_IconData.uID = kIconId;
  m_IconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_IconData.uCallbackMessage = kIconCallback;
  m_IconData.hIcon = GetMainIcon();
  const KString tip = GetProgramName();
  int length = 0;
  // The tip field holds 128 characters, so copying stops at 127 to leave room for the closing
  // zero.
  for (; length < tip.GetLength() && length < 127; ++length) m_IconData.szTip[length] = tip[length];
  m_IconData.szTip[length] = 0;

  // Must come before the login check and the first page, since Download puts the user name from
  // this configuration into each address.
  CReserveState::confInfo.Load();

  CRect client;
  GetClientRect(&client);
  // The service's pages are made for a browser: the web engine shows them
  // where the program has one, else the program's own HTML view.
  if (!CreatePageView(client)) {
    auto* view = new CServicePageView(this);
    if (view->Create(WS_CHILD | WS_VISIBLE, client, this, 0xE900)) {
      m_pBrowser = view;
    } else {
      delete view;
    }
  }

  m_SetInfo.PrepareAutomaticSet(GetProgramName(), 20, 10);
  m_SetInfo.m_Set.m_Trigger.Off();

  // With complete login data the window tries to go straight in; if the data or the login fails,
  // the login page is shown instead.
  if (CheckLoginData() && Login()) return TRUE;
  // Each failure asks whether to try again, and any answer but yes ends the dialog. Without a view
  // of either kind ShowPage returns FALSE each time, so the question comes back until the user
  // declines.
  while (!ShowPage(m_Config.strLoginPage)) {
    if (AskQuestion(kPageRetryQuestion, MB_YESNO) != IDYES) {
      EndDialog(IDCANCEL);
      break;
    }
  }
  return TRUE;
}

// Navigation is cancelled from the start, and only a file inside the html_pages folder lifts that.
// Each other branch therefore has to do its own work, as the view will go nowhere.
void CHtmlDialog::OnBeforeNavigate2(LPCTSTR url, BOOL* cancel) {
  *cancel = TRUE;
  const KString command = GetCommand(url);
  if (!command.IsEmpty() && IsPageCommand(command)) {
    // A page of another origin could otherwise run backups or end the
    // program through a link.
    if (!IsFromServicePage(url)) {
      // The refusal has to be seen, so the silent flag is lowered for the message and then
      // restored.
      BOOL silent = g_pOEMInfo ? g_pOEMInfo->IS_SILENT_RUN : 0;
      if (g_pOEMInfo) g_pOEMInfo->IS_SILENT_RUN = 0;
      ShowInfoMessage(IDS_HTML_NOT_FROM_SERVICE, MB_OK);
      if (g_pOEMInfo) g_pOEMInfo->IS_SILENT_RUN = silent;
      return;
    }
    HandleCommand(command, ParseFormVariables(url));
    return;
  }
  // Not a command: the stored pages show in place, web addresses open in
  // the desktop's browser, anything else is not followed.
  const KString path = LocalPathOf(url);
  const KString folder = GetFNFromSessionBackupHome(_T("html_pages"), 1);
  if (!path.IsEmpty() && path[0] == '/' && IsPathInsideFolder(folder, path)) {
    *cancel = FALSE;
    return;
  }
  const CString target = url ? url : _T("");
  if ((target.Left(8).CompareNoCase(_T("https://")) == 0 || target.Left(7).CompareNoCase(_T("http://")) == 0) &&
      KLinkCtrl::IsOpenableTarget(target))
    KLinkCtrl::OpenLinkTarget(target);
}

KStringArray CHtmlDialog::GetServiceAddresses() const {
  // The addresses for file groups and the data limit are left out, as is any page address without
  // a secure origin.
  KStringArray addresses;
  for (const KString* page : {&m_Config.strLoginPage, &m_Config.strMainPage, &m_Config.strStorageInfoPage,
                              &m_Config.strReminderPage, &m_Config.strRemindPage})
    if (!GetSecureOrigin(*page).IsEmpty()) addresses.Add(*page);
  return addresses;
}

BOOL CHtmlDialog::CreatePageView(const CRect& client) {
  m_pWebView = CreateWebPageView(this, client, kWebViewId, GetServiceAddresses());
  // Casting null gives null, so a program without a web view ends in the FALSE branch and
  // OnInitDialog falls back to the HTML view.
  auto* web = dynamic_cast<IWebPageView*>(m_pWebView);
  if (!web) {
    m_pWebView = nullptr;
    return FALSE;
  }
  auto find = [this](const IWebPageView::CCommandLink& link, KString& command, CFormVariables& variables) {
    return FindStoredCommand(link.Page, link.Url, link.Form, command, variables) != FALSE;
  };
  // The first function only tells the view whether a link is a command; the second looks it up
  // again and runs it with the values found at that moment, so a copy replaced in between is
  // judged by its new content.
  web->SetCommandLinks(
      [find](const IWebPageView::CCommandLink& link) {
        KString command;
        CFormVariables variables;
        return find(link, command, variables);
      },
      [this, find](const IWebPageView::CCommandLink& link) {
        KString command;
        CFormVariables variables;
        if (find(link, command, variables)) HandleCommand(command, variables);
      });
  web->SetTitleHandler([this](const CString& title) { OnTitleChange(title.GetString()); });
  m_pWebView->ShowWindow(SW_SHOW);
  return TRUE;
}

// Tries three readings of the address in turn: the name of a stored page, a local path, a service
// address. Once one of the first two applies, the later ones are not tried. A name or path must
// also be listed in m_StoredPages, so a file left in the folder from an earlier run does not
// count.
KString CHtmlDialog::GetStoredCopy(const TCHAR* page) const {
  auto stored = [this](const KString& file) {
    for (const auto& entry : m_StoredPages)
      if (entry.second == file) return true;
    return false;
  };
  const KString name = GetStoredPageName(page);
  if (!name.IsEmpty()) {
    const KString file = GetFNFromSessionBackupHome(_T("html_pages"), 1) + name;
    return stored(file) ? file : KString();
  }
  const KString path = LocalPathOf(page);
  if (!path.IsEmpty() && path[0] == '/') return stored(path) ? path : KString();
  const auto found = m_StoredPages.find(AddressKey(page));
  return found == m_StoredPages.end() ? KString() : found->second;
}

BOOL CHtmlDialog::FindStoredCommand(const TCHAR* page, const TCHAR* url, BOOL form, KString& command,
                                    CFormVariables& variables) const {
  // The command is written even when the result is FALSE; callers may use it only after TRUE.
  command = GetCommand(url);
  if (command.IsEmpty() || !IsPageCommand(command)) return FALSE;
  const KString file = GetStoredCopy(page);
  if (file.IsEmpty()) return FALSE;
  if (form) {
    // The values are what the user filled in; the copy says only that
    // the page has a form for that command.
    const KStringArray actions = GetPageFileFormActions(file);
    for (int i = 0; i < actions.GetSize(); ++i) {
      if (!SameText(GetCommand(actions[i]), command)) continue;
      variables = ParseFormVariables(url);
      return TRUE;
    }
    return FALSE;
  }
  // Values come from the copy, not from the clicked link. If the copy has "?tp=30#LOGIN" and
  // "?tp=60#LOGIN", a click with tp=60 runs with 60, while a click with tp=5 matches neither and
  // runs with 30, the first one.
  const CFormVariables asked = ParseFormVariables(url);
  const KStringArray links = GetPageFileLinks(file);
  BOOL found = FALSE;
  for (int i = 0; i < links.GetSize(); ++i) {
    if (!SameText(GetCommand(links[i]), command)) continue;
    CFormVariables own = ParseFormVariables(links[i]);
    if (own == asked) {
      variables = std::move(own);
      return TRUE;
    }
    // Keeps only the first link with this command as the fallback, while the loop goes on looking
    // for an exact match.
    if (!found) variables = std::move(own);
    found = TRUE;
  }
  return found;
}

// Serves the HTML view only; with a web view m_pBrowser is null and the answer is FALSE. The page
// on screen must be the copy stored last, and the link must lead back to that same file. A link
// that is just "#LOG" has an empty path and passes, but one naming another file does not, even in
// the same folder.
BOOL CHtmlDialog::IsFromServicePage(const TCHAR* url) const {
  if (!m_pBrowser || m_strShownFile.IsEmpty()) return FALSE;
  if (LocalPathOf(m_pBrowser->GetLocationURL()) != m_strShownFile) return FALSE;
  const KString path = LocalPathOf(url);
  return path.IsEmpty() || path == m_strShownFile;
}

void CHtmlDialog::OnTitleChange(LPCTSTR title) {
  KString caption;
  // Format takes plain pointers; the temporary strings behind them live until the call has ended.
  caption.Format(_T("%s %s : %s"), static_cast<const TCHAR*>(GetProgramName()),
                 static_cast<const TCHAR*>(g_pLangManager ? g_pLangManager->GetVersionText() : KString()),
                 title ? title : _T(""));
  SetWindowText(caption);
}

// TRUE means the command was recognised, not that it succeeded: a cancelled prompt or a failed
// login also returns TRUE. A name missing from the link reads as an empty string.
BOOL CHtmlDialog::HandleCommand(const KString& command, const CFormVariables& variables) {
  auto value = [&variables](const char16_t* name) {
    const auto found = variables.find(name);
    return found == variables.end() ? KString() : found->second;
  };
  CDirInfo& set = m_SetInfo.m_Set;
  // Restores the value it found rather than a fixed 1, so it fits in wherever the flag was already
  // lowered.
  auto notSilent = [](const auto& action) {
    const int silent = g_pOEMInfo ? g_pOEMInfo->IS_SILENT_RUN : 0;
    if (g_pOEMInfo) g_pOEMInfo->IS_SILENT_RUN = 0;
    action();
    if (g_pOEMInfo) g_pOEMInfo->IS_SILENT_RUN = silent;
  };
  if (SameText(command, _T("#LOGIN"))) {
    CConfigurationInfo& config = CReserveState::confInfo;
    const KString server = value(u"server");
    // The page can only choose among the providers of the branding. An unknown server name changes
    // nothing and the configured provider stays.
    if (!server.IsEmpty() && g_pOEMInfo) {
      for (CBackupServiceProviderInfo* provider = g_pOEMInfo->m_Providers.GetFirst(); provider;
           provider = g_pOEMInfo->m_Providers.GetNext()) {
        if (SameText(provider->m_strName, server)) {
          config.m_Provider = *provider;
          config.m_strServerName = provider->m_strName;
          break;
        }
      }
    }
    KString user = value(u"username");
    KString password = value(u"password");
    // The program's HTML view has no forms to fill in: the page may suggest
    // the user name, and the account is typed into our own window.
    if (!m_pWebView) {
      if (user.IsEmpty()) user = config.m_strUserName;
      // A password in the link is dropped here, so one from a page is used only with the web view.
      // Cancelling either prompt leaves the stored user name and password as they were and starts
      // no login.
      password.Empty();
      if (!AskAccountText(this, kUserNamePromptText, FALSE, user)) return TRUE;
      if (!AskAccountText(this, kPasswordPromptText, TRUE, password)) return TRUE;
    }
    config.m_strUserName = user;
    config.m_strPassword = password;
    const KString period = value(u"tp");
    // The period is in minutes, matching the timer of StartReminder. "tp=30" gives 30; a missing
    // value, plain text, 0 or a negative number gives the default of 60.
    m_nReminderPeriod = ReadNumber(period);
    if (m_nReminderPeriod < 1) m_nReminderPeriod = kDefaultReminderPeriod;
    Login();
  } else if (SameText(command, _T("#EDIT"))) {
    CBSRegularWizardFactory factory(&set, set.m_nExistingSet == 0 ? 1 : 0, nullptr);
    factory.Run(1, 0);
    set.Save();
  } else if (SameText(command, _T("#LOG"))) {
    CQdMainDlg::ShowSetLog(set);
  } else if (SameText(command, _T("#STORAGE"))) {
    notSilent([&set] { ShowStorageContents(&set); });
    Refresh(FALSE);
  } else if (SameText(command, _T("#RESTORE"))) {
    notSilent([&set] { ShowBackedUpFiles(&set); });
  } else if (SameText(command, _T("#BACKUP"))) {
    // Starts no backup at once: it saves the set, begins a full countdown and puts the window
    // away. StartReminder is called outright because MinimizeToTray leaves a running countdown
    // alone.
    set.Save();
    StartReminder();
    MinimizeToTray();
  } else if (SameText(command, _T("#INCBACKUP"))) {
    RunBackupFromPage(TRUE);
  } else if (SameText(command, _T("#FULLBACKUP"))) {
    RunBackupFromPage(FALSE);
  } else if (SameText(command, _T("#REFRESH"))) {
    Refresh(FALSE);
  } else if (SameText(command, _T("#QUICKREFRESH"))) {
    // Loads the main page again without Refresh, so it shows the figures the window already holds.
    ShowPage(m_Config.strMainPage);
  } else if (SameText(command, _T("#SETTINGS"))) {
    OpenConnectionSettings();
  } else if (SameText(command, _T("#STORAGE_INFORMATION"))) {
    // Refresh comes first so that the page is filled with the new figures.
    Refresh(FALSE);
    ShowPage(m_Config.strStorageInfoPage);
  } else if (SameText(command, _T("#REMIND"))) {
    ShowPage(m_Config.strRemindPage);
  } else if (SameText(command, _T("#QUIT"))) {
    if (AskQuestion(IDS_HTML_QUIT_QUESTION, MB_YESNO) == IDYES) EndDialog(IDCANCEL);
  } else {
    return FALSE;
  }
  return TRUE;
}

BOOL CHtmlDialog::Download(const TCHAR* address, CDynamicMemoryBlock& block) {
  if (!IsServiceAddress(address)) return FALSE;
  KString full;
  // "u=" is appended directly, so a configured address has to end in '?' or '&': "main.htm?"
  // becomes "main.htm?u=ann". The name is encoded because a '&' in it would otherwise begin
  // another variable.
  full.Format(_T("%su=%s"), address,
              static_cast<const TCHAR*>(CURLEncoder::EncodeVariable(CReserveState::confInfo.m_strUserName)));
  CMemoryWinInetDownloader downloader(full, block);
  if (!g_strTrustFile.IsEmpty()) downloader.SetTrustFile(g_strTrustFile);
  return downloader.Download(1);
}

BOOL CHtmlDialog::ShowPage(const TCHAR* address) {
  const KString text = address ? address : _T("");
  if (!m_pBrowser && !m_pWebView) return FALSE;
  const int slash = text.ReverseFind('/');
  if (slash < 0 || !IsServiceAddress(text)) return FALSE;
  // The local name is the last part of the address up to its first dot, with ".htm" added:
  // "main.php?" is stored as "main.htm". It becomes part of a file path, hence the check that
  // follows.
  KString name = text.Mid(slash + 1);
  const int dot = name.Find('.');
  if (dot >= 0) name = name.Left(dot);
  name += _T(".htm");
  if (!IsSafeFileName(name)) return FALSE;
  const KString base = text.Left(slash + 1);

  CDynamicMemoryBlock block(kPageBufferSize);
  {
    CScopedWaitCursor wait(this);
    if (!Download(text, block)) return FALSE;
  }
  // The service writes its pages in UTF-16 (little-endian).
  const auto* bytes = static_cast<const unsigned char*>(block.GetData());
  std::u16string wide;
  // Each pair of bytes is joined by hand, low byte first, so the machine's own byte order does not
  // matter: 0x41 0x00 gives 'A'. An odd last byte is dropped, and an empty block gives an empty
  // page. A leading byte order mark is removed next.
  for (size_t i = 0; i + 1 < block.GetSize(); i += 2) wide += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  if (!wide.empty() && wide[0] == 0xFEFF) wide.erase(0, 1);
  KString page(wide.c_str());
  // Parent references are rewritten before the variables are filled in, so text that comes from
  // the substitution is not altered by it.
  RewriteParentReferences(page, base);
  SubstituteVariables(page);

  // The pages hold the account's figures: a folder and files of the user's
  // own.
  const KString folder = GetFNFromSessionBackupHome(_T("html_pages"), 1);
  const CImmutableANSIString nativeFolder(folder, CP_UTF8);
  chmod(nativeFolder, 0700);
  const KString file = folder + name;
  const CImmutableANSIString nativeFile(file, CP_UTF8);
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, so the page is not written
  // through it to some other file.
  const int fd = open(nativeFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return TRUE;
  // The mode given to open applies only to a file it creates; this call narrows one that already
  // existed.
  fchmod(fd, 0600);
  const CImmutableANSIString utf8(page, CP_UTF8);
  const char* data = utf8;
  size_t left = static_cast<size_t>(utf8.GetLength());
  bool written = true;
  while (left > 0) {
    // write may take only part of the data, so the loop goes on from where it stopped until
    // nothing is left.
    const ssize_t n = write(fd, data, left);
    if (n <= 0) {
      written = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
  if (!written) return TRUE;
  // Recorded before the view is told to show the page, so commands from the page are recognised
  // from its first moment on screen.
  m_strShownFile = file;
  // A later page of the same name replaces this copy: it stands only for
  // the address it came from now.
  for (auto entry = m_StoredPages.begin(); entry != m_StoredPages.end();)
    entry = entry->second == file ? m_StoredPages.erase(entry) : std::next(entry);
  // No entry names this file any more, so a copy stands for one address: after "/a/info.htm" and
  // then "/b/info.htm", only the second is listed. The key has no query, so addresses that differ
  // only there share an entry.
  const std::u16string key = AddressKey(text);
  if (!key.empty()) m_StoredPages[key] = file;
  if (auto* web = dynamic_cast<IWebPageView*>(m_pWebView))
    web->ShowStoredPage(folder, name);
  else
    m_pBrowser->Navigate2(file);
  return TRUE;
}

void CHtmlDialog::StartReminder() {
  // Starting again always gives the full period. The timer ticks once a minute, so a period of 60
  // comes due on the 60th tick.
  KillTimer(kReminderTimer);
  m_nCountdown = m_nReminderPeriod;
  m_bReminderRunning = 1;
  SetTimer(kReminderTimer, 60000);
}

void CHtmlDialog::OnTimer(UINT_PTR id) {
  // Comes due only on the tick that reaches 0. Later ticks count on below zero without effect
  // until StartReminder sets the count again. The id is tested first so that other timers do not
  // use up the countdown.
  if (id == kReminderTimer && --m_nCountdown == 0) {
    // Without a reminder page there is nothing to ask the user with, so the backup is run
    // directly.
    if (m_Config.strReminderPage.IsEmpty()) {
      RunBackupFromPage(TRUE);
    } else {
      BringToFront();
      ShowPage(m_Config.strReminderPage);
    }
  }
  Default();
}

// Going topmost and back raises the window above the others without keeping it there.
void CHtmlDialog::BringToFront() {
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  ShowWindow(SW_RESTORE);
  SetForegroundWindow();
  ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
}

void CHtmlDialog::AddIcon() {
  // The flag takes the result of the call, so after a failure it stays FALSE and the next
  // minimising tries again.
  if (!m_bIconAdded) m_bIconAdded = Shell_NotifyIcon(NIM_ADD, &m_IconData);
}

void CHtmlDialog::DeleteIcon() {
  if (m_bIconAdded) Shell_NotifyIcon(NIM_DELETE, &m_IconData);
  m_bIconAdded = FALSE;
}

void CHtmlDialog::MinimizeToTray() {
  // This may come back through OnSize as a second call of this method while no icon exists yet;
  // the check in AddIcon keeps the icon from being added twice.
  ShowWindow(SW_MINIMIZE);
  AddIcon();
  // Without a notification area the window stays on the task bar.
  if (m_bIconAdded) ShowWindow(SW_HIDE);
  // A running countdown is left alone, so minimising again and again does not put off the
  // reminder.
  if (m_bLoggedIn && !m_bReminderRunning) StartReminder();
}

void CHtmlDialog::RestoreFromTray() {
  DeleteIcon();
  SetForegroundWindow();
  ShowWindow(SW_RESTORE);
  // The main page is fetched anew; before login the page already in the view stays.
  if (m_bLoggedIn) ShowPage(m_Config.strMainPage);
}

void CHtmlDialog::OnSize(UINT type, int, int) {
  Default();
  // The window layer reports a change of size; minimising and restoring
  // through this window's own paths do the rest.
  if (type == SIZE_MINIMIZED && !m_bIconAdded) {
    MinimizeToTray();
  } else if (type != SIZE_MINIMIZED) {
    CRect client;
    GetClientRect(&client);
    // Size messages also arrive before a view exists, for instance from SetWindowPos in
    // OnInitDialog, so both pointers are tested. At most one of them is set.
    if (m_pBrowser) m_pBrowser->MoveWindow(&client);
    if (m_pWebView) m_pWebView->MoveWindow(&client);
  }
}

LRESULT CHtmlDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kIconCallback) {
    // For the icon's callback message lParam holds the mouse message.
    if (lParam == WM_LBUTTONDOWN) RestoreFromTray();
    return 0;
  }
  // Windows uses the low four bits of wParam itself, so they are masked off before the comparison.
  // Returning here keeps the default handling from minimising a second time.
  if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) {
    MinimizeToTray();
    return 0;
  }
  return CDialog::WindowProc(msg, wParam, lParam);
}

void CHtmlDialog::OnCancel() {
  // After login, closing only puts the window away; the page command "#QUIT" is then the way to
  // end it.
  if (m_bLoggedIn) {
    MinimizeToTray();
    return;
  }
  if (AskQuestion(IDS_HTML_QUIT_QUESTION, MB_YESNO) == IDYES) EndDialog(IDCANCEL);
}

BOOL CHtmlDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Enter in a page ends nothing.
  if (LOWORD(wParam) == IDOK) return TRUE;
  return CDialog::OnCommand(wParam, lParam);
}

void CHtmlDialog::OnDestroy() {
  // The timer and the icon refer to the window handle and have to go while it still exists.
  KillTimer(kReminderTimer);
  DeleteIcon();
  if (m_pOwnAdviser && g_pAdviser == m_pOwnAdviser) g_pAdviser = nullptr;
  delete m_pOwnAdviser;
  m_pOwnAdviser = nullptr;
  // The views are child windows and are destroyed with this one, so the pointers are only
  // forgotten, not deleted. A later ShowPage then returns FALSE.
  m_pBrowser = nullptr;
  m_pWebView = nullptr;
  Default();
}

int CHtmlDialog::ProcessMessage(int type, void* data) {
  return AnswerProcessMessage(type, data, CProcessObject::GetProcessInfo(this));
}

void CHtmlDialog::OpenConnectionSettings() {
  // The page edits a copy of its own, so cancelling leaves the shared configuration untouched.
  // After OK the shared one is read back from storage, which means that edits that could not be
  // saved do not take effect.
  CConfigurationInfo config;
  config.Load();
  CSettingsPropertySheet sheet;
  CConnectionSettings page(&config);
  SetPageTitle(&page, InternPageTitle(g_PageTitles, GetLangText(kConnectionTitleText)));
  sheet.AddPage(&page);
  if (sheet.DoModal() != IDOK) return;
  if (!config.Save()) ShowInfoMessage(kSettingsNotSavedText, MB_OK);
  CReserveState::confInfo.Load();
}

BOOL CHtmlDialog::IsNotCloudStorage() const {
  const KString& path = m_SetInfo.m_Set.m_strStoragePath;
  for (const TCHAR* prefix : {CBackupStorageHolder::STORAGE_PREFIX_AMAZON, CBackupStorageHolder::STORAGE_PREFIX_AZURE,
                              CBackupStorageHolder::STORAGE_PREFIX_GOOGLE}) {
    const KString start(prefix);
    // Compares only as many characters as the prefix has, ignoring case. An empty path matches no
    // prefix and gives TRUE.
    if (CompareStringsNoCaseLen(path, start, static_cast<unsigned>(start.GetLength())) == 0) return FALSE;
  }
  return TRUE;
}

KString CHtmlDialog::FormatErrorText(int textNumber) const {
  KString text = GetLangText(textNumber) + _T("\n\n");
  for (int i = 0; i < m_ErrorLines.GetSize(); ++i) {
    KString line = m_ErrorLines[i];
    // Line breaks inside an error are removed so that each error keeps to a single "> " line:
    // "disk\r\nfull" becomes "> diskfull".
    line.Replace(_T("\r"), _T(""));
    line.Replace(_T("\n"), _T(""));
    text += _T("> ") + line + _T("\n");
  }
  return text;
}

INT_PTR RunHtmlMainWindow() {
  CHtmlDialog::CPageConfig config;
  if (!g_pOEMInfo || !CHtmlDialog::ReadPageConfig(g_pOEMInfo->GetAdviserUrl(6), config)) return 0;
  CHtmlDialog dialog;
  dialog.SetPageConfig(config);
  CWinApp* app = AfxGetApp();
  if (app) app->m_pMainWnd = &dialog;
  const INT_PTR result = dialog.DoModal();
  // The dialog lives on this function's stack, so the application must not keep its address after
  // the return. The pointer is cleared only if it is still ours.
  if (app && app->m_pMainWnd == &dialog) app->m_pMainWnd = nullptr;
  return result;
}
