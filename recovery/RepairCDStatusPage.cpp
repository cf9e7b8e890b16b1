#include "recovery/RepairCDStatusPage.h"

#include <atomic>
#include <map>
#include <thread>

#include "engine/storages/BackupStorageHolder.h"
#include "engine/rescue/RecoveryMediaBuild.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "recovery/RepairMediaInfo.h"
#include "recovery/RepairWizardSheet.h"
#include "recovery/RepairWizardPicture.h"
#include "storage/FTPLogonDlg.h"
#include "util/FileUtil.h"

namespace {

constexpr UINT_PTR kPollTimer = 321;
constexpr UINT kPollMs = 100;
const int kLineIds[4] = {IDC_REPAIR_BUILD_LINE1, IDC_REPAIR_BUILD_LINE2, IDC_REPAIR_BUILD_LINE3,
                         IDC_REPAIR_BUILD_LINE4};

// The message texts as the language file holds them, unformatted: the
// build fills in their arguments itself. Taken on the GUI thread before
// the worker starts, so that the worker reads nothing shared.
std::shared_ptr<std::map<int, KString>> MessageTemplates() {
  auto texts = std::make_shared<std::map<int, KString>>();
  if (!g_pLangManager) return texts;
  const int block = g_pLangManager->GetMessageBlock();
  ClassLinkList2<CLangIdentInfo>& records = g_pLangManager->GetRecords();
  for (CLangIdentInfo* record = records.GetFirst(); record; record = records.GetNext())
    if (record->m_nBlock == block && record->m_nNumericKey > 0) (*texts)[record->m_nNumericKey] = record->m_strValue;
  return texts;
}

}  // namespace

CRepairCDStatusPage::CRepairCDStatusPage(CRepairMediaInfo* info) : CPropertyPage(IDD_REPAIR_CD_STATUS), m_pInfo(info) {}

CRepairCDStatusPage::~CRepairCDStatusPage() {
  // The worker holds this page's lock and record: it ends before they go.
  m_pBuild.reset();
}

const MessageMap* CRepairCDStatusPage::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CRepairCDStatusPage>(CPropertyPage::GetMessageMap()).On(WM_TIMER, &CRepairCDStatusPage::OnTimer);
  return &map;
}

void CRepairCDStatusPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_BUILD_TEXT, m_Text);
}

BOOL CRepairCDStatusPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_Text.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(IDS_REPAIR_BUILD_TEXT))));
  CRecoveryMediaBuild::CSettings settings = m_pInfo->Build;
  settings.MediaType = m_pInfo->MediaType;
  settings.ImagePath = m_pInfo->ImagePath;
  settings.TargetDrive = m_pInfo->TargetDrive;
  settings.MbrFile = m_pInfo->MbrFile;
  settings.SkipLargeFolders = m_pInfo->SkipLargeFolders;
  m_pBuild = std::make_unique<CRecoveryMediaBuild>(settings, [texts = MessageTemplates()](int id) {
    auto found = texts->find(id);
    return found == texts->end() ? KString() : found->second;
  });
  m_pBuild->SetStatusSink([this](int line, const KString& text) {
    if (line < 0 || line > 3) return;
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Lines[line] = text;
    m_bLineChanged[line] = true;
  });
  m_pBuild->SetProgressSink([this](unsigned percent) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_nProgress = static_cast<int>(percent);
  });
  // One build per page: the page's dialog is made once.
  if (!m_pBuild->Start()) m_pBuild->BuildDosRecoveryMedia();
  SetTimer(kPollTimer, kPollMs);
  return TRUE;
}

BOOL CRepairCDStatusPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  // The steps follow the text as a list of it.
  PlaceBelowText(this, m_Text, {kLineIds[0], kLineIds[1], kLineIds[2], kLineIds[3]});
  const BOOL result = CPropertyPage::OnSetActive();
  if (CPropertySheet* sheet = GetSheet()) {
    sheet->SetWizardButtons(0);
    if (CWnd* cancel = sheet->GetDlgItem(IDCANCEL)) cancel->EnableWindow(m_bEnded);
  }
  return result;
}

BOOL CRepairCDStatusPage::OnQueryCancel() { return !m_pBuild || (m_pBuild->OnQueryCancel() && m_bEnded); }

void CRepairCDStatusPage::ShowPending() {
  std::lock_guard<std::mutex> guard(m_Lock);
  for (int i = 0; i < 4; ++i) {
    if (!m_bLineChanged[i]) continue;
    m_bLineChanged[i] = false;
    SetDlgItemText(kLineIds[i], CString(static_cast<const TCHAR*>(m_Lines[i])));
  }
  if (m_nProgress >= 0 && m_pInfo->Sheet) m_pInfo->Sheet->SetProgressPos(m_nProgress);
  m_nProgress = -1;
}

void CRepairCDStatusPage::OnTimer(UINT_PTR) {
  ShowPending();
  if (m_bEnded || !m_pBuild || !m_pBuild->OnQueryCancel()) return;
  KillTimer(kPollTimer);
  m_pInfo->Messages = m_pBuild->GetErrors();
  m_pInfo->InstructionsFile = m_pBuild->GetInstructionsFile();
  if (m_pInfo->Sheet) {
    // The band shows the logo again before anything else is drawn.
    m_pInfo->Sheet->SetProgressPos(0);
    m_pInfo->Sheet->UpdateWindow();
  }
  // Only an image that was made goes to the server; a failed build leaves
  // none at its path.
  if (m_pInfo->UploadImage && m_pInfo->MediaType == 0 && IsFileExist(m_pInfo->ImagePath)) UploadImage();
  m_bEnded = TRUE;
  if (CPropertySheet* sheet = GetSheet()) {
    if (CWnd* cancel = sheet->GetDlgItem(IDCANCEL)) cancel->EnableWindow(TRUE);
    // A disabled button does not press: Next comes back for the press.
    sheet->SetWizardButtons(PSWIZB_NEXT);
    sheet->PressButton(PSBTN_NEXT);
  }
}

void CRepairCDStatusPage::UploadImage() {
  CBackupStorageInfo info;
  if (!AskFTPLogon(&info)) {
    ShowInfoMessage(IDS_REPAIR_UPLOAD_LOGON, MB_OK);
    return;
  }
  // The upload has the last line while it runs; the build's last step
  // comes back there after it.
  CString lastStep;
  GetDlgItemText(kLineIds[3], lastStep);
  SetDlgItemText(kLineIds[3], CString(static_cast<const TCHAR*>(GetLangText(IDS_REPAIR_UPLOADING))));
  // The image goes under its own file name; the transfer runs beside the
  // window, which stays painted meanwhile.
  const KString image = m_pInfo->ImagePath;
  KString name = image;
  const int slash = name.ReverseFind(TCHAR('/'));
  if (slash >= 0) name = name.Mid(slash + 1);
  KStringArray errors;
  BOOL sent = FALSE;
  std::atomic<bool> done{false};
  std::thread upload([&] {
    std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors));
    sent = storage && storage->SendFile(image, name, _T(""), errors);
    if (storage) storage->Close();
    done = true;
    ui::WakeGuiThread();
  });
  ui::PumpMessagesUntil([&] { return done.load(); });
  upload.join();
  SetDlgItemText(kLineIds[3], lastStep);
  if (sent) return;
  KString text = GetLangText(IDS_REPAIR_UPLOAD_FAILED) + _T("\r\n\r\n");
  for (int i = 0; i < errors.GetSize(); ++i) text += errors[i] + _T("\r\n");
  AfxMessageBox(text, MB_ICONINFORMATION, 0);
}
