/*
 * Presents the outcome of the build and lets the user print or save it. OnInitDialog settles once
 * whether the shared record holds errors or needs the instructions read into it, and picks the
 * heading to match. From then on the list, OnPrint and OnSave all work from the same Messages
 * array, so they give the same lines.
 */
#include "recovery/RepairMessagesPage.h"

#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/TextPrinter.h"
#include "recovery/RepairMediaInfo.h"
#include "recovery/RepairWizardSheet.h"
#include "recovery/RepairWizardPicture.h"

namespace {

// The longest line the instructions may have; longer ones are cut.
constexpr int kMaxLine = 5120;

}  // namespace

CRepairMessagesPage::CRepairMessagesPage(CRepairMediaInfo* info) : CPropertyPage(IDD_REPAIR_MESSAGES), m_pInfo(info) {
  // A negative height asks for the size of the characters themselves, here 12 units, without the
  // internal leading.
  m_Font.CreateFont(-12, 0, 0, 0, 500, 0, 0, 0, DEFAULT_CHARSET, 7, 2, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                    _T("Monospace"));
}

const MessageMap* CRepairMessagesPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRepairMessagesPage>(CPropertyPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_REPAIR_RESULT_PRINT, &CRepairMessagesPage::OnPrint)
                                    .Control(BN_CLICKED, IDC_REPAIR_RESULT_SAVE, &CRepairMessagesPage::OnSave);
  return &map;
}

void CRepairMessagesPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_RESULT_LIST, m_List);
  DDX_Control(dx, IDC_REPAIR_RESULT_HEADER, m_Header);
}

BOOL CRepairMessagesPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), nullptr);
  m_List.SetFont(&m_Font);
  int header = IDS_REPAIR_RESULT_ERRORS;
  // Messages must be tested before the file is read: the instructions land in the same array, and
  // afterwards they could not be told from errors.
  if (m_pInfo->Messages.GetSize() == 0) {
    if (!m_pInfo->InstructionsFile.IsEmpty())
      m_pInfo->Messages.ReadFromFile(m_pInfo->InstructionsFile, kMaxLine, 1, CHARSET_UTF8);
    // The removable drive is asked about first, so Burned matters only for an image: type 0 with
    // Burned 1 gives the burned heading.
    header = m_pInfo->MediaType == 1 ? IDS_REPAIR_RESULT_REMOVABLE
             : m_pInfo->Burned       ? IDS_REPAIR_RESULT_BURNED
                                     : IDS_REPAIR_RESULT_OK;
  }
  m_Header.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(header))));
  for (int i = 0; i < m_pInfo->Messages.GetSize(); ++i) m_List.AddString(m_pInfo->Messages[i]);
  return TRUE;
}

BOOL CRepairMessagesPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  // The list starts under the few lines of its heading and takes the room
  // a longer heading would have needed.
  GrowBelowText(this, m_Header, IDC_REPAIR_RESULT_LIST);
  const BOOL result = CPropertyPage::OnSetActive();
  // The media are made: what is left is to read the result and finish.
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_FINISH);
  return result;
}

// Each line gets its own line end, the last one too; an empty array gives an empty text.
KString CRepairMessagesPage::GetText() const {
  KString text;
  for (int i = 0; i < m_pInfo->Messages.GetSize(); ++i) text += m_pInfo->Messages[i] + _T("\n");
  return text;
}

void CRepairMessagesPage::OnPrint() {
  // Qt's print support spools the job itself: no temporary file is left.
  const KString text = GetText();
  if (!ui::PrintPlainText(static_cast<const TCHAR*>(GetLangText(IDS_REPAIR_IMAGE_NAME)), static_cast<const TCHAR*>(text)))
    ShowInfoMessage(IDS_REPAIR_PRINT_FAILED, MB_OK);
}

void CRepairMessagesPage::OnSave() {
  // FALSE makes this a save dialog, and the dialog itself asks before an existing file is
  // replaced.
  CFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT, nullptr, this);
  // Cancelling is no failure, so it leaves without a message.
  if (dialog.DoModal() != IDOK) return;
  if (!m_pInfo->Messages.SaveToFile(KString(dialog.GetPathName().GetString()), 0, CHARSET_UTF8))
    ShowInfoMessage(IDS_REPAIR_SAVE_FAILED, MB_OK);
}
