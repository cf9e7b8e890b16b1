/*
 * Lets a combo box choose several items through a separate check list. WindowProc sends mouse
 * presses and the down keys to ToggleList, which makes, shows, clicks into or closes the list.
 * While the list is open the current checks live in its rows; CloseList copies them to the combo
 * box's item data and rebuilds the summary. Row r of the list stands for item r + 1, since item 0
 * is the summary.
 */
#include "sets/SchedulerMomentCtrl.h"

CSchedulerMomentCtrl::CSchedulerMomentCtrl() = default;

CSchedulerMomentCtrl::~CSchedulerMomentCtrl() {
  // The list is a child of the parent window, so it does not go away with this control's own
  // window and has to be destroyed here.
  if (m_pList && m_pList->m_hWnd) m_pList->DestroyWindow();
}

void CSchedulerMomentCtrl::SetChoices(const CString* texts, const int* checks, int count) {
  ResetContent();
  AddString(u"");
  for (int i = 0; i < count; ++i) {
    const int index = AddString(texts[i]);
    SetItemData(index, checks[i] ? 1 : 0);
  }
}

int CSchedulerMomentCtrl::GetChoice(int index) const { return GetItemData(index) ? 1 : 0; }

void CSchedulerMomentCtrl::SetChoice(int index, int checked) { SetItemData(index, checked ? 1 : 0); }

void CSchedulerMomentCtrl::UpdateSummary() {
  CString summary;
  const int count = GetCount();
  for (int i = 1; i < count; ++i) {
    if (!GetItemData(i)) continue;
    CString text;
    GetLBText(i, text);
    if (!summary.IsEmpty()) summary += u",";
    summary += text;
  }
  // An item's text cannot be changed in place, so item 0 is deleted and inserted again, which puts
  // the choices back at their old numbers. An empty control just gains the summary.
  if (count > 0) DeleteString(0);
  InsertString(0, summary);
  SetCurSel(0);
}

int CSchedulerMomentCtrl::GetRowHeight() const {
  const int asked = m_pList && m_pList->m_hWnd ? static_cast<int>(m_pList->SendMessage(LB_GETITEMHEIGHT, 0)) : 0;
  if (asked > 0) return asked;
  // A list that does not tell its row height gets rows as tall as this
  // field: never a list of no height, nor a division by zero on a click.
  CRect client;
  GetClientRect(&client);
  return client.Height() > 0 ? client.Height() : 16;
}

CRect CSchedulerMomentCtrl::GetDropArea() const {
  CRect client;
  GetClientRect(&client);
  CRect area = client;
  area.OffsetRect(0, client.Height());
  return area;
}

BOOL CSchedulerMomentCtrl::IsListShown() const { return m_pList && m_pList->m_hWnd && m_pList->IsWindowVisible(); }

BOOL CSchedulerMomentCtrl::ToggleList(CPoint point) {
  CWnd* parent = GetParent();
  const CRect area = GetDropArea();
  if (!m_pList || !m_pList->m_hWnd) {
    if (!parent) return 0;
    // With the mouse captured, a click outside the list also arrives here and can close it. Every
    // way of ending the open state has to release the capture, including the failure below.
    SetCapture();
    CRect place = area;
    // The drop area is in this control's coordinates, but the list is a child of the parent, so
    // the place is converted by way of the screen.
    ClientToScreen(&place);
    parent->ScreenToClient(&place);
    m_pList = std::make_unique<CSchedulerListBox>(this);
    if (!m_pList->Create(WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, place,
                         parent, kListId)) {
      m_pList.reset();
      ReleaseCapture();
      return 0;
    }
    m_pList->SetFont(GetFont());
    const int count = GetCount();
    for (int i = 1; i < count; ++i) {
      CString text;
      GetLBText(i, text);
      const int row = m_pList->AddString(text);
      m_pList->SetCheck(row, GetItemData(i) ? 1 : 0);
    }
    // As high as its items, and one item more.
    place.bottom = place.top + GetRowHeight() * count;
    m_pList->MoveWindow(&place);
    m_pList->ShowWindow(SW_SHOW);
    m_pList->SetFocus();
    return 1;
  }
  if (!m_pList->IsWindowVisible()) {
    m_pList->ShowWindow(SW_SHOW);
    SetCapture();
    return 1;
  }
  CRect listArea;
  m_pList->GetWindowRect(&listArea);
  // The point is in this control's client coordinates, so the list's area is brought into them
  // before the test.
  ScreenToClient(&listArea);
  if (listArea.PtInRect(point)) {
    // A click on a row's box turns its check over, as the list itself would.
    CPoint inList = point;
    ClientToScreen(&inList);
    m_pList->ScreenToClient(&inList);
    // With rows of 16 pixels and row 2 at the top, a click at y = 35 gives 2 + 35 / 16 = row 4.
    // The test below drops clicks under the last row.
    const int row = m_pList->GetTopIndex() + inList.y / GetRowHeight();
    if (row >= 0 && row < m_pList->GetCount()) m_pList->SetCheck(row, m_pList->GetCheck(row) ? 0 : 1);
    return 1;
  }
  CloseList();
  return 1;
}

void CSchedulerMomentCtrl::CloseList() {
  const int count = GetCount();
  // The copy must come before UpdateSummary, which builds its text from the item data.
  for (int i = 1; i < count && i - 1 < m_pList->GetCount(); ++i) SetItemData(i, m_pList->GetCheck(i - 1) ? 1 : 0);
  UpdateSummary();
  m_pList->ShowWindow(SW_HIDE);
  ReleaseCapture();
  SetFocus();
}

// The handled messages do not reach the base class, so the combo box's own drop-down stays shut.
// The keys pass (0, 0), a point above the list, so they close a list that is open.
LRESULT CSchedulerMomentCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      ToggleList(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_DOWN || wParam == VK_NEXT) {
        ToggleList(CPoint(0, 0));
        return 0;
      }
      break;
    default:
      break;
  }
  return CComboBox::WindowProc(msg, wParam, lParam);
}
