#include "tools/optionsedit/SettingsEditor.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/storages/BackupStorageInfo.h"
#include "gui/FolderBrowse.h"
#include "platform/ui/ToolTipCtrl.h"
#include "platform/ui/WinApi.h"
#include "resources/tools.h"
#include "tools/optionsedit/SettingsEditorDlg.h"
#include "util/KString.h"
#include "util/RegUtil.h"

namespace {

// One edit field: its value, its control, the key it lives in, whether it
// holds a number (REG_DWORD) or a text (REG_SZ), and the tip that says what
// leaving it empty means.
struct CSettingField {
  const TCHAR* m_pName;
  UINT m_nControl;
  bool m_bMakerKey;
  bool m_bNumber;
  UINT m_nEmptyTip;
};
constexpr CSettingField kFields[] = {
    {_T("QueueFolder"), IDC_OE_QUEUE_FOLDER, false, false, IDS_OE_TIP_QUEUE_FOLDER},
    {_T("QueueSizeLimit"), IDC_OE_QUEUE_LIMIT, false, true, IDS_OE_TIP_NO_LIMIT},
    {_T("RedirectFTPTransfersToDiskFolder"), IDC_OE_FTP_REDIRECT, false, false, IDS_OE_TIP_FTP_REDIRECT},
    {_T("CustomRootFTPFolder"), IDC_OE_FTP_ROOT, false, false, IDS_OE_TIP_FTP_ROOT},
    {_T("NetworkAdminConsoleDatabasePath"), IDC_OE_CONSOLE_DB, false, false, IDS_OE_TIP_CONSOLE_DB},
    {_T("CustomLocalCachePath"), IDC_OE_LOCAL_CACHE, true, false, IDS_OE_TIP_LOCAL_CACHE},
    {_T("FTPBackupArchiveSize"), IDC_OE_FTP_ARCHIVE_SIZE, false, true, IDS_OE_TIP_ARCHIVE_SIZE},
    {_T("FTPBackupArchiveBandwidthLimit"), IDC_OE_FTP_BANDWIDTH, false, true, IDS_OE_TIP_NO_LIMIT},
};

// One check box of the product key: ticked when the value holds `m_pText`
// exactly (or, for a number box, is the number 1); ticking stores the same.
// A box named after a Windows thing has a tip that says what it does here.
struct CSettingCheck {
  UINT m_nControl;
  const TCHAR* m_pName;
  const TCHAR* m_pText;  // null: the box stands for REG_DWORD 1
  UINT m_nTip;           // 0: none
};
constexpr CSettingCheck kChecks[] = {
    {IDC_OE_DISABLE_ARCHIVE, _T("DisableArchiveAttrModification"), _T("yes"), IDS_OE_TIP_ARCHIVE_BOX},
    {IDC_OE_DISABLE_SCHED_PASSWORD, _T("DisableSchedulerPassword"), nullptr, IDS_OE_TIP_SCHED_PASSWORD_BOX},
    {IDC_OE_SPECIAL_ENCODE, _T("FileNameEncodeMode"), _T("SPECIAL_CHAR1"), 0},
    {IDC_OE_DEBUG_LOGGING, _T("EnableDebugLogging"), _T("yes"), 0},
};

// The value as the field shows it: a text whole, whatever its length, and a
// number as its unsigned decimal text. False when missing or of another type.
bool ReadValue(HKEY key, const TCHAR* name, std::u16string& text) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  std::vector<BYTE> data(size + sizeof(WCHAR));
  if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return false;
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD value = 0;
    std::memcpy(&value, data.data(), sizeof value);
    text = std::u16string(KString().Format(_T("%u"), value));
    return true;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  text.assign(reinterpret_cast<const WCHAR*>(data.data()), size / sizeof(WCHAR));
  while (!text.empty() && text.back() == 0) text.pop_back();
  return true;
}

// The field's text read as an unsigned decimal number: digits after leading
// blanks, saturating at the largest DWORD; 0 when there are none.
DWORD TextToNumber(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  unsigned long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - u'0');
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<DWORD>(value);
}

std::u16string FieldText(HWND dialog, UINT control) {
  HWND field = GetDlgItem(dialog, static_cast<int>(control));
  if (!field) return {};
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(field)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

BOOL OpenSettingsKey(const TCHAR* path, HKEY* key) {
  if (ruOpenKey(HKEY_CURRENT_USER, path, key, 1, KEY_ALL_ACCESS)) return TRUE;
  MessageBoxW(nullptr, KString().Format(_T("Cannot open registry key %s"), path), _T("Error"), MB_OK);
  return FALSE;
}

void LoadSettings(HWND dialog, HKEY makerKey, HKEY productKey) {
  for (const CSettingField& field : kFields) {
    std::u16string text;
    ReadValue(field.m_bMakerKey ? makerKey : productKey, field.m_pName, text);
    SetDlgItemTextW(dialog, static_cast<int>(field.m_nControl), text.c_str());
  }
  for (const CSettingCheck& check : kChecks) {
    bool ticked;
    if (check.m_pText) {
      std::u16string text;
      ticked = ReadValue(productKey, check.m_pName, text) && text == check.m_pText;
    } else {
      ticked = ruGetIntValue(productKey, check.m_pName, 0) == 1;
    }
    CheckDlgButton(dialog, static_cast<int>(check.m_nControl), ticked ? BST_CHECKED : BST_UNCHECKED);
  }
}

BOOL SaveSettings(HWND dialog, HKEY makerKey, HKEY productKey) {
  // A folder for the program's local files that another account can reach,
  // or that is no full path, is refused before anything is stored.
  for (const CSettingField& field : kFields) {
    const KString name(field.m_pName);
    if (name != KString(_T("QueueFolder")) && name != KString(_T("CustomLocalCachePath"))) continue;
    const std::u16string text = FieldText(dialog, field.m_nControl);
    KString typed(text.c_str()), trimmed(typed), why, message;
    trimmed.TrimLeft();
    trimmed.TrimRight();
    CString format;
    if (!trimmed.IsEmpty() && !CBackupStorageInfo::IsFullPathSetting(typed)) {
      // The program would pass it over.
      format.LoadString(IDS_OE_FOLDER_NOT_FULL);
      message.Format(static_cast<const TCHAR*>(format.GetString()), text.c_str());
    } else {
      if (CBackupStorageInfo::IsOwnLocalStorageSetting(field.m_pName, typed, why)) continue;
      format.LoadString(IDS_OE_FOLDER_NOT_OWN);
      message.Format(static_cast<const TCHAR*>(format.GetString()), text.c_str(), static_cast<const TCHAR*>(why));
    }
    MessageBoxW(dialog, message, nullptr, MB_OK | MB_ICONSTOP);
    SetFocus(GetDlgItem(dialog, static_cast<int>(field.m_nControl)));
    return FALSE;
  }
  // Failed writes are not reported: the next start shows what was stored.
  for (const CSettingField& field : kFields) {
    HKEY key = field.m_bMakerKey ? makerKey : productKey;
    const std::u16string text = FieldText(dialog, field.m_nControl);
    if (text.empty())
      RegDeleteValueW(key, field.m_pName);
    else if (field.m_bNumber)
      ruSetIntValue(key, field.m_pName, TextToNumber(text));
    else
      ruSetValue(key, field.m_pName, text.c_str());
  }
  for (const CSettingCheck& check : kChecks) {
    if (IsDlgButtonChecked(dialog, static_cast<int>(check.m_nControl)) != BST_CHECKED)
      RegDeleteValueW(productKey, check.m_pName);
    else if (check.m_pText)
      ruSetValue(productKey, check.m_pName, check.m_pText);
    else
      ruSetIntValue(productKey, check.m_pName, 1);
  }
  return TRUE;
}

void AddSettingTips(CWnd* dialog, CToolTipCtrl& tip) {
  if (!tip.GetSafeHwnd()) {
    if (!tip.Create(dialog, TTS_NOPREFIX)) return;
    tip.Activate(TRUE);
    tip.SetMaxTipWidth(300);
  }
  auto add = [&](UINT control, UINT number) {
    CString text;
    CWnd* window = dialog->GetDlgItem(static_cast<int>(control));
    if (window && number && text.LoadString(number)) tip.AddTool(window, text);
  };
  for (const CSettingField& field : kFields) add(field.m_nControl, field.m_nEmptyTip);
  for (const CSettingCheck& check : kChecks) add(check.m_nControl, check.m_nTip);
}

void BrowseForFolderField(HWND dialog, UINT controlId) {
  InvokeSelectDirectoryDlg(dialog, _T("Select folder..."), controlId);
}

int RunSettingsEditor(const CSettingsEdition& edition) {
  CSettingsEditorDlg dialog(edition);
  dialog.DoModal();
  return 0;
}
