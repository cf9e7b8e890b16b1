/*
 * Shows a loaded registry file as a tree whose items point straight at the key and value objects
 * of that file, and writes all or part of it back into the registry. Load reads the file first and
 * then has AddKey build the tree recursively, both moving the same bar through
 * RegistryLoadProgress. RestoreChecked goes through the check records and hands each checked value
 * to SaveValue, which works out the target key from the item's parents. ImportFile bypasses the
 * tree and works from the file path.
 */
#include "runs/RegistryFileTreeCtrl.h"

#include <algorithm>
#include <vector>

#include "engine/registry/WinRegistryBackup.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/NamedIcon.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"
#include "resources/runs.h"
#include "util/CaseTables.h"

namespace {

// The registry's own step: this many items between two looks at the bar.
constexpr uint64_t kProgressStep = 100;

template <class... A>
KString FormatText(int number, const A&... args) {
  return g_pLangManager ? g_pLangManager->GetMessage(number, args...) : KString();
}

void SetStatus(CWnd* status, int textNumber) {
  if (status && status->GetSafeHwnd()) status->SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(textNumber))));
}

void ShowBar(CProgressCtrl* bar, int show) {
  if (bar && bar->GetSafeHwnd()) bar->ShowWindow(show);
}

}  // namespace

CRegistryFileTreeCtrl::CKeyStorage::~CKeyStorage() { Close(); }

void CRegistryFileTreeCtrl::CKeyStorage::Close() {
  if (m_hKey) RegCloseKey(m_hKey);
  m_hKey = nullptr;
}

HKEY CRegistryFileTreeCtrl::CKeyStorage::GetKey(HKEY root, const TCHAR* path) {
  const KString wanted = path ? path : _T("");
  if (m_hKey && root == m_hRoot && wanted == m_strPath) return m_hKey;
  // The old handle goes before the new root and path are noted. If the open then fails, m_hKey
  // stays null, so the same request tries again instead of matching the remembered path.
  Close();
  m_hRoot = root;
  m_strPath = wanted;
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, wanted, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  m_hKey = key;
  return m_hKey;
}

CRegistryFileTreeCtrl::CRegistryFileTreeCtrl() = default;

CRegistryFileTreeCtrl::~CRegistryFileTreeCtrl() {
  if (m_hWnd) DeleteAllItems();
}

void CRegistryFileTreeCtrl::CreateImageLists() {
  if (m_bImagesMade) return;
  m_Icons.Create(16, 16, ILC_COLOR8 | ILC_MASK, 50, 25);
  auto add = [this](const TCHAR* name) { return std::max(0, AddNamedIcon(m_Icons, name)); };
  m_nKeyIcon = add(_T("IDI_DISK_FOLDER"));
  m_nValueIcon = add(_T("IDI_DISK_FILE"));
  CBitmap checks;
  m_Checks.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 0);
  if (checks.LoadBitmap(u"IDB_CHECKS")) m_Checks.Add(&checks, RGB(255, 0, 255));
  SetImageLists(&m_Checks, &m_Icons, 16, 16, RGB(255, 255, 255));
  m_bImagesMade = TRUE;
}

int CRegistryFileTreeCtrl::RegistryLoadProgress(void* context, int, int, uint64_t total, uint64_t done) {
  auto* progress = static_cast<CProgressContext*>(context);
  // Whole-number division: with a total of 250 one percent is 2 items, so 100 done shows 50, and
  // 250 done would be 125 but is capped at 100. A total below 100 gives 0 and leaves the bar
  // alone.
  const uint64_t onePercent = total / 100;
  if (!progress || onePercent == 0) return 1;
  const int percent = static_cast<int>(std::min<uint64_t>(done / onePercent, 100));
  if (progress->pBar && percent != progress->nLastPercent) {
    progress->pBar->SetPos(percent);
    progress->nLastPercent = percent;
  }
  return 1;
}

void CRegistryFileTreeCtrl::StepProgress(CProgressContext& context) {
  ++m_nAdded;
  // Counts in the same unit as m_nTotal, keys plus values, so the share is right. Between two
  // multiples of kProgressStep the bar isn't touched.
  if (m_nAdded % kProgressStep == 0) RegistryLoadProgress(&context, 0, 0, m_nTotal, m_nAdded);
}

void CRegistryFileTreeCtrl::Load(const TCHAR* path, CWnd* status, CProgressCtrl* progress) {
  CProgressContext context{progress, -1};
  // The old items must go before m_File is loaded again, because their data points into the file's
  // keys and values.
  ui::RunOnGuiThread([&] {
    CreateImageLists();
    DeleteAllItems();
    ShowBar(progress, SW_SHOW);
  });
  m_nTotal = m_nAdded = 0;
  m_strFilePath = path ? path : _T("");
  SetStatus(status, 3474);
  const BOOL loaded = m_File.Load(m_strFilePath, &CRegistryFileTreeCtrl::RegistryLoadProgress, &context);
  m_nTotal = m_File.GetKeyCount() + m_File.GetValueCount();
  // The build runs over the bar a second time. As -1 equals no percentage, its first report is
  // shown even if reading ended on the same number.
  context.nLastPercent = -1;
  SetStatus(status, 3475);
  // One call to the GUI thread for the whole tree: a file may hold hundreds
  // of thousands of items.
  ui::RunOnGuiThread([&] {
    // The root key gets no item of its own: its children become the top level, at depth 0.
    if (loaded) AddKey(m_File.GetRootKey(), TVI_ROOT, context, 0);
    ShowBar(progress, SW_HIDE);
  });
  if (!loaded)
    ShowTextMessage(FormatText(IDS_REGISTRY_FILE_UNREADABLE, static_cast<const TCHAR*>(m_strFilePath),
                               static_cast<const TCHAR*>(m_File.GetLastErrorText())),
                    MB_ICONERROR);
}

void CRegistryFileTreeCtrl::AddKey(CRegistryFile::CKey* key, HTREEITEM parent, CProgressContext& context, int depth) {
  // Keys and values of one level in one order by text, as inserting each
  // sorted would give, without searching the level for every item.
  struct CEntry {
    KString text;
    CRegistryFile::CKey* key;
    CRegistryFile::CValue* value;
  };
  std::vector<CEntry> entries;
  entries.reserve(static_cast<size_t>(key->GetChildCount() + key->GetValueCount()));
  for (CRegistryFile::CKey* child = key->GetFirstChild(); child; child = key->GetNextChild())
    entries.push_back({child->GetTitle(), child, nullptr});
  for (CRegistryFile::CValue* value = key->GetFirstValue(); value; value = key->GetNextValue())
    entries.push_back({value->GetDisplayText(_T("@")), nullptr, value});
  // Keys were collected before values, and the stable sort keeps that order, so a key stands
  // before a value whose text differs only in case or not at all.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CEntry& a, const CEntry& b) { return CompareStringsNoCase(a.text, b.text) < 0; });
  for (const CEntry& entry : entries) {
    const int icon = entry.key ? m_nKeyIcon : m_nValueIcon;
    HTREEITEM item = InsertItem(entry.text, icon, icon, parent, TVI_LAST);
    // Without an item there is no parent for the level below, so the whole branch is left out and
    // not counted.
    if (!item) continue;
    SetItemData(item, entry.key ? reinterpret_cast<DWORD_PTR>(entry.key) : reinterpret_cast<DWORD_PTR>(entry.value));
    StepProgress(context);
    if (entry.key) {
      AddKey(entry.key, item, context, depth + 1);
      // Comes after the recursion because an item can only be expanded once it has children. Only
      // the top level is opened; deeper keys stay closed.
      if (depth == 0) Expand(item, TVE_EXPAND);
    }
  }
}

BOOL CRegistryFileTreeCtrl::IsValueItem(HTREEITEM item) const {
  int image = -1, selected = -1;
  return item && GetItemImage(item, image, selected) && image == m_nValueIcon;
}

void CRegistryFileTreeCtrl::ImportFile() {
  if (AskQuestion(IDS_REGISTRY_WRITE_BACK_QUESTION, MB_YESNO) != IDYES) return;
  KString error;
  BOOL imported = FALSE;
  {
    // The inner block ends the wait cursor before a message box appears.
    CScopedWaitCursor wait(this);
    imported = CWinRegistryBackup::Import(m_strFilePath, &error);
  }
  if (imported) {
    ShowTextMessage(GetLangText(IDS_REGISTRY_FILE_IMPORTED), MB_ICONINFORMATION);
    return;
  }
  KString text = GetLangText(IDS_REGISTRY_VALUE_NOT_WRITTEN, m_strFilePath);
  if (!error.IsEmpty()) text += KString(_T("\n\n")) + error;
  ShowTextMessage(text, MB_ICONERROR);
}

void CRegistryFileTreeCtrl::RestoreChecked() {
  if (AskQuestion(IDS_REGISTRY_WRITE_BACK_QUESTION, MB_YESNO) != IDYES) return;
  int written = 0, failed = 0;
  {
    CScopedWaitCursor wait(this);
    // Shared by the whole loop: checked values that follow each other under one key reuse its
    // handle, and the last handle is closed when the block ends.
    CKeyStorage keys;
    for (int index = 0; index < GetRecordCount(); ++index) {
      if (!GetCheckedItemDataAt(index)) continue;
      const CHECK_ITEM_INFO* record = m_Records.GetAt(static_cast<size_t>(index));
      // Checked keys are passed over, since their data is a CKey and must not be read as a CValue.
      // A key's values are written only if they are checked themselves.
      if (!IsValueItem(record->hItem)) continue;
      const auto* value = reinterpret_cast<const CRegistryFile::CValue*>(record->dwData);
      if (SaveValue(record->hItem, value, keys)) {
        ++written;
        continue;
      }
      ++failed;
      // OK goes on with the next value. Cancel ends the loop, but what was written before stays in
      // the registry and is counted in the closing message.
      if (ShowTextMessage(GetLangText(IDS_REGISTRY_VALUE_NOT_WRITTEN, value->GetDisplayText(_T(""))), MB_OKCANCEL | MB_ICONQUESTION) ==
          IDCANCEL)
        break;
    }
  }
  // How many values did not make it, not a bare "done" after failures.
  if (failed)
    ShowTextMessage(FormatText(IDS_REGISTRY_VALUES_FAILED, failed, written), MB_ICONEXCLAMATION);
  else
    ShowTextMessage(FormatText(IDS_REGISTRY_VALUES_WRITTEN, written), MB_ICONINFORMATION);
}

BOOL CRegistryFileTreeCtrl::SaveValue(HTREEITEM item, const CRegistryFile::CValue* value, CKeyStorage& keys) {
  if (!item || !value) return FALSE;
  KString path;
  const CRegistryFile::CKey* top = nullptr;
  // Climbs from the value to the top and puts each name in front: under A, B and C the path is
  // "C", then "B\C", while A becomes `top` and is left out, because it names the root. For a value
  // directly under A the path stays empty.
  for (HTREEITEM parent = GetParentItem(item); parent; parent = GetParentItem(parent)) {
    int image = -1, selected = -1;
    const auto* key = reinterpret_cast<const CRegistryFile::CKey*>(GetItemData(parent));
    // The icon has to confirm that the parent is a key before the pointer from its data is
    // followed.
    if (!GetItemImage(parent, image, selected) || image != m_nKeyIcon || !key) return FALSE;
    // A name with the separator in it would name another key.
    if (key->GetTitle().Find(TCHAR('\\')) >= 0) return FALSE;
    if (!GetParentItem(parent)) {
      top = key;
      break;
    }
    path = path.IsEmpty() ? key->GetTitle() : key->GetTitle() + _T("\\") + path;
  }
  // A value with no key above it has no place of its own: it is reported,
  // never written into some root the file did not name.
  if (!top) return FALSE;
  // The top key's name has to translate into a root handle; if it doesn't, nothing is opened or
  // created.
  const HKEY root = top->DecodeRoot();
  if (!root) return FALSE;
  HKEY key = keys.GetKey(root, path);
  return key ? value->Save(key) : FALSE;
}
