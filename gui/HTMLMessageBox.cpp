/*
 * Shows HTML text in a dialog that fits its height to the text and offers the buttons of a message
 * box style. The template supplies six button slots; OnInitDialog measures the text, resizes the
 * box and then shows the slots that the style asks for. A shown button takes its result as its
 * control number, so the click handlers can compare numbers directly. m_ShownButtons lists the
 * shown slots from first to last and serves the default button as well as the click handlers.
 */
#include "gui/HTMLMessageBox.h"

#include <algorithm>

#include "platform/ui/WinApp.h"

namespace {

// A position in this table is also the index into m_pSlots and the value kept in m_ShownButtons,
// so the order ties all three together.
const int kSlotIds[] = {IDC_HTMLMSG_SINGLE,   IDC_HTMLMSG_PAIR_LEFT,  IDC_HTMLMSG_PAIR_RIGHT,
                        IDC_HTMLMSG_ROW_LEFT, IDC_HTMLMSG_ROW_MIDDLE, IDC_HTMLMSG_ROW_RIGHT};

struct ButtonSpec {
  int slot;
  const TCHAR* text;
  int result;
};

}  // namespace

CHTMLMessageBox::CHTMLMessageBox(const TCHAR* html, UINT style)
    : CDialog(IDD, nullptr),
      m_Text(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT)),
      m_strText(html ? html : _T("")),
      m_nStyle(style) {}

void CHTMLMessageBox::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_HTMLMSG_ICON, m_Icon);
}

BOOL CHTMLMessageBox::OnInitDialog() {
  CDialog::OnInitDialog();
  // The pointers are fetched before any button is renumbered; afterwards GetDlgItem could no
  // longer find a shown slot by its template number.
  for (size_t i = 0; i < std::size(kSlotIds); ++i) m_pSlots[i] = GetDlgItem(kSlotIds[i]);

  LPCTSTR icon = IDI_ASTERISK;
  switch (m_nStyle & 0xF0) {
    case MB_ICONHAND: icon = IDI_HAND; break;
    case MB_ICONQUESTION: icon = IDI_QUESTION; break;
    case MB_ICONEXCLAMATION: icon = IDI_EXCLAMATION; break;
    default: break;
  }
  m_Icon.SetIcon(LoadIcon(nullptr, icon));
  SetWindowText(AfxGetAppName());

  CRect client, iconRect, reference;
  GetClientRect(&client);
  m_Icon.GetWindowRect(&iconRect);
  ScreenToClient(&iconRect);
  if (CWnd* slot = GetDlgItem(IDC_HTMLMSG_ROW_MIDDLE)) slot->GetClientRect(&reference);
  const int buttonHeight = reference.Height();
  const int x0 = iconRect.right + 10;
  const int width = client.Width();

  // The text is laid out once at a first width, and the box takes its
  // height from that measure.
  m_Text.Create(CRect(x0, 10, width - x0 - 10, 2000), this, kTextId, WS_VISIBLE);
  m_Text.SetHTMLText(m_strText);
  // The text gets 10 spare pixels and at least 50 in all: content of 120 gives 130 and puts the
  // buttons at 155, content of 20 gives 50 and puts them at 75.
  const int textHeight = std::max(m_Text.GetContentHeight() + 10, 50);
  m_Text.MoveWindow(x0, iconRect.top, width - x0 - 30, textHeight);
  // ShowButton places the buttons by this value, so it must be set before the first one is shown.
  m_nButtonTop = textHeight + 25;

  // The client area ends 15 pixels under the buttons; whatever frame the
  // window's rectangle holds beside its client area is added to it (on
  // this desktop the window manager draws the caption outside both).
  CRect window;
  GetWindowRect(&window);
  const int frame = window.Height() - client.Height();
  SetWindowPos(nullptr, window.left, window.top, window.Width(), m_nButtonTop + buttonHeight + 15 + frame,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);

  static const ButtonSpec kOk[] = {{IDC_HTMLMSG_SINGLE, _T("OK"), IDOK}};
  static const ButtonSpec kOkCancel[] = {{IDC_HTMLMSG_PAIR_LEFT, _T("OK"), IDOK},
                                         {IDC_HTMLMSG_PAIR_RIGHT, _T("Cancel"), IDCANCEL}};
  static const ButtonSpec kAbortRetryIgnore[] = {{IDC_HTMLMSG_ROW_LEFT, _T("Abort"), IDABORT},
                                                 {IDC_HTMLMSG_ROW_MIDDLE, _T("Retry"), IDRETRY},
                                                 {IDC_HTMLMSG_ROW_RIGHT, _T("Ignore"), IDIGNORE}};
  static const ButtonSpec kYesNoCancel[] = {{IDC_HTMLMSG_ROW_LEFT, _T("Yes"), IDYES},
                                            {IDC_HTMLMSG_ROW_MIDDLE, _T("No"), IDNO},
                                            {IDC_HTMLMSG_ROW_RIGHT, _T("Cancel"), IDCANCEL}};
  static const ButtonSpec kYesNo[] = {{IDC_HTMLMSG_PAIR_LEFT, _T("Yes"), IDYES},
                                      {IDC_HTMLMSG_PAIR_RIGHT, _T("No"), IDNO}};
  static const ButtonSpec kRetryCancel[] = {{IDC_HTMLMSG_PAIR_LEFT, _T("Retry"), IDRETRY},
                                            {IDC_HTMLMSG_PAIR_RIGHT, _T("Cancel"), IDCANCEL}};
  struct Set {
    const ButtonSpec* buttons;
    size_t count;
  };
  // The order follows the MB_ values, which index the table: MB_YESNO is 4 and finds kYesNo. A
  // type beyond the table shows no button.
  static const Set kSets[] = {{kOk, 1}, {kOkCancel, 2}, {kAbortRetryIgnore, 3},
                              {kYesNoCancel, 3}, {kYesNo, 2}, {kRetryCancel, 2}};
  const UINT set = m_nStyle & 0x0F;
  if (set < std::size(kSets))
    for (size_t i = 0; i < kSets[set].count; ++i)
      ShowButton(kSets[set].buttons[i].slot, kSets[set].buttons[i].text, kSets[set].buttons[i].result);
  // Slots left hidden give up their numbers, which a shown button may now
  // carry as its result.
  for (size_t i = 0; i < std::size(kSlotIds); ++i)
    if (m_pSlots[i] && std::find(m_ShownButtons.begin(), m_ShownButtons.end(), i) == m_ShownButtons.end())
      m_pSlots[i]->SetDlgCtrlID(0);

  switch (m_nStyle & 0xF00) {
    case MB_DEFBUTTON2: SetDefaultButton(1); break;
    case MB_DEFBUTTON3: SetDefaultButton(2); break;
    default: SetDefaultButton(0); break;
  }
  // SetDefaultButton has already set the focus; TRUE would let the dialog manager move it to the
  // first control.
  return FALSE;
}

// Only the top of the button changes, its left edge and size stay as in the template. An unknown
// slot or a missing control is passed over and not listed.
void CHTMLMessageBox::ShowButton(int slot, const TCHAR* text, int result) {
  const size_t index = static_cast<size_t>(std::find(std::begin(kSlotIds), std::end(kSlotIds), slot) - kSlotIds);
  CWnd* button = index < std::size(kSlotIds) ? m_pSlots[index] : nullptr;
  if (!button) return;
  m_ShownButtons.push_back(static_cast<DWORD>(index));
  button->SetWindowText(text);
  button->ShowWindow(SW_SHOW);
  button->SetDlgCtrlID(result);
  CRect rect;
  button->GetWindowRect(&rect);
  ScreenToClient(&rect);
  button->MoveWindow(rect.left, m_nButtonTop, rect.Width(), rect.Height());
}

// The index counts shown buttons, not slots; one out of range, such as the third of two, falls
// back to the first.
void CHTMLMessageBox::SetDefaultButton(int index) {
  if (m_ShownButtons.empty()) return;
  if (index < 0 || static_cast<size_t>(index) >= m_ShownButtons.size()) index = 0;
  CWnd* button = m_pSlots[m_ShownButtons[static_cast<size_t>(index)]];
  button->SetFocus();
  // The number read here is the button's result, so this must run after ShowButton has renumbered
  // it.
  SetDefID(static_cast<UINT>(button->GetDlgCtrlID()));
}

BOOL CHTMLMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  // The range covers the results from IDOK to IDNO; IDCANCEL is left to the base class, whether or
  // not a Cancel button is shown.
  if (HIWORD(wParam) == BN_CLICKED && id >= IDOK && id <= IDNO && id != IDCANCEL) {
    for (DWORD slot : m_ShownButtons)
      if (m_pSlots[slot]->GetDlgCtrlID() == id) {
        EndDialog(id);
        return TRUE;
      }
    // Enter with no button of that number shown closes nothing.
    if (id == IDOK) return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// Ends the dialog only when a shown button carries IDOK, so a Yes/No box is not closed with a
// result it never offered.
void CHTMLMessageBox::OnOK() {
  for (DWORD slot : m_ShownButtons)
    if (m_pSlots[slot]->GetDlgCtrlID() == IDOK) EndDialog(IDOK);
}
