#include "gui/AdviserSettigsPage.h"

#include "gui/AdviseCountArray.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramRegistryKey.h"
#include "util/FileAPI.h"

namespace {
const TCHAR* const kLimitValue = _T("AdviserShowLimit");
const TCHAR* const kStartupValue = _T("AdviserStartupMessage");
// "Forget how often each advice was shown?"
constexpr int kResetQuestion = 45;
}  // namespace

CAdviserSettigsPage::CAdviserSettigsPage() : CPropertyPage(IDD) {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  m_nShowLimit = static_cast<UINT>(key.GetIntOrDefault(kLimitValue, 3));
  m_nStartupMessage = key.GetIntValue(kStartupValue);
}

const MessageMap* CAdviserSettigsPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CAdviserSettigsPage>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_ADVISER_RESET, &CAdviserSettigsPage::OnResetCounts);
  return &map;
}

void CAdviserSettigsPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_ADVISER_LIMIT, m_nShowLimit);
  DDX_Radio(dx, IDC_ADVISER_STARTUP_TIP, m_nStartupMessage);
}

BOOL CAdviserSettigsPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (CPropertySheet* sheet = GetSheet()) sheet->CenterWindow();
  // The controls keep what they show; the member now holds what OK stores
  // when the user chooses nothing.
  m_nStartupMessage = CProgramRegistryKey(HKEY_CURRENT_USER).GetIntOrDefault(kStartupValue, 1);
  return TRUE;
}

BOOL CAdviserSettigsPage::OnApply() {
  const int chosen = m_nStartupMessage;
  UpdateData(TRUE);
  // With no radio button checked the exchange yields -1, a value the
  // start-up cannot act on: the choice read when the page opened is kept.
  if (m_nStartupMessage < 0) m_nStartupMessage = chosen;
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetIntValue(kLimitValue, static_cast<DWORD>(m_nShowLimit));
    key.SetIntValue(kStartupValue, static_cast<DWORD>(m_nStartupMessage));
  }
  g_AdviseCounts.SetLimit(static_cast<int>(m_nShowLimit));
  return CPropertyPage::OnApply();
}

void CAdviserSettigsPage::OnResetCounts() {
  if (AskQuestion(kResetQuestion, MB_YESNO) != IDYES) return;
  CFileAPI::remove_file(GetAdviseCountFileName());
  g_AdviseCounts.RemoveAll(TRUE);
}
