/*
 * Lets the user rearrange a toolbar while its parent window decides what is offered and allowed.
 * DoModal builds the controls, has LoadLists gather the entries from the parent and the toolbar,
 * and pumps messages until End sets m_bDone. Add, Remove and Move each edit the entry vectors
 * first, then write the row to the toolbar and refill the list boxes. List box rows and vector
 * indexes must therefore stay in step, as selections are used directly as indexes.
 */
#include "platform/ui/ToolBarCustomizeDlg.h"

#include <algorithm>

#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"

CToolBarCustomizeDlg::CToolBarCustomizeDlg(CToolBar* toolBar) : m_pToolBar(toolBar) {}

// The window goes before the wrappers of its child controls. m_controls holds only those made with
// new; the two list boxes are members and must not be in it.
CToolBarCustomizeDlg::~CToolBarCustomizeDlg() {
  if (m_hWnd) DestroyWindow();
  for (CWnd* control : m_controls) delete control;
}

// The record may live on the stack because SendMessage returns only after the parent has answered.
// Without a parent the answer is 0, which ends the offered list at once and refuses every
// insertion or deletion.
LRESULT CToolBarCustomizeDlg::Notify(UINT code, NMTOOLBAR* data) {
  NMTOOLBAR local;
  NMTOOLBAR* n = data ? data : &local;
  n->hdr.hwndFrom = m_pToolBar->GetSafeHwnd();
  n->hdr.idFrom = static_cast<UINT_PTR>(m_pToolBar->GetDlgCtrlID());
  n->hdr.code = code;
  CWnd* parent = m_pToolBar->GetParent();
  return parent ? parent->SendMessage(WM_NOTIFY, n->hdr.idFrom, reinterpret_cast<LPARAM>(n)) : 0;
}

void CToolBarCustomizeDlg::LoadLists() {
  m_all.clear();
  for (int i = 0;; ++i) {
    WCHAR text[256] = {};
    NMTOOLBAR info;
    info.iItem = i;
    info.pszText = text;
    // One less than the buffer holds, so the last zero stays as terminator.
    info.cchText = 255;
    // There is no count to ask for: the parent ends the list by answering 0.
    if (!Notify(TBN_GETBUTTONINFO, &info)) break;
    if (info.tbButton.fsStyle & BTNS_SEP) continue;
    m_all.push_back({static_cast<UINT>(info.tbButton.idCommand), info.tbButton.iBitmap, CString(text)});
  }
  m_current.clear();
  for (int i = 0; i < m_pToolBar->GetCount(); ++i) {
    Entry e;
    UINT style = 0;
    m_pToolBar->GetButtonInfo(i, e.id, style, e.image);
    if (style & TBBS_SEPARATOR) e.id = 0;
    e.text = m_pToolBar->GetButtonText(i);
    // A button showing only a picture has no caption, so its name is borrowed from the parent's
    // offer.
    if (e.text.IsEmpty())
      for (const Entry& offered : m_all)
        if (offered.id == e.id && e.id) e.text = offered.text;
    m_current.push_back(e);
  }
  m_available.clear();
  // Row 0 is always the separator; Add and Remove both rely on that.
  m_available.push_back({0, -1, CString()});
  for (const Entry& offered : m_all)
    if (std::none_of(m_current.begin(), m_current.end(), [&](const Entry& c) { return c.id == offered.id; }))
      m_available.push_back(offered);
}

void CToolBarCustomizeDlg::FillLists() {
  auto fill = [](CListBox& list, const std::vector<Entry>& entries) {
    // Read before ResetContent, which drops the selection. The clamp keeps it near its old place:
    // row 4 of five becomes row 3 once four are left, and no selection becomes row 0.
    const int selected = list.GetCurSel();
    list.ResetContent();
    for (const Entry& e : entries) list.AddString(e.id ? e.text : CString(u"Separator"));
    if (!entries.empty()) list.SetCurSel(std::clamp(selected, 0, static_cast<int>(entries.size()) - 1));
  };
  fill(m_AvailableList, m_available);
  fill(m_CurrentList, m_current);
}

void CToolBarCustomizeDlg::ApplyToToolBar() {
  std::vector<UINT> ids;
  for (const Entry& e : m_current) ids.push_back(e.id);
  m_pToolBar->SetButtons(ids.data(), static_cast<int>(ids.size()));
  // SetButtons numbers the pictures in row order, which is wrong after a move, so each entry's own
  // picture is put back. If the button with picture 2 moves to the front, it would otherwise show
  // picture 0.
  for (size_t i = 0; i < m_current.size(); ++i) {
    const Entry& e = m_current[i];
    if (!e.id) continue;
    m_pToolBar->SetButtonInfo(static_cast<int>(i), e.id, TBBS_BUTTON, e.image);
    m_pToolBar->SetButtonText(static_cast<int>(i), e.text);
  }
  Notify(TBN_TOOLBARCHANGE);
}

void CToolBarCustomizeDlg::Add() {
  const int from = m_AvailableList.GetCurSel();
  if (from < 0 || from >= static_cast<int>(m_available.size())) return;
  int at = m_CurrentList.GetCurSel();
  // With nothing selected the new button goes to the end, else before the selected one.
  if (at < 0 || at > static_cast<int>(m_current.size())) at = static_cast<int>(m_current.size());
  NMTOOLBAR query;
  query.iItem = at;
  query.tbButton.idCommand = static_cast<int>(m_available[static_cast<size_t>(from)].id);
  // The parent can refuse, so nothing may be changed before this answer.
  if (!Notify(TBN_QUERYINSERT, &query)) return;
  m_current.insert(m_current.begin() + at, m_available[static_cast<size_t>(from)]);
  // A separator may be added any number of times.
  if (from > 0) m_available.erase(m_available.begin() + from);
  ApplyToToolBar();
  FillLists();
  m_CurrentList.SetCurSel(at);
}

void CToolBarCustomizeDlg::Remove() {
  const int at = m_CurrentList.GetCurSel();
  if (at < 0 || at >= static_cast<int>(m_current.size())) return;
  NMTOOLBAR query;
  query.iItem = at;
  query.tbButton.idCommand = static_cast<int>(m_current[static_cast<size_t>(at)].id);
  if (!Notify(TBN_QUERYDELETE, &query)) return;
  // A copy, because the erase below ends the life of the element.
  const Entry removed = m_current[static_cast<size_t>(at)];
  m_current.erase(m_current.begin() + at);
  if (removed.id) {
    // Back into the offered list at its place in the parent's order.
    size_t insertAt = 1;
    // Counts the offered buttons before the removed one that are still available. With A, B, C, D
    // offered and separator, A, D available, removing C passes A, skips B and inserts at 2,
    // between A and D.
    for (const Entry& offered : m_all) {
      if (offered.id == removed.id) break;
      if (insertAt < m_available.size() && m_available[insertAt].id == offered.id) ++insertAt;
    }
    m_available.insert(m_available.begin() + static_cast<std::ptrdiff_t>(insertAt), removed);
  }
  ApplyToToolBar();
  FillLists();
}

void CToolBarCustomizeDlg::Move(int delta) {
  const int at = m_CurrentList.GetCurSel();
  const int to = at + delta;
  // The test of at is needed besides that of to: with no selection, -1 moved down would give a
  // valid 0.
  if (at < 0 || to < 0 || to >= static_cast<int>(m_current.size())) return;
  std::swap(m_current[static_cast<size_t>(at)], m_current[static_cast<size_t>(to)]);
  ApplyToToolBar();
  FillLists();
  m_CurrentList.SetCurSel(to);
}

// Only raises the flag; the window lives on until the loop in DoModal sees it.
void CToolBarCustomizeDlg::End() {
  Notify(TBN_ENDADJUST);
  m_bDone = TRUE;
}

BOOL CToolBarCustomizeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) != BN_CLICKED) return CWnd::OnCommand(wParam, lParam);
  switch (LOWORD(wParam)) {
    case kAddButton: Add(); return TRUE;
    case kRemoveButton: Remove(); return TRUE;
    case kUpButton: Move(-1); return TRUE;
    case kDownButton: Move(+1); return TRUE;
    case kResetButton:
      // The parent may change the toolbar while it handles this, so the lists are read again only
      // afterwards.
      Notify(TBN_RESET);
      LoadLists();
      FillLists();
      return TRUE;
    case kHelpButton: Notify(TBN_CUSTHELP); return TRUE;
    case kCloseButton: End(); return TRUE;
    default: return CWnd::OnCommand(wParam, lParam);
  }
}

BOOL CToolBarCustomizeDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    End();
    return TRUE;
  }
  return CWnd::PreTranslateMessage(msg);
}

LRESULT CToolBarCustomizeDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The close box ends the dialog as Close does.
  if (msg == WM_CLOSE) {
    // The message stops here, as default handling would destroy the window inside the loop.
    End();
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

// Returns IDCANCEL when the toolbar has no window, -1 when the dialog cannot be created, and IDOK
// however it was closed, since changes are applied as they are made.
INT_PTR CToolBarCustomizeDlg::DoModal() {
  if (!m_pToolBar || !m_pToolBar->GetSafeHwnd()) return IDCANCEL;
  CWnd* owner = m_pToolBar->GetTopLevelParent();
  if (!CreateEx(WS_EX_DLGMODALFRAME, AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_BTNFACE)),
                u"Customize Toolbar", WS_POPUP | WS_CAPTION | WS_SYSMENU, CRect(0, 0, 520, 330), owner, 0))
    return -1;
  struct Item {
    const char16_t* cls;
    const char16_t* text;
    UINT id;
    DWORD style;
    CRect rect;
  } items[] = {
      {u"Static", u"Available buttons:", static_cast<UINT>(IDC_STATIC), SS_LEFT, CRect(10, 10, 200, 26)},
      {u"ListBox", u"", kAvailableList, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, CRect(10, 28, 200, 290)},
      {u"Static", u"Toolbar buttons:", static_cast<UINT>(IDC_STATIC), SS_LEFT, CRect(300, 10, 490, 26)},
      {u"ListBox", u"", kCurrentList, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, CRect(300, 28, 410, 290)},
      {u"Button", u"Add ->", kAddButton, BS_PUSHBUTTON | WS_TABSTOP, CRect(210, 110, 290, 136)},
      {u"Button", u"<- Remove", kRemoveButton, BS_PUSHBUTTON | WS_TABSTOP, CRect(210, 146, 290, 172)},
      {u"Button", u"Close", kCloseButton, BS_DEFPUSHBUTTON | WS_TABSTOP, CRect(420, 28, 510, 54)},
      {u"Button", u"Reset", kResetButton, BS_PUSHBUTTON | WS_TABSTOP, CRect(420, 62, 510, 88)},
      {u"Button", u"Help", kHelpButton, BS_PUSHBUTTON | WS_TABSTOP, CRect(420, 96, 510, 122)},
      {u"Button", u"Move up", kUpButton, BS_PUSHBUTTON | WS_TABSTOP, CRect(420, 200, 510, 226)},
      {u"Button", u"Move down", kDownButton, BS_PUSHBUTTON | WS_TABSTOP, CRect(420, 234, 510, 260)},
  };
  for (const Item& item : items) {
    // The list boxes use the member objects so that the other methods can reach them; the rest are
    // only kept for deletion.
    CWnd* control = item.id == kAvailableList ? &m_AvailableList : item.id == kCurrentList ? &m_CurrentList : new CWnd;
    if (control != &m_AvailableList && control != &m_CurrentList) m_controls.push_back(control);
    control->Create(item.cls, item.text, WS_CHILD | WS_VISIBLE | item.style, item.rect, this, item.id);
    control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)));
  }
  // Tells the parent that customizing starts before LoadLists asks for its buttons.
  Notify(TBN_BEGINADJUST);
  LoadLists();
  FillLists();
  CenterWindow(owner);
  // An owner that was already disabled is left so, and is not enabled by mistake at the end.
  const bool ownerWasEnabled = owner && owner->IsWindowEnabled();
  if (ownerWasEnabled) owner->EnableWindow(FALSE);
  ShowWindow(SW_SHOW);
  if (ui::ModalHook hook = ui::TakeModalHook()) hook(m_hWnd);
  // The window test ends the loop when the dialog is destroyed by other means than End.
  ui::PumpMessagesUntil([this] { return m_bDone || !::IsWindow(m_hWnd); });
  // Enabled before the dialog goes, so that activation can return to the owner. The owner itself
  // may have been destroyed during the loop, hence the check.
  if (ownerWasEnabled && ::IsWindow(owner->GetSafeHwnd())) owner->EnableWindow(TRUE);
  if (m_hWnd) DestroyWindow();
  return IDOK;
}
