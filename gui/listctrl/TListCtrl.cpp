/*
 * Paints the rows of a report list and reports some of its input to the parent window. DrawItem
 * starts from the system colours, lets OnSetRowColors change them and hands the row to the static
 * DrawListLine, which works on any CListCtrl. Right clicks, Return, Tab and background erases go
 * out through SendToParent as registered messages. For a right click the position travels in
 * m_ptRightClick, filled just before the send and reset just after it. The remaining methods read
 * or write selection, images and cell text through the base control.
 */
#include "gui/listctrl/TListCtrl.h"

#include <cstdio>

#include "util/KString.h"

const UINT TListCtrl::RESIZE_COLUMN = RegisterWindowMessageW(u"TListCtrl_RESIZE_COLUMN");
const UINT TListCtrl::RETURN = RegisterWindowMessageW(u"TListCtrl_RETURN");
const UINT TListCtrl::RIGHT_BUTTON_DOWN = RegisterWindowMessageW(u"TListCtrl_RIGHT_BUTTON_DOWN");

namespace {
// Columns beyond this are never painted; a report list has far fewer.
constexpr int kMaxColumns = 999;
// Gap between a cell's text and the image or the next column.
constexpr int kTextGap = 5;

// To the parent of the moment, as it may have changed since creation.
void SendToParent(HWND list, UINT message) {
  // The send returns only after the parent has handled the message, which is what lets callers
  // reset m_ptRightClick straight afterwards. A list without a parent sends nothing.
  if (HWND parent = ::GetParent(list)) ::SendMessageW(parent, message, 0, reinterpret_cast<LPARAM>(list));
}
}  // namespace

TListCtrl::TListCtrl() : m_ptRightClick(0, 0) {}

TListCtrl::~TListCtrl() = default;

const MessageMap* TListCtrl::GetThisMessageMap() {
  // This function is static, so the base map, which comes from a member function, is fetched
  // through a temporary CListCtrl.
  static const MessageMap map = MessageMapBuilder<TListCtrl>(CListCtrl().CListCtrl::GetMessageMap())
                                    .On(WM_RBUTTONDOWN, &TListCtrl::OnRButtonDown)
                                    .On(WM_LBUTTONDOWN, &TListCtrl::OnLButtonDown)
                                    .On(WM_ERASEBKGND, &TListCtrl::OnEraseBkgnd)
                                    .On(WM_VSCROLL, &TListCtrl::OnVScroll);
  return &map;
}

const MessageMap* TListCtrl::GetMessageMap() const { return GetThisMessageMap(); }


void TListCtrl::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (!dis) return;
  CRowColors colors;
  OnSetRowColors(static_cast<int>(dis->itemID), colors);
  DrawListLine(*this, dis, colors);
}

void TListCtrl::OnSetRowColors(int, CRowColors&) {}

void TListCtrl::DrawListLine(CListCtrl& list, LPDRAWITEMSTRUCT dis, CRowColors& colors) {
  if (!dis || !dis->hDC) return;
  const int row = static_cast<int>(dis->itemID);
  const BOOL enabled = list.IsWindowEnabled();
  // A disabled list paints no row as selected, though the selection state itself stays in the
  // list.
  const BOOL selected = enabled && IsListItemSelected(list, row);
  COLORREF back = enabled ? colors.crBackground : colors.crDisabledBackground;
  COLORREF text = enabled ? colors.crText : colors.crDisabledText;
  // Selection colours replace the row's own, so a hook that changes only crBackground has no
  // effect on a selected row.
  if (selected) back = colors.crSelBackground, text = colors.crSelText;

  auto images = reinterpret_cast<HIMAGELIST>(list.SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL));

  // Only visible rows; the partly shown row just below the page counts.
  const int top = list.GetTopIndex();
  // With top row 10 and 5 rows per page, rows 10 to 15 are drawn and row 16 is skipped.
  if (row < top || row > top + list.GetCountPerPage()) return;

  // The record's DC is borrowed: attached for the drawing, never released.
  CDC dc;
  dc.Attach(dis->hDC);
  CRect client;
  list.GetClientRect(&client);
  const COLORREF oldText = dc.SetTextColor(text);
  const COLORREF oldBack = dc.SetBkColor(back);
  {
    CBrush brush(back);
    dc.FillRect(&dis->rcItem, &brush);
  }

  int imageWidth = 0;
  if (images) {
    const int image = GetListItemImage(list, row);
    IMAGEINFO info{};
    // An index outside the image list leaves imageWidth at 0, and the text then starts just
    // kTextGap into the image column.
    if (image >= 0 && image < ImageList_GetImageCount(images) && ImageList_GetImageInfo(images, image, &info)) {
      imageWidth = info.rcImage.right - info.rcImage.left;
      ImageList_Draw(images, image, dc.m_hDC, dis->rcItem.left, dis->rcItem.top, selected ? ILD_SELECTED : ILD_NORMAL);
    }
  }

  int columnStart = dis->rcItem.left;
  int firstWidth = -1;
  for (int column = 0; column < kMaxColumns; ++column) {
    LVCOLUMNW info{};
    info.mask = LVCF_FMT | LVCF_WIDTH;
    // The column count is not asked for; the first index the list cannot describe ends the loop.
    if (!list.GetColumn(column, &info)) break;
    if (column == 0) firstWidth = info.cx;
    // The image sits in column 0, or in column 1 when column 0 is hidden.
    const bool imageColumn = column == 0 ? info.cx != 0 : column == 1 && firstWidth == 0;
    CRect cell = dis->rcItem;
    if (imageColumn && images) {
      // A 16-pixel image in a 150-wide column starting at 0 gives text from 21 to 150. A plain
      // 100-wide column after it gets 150 to 245, the gap being on its right.
      cell.left = columnStart + imageWidth + kTextGap;
      cell.right = columnStart + info.cx;
    } else {
      cell.left = columnStart;
      cell.right = columnStart + info.cx - kTextGap;
    }
    UINT format = DT_NOPREFIX;
    if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) format |= DT_RIGHT;
    else if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) format |= DT_CENTER;
    else format |= DT_LEFT;
    // A hidden column has its right edge 5 left of its start, so it draws no text.
    if (cell.right > cell.left) dc.DrawText(list.GetItemText(row, column), &cell, format);
    columnStart += info.cx;
    if (columnStart > client.right) break;
  }

  dc.SetTextColor(oldText);
  dc.SetBkColor(oldBack);
  // Without this the CDC's destructor would delete a DC that belongs to the caller. Nothing
  // returns between the attach and here.
  dc.Detach();
}

int TListCtrl::GetListItemImage(CListCtrl& list, int row) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iSubItem = 0;
  // Zero is also a valid image index, so a caller cannot tell a failed read from the first image.
  return list.GetItem(&item) ? item.iImage : 0;
}

int TListCtrl::GetItemImage(int row) { return GetListItemImage(*this, row); }

void TListCtrl::SetItemImage(int row, int image) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iSubItem = 0;
  item.iImage = image;
  CListCtrl::SetItem(&item);
}

BOOL TListCtrl::IsListItemSelected(CListCtrl& list, int row) {
  return list.GetItemState(row, LVIS_SELECTED) == LVIS_SELECTED;
}

BOOL TListCtrl::IsItemSelected(int row) { return IsListItemSelected(*this, row); }

int TListCtrl::GetSelItem() {
  for (int row = 0; row < GetItemCount(); ++row)
    if (IsItemSelected(row)) return row;
  return -1;
}

unsigned int TListCtrl::GetSelItems(std::vector<int>& rows) {
  rows.clear();
  // Each search begins after the row it is given, so -1 includes row 0 and no row is found twice.
  for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED)) rows.push_back(row);
  return static_cast<unsigned int>(rows.size());
}

int TListCtrl::GetSelLine(const WCHAR* message) {
  const int row = GetSelItem();
  if (row == -1) {
    MessageBeep(MB_ICONASTERISK);
    MessageBox(message ? message : u"Before you must select a line to proceed", nullptr, MB_OK | MB_ICONERROR);
  }
  return row;
}

BOOL TListCtrl::SetCurSel(int row) {
  if (row < 0 || row > GetItemCount() - 1) return FALSE;
  SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  // The wanted row is selected before the others are cleared, so the list is not left without a
  // selection in between. The focused row is not changed.
  for (int other = GetNextItem(-1, LVNI_SELECTED); other >= 0; other = GetNextItem(other, LVNI_SELECTED))
    if (other != row) SetItemState(other, 0, LVIS_SELECTED);
  RedrawItems(row, row);
  return TRUE;
}

int TListCtrl::SetItemText(int row, int column, int value) {
  char digits[16];
  // The largest value, 4294967295, takes 10 digits and the terminator, well within the buffer.
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
  std::u16string text(digits, digits + std::char_traits<char>::length(digits));
  return CListCtrl::SetItemText(row, column, text.c_str());
}

int TListCtrl::SetItemText(int row, int column, double value, int precision) {
  KString text(value, precision);
  return CListCtrl::SetItemText(row, column, static_cast<const TCHAR*>(text));
}

// The int and double overloads hide the base class's SetItemText, so text needs an overload here
// as well.
int TListCtrl::SetItemText(int row, int column, CString text) { return CListCtrl::SetItemText(row, column, text); }

double TListCtrl::GetItemSum(int row, int column) {
  CString text = GetItemText(row, column);
  return KString(text.GetString()).GetDoubleSum();
}

BOOL TListCtrl::OnEraseBkgnd(CDC* dc) {
  SendToParent(m_hWnd, RESIZE_COLUMN);
  return CListCtrl::OnEraseBkgnd(dc);
}

void TListCtrl::OnLButtonDown(UINT flags, CPoint point) { CListCtrl::OnLButtonDown(flags, point); }

void TListCtrl::OnRButtonDown(UINT flags, CPoint point) {
  // The press gets the list's own handling first (it selects the row under
  // the pointer), so the parent sees the row that was clicked.
  OnLButtonDown(flags, point);
  m_ptRightClick = point;
  ClientToScreen(&m_ptRightClick);
  SendToParent(m_hWnd, RIGHT_BUTTON_DOWN);
  m_ptRightClick = CPoint(0, 0);
  CListCtrl::OnRButtonDown(flags, point);
}

void TListCtrl::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  CListCtrl::OnVScroll(code, pos, bar);
  // Read after the base has scrolled, so the redraw covers the new page, including the partly
  // shown row that DrawListLine accepts.
  const int top = GetTopIndex();
  RedrawItems(top, top + GetCountPerPage());
}

BOOL TListCtrl::PreTranslateMessage(MSG* msg) {
  if (!msg) return FALSE;
  if (((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam == VK_F10) ||
      msg->message == WM_CONTEXTMENU) {
    CPoint point;
    ::GetCursorPos(&point);
    // The offset is added in client coordinates and then converted back, so a pointer at screen
    // (50, 40) is reported as (55, 45).
    ScreenToClient(&point);
    point.x += 5;
    point.y += 5;
    // No mouse message is being handled here, so there is no default
    // processing to run: only the parent is told, as for a right click.
    m_ptRightClick = point;
    ClientToScreen(&m_ptRightClick);
    SendToParent(m_hWnd, RIGHT_BUTTON_DOWN);
    m_ptRightClick = CPoint(0, 0);
    return TRUE;
  }
  // Returning TRUE ends the handling here, so the list does not act on the key itself.
  if (msg->message == WM_KEYDOWN && (LOWORD(msg->wParam) == VK_RETURN || LOWORD(msg->wParam) == VK_TAB)) {
    SendToParent(m_hWnd, RETURN);
    return TRUE;
  }
  return CListCtrl::PreTranslateMessage(msg);
}
