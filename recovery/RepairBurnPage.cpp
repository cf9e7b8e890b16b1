/*
 * Runs the wizard page that writes the recovery image to a disc. OnSetActive finds the writers and
 * fills the list, or declines the page when there are none. OnWizardNext burns on a worker thread
 * while the GUI thread pumps messages, and its return value decides whether the wizard moves on.
 * SetBurnState switches the controls before and after the burn, and m_nWriteNow carries the check
 * box through UpdateData.
 */
#include "recovery/RepairBurnPage.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "engine/devices/CDRecorder.h"
#include "engine/rescue/RecoveryImageBurn.h"
#include "gui/DeviceText.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "recovery/RepairMediaInfo.h"
#include "recovery/RepairWizardSheet.h"
#include "recovery/RepairWizardPicture.h"

namespace {

constexpr int kBurnNextText = 2741;

}  // namespace

CRepairBurnPage::CRepairBurnPage(CRepairMediaInfo* info)
    : CPropertyPage(IDD_REPAIR_BURN), m_pRecorder(std::make_unique<CCDRecorder>()), m_pInfo(info) {}

CRepairBurnPage::~CRepairBurnPage() = default;

const MessageMap* CRepairBurnPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRepairBurnPage>(CPropertyPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_REPAIR_BURN_NOW, &CRepairBurnPage::OnWriteNow);
  return &map;
}

void CRepairBurnPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_MEDIA_STATUS, m_Status);
  DDX_Control(dx, IDC_REPAIR_CDPATH_HEADER, m_Header);
  DDX_Control(dx, IDC_REPAIR_BURN_WRITERS, m_Writers);
  DDX_Check(dx, IDC_REPAIR_BURN_NOW, m_nWriteNow);
  // This runs on every UpdateData, in both directions, so the writer list follows the check box
  // without code of its own.
  for (int id : {IDC_REPAIR_BURN_LABEL, IDC_REPAIR_BURN_WRITERS, IDC_REPAIR_BURN_NOTE})
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(m_nWriteNow != 0);
}

void CRepairBurnPage::OnWriteNow() { UpdateData(TRUE); }

// Also resets the status line, so a caller with a text of its own has to set it after this call.
void CRepairBurnPage::SetBurnState(BOOL burning) {
  if (CPropertySheet* sheet = GetSheet()) {
    sheet->SetWizardButtons(burning ? 0 : PSWIZB_NEXT);
    if (CWnd* cancel = sheet->GetDlgItem(IDCANCEL)) cancel->EnableWindow(!burning);
  }
  if (CWnd* box = GetDlgItem(IDC_REPAIR_BURN_NOW)) box->EnableWindow(!burning);
  m_Status.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(kBurnNextText))));
  // Clearing the box during the burn greys the writer list through DoDataExchange; afterwards, and
  // when the page opens, the box is set again.
  m_nWriteNow = !burning;
  UpdateData(FALSE);
}

BOOL CRepairBurnPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  std::vector<KString> lines;
  {
    CScopedWaitCursor wait(this);
    m_WriterAddresses.clear();
    // Another media type, or messages already collected, skips the search; the list then stays
    // empty and the page is declined below.
    if (m_pInfo->MediaType == 0 && m_pInfo->Messages.GetSize() == 0)
      m_WriterAddresses = CRecoveryImageBurn::FindWriters(*m_pRecorder);
    // Under "Recorder:": each by its model and path, and the disc in it.
    for (const KString& writer : m_WriterAddresses) lines.push_back(DescribeRecorder(writer, TRUE, FALSE));
  }
  m_Writers.ResetContent();
  for (const KString& line : lines) m_Writers.AddString(line);
  if (m_WriterAddresses.empty()) return FALSE;
  m_Writers.SetCurSel(0);
  m_Header.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(IDS_REPAIR_BURN_HEADER))));
  ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), nullptr);
  SetBurnState(FALSE);
  return CPropertyPage::OnSetActive();
}

LRESULT CRepairBurnPage::OnWizardNext() {
  UpdateData(TRUE);
  if (!m_nWriteNow) return 0;
  const int selected = m_Writers.GetCurSel();
  // The row number serves as index, so the rows must keep the order of m_WriterAddresses. No
  // selection (-1) gives an empty writer name.
  const KString writer =
      selected >= 0 && static_cast<size_t>(selected) < m_WriterAddresses.size() ? m_WriterAddresses[selected] : KString();
  SetBurnState(TRUE);
  m_Status.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(IDS_REPAIR_BURN_STARTING))));

  // The worker asks its questions and reports its progress through the GUI
  // thread, which keeps pumping while it waits for the worker.
  CRepairWizardSheet* sheet = m_pInfo->Sheet;
  // The worker writes these through references; they are read again only after the join.
  int textId = 0, result = -1;
  KString status;
  std::atomic<bool> done{false};
  const KString image = m_pInfo->ImagePath;
  std::thread burn([&] {
    // The line says how much of the image is on the disc; the band's bar
    // shows it from its first sector on (an empty band would be no bar).
    auto progress = [&](uint64_t done, uint64_t total) {
      // In this lambda done is the amount written and hides the atomic flag of that name.
      ui::RunOnGuiThread([&] {
        const KString line = total && g_pLangManager
                                 ? g_pLangManager->GetMessage(IDS_REPAIR_BURN_WRITTEN,
                                                              static_cast<const TCHAR*>(KString::FormatSize(done)),
                                                              static_cast<const TCHAR*>(KString::FormatSize(total)))
                                 : GetLangText(IDS_REPAIR_BURN_WRITING);
        m_Status.SetWindowText(CString(static_cast<const TCHAR*>(line)));
        // 5 of 1000 gives 0 percent and is raised to 1; 350 of 700 gives 50. A total of 0 leaves
        // the bar alone, which also avoids dividing by it.
        if (sheet && total) sheet->SetProgressPos(std::max(1, static_cast<int>(done * 100 / total)));
      });
    };
    auto askRetry = [&] {
      int answer = IDCANCEL;
      // The answer is read right after this call, which therefore has to wait until the box is
      // closed.
      ui::RunOnGuiThread([&] { answer = ShowInfoMessage(3311, MB_OKCANCEL | MB_ICONQUESTION); });
      return answer == IDOK;
    };
    result = CRecoveryImageBurn::Burn(*m_pRecorder, writer, image, progress, askRetry, textId, status);
    // Set last, when result, textId and status are final; the wake-up then makes the waiting pump
    // look at the flag again.
    done = true;
    ui::WakeGuiThread();
  });
  ui::PumpMessagesUntil([&] { return done.load(); });
  // The flag is set before the thread has ended, and destroying a thread that was not joined would
  // terminate the program.
  burn.join();
  if (sheet) sheet->SetProgressPos(0);
  SetBurnState(FALSE);
  if (result == 0) {
    m_pInfo->Burned = 1;
    return 0;
  }
  // Giving up at the question is the user's own choice: no error box.
  if (textId != 3311) {
    KString text = GetLangText(textId) + _T("\r\n\r\n") + status;
    AfxMessageBox(text, MB_ICONERROR, 0);
  }
  // -1 keeps the wizard on this page, where SetBurnState has made another try possible.
  return -1;
}
