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
// A line that the next one's first word would have made longer than this
// was broken by the file's width: the file is wrapped at 76 columns, and
// its names are filled in afterwards, which moves the break a little.
constexpr int kBrokenLine = 66;

int Indent(const KString& line) {
  int n = 0;
  while (n < line.GetLength() && line[n] == ' ') ++n;
  return n;
}

// "1. ", "12. ": the start of a numbered step.
bool StartsStep(const KString& text) {
  int n = 0;
  while (n < text.GetLength() && text[n] >= '0' && text[n] <= '9') ++n;
  return n > 0 && n + 1 < text.GetLength() && text[n] == '.' && text[n + 1] == ' ';
}

}  // namespace

CRepairMessagesPage::CRepairMessagesPage(CRepairMediaInfo* info) : CPropertyPage(IDD_REPAIR_MESSAGES), m_pInfo(info) {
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
  if (m_pInfo->Messages.GetSize() == 0) {
    if (!m_pInfo->InstructionsFile.IsEmpty())
      m_pInfo->Messages.ReadFromFile(m_pInfo->InstructionsFile, kMaxLine, 1, CHARSET_UTF8);
    header = m_pInfo->MediaType == 1 ? IDS_REPAIR_RESULT_REMOVABLE
             : m_pInfo->Burned       ? IDS_REPAIR_RESULT_BURNED
                                     : IDS_REPAIR_RESULT_OK;
  }
  m_Header.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(header))));
  // The build's errors are a line each; the instructions are prose broken
  // at the file's width, which the list would break again at its own.
  const KStringArray shown = header == IDS_REPAIR_RESULT_ERRORS ? m_pInfo->Messages : JoinParagraphs(m_pInfo->Messages);
  for (int i = 0; i < shown.GetSize(); ++i) m_List.AddString(shown[i]);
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

KStringArray CRepairMessagesPage::JoinParagraphs(const KStringArray& lines) {
  KStringArray items;
  bool open = false;  // the last item may take the next line
  for (int i = 0; i < lines.GetSize(); ++i) {
    KString line = lines[i];
    line.TrimRight();
    const int indent = Indent(line);
    const KString text = line.Mid(indent);
    bool joins = open && !text.IsEmpty() && indent < 4 && !StartsStep(text);
    if (joins) {
      KString& last = items[items.GetSize() - 1];
      const int space = text.Find(' ');
      const int firstWord = space < 0 ? text.GetLength() : space;
      // The previous line as the file has it, indentation included.
      KString previous = lines[i - 1];
      previous.TrimRight();
      joins = previous.GetLength() + 1 + firstWord > kBrokenLine;
      if (joins) last += _T(" ") + text;
    }
    if (!joins) items.Add(line);
    open = !text.IsEmpty() && indent < 4 && text[text.GetLength() - 1] != ':';
  }
  return items;
}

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
  CFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT, nullptr, this);
  if (dialog.DoModal() != IDOK) return;
  if (!m_pInfo->Messages.SaveToFile(KString(dialog.GetPathName().GetString()), 0, CHARSET_UTF8))
    ShowInfoMessage(IDS_REPAIR_SAVE_FAILED, MB_OK);
}
