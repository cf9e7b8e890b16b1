/*
 * Builds a toolbar from a resource, fits its captions and widths to the parent, and keeps a user's
 * customised layout in the registry. CreateToolBar drives the set-up: window and pictures first,
 * then trimming, then a snapshot of the buttons in m_Original, and only then the saved layout.
 * RestoreState and the reset notification both rebuild the bar through SetLayout, the first from
 * saved command ids and the second from the snapshot. The table given to SetButtonTable lists what
 * the customisation dialog may offer, and RestoreState also looks there for ids the snapshot
 * lacks.
 */
#include "gui/ListToolBar.h"

#include <algorithm>
#include <vector>

#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/RegisteredMessages.h"
#include "gui/RegistryKey.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "util/PathUtil.h"

namespace {

constexpr int kNoCaptionText = 2177;
constexpr int kManualButtons = 10;
constexpr DWORD kAlignTop = 0x2000;

// Gives empty text when there is no language manager or the key is not in the block, so callers
// need no check of their own.
CString LangMenuText(const TCHAR* key) {
  if (!g_pLangManager) return CString();
  CLangIdentInfo* record = g_pLangManager->FindKeyInNamedBlock(_T("MainMenu"), key);
  return record ? CString(static_cast<const TCHAR*>(record->m_strValue)) : CString();
}

}  // namespace

CListToolBar::CListToolBar(LPCTSTR name) {
  if (name) m_strName = name;
  KString path;
  path.Format(_T("Software\\%s\\%s\\ToolBars"), _T("Vorlish"), _T("OVShell"));
  m_strRegistryPath = static_cast<const TCHAR*>(path);
}

CListToolBar::~CListToolBar() = default;

const MessageMap* CListToolBar::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CListToolBar>(CToolBar::GetMessageMap())
                                    .On(WM_RBUTTONDOWN, &CListToolBar::OnRButtonDown)
                                    .On(WM_LBUTTONDBLCLK, &CListToolBar::OnLButtonDblClk);
  return &map;
}

BOOL CListToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  const BOOL created = CToolBar::Create(parent, style, id);
  // The parent gets the new bar's handle in lParam while the bar still has no buttons. The same
  // message sent after a customisation goes to the main window instead and carries 0.
  if (created && parent)
    parent->SendMessage(SET_TOOLBAR_BUTTONS_MESSAGE, 0, reinterpret_cast<LPARAM>(m_hWnd));
  return created;
}

// `texts` may be null. Otherwise it is indexed by button position, separators included, so it
// needs an entry for every button of the resource; a zero text id or command leaves that part of
// the button alone.
BOOL CListToolBar::CreateAndLoad(CWnd* parent, LPCTSTR name, DWORD barStyle, const CButtonText* texts) {
  if (!Create(parent, WS_CHILD | WS_VISIBLE | kAlignTop, AFX_IDW_TOOLBAR) || !LoadToolBar(name)) return FALSE;
  (void)barStyle;  // tooltips and fly-by help are always on here
  ShowWindow(SW_SHOW);
  if (texts)
    for (int i = 0; i < GetCount(); ++i) {
      UINT id = 0, style = 0;
      int image = -1;
      // Reads the image and style first because SetButtonInfo sets all three values together; only
      // the command is meant to change.
      CToolBar::GetButtonInfo(i, id, style, image);
      if (g_pLangManager && texts[i].nTextId)
        SetButtonText(i, CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(texts[i].nTextId))));
      if (texts[i].nCommand) SetButtonInfo(i, static_cast<UINT>(texts[i].nCommand), style, image);
    }
  AdjustButtons();
  return TRUE;
}

void CListToolBar::CreateToolBar(CWnd* parent, LPCTSTR name, const CButtonText* texts, int dropLeading, int keepCount,
                                 DWORD barStyle) {
  if (!m_hWnd) {
    if (name) m_strName = name;
    CreateAndLoad(parent, name, barStyle, texts);
  }
  while (GetCount() > keepCount) DeleteButton(keepCount);
  // The tail was cut first, so keepCount counts positions in the untrimmed resource. With
  // dropLeading 2 and keepCount 7, positions 0 to 6 survive the cut, then two go from the front
  // and five remain, the old position 2 now being 0.
  for (int i = 0; i < dropLeading; ++i) DeleteButton(0);
  // The snapshot has to come before RestoreState, which looks up saved ids in it; taken later, it
  // would hold the user's layout and a reset would have nothing else to go back to.
  m_Original.clear();
  for (int i = 0; i < GetCount(); ++i) {
    UINT id = 0, style = 0;
    int image = -1;
    CToolBar::GetButtonInfo(i, id, style, image);
    m_Original.push_back({id, image, GetButtonText(i)});
  }
  RestoreState();
  AdjustButtons();
  ShowWindow(SW_SHOW);
}

void CListToolBar::SetLayout(const std::vector<CSavedButton>& buttons) {
  std::vector<UINT> ids;
  for (const CSavedButton& b : buttons) ids.push_back(b.id);
  SetButtons(ids.data(), static_cast<int>(ids.size()));
  for (size_t i = 0; i < buttons.size(); ++i) {
    // Id 0 is a separator, which SetButtons has already placed; it has no picture or caption to
    // set.
    if (!buttons[i].id) continue;
    SetButtonInfo(static_cast<int>(i), buttons[i].id, TBBS_BUTTON, buttons[i].image);
    SetButtonText(static_cast<int>(i), buttons[i].text);
  }
}

BOOL CListToolBar::RestoreState() {
  CRegistryKey key;
  key.SetRoot(HKEY_CURRENT_USER);
  if (m_strName.IsEmpty() || !key.OpenPath(m_strRegistryPath, FALSE, KEY_QUERY_VALUE)) return FALSE;
  // Room for 256 buttons. A longer value makes the query fail with ERROR_MORE_DATA, and the bar
  // then keeps the layout it was made with.
  int32_t saved[256];
  DWORD type = 0, size = sizeof saved;
  if (RegQueryValueExW(key.GetHandle(), m_strName, nullptr, &type, reinterpret_cast<BYTE*>(saved), &size) !=
          ERROR_SUCCESS ||
      type != REG_BINARY || size % sizeof(int32_t) != 0)
    return FALSE;
  std::vector<CSavedButton> buttons;
  // Four bytes make one button, so a 12-byte value holding 5, 0, 7 gives a command, a separator
  // and a command.
  for (DWORD i = 0; i < size / sizeof(int32_t); ++i) {
    const UINT id = static_cast<UINT>(saved[i]);
    if (id == 0) {
      buttons.push_back({0, -1, CString()});
      continue;
    }
    const CSavedButton* known = nullptr;
    for (const CSavedButton& b : m_Original)
      if (b.id == id) known = &b;
    if (known) {
      buttons.push_back(*known);
      continue;
    }
    const CButtonInfo* offered = nullptr;
    for (int t = 0; t < m_nButtonCount; ++t)
      if (static_cast<UINT>(m_pButtonTable[t].nCommand) == id) offered = &m_pButtonTable[t];
    // The new layout is only collected so far, so giving up here leaves the bar's present buttons
    // untouched rather than half replaced.
    if (!offered) return FALSE;
    CWnd* main = AfxGetMainWnd();
    // A button that comes from the table has no caption in the snapshot, so it takes the main
    // menu's text for the same command.
    buttons.push_back({id, offered->nImage, FindMenuString(id, main ? main->GetMenu() : nullptr)});
  }
  SetLayout(buttons);
  return TRUE;
}

BOOL CListToolBar::LoadToolBar(LPCTSTR name) {
  const CString resource = CString(_T("IDR_")) + name;
  const KString file = GetProgramFolderFileName(CString(name) + _T(".bmp"));
  m_bmpToolBar.DeleteObject();
  // Needs the bar's window, as does the client DC below, which is why CreateAndLoad calls Create
  // first.
  if (!CToolBar::LoadToolBar(resource)) return FALSE;
  CBitmapEx picture;
  if (picture.LoadFromFile(file)) {
    CClientDC dc(this);
    CBitmapEx copy;
    if (!copy.CopyFrom(&dc, &picture)) return FALSE;
    m_bmpToolBar.TakeOver(&copy);
  } else if (!m_bmpToolBar.LoadBitmap(resource)) {
    return FALSE;
  }
  // The pictures' light grey is left as it is: the bar masks it out, so that
  // its own background, which follows the look, shows around the icons.
  BITMAP info{};
  m_bmpToolBar.GetBitmap(&info);
  const int h = info.bmHeight;
  // Sizes follow the picture's height: a bitmap 16 pixels high gives buttons of 24 by 23 and
  // images of 17 by 16.
  SetSizes(CSize(h + 8, h + 7), CSize(h + 1, h));
  return SetBitmap(m_bmpToolBar);
}

void CListToolBar::AdjustButtons() {
  int count = 0;
  for (int i = 0; i < GetCount(); ++i) {
    if (GetItemID(i) == 0) continue;
    ++count;
    CString text = GetButtonText(i);
    // Cuts the caption at its first bracket, so "Open(O)" becomes "Open". This happens even when
    // the bar has no parent to be laid out in.
    const int bracket = text.Find(_T('('));
    if (bracket >= 0) SetButtonText(i, text.Left(bracket));
  }
  CWnd* parent = GetParent();
  if (!parent || !m_hWnd) return;
  CRect client;
  parent->GetClientRect(&client);
  // Guards the division when the bar holds nothing but separators. With five command buttons in a
  // parent 800 pixels wide, the width is 800 / 5 - 2 = 158.
  if (count > 0) {
    const int width = client.Width() / count - 2;
    SetButtonWidth(width, width);
  }
  // The toolbar runs across the top of its parent.
  MoveWindow(0, 0, client.Width(), CalcThickness(client.Width()));
}

void CListToolBar::CreateManualPageToolBar(CWnd* parent) {
  // Without OEM information nothing is dropped. The caption positions below subtract `drop`
  // because removing the leading buttons moves the others forward.
  const int drop = g_pOEMInfo && g_pOEMInfo->IS_ONLINE_MANUAL ? 2 : 0;
  static const CButtonText kNoTexts[kManualButtons] = {};
  CreateToolBar(parent, _T("MANUAL_PAGE_TOOLBAR"), kNoTexts, drop, 7, kAlignTop);
  if (drop == 0) SetButtonText(0, LangMenuText(_T("4_0")));
  SetButtonText(2 - drop, LangMenuText(_T("4_1")));
  SetButtonText(4 - drop, LangMenuText(_T("4_9")));
  SetButtonText(6 - drop, LangMenuText(_T("4_10")));
  AdjustButtons();
}

void CListToolBar::SaveState() {
  // The buttons as a list of 32-bit command ids, 0 for a separator.
  std::vector<int32_t> ids;
  for (int i = 0; i < GetCount(); ++i) ids.push_back(static_cast<int32_t>(GetItemID(i)));
  CRegistryKey key;
  key.SetRoot(HKEY_CURRENT_USER);
  if (!key.OpenPath(m_strRegistryPath, TRUE, KEY_ALL_ACCESS)) return;
  key.SetBinaryValue(m_strName, ids.data(), REG_BINARY, static_cast<DWORD>(ids.size() * sizeof(int32_t)));
}

CString CListToolBar::FindMenuString(UINT command, CMenu* menu) {
  if (!menu || !menu->GetSafeHmenu()) return CString();
  CString text;
  menu->GetMenuString(command, text, MF_BYCOMMAND);
  if (!text.IsEmpty()) return text;
  // Searches the submenus depth first. An item without a submenu yields a null menu, which the
  // check at the top turns into empty text.
  for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
    text = FindMenuString(command, menu->GetSubMenu(static_cast<int>(i)));
    if (!text.IsEmpty()) return text;
  }
  return CString();
}

BOOL CListToolBar::GetButtonInfo(NMTOOLBAR* info) {
  // The customisation asks for entries by rising index until it gets FALSE, so the refusal past
  // the table's end is what finishes its list.
  if (!info || !m_pButtonTable || info->iItem < 0 || info->iItem >= m_nButtonCount) return FALSE;
  const CButtonInfo& entry = m_pButtonTable[info->iItem];
  info->tbButton.idCommand = entry.nCommand;
  info->tbButton.iBitmap = entry.nImage;
  info->tbButton.fsStyle = entry.nStyle;
  info->tbButton.fsState = TBSTATE_ENABLED;
  info->tbButton.dwData = 0;
  // A caller without a text buffer still gets the button's data.
  if (!info->pszText || info->cchText <= 0) return TRUE;
  info->pszText[0] = 0;
  // The caption of the toolbar's button for that command (not of the button
  // at the table's index, which may be another one).
  const int index = CommandToIndex(static_cast<UINT>(entry.nCommand));
  CString text = index >= 0 ? GetButtonText(index) : CString();
  if (text.IsEmpty()) {
    CWnd* main = AfxGetMainWnd();
    text = FindMenuString(static_cast<UINT>(entry.nCommand), main ? main->GetMenu() : nullptr);
  }
  if (text.IsEmpty() && g_pLangManager) text = static_cast<const TCHAR*>(g_pLangManager->GetMessage(kNoCaptionText));
  // Menu texts carry their shortcut after a tab: "Copy\tCtrl+C" is offered as "Copy".
  const int tab = text.Find(_T('\t'));
  if (tab >= 0) text = text.Left(tab);
  // Leaves one place for the closing zero, so a buffer of 128 characters takes at most 127 of the
  // caption.
  const int length = std::min(text.GetLength(), info->cchText - 1);
  for (int i = 0; i < length; ++i) info->pszText[i] = text[i];
  info->pszText[length] = 0;
  info->tbButton.iString = info->iItem;
  return TRUE;
}

BOOL CListToolBar::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg != WM_NOTIFY) return CToolBar::OnChildNotify(msg, wParam, lParam, result);
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  CWnd* main = AfxGetMainWnd();
  switch (header->code) {
    case TBN_GETBUTTONINFO: *result = GetButtonInfo(reinterpret_cast<NMTOOLBAR*>(lParam)); return TRUE;
    case TBN_CUSTHELP: OpenHelpPage(m_hWnd, _T("stdwin\\customize_toolbar.htm")); return TRUE;
    case TBN_TOOLBARCHANGE: return TRUE;
    case TBN_QUERYDELETE:
    // TRUE permits the change; a refusal would keep buttons from being moved in or out.
    case TBN_QUERYINSERT: *result = TRUE; return TRUE;
    case TBN_RESET: {
      CRegistryKey key;
      key.SetRoot(HKEY_CURRENT_USER);
      // The saved value goes as well as the buttons, otherwise the next RestoreState could bring
      // back the layout just reset.
      if (key.OpenPath(m_strRegistryPath, TRUE, KEY_ALL_ACCESS)) key.DeleteValue(m_strName);
      SetLayout(m_Original);
      AdjustButtons();
      if (main) main->SendMessage(SET_TOOLBAR_BUTTONS_MESSAGE, 0, 0);
      return TRUE;
    }
    case TBN_ENDADJUST:
      SaveState();
      if (main) main->SendMessage(SET_TOOLBAR_BUTTONS_MESSAGE, 0, 0);
      return TRUE;
    case TBN_BEGINADJUST: SaveState(); return TRUE;
    default: return CToolBar::OnChildNotify(msg, wParam, lParam, result);
  }
}

void CListToolBar::Customize() {
  CToolBarCustomizeDlg dialog(this);
  dialog.DoModal();
}

void CListToolBar::OnLButtonDblClk(UINT, CPoint) { Customize(); }

void CListToolBar::OnRButtonDown(UINT, CPoint) {
  if (m_strName.IsEmpty()) return;
  const CString name = m_strName + _T("ContextSensitive");
  CMenu menu;
  if (!menu.LoadMenu(name)) return;
  if (g_pLangManager) g_pLangManager->TranslateMenu(menu.GetSafeHmenu(), name, 0);
  CPoint cursor;
  GetCursorPos(&cursor);
  // The popup is the first submenu of the loaded menu. Its commands go to the bar's owner, or to
  // the parent when there is none.
  if (CMenu* popup = menu.GetSubMenu(0))
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, GetOwner() ? GetOwner() : GetParent());
}
