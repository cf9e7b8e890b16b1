/*
 * Takes the name, password and hint of a new key and makes the key when the user leaves the page.
 * OnWizardNext reads the fields, lets CheckInput look for a fault and then calls the provider; the
 * hint and m_strGeneratedKey are set only after the provider succeeds. OnWizardFinish takes the
 * same path when this page is the last one.
 */
#include "sets/GenerateKeyParam.h"

#include <cwctype>

#include "engine/base/BackupSettingNames.h"
#include "engine/keys/KeysHintDatabase.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/AdviserWnd.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/WinApp.h"

namespace {

constexpr int kNoNameText = IDS_KEY_NAME_MISSING;
constexpr int kBadCharacterText = 3367;
constexpr int kPasswordsDifferText = 931;
constexpr int kPasswordTooShortText = 932;
constexpr int kGenerationFailedText = 922;
constexpr int kWarningText = 3368;
constexpr int kAdvice = 5027;
constexpr int kMinPasswordLength = 6;

// Below 0x80 the ranges are fixed, so a hyphen or underscore is refused everywhere. Above that,
// iswalnum decides, and its answer depends on the C locale.
BOOL IsNameCharacter(TCHAR ch) {
  if (ch == _T(' ')) return TRUE;
  if (ch < 0x80) return (ch >= _T('0') && ch <= _T('9')) || (ch >= _T('a') && ch <= _T('z')) || (ch >= _T('A') && ch <= _T('Z'));
  return std::iswalnum(static_cast<wint_t>(ch)) != 0;
}

}  // namespace

CGenerateKeyParam::CGenerateKeyParam()
    : CPropertyPage(g_pOEMInfo && g_pOEMInfo->IS_GENERATE_KEY_PAFGE_V2 ? IDD_GENERATE_KEY_V2 : IDD_GENERATE_KEY) {}

void CGenerateKeyParam::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_KEY_NAME, m_strName);
  DDX_Text(dx, IDC_KEY_PASSWORD, m_strPassword);
  DDX_Text(dx, IDC_KEY_CONFIRM, m_strConfirmation);
  DDX_Text(dx, IDC_KEY_HINT, m_strHint);
}

BOOL CGenerateKeyParam::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The two templates are told apart by this control: the one without it takes its texts from a
  // language block of its own.
  if (CWnd* icon = GetDlgItem(IDC_KEY_WARNING_ICON)) {
    icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_WARNING)), 0);
    SetDlgItemText(IDC_KEY_WARNING_TEXT, CString(static_cast<const TCHAR*>(GetLangText(kWarningText))));
  } else {
    ui::TranslateDialogWindow(m_hWnd, _T("GenerateKeyParamV2"), nullptr);
  }
  CAdviserWnd::ShowAdvice(g_pAdviser, kAdvice, TRUE);
  return TRUE;
}

BOOL CGenerateKeyParam::OnSetActive() {
  // A lone page has index 0 == 1 - 1 and gets Finish; as the first of three, 0 is not 2 and it
  // gets Next.
  if (CPropertySheet* sheet = GetSheet())
    sheet->SetWizardButtons(sheet->GetPageIndex(this) == sheet->GetPageCount() - 1 ? PSWIZB_FINISH : PSWIZB_NEXT);
  return CPropertyPage::OnSetActive();
}

// OnWizardNext returns -1 to stay on the page, which becomes FALSE here and keeps the wizard open.
BOOL CGenerateKeyParam::OnWizardFinish() { return OnWizardNext() != -1; }

int CGenerateKeyParam::CheckInput(const KString& name, const KString& password, const KString& confirmation) {
  if (name.IsEmpty()) return kNoNameText;
  for (int i = 0; i < name.GetLength(); ++i)
    if (!IsNameCharacter(name[i])) return kBadCharacterText;
  // Compared before the length is checked: "abc" against "abd" is reported as different, while
  // "abcde" typed twice is too short (5 < 6).
  if (password != confirmation) return kPasswordsDifferText;
  if (password.GetLength() < kMinPasswordLength) return kPasswordTooShortText;
  return 0;
}

LRESULT CGenerateKeyParam::OnWizardNext() {
  UpdateData(TRUE);
  const KString name = m_strName.GetString();
  if (!name.IsEmpty() && name == m_strGeneratedKey) return 0;

  KString message;
  {
    // The inner block ends the wait cursor before the message box opens.
    CScopedWaitCursor wait(this);
    // An input fault is told in its own words: the provider's last error
    // belongs to an earlier operation.
    if (const int fault = CheckInput(name, m_strPassword.GetString(), m_strConfirmation.GetString())) {
      message = GetLangText(fault);
    } else {
      CReserveCryptProvider provider;
      if (!provider.IsAvailable() || !provider->GenerateKey(name, KString(m_strPassword.GetString()), 1024, 2048)) {
        message = GetLangText(kGenerationFailedText) + _T(": ") + provider->GetLastErrorText();
      } else {
        CKeysHintDatabase hints;
        hints.AddHint(name, KString(m_strHint.GetString()));
        hints.Save();
        // Set only once the key exists, so after a failure Next with the same name tries again.
        m_strGeneratedKey = name;
        CProgramRegistryKey key(HKEY_CURRENT_USER);
        key.SetIntValue(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 0);
      }
    }
  }
  if (message.IsEmpty()) return 0;
  AfxMessageBox(message, MB_ICONERROR, 0);
  return -1;
}
