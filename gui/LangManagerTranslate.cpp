// CLangManager: translation of dialogs and menus, and the names of keys.
#include "gui/LangManager.h"

#include "platform/ui/Menu.h"
#include "platform/ui/ToolTipCtrl.h"
#include "platform/ui/WinApi.h"

namespace {

// The control identifier of a "TT_<id>" key, read as a decimal number up
// to the first other character; -1 when the key is no tooltip key or holds
// no digits after the prefix.
int ToolTipControlId(const KString& key) {
  static const TCHAR prefix[] = _T("TT_");
  constexpr int prefixLength = 3;
  if (key.GetLength() <= prefixLength || key.Left(prefixLength) != KString(prefix)) return -1;
  long long id = 0;
  int i = prefixLength;
  for (; i < key.GetLength() && key[i] >= '0' && key[i] <= '9'; ++i) {
    id = id * 10 + (key[i] - '0');
    if (id > 0x7FFFFFFF) return -1;
  }
  return i == prefixLength ? -1 : static_cast<int>(id);
}

// The tooltip control of a dialog as every translated dialog shows it.
void CreateDialogToolTip(HWND dialog, CToolTipCtrl* toolTip) {
  if (!toolTip->Create(CWnd::FromHandle(dialog), TTS_BALLOON | TTS_NOPREFIX)) return;
  toolTip->Activate(TRUE);
  toolTip->SetMaxTipWidth(300);
  toolTip->SetDelayTime(TTDT_AUTOPOP, 10000);
}

}  // namespace


BOOL CLangManager::TranslateDialog(HWND dialog, const TCHAR* blockName, CToolTipCtrl* toolTip) {
  // Records apply from the last to the first, so that of two lines with one
  // key the earlier stays on the control, as in every other lookup.
  if (SelectBlock(_T("DefaultDialogTitles")) >= 0)
    if (const auto* records = BlockRecords(m_nCurrentBlock))
      for (auto it = records->rbegin(); it != records->rend(); ++it)
        if (HWND control = ::GetDlgItem(dialog, (*it)->m_nNumericKey)) ::SetWindowTextW(control, (*it)->m_strValue);

  if (SelectBlock(blockName) < 0) return FALSE;
  if (toolTip && !toolTip->GetSafeHwnd()) CreateDialogToolTip(dialog, toolTip);
  if (const auto* records = BlockRecords(m_nCurrentBlock))
    for (auto it = records->rbegin(); it != records->rend(); ++it) {
      const CLangIdentInfo* record = *it;
      if (record->m_nNumericKey >= 1) {
        if (HWND control = ::GetDlgItem(dialog, record->m_nNumericKey)) ::SetWindowTextW(control, record->m_strValue);
      } else if (record->m_strKey == _T("CAPTION")) {
        ::SetWindowTextW(dialog, record->m_strValue);
      } else if (toolTip && toolTip->GetSafeHwnd()) {
        int id = ToolTipControlId(record->m_strKey);
        if (HWND control = id >= 0 ? ::GetDlgItem(dialog, id) : nullptr)
          toolTip->AddTool(CWnd::FromHandle(control), record->m_strValue);
      }
    }
  return TRUE;
}

BOOL CLangManager::TranslateMenu(HMENU menu, const TCHAR* blockName, int first) {
  HACCEL accelerators = nullptr;
  BOOL result = TranslateMenuWithAccelerators(menu, blockName, first, nullptr, &accelerators);
  if (accelerators) ::DestroyAcceleratorTable(accelerators);
  return result;
}

BOOL CLangManager::TranslateMenuWithAccelerators(HMENU menu, const TCHAR* blockName, int first,
                                                 ClassLinkList2<CKeyInfo>* keys, HACCEL* accelerators) {
  if (SelectBlock(blockName) < 0) return FALSE;
  // Grows with every item that gets a key, so that one command shown in
  // several places cannot overrun it.
  std::vector<ACCEL> entries;
  KString key;
  for (int i = first; ::GetSubMenu(menu, i); ++i) {
    HMENU popup = ::GetSubMenu(menu, i);
    key.Format(_T("%u"), i - first);
    TranslateMenuItem(menu, i, GetText(key), keys, entries);
    for (int j = 0;; ++j) {
      key.Format(_T("%u_%u"), i - first, j);
      if (!TranslateMenuItem(popup, j, GetText(key), keys, entries)) break;
    }
  }
  for (int k = 0;; ++k) {
    int position = first + k;
    if (position >= ::GetMenuItemCount(menu)) break;
    UINT id = ::GetMenuItemID(menu, position);
    if (!::GetSubMenu(menu, position) && (id == 0 || id == static_cast<UINT>(-1))) break;
    key.Format(_T("_%u"), k);
    TranslateMenuItem(menu, position, GetText(key), keys, entries);
  }
  if (keys && keys->GetSize() && accelerators) {
    if (*accelerators) ::DestroyAcceleratorTable(*accelerators);
    *accelerators = entries.empty() ? nullptr : ::CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
  }
  return TRUE;
}

BOOL CLangManager::TranslateMenuItem(HMENU menu, int position, const TCHAR* text, ClassLinkList2<CKeyInfo>* keys,
                                     std::vector<ACCEL>& entries) {
  if (position < 0 || position >= ::GetMenuItemCount(menu)) return FALSE;
  if (!text || !*text) return TRUE;
  HMENU popup = ::GetSubMenu(menu, position);
  UINT command = popup ? 0 : ::GetMenuItemID(menu, position);
  const CKeyInfo* assigned = nullptr;
  if (!popup && keys)
    for (auto* node = keys->GetHeadNode(); node && !assigned; node = node->pNext)
      if (node->pItem && static_cast<UINT>(node->pItem->m_nCommand) == command) assigned = node->pItem;
  int packed = assigned ? assigned->m_nKey : 0;
  KString newText = AppendAcceleratorText(text, packed);
  if (packed) {
    BYTE flags = FVIRTKEY;
    if (packed & KEY_ALT) flags |= FALT;
    if (packed & KEY_CTRL) flags |= FCONTROL;
    if (packed & KEY_SHIFT) flags |= FSHIFT;
    entries.push_back(ACCEL{flags, static_cast<WORD>(packed & 0xFF), static_cast<WORD>(command)});
  }
  newText.Replace(_T("\\t"), _T("\t"));
  // The item keeps its command or popup and its state; only the text changes.
  UINT state = ::GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) &
               (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK | MF_MENUBREAK | MF_DEFAULT | MF_RADIOCHECK);
  UINT flags = MF_BYPOSITION | MF_STRING | state | (popup ? MF_POPUP : 0);
  ::ModifyMenuW(menu, static_cast<UINT>(position), flags, popup ? reinterpret_cast<UINT_PTR>(popup) : command, newText);
  return TRUE;
}

KString CLangManager::AppendAcceleratorText(const TCHAR* text, int packedKey) {
  KString result = text ? text : _T("");
  int hint = result.Find(_T("\\t"));
  if (hint >= 0) result = result.Left(hint);
  KString name = GetKeyName(packedKey & 0xFF, (packedKey >> 8) & 0xFF);
  if (!name.IsEmpty()) result += KString(_T("\\t")) + name;
  return result;
}

KString CLangManager::GetKeyName(int virtualKey, int modifiers) {
  // The punctuation keys, named by the characters of a US keyboard whatever
  // the layout, as the key codes themselves follow that keyboard.
  static const struct {
    int code;
    TCHAR ch;
  } punctuation[] = {{0xC0, '`'}, {0xBD, '-'}, {0xBB, '='}, {0xE2, '\\'}, {0xBC, ','},
                     {0xBE, '.'}, {0xBF, '/'}, {0xBA, ';'}, {0xDE, '\''}, {0xDC, '\\'}};
  KString name;
  for (const auto& entry : punctuation)
    if (entry.code == virtualKey) name = KString(entry.ch, 1);
  if (name.IsEmpty()) {
    if (virtualKey >= 112 && virtualKey <= 135)
      name.Format(_T("F%d"), virtualKey - 111);
    else if (virtualKey == 145)
      name = _T("Scroll Lock");
    else if (virtualKey >= 48 && virtualKey <= 90)
      name = KString(static_cast<TCHAR>(virtualKey), 1);
    else
      return KString();
  }
  KString prefix;
  if (modifiers & 4) prefix += _T("Alt + ");
  if (modifiers & 2) prefix += _T("Ctrl + ");
  if (modifiers & 1) prefix += _T("Shift + ");
  return prefix + name;
}
