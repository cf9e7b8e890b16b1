/*
 * Asks the user for a text or a folder, and fits dialog controls to texts of varying length. The
 * text question runs as a modal dialog on the GUI thread and answers through the caller's
 * variable. For layout, FitStaticToText reads a control's text, GetWrappedTextHeight measures it,
 * and SetControlHeight applies the result and shifts what lies below.
 */
#include "gui/InputHelpers.h"

#include "gui/FolderBrowse.h"
#include "gui/InputDialog.h"
#include "gui/LangManager.h"
#include "platform/ui/CueBanner.h"
#include "platform/ui/DC.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "resources/sets.h"

int ShowInputDialog(int promptNumber, KString& text, const TCHAR* initial, BOOL masked) {
  int result = 0;
  // The block writes to this function's locals by reference, so the result relies on this call
  // returning only after the dialog has closed. After a cancel `text` keeps what the caller had in
  // it.
  ui::RunOnGuiThread([&] {
    CInputDialog dialog(initial, GetLangText(promptNumber), masked, AfxGetMainWnd());
    if (dialog.DoModal() == IDOK) {
      text = KString(dialog.m_strValue);
      result = 1;
    }
  });
  return result;
}

KString InputText(int promptNumber, const TCHAR* initial, BOOL masked) {
  KString text;
  return ShowInputDialog(promptNumber, text, initial, masked) ? text : KString();
}

KString BrowseForFolderWithTitle(CDialog* owner, int titleNumber, int editId) {
  return InvokeSelectDirectoryDlg(owner ? owner->GetSafeHwnd() : nullptr, GetLangText(titleNumber),
                                  static_cast<UINT>(editId));
}

void SetFieldCue(CWnd* owner, int editId, int textNumber) {
  CWnd* edit = owner ? owner->GetDlgItem(editId) : nullptr;
  if (edit) ui::SetCueBanner(edit->GetSafeHwnd(), std::u16string(static_cast<const TCHAR*>(GetLangText(textNumber))));
}

int GetWrappedTextHeight(CWnd* control, const KString& text, int width) {
  if (!control || text.IsEmpty()) return 0;
  CClientDC dc(control);
  CFont* font = control->GetFont();
  CFont* previous = font && font->GetSafeHandle() ? dc.SelectObject(font) : nullptr;
  // DT_CALCRECT draws nothing: it wraps to this width and moves the bottom edge down from 0, so
  // the rectangle's height is the answer.
  CRect rect(0, 0, width, 0);
  dc.DrawText(text, text.GetLength(), &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  if (previous) dc.SelectObject(previous);
  return rect.Height();
}

int FitStaticToText(CWnd* window, int id) {
  CWnd* control = window ? window->GetDlgItem(id) : nullptr;
  if (!control) return 0;
  CString text;
  control->GetWindowText(text);
  if (text.IsEmpty()) return 0;
  CRect place;
  control->GetWindowRect(&place);
  return SetControlHeight(window, id, GetWrappedTextHeight(control, KString(text.GetString()), place.Width()), TRUE);
}

int SetControlHeight(CWnd* window, int id, int height, BOOL resizeWindow) {
  CWnd* control = window ? window->GetDlgItem(id) : nullptr;
  if (!control) return 0;
  CRect place;
  control->GetWindowRect(&place);
  window->ScreenToClient(&place);
  const int change = height - place.Height();
  if (change == 0) return 0;
  for (CWnd* child = window->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
    if (child == control) continue;
    CRect other;
    child->GetWindowRect(&other);
    window->ScreenToClient(&other);
    // Compares with the old bottom edge. For a control from 10 to 30 and a new height of 50,
    // change is 30: a child starting at 30 moves to 60, one starting at 25 stays.
    if (other.top >= place.bottom) child->SetWindowPos(nullptr, other.left, other.top + change, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  control->SetWindowPos(nullptr, 0, 0, place.Width(), height, SWP_NOMOVE | SWP_NOZORDER);
  if (resizeWindow) {
    CRect frame;
    window->GetWindowRect(&frame);
    window->SetWindowPos(nullptr, 0, 0, frame.Width(), frame.Height() + change, SWP_NOMOVE | SWP_NOZORDER);
  }
  return change;
}

void DDX_KString(CDataExchange* dx, int id, KString& value) {
  CString text(static_cast<const TCHAR*>(value));
  DDX_Text(dx, id, text);
  // Filling the control leaves `value` alone; only the saving direction writes it.
  if (dx->m_bSaveAndValidate) value = KString(text.GetString());
}
