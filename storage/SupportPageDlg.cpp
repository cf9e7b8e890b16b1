#include "storage/SupportPageDlg.h"

#include <algorithm>

#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/base/URLEncoder.h"
#include "engine/base/WindowsOSVersion.h"
#include "gui/BitmapStatic.h"
#include "gui/Globals.h"
#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/LogoPropertySheet.h"
#include "gui/MailProgram.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/SendMailMessage.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApp.h"
#include "storage/SupportRequestDataPage.h"
#include "util/FileUtil.h"

namespace {

constexpr int kSuggestionBodyText = 2603;
constexpr int kRequestTitleText = 2263;
constexpr int kMailFailedText = 2961;
constexpr COLORREF kPictureKey = RGB(255, 0, 255);
constexpr int kPictureGap = 8;
constexpr const TCHAR* kRequestBody =
    _T("Please indicate the nature of the problem; providing as much detail as possible.");

const COEMInfo& Branding() {
  static const COEMInfo defaults;
  return g_pOEMInfo ? *g_pOEMInfo : defaults;
}

KString VersionText() { return g_pLangManager ? g_pLangManager->GetVersionText() : KString(); }

}  // namespace

CSupportPageDlg::CSupportPageDlg() : CPropertyPage(IDD) {}

CSupportPageDlg::~CSupportPageDlg() = default;

const MessageMap* CSupportPageDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CSupportPageDlg>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_SUPPORT_REQUEST, &CSupportPageDlg::OnSupportRequest)
                                    .Command(IDC_SUPPORT_SUGGESTION, &CSupportPageDlg::OnSendSuggestion);
  return &map;
}

BOOL CSupportPageDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The picture's place (150, 0) assumes the label and the buttons end
  // left of it; where the dialog font makes them wider, the picture moves
  // right of them so that the text never runs under it.
  int left = 150;
  for (const int id : {IDC_SUPPORT_LABEL, IDC_SUPPORT_REQUEST, IDC_SUPPORT_SUGGESTION}) {
    CWnd* control = GetDlgItem(id);
    if (!control) continue;
    CRect rect;
    control->GetWindowRect(&rect);
    ScreenToClient(&rect);
    left = std::max(left, static_cast<int>(rect.right) + kPictureGap);
  }
  m_pPicture = std::make_unique<CBitmapStatic>();
  if (!m_pPicture->Create(CRect(left, 0, left + 250, 200), this, IDC_SUPPORT_PICTURE, u"IDB_THINK_ADVISER",
                          kPictureKey))
    m_pPicture.reset();
  // The buttons say what the main menu's commands say.
  if (g_pLangManager) {
    if (CLangIdentInfo* text = g_pLangManager->FindKeyInNamedBlock(_T("MainMenu"), _T("4_9")))
      SetDlgItemText(IDC_SUPPORT_REQUEST, text->m_strValue);
    if (CLangIdentInfo* text = g_pLangManager->FindKeyInNamedBlock(_T("MainMenu"), _T("4_10")))
      SetDlgItemText(IDC_SUPPORT_SUGGESTION, text->m_strValue);
  }
  return TRUE;
}

KString CSupportPageDlg::MakeMailtoAddress(const TCHAR* address, const TCHAR* subject, const TCHAR* body) {
  // The '@' of the address stays as it is, as mail programs expect it.
  KString to = CURLEncoder::EncodeVariable(address);
  to.Replace(_T("%40"), _T("@"));
  return KString(_T("mailto:")) + to + _T("?subject=") + CURLEncoder::EncodeVariable(subject) + _T("&body=") +
         CURLEncoder::EncodeVariable(body);
}

KString CSupportPageDlg::MakeSupportPageAddress(const TCHAR* page, const TCHAR* version, const TCHAR* system) {
  KString address(page ? page : _T(""));
  address += address.Find(TCHAR('?')) >= 0 ? _T("&ver=") : _T("?ver=");
  return address + CURLEncoder::EncodeVariable(version) + _T("&os=") + CURLEncoder::EncodeVariable(system);
}

void CSupportPageDlg::OnSendSuggestion() {
  KString subject;
  subject.Format(_T("Suggestions for %s %s"), static_cast<const TCHAR*>(GetProgramName()),
                 static_cast<const TCHAR*>(VersionText()));
  const KString address = MakeMailtoAddress(Branding().SUPPORT, subject, GetLangText(kSuggestionBodyText));
  BOOL opened;
  {
    CScopedWaitCursor wait(this);
    opened = CMailProgram::Open(address);
  }
  if (opened) return;
  // No mail program: the user writes the mail elsewhere, to the address
  // and with the subject as they read, not encoded for a link.
  const KString text = g_pLangManager ? g_pLangManager->GetMessage(IDS_SUGGESTION_NO_MAIL_PROGRAM,
                                                                    static_cast<const TCHAR*>(Branding().SUPPORT),
                                                                    static_cast<const TCHAR*>(subject))
                                       : Branding().SUPPORT;
  AfxMessageBox(text, MB_OK | MB_ICONINFORMATION, 0);
}

void CSupportPageDlg::OnSupportRequest() {
  const KString system = CWindowsOSVersion::GetString();
  const KString version = VersionText();
  const COEMInfo& branding = Branding();
  if (!branding.CUSTOM_SUPPORT_URL.IsEmpty()) {
    OpenUrl(m_hWnd, MakeSupportPageAddress(branding.CUSTOM_SUPPORT_URL, version, system));
    return;
  }
  CLogoPropertySheet sheet(_T(""), nullptr);
  CSupportRequestDataPage page;
  AddPageWithTitle(g_PageTitles, &sheet, &page, kRequestTitleText);
  sheet.SetWizardMode();
  sheet.ShowProgramLogo();
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  const KString mark = scheduler.IsActivated() ? _T("W") : _T("");
  // The fixed words are rebranded before the names go in: the program's
  // name holds the default one when it extends it, and would be doubled.
  KString format(_T("Support request on %s %s (%s). Scheduler - %s"));
  branding.RebrandText(format);
  KString subject;
  subject.Format(format, static_cast<const TCHAR*>(GetProgramName()), static_cast<const TCHAR*>(version),
                 static_cast<const TCHAR*>(system), static_cast<const TCHAR*>(mark));
  if (sheet.DoModal() != ID_WIZFINISH) return;
  KStringArray errors;
  BOOL sent;
  {
    CScopedWaitCursor wait(this);
    const KString& package = page.m_strPackageFile;
    sent = SendMailMessage(branding.SUPPORT, subject, kRequestBody, package.IsEmpty() ? nullptr : static_cast<const TCHAR*>(package), 1,
                           &errors);
  }
  const KString& package = page.m_strPackageFile;
  if (sent) {
    if (!package.IsEmpty()) RemoveFile(package);
    return;
  }
  // The package stays for a mail of the user's own; the next request
  // replaces it.
  if (!package.IsEmpty() && IsFileExist(package) && g_pLangManager) {
    errors.Add(KString());
    errors.Add(g_pLangManager->GetMessage(IDS_SUPPORT_PACKAGE_KEPT, static_cast<const TCHAR*>(package),
                                          static_cast<const TCHAR*>(branding.SUPPORT)));
  }
  ShowMessageWithList(GetLangText(kMailFailedText), errors);
}
