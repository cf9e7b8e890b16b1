/*
 * Keeps the engine's scheduler data in the program's per-user registry key, settles the account
 * the tasks run as, and drives the wait cursor. Both storages open the key anew on each call, so
 * they hold no state between calls. AskAuthInformation passes the account and password on through
 * SetAuthInfo. The wait calls share a count that the destructor winds down to zero.
 */
#include "sets/ScheduleManagerAPI.h"

#include "engine/core/ReserveSet.h"
#include "engine/schedule/WindowsAccountUtil.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/WinApp.h"
#include "sets/AskNTUserPropDlg.h"
#include "util/SystemUtil.h"

namespace {
constexpr const TCHAR* kSchedInfo = _T("SchedInfo");
constexpr int kPromptText = 2960;
}  // namespace

BOOL CScheduleManagerAPI::CPSWDStorage::Save(const void* data, DWORD size) {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  return key.SetBinaryValue(kSchedInfo, data, REG_BINARY, size) != 0;
}

BOOL CScheduleManagerAPI::CPSWDStorage::Load(void* buffer, DWORD& size) {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  if (!key.GetHandle()) return FALSE;
  DWORD type = 0;
  DWORD length = size;
  // The length goes in as the buffer's capacity and comes back as the value's size. The caller's
  // size is changed only on success, so after a failure it still holds the capacity.
  if (RegQueryValueExW(key.GetHandle(), kSchedInfo, nullptr, &type, static_cast<BYTE*>(buffer), &length) !=
      ERROR_SUCCESS)
    return FALSE;
  size = length;
  return TRUE;
}

BOOL CScheduleManagerAPI::CPSWDStorage::Delete() {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  return key.DeleteValue(kSchedInfo);
}

KString CScheduleManagerAPI::CLHStorage::GetValueName(const CReserveSet* set) {
  return KString(_T("SchedErrorCode_")) + (set ? set->m_strDescription : KString(_T("total")));
}

BOOL CScheduleManagerAPI::CLHStorage::Get(CReserveSet* set, int& value) {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  if (!key.GetHandle()) return FALSE;
  BYTE buffer[100] = {};
  DWORD size = sizeof(buffer);
  DWORD type = 0;
  // A value longer than the buffer makes the query fail, and one shorter than four bytes is
  // refused, so the result is written only from four stored bytes.
  if (RegQueryValueExW(key.GetHandle(), GetValueName(set), nullptr, &type, buffer, &size) != ERROR_SUCCESS ||
      size < 4)
    return FALSE;
  // Lowest byte first, as Set writes it: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. The top byte is
  // widened to unsigned because shifting 0x80 or more by 24 would overflow an int.
  value = static_cast<int>(buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (static_cast<uint32_t>(buffer[3]) << 24));
  return TRUE;
}

BOOL CScheduleManagerAPI::CLHStorage::Set(CReserveSet* set, int value) {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  const uint32_t v = static_cast<uint32_t>(value);
  const BYTE bytes[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  return key.SetBinaryValue(GetValueName(set), bytes, REG_BINARY, 4) != 0;
}

// The base class is constructed before m_LogHashStorage, so the pointer passed here may be kept by
// the base constructor but not called through yet.
CScheduleManagerAPI::CScheduleManagerAPI() : CDirInfoScheduleManagerAPI(GetProgramName(), &m_LogHashStorage) {}

CScheduleManagerAPI::~CScheduleManagerAPI() {
  while (m_nWaits > 0) EndWait();
}

BOOL CScheduleManagerAPI::IsPasswordDisabled() {
  // Cron runs a task as the table's owner without a password, so there is
  // never one to ask for; the settings that turned passwords off elsewhere
  // make no difference here.
  return TRUE;
}

int CScheduleManagerAPI::AskAuthInformation() {
  CAskNTUserPropDlg dialog(AfxGetMainWnd(), kPromptText);
  dialog.m_strAccount = CWindowsAccountUtil::GetAccountName();
  dialog.m_nSavePassword = -1;

  CProgramRegistryKey user(HKEY_CURRENT_USER);
  const bool localRunner = (g_pOEMInfo && g_pOEMInfo->USE_LOCAL_SYSTEM_SCHEDULER != 0) ||
                           user.GetIntValue(_T("UseLocalSystemScheduler")) == 1;
  if (localRunner) {
    CProgramRegistryKey machine(HKEY_LOCAL_MACHINE);
    machine.SetStringValue(_T("LocalServiceRunner"), ::GetUserNameW());
  }

  KString account(dialog.m_strAccount);
  KString password;
  // While passwords are disabled this block is skipped: the account stays the current user's, the
  // password stays empty, and m_nSavePassword stays -1, so nothing is saved below.
  if (!IsPasswordDisabled()) {
    if (!AuthInformationEx(0, account, password, &m_PasswordStorage)) {
      dialog.m_nSavePassword = 0;
      // Cancel gives no account: nothing is set or saved.
      if (dialog.DoModal() != IDOK) return 0;
      account = dialog.m_strAccount;
      password = dialog.m_strPassword;
    }
  }
  SetAuthInfo(account, password);
  if (dialog.m_nSavePassword == 1) AuthInformationEx(1, account, password, &m_PasswordStorage);
  return 1;
}

void CScheduleManagerAPI::BeginWait() {
  if (CWnd* main = AfxGetMainWnd()) main->BeginWaitCursor();
  ++m_nWaits;
}

void CScheduleManagerAPI::EndWait() {
  // An EndWait without its BeginWait is ignored, which keeps the count from going below zero and
  // the cursor calls paired.
  if (m_nWaits <= 0) return;
  --m_nWaits;
  if (CWnd* main = AfxGetMainWnd()) main->EndWaitCursor();
}
