/*
 * Loads the ESE client library at run time and passes the interface's calls on to it. The
 * constructor picks and loads the library, falling back to a 32-bit one under WOW64. Each member
 * generated from ESE_FUNCTIONS goes through Call, which gets the address from Resolve, runs the
 * function and reports the result. The Exchange folder and the count of privilege users are shared
 * by the whole process. The last functions write the registry values that lead 32-bit callers to
 * the bridge library.
 */
#include "exchange/ESEBackupAPI.h"

#include <cstdlib>
#include <type_traits>

#include "platform/win32/Module.h"
#include "util/FileUtil.h"
#include "util/FileVersion.h"
#include "util/LockSemaphore.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"
#include "util/RegUtil.h"
#include "util/SystemUtil.h"

namespace {

constexpr int kSlots = ESE_FUNCTION_COUNT;

// A local static is built at first use, so the lock is ready even for objects constructed during
// static initialisation.
CLockSemaphore& ConstructionLock() {
  static CLockSemaphore lock;
  return lock;
}

KString& ExchangeFolder() {
  static KString folder;
  return folder;
}

// Objects alive that hold the backup privileges on; the last one to go
// switches them off.
int g_nPrivilegeUsers = 0;


// `error` is written only on failure; after a success it keeps its earlier value.
void* LoadLibraryPath(const KString& path, DWORD& error) {
  HMODULE library = LoadLibrary(static_cast<const TCHAR*>(path));
  if (!library) error = GetLastError();
  return library;
}

}  // namespace

// The text is empty until GetExchangeBinPath has run in this process.
KString GetExchangeBinFolder() {
  CLockGuard<CLockSemaphore> guard(ConstructionLock());
  return ExchangeFolder();
}

KString GetExchangeBinPath() {
  const char* drive = getenv("SystemDrive");
  KString folder;
  folder.Format(_T("%s/Program Files/Microsoft/Exchange Server/Bin"), FromNativeText(drive ? drive : "").operator const TCHAR*());
  KString custom;
  HKEY key = nullptr;
  if (ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 2, KEY_READ)) {
    TCHAR buffer[4096 / sizeof(TCHAR)];
    if (ruGetValue(key, _T("CustomBackupApiDll"), buffer, sizeof buffer)) custom = buffer;
    if (ruGetValue(key, _T("ImagePath"), buffer, sizeof buffer)) {
      KString image = buffer[0] == '"' ? KString(buffer + 1) : KString(buffer);
      // The closing quote and the file name go together: "C:/Exch/bin/store.exe" in quotes becomes
      // C:/Exch/bin/. An image without a slash gives an empty folder.
      int slash = image.ReverseFind('/');
      folder = slash >= 0 ? image.Left(slash + 1) : KString();
    }
    RegCloseKey(key);
  }
  // The default folder has no final slash and gets one here. An empty folder stays empty, or file
  // names added to it would point at the root.
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '/') folder += '/';
  ExchangeFolder() = folder;
  return custom;
}

// `exchangeFolder` must end with '/', since the file name is added directly.
KString GetWow64ClientDllPath(const TCHAR* exchangeFolder) {
  KString ese;
  ese.Format(_T("%sese.so"), exchangeFolder);
  CFileVersion version;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The high word is the major version: 0x00060005 gives 6, below 8, and selects the 2000 library,
  // while 0x00080001 gives 8 and selects the 2007 one. An unreadable version also selects 2007.
  bool old = version.Load(ese) && version.QueryValue(_T("\\"), reinterpret_cast<LPVOID*>(&info), &length) && info &&
             (info->dwProductVersionMS >> 16) < 8;
  return GetProgramFolder() + (old ? _T("esebcli2_x32_2000.so") : _T("esebcli2_x32_2007.so"));
}

CESEBackupAPI::CESEBackupAPI(ESEReportCallback report, void* user, const TCHAR* libraryPath)
    : m_pReport(report), m_pUser(user) {
  CLockGuard<CLockSemaphore> guard(ConstructionLock());
  // Called even when `libraryPath` is given, because it also sets the folder that the WOW64
  // fallback needs.
  KString path = GetExchangeBinPath();
  if (libraryPath) path = libraryPath;
  if (path.IsEmpty()) path = ExchangeFolder() + _T("esebcli2.so");
  // The callback runs here with the construction lock held.
  Report(0, _T("Load ESE Backup API DLL"), path);
  DWORD error = 0;
  if (!path.IsEmpty()) m_hLibrary = LoadLibraryPath(path, error);
  if (!m_hLibrary) {
    Report(static_cast<int>(error), _T("Load ESE Backup API DLL failed"), path);
    if (IsWow64()) {
      path = GetWow64ClientDllPath(ExchangeFolder());
      Report(0, _T("Load ESE Backup API DLL stub"), path);
      m_hLibrary = LoadLibraryPath(path, error);
      if (!m_hLibrary) Report(static_cast<int>(error), _T("Load ESE Backup API DLL stub failed"), path);
    }
    // Tested again because the fallback may have succeeded; the message carries the last path
    // tried and its error.
    if (!m_hLibrary) {
      KString message;
      message.Format(_T("'%s' file cannot be loaded: %u (%s). MS Exchange backups will NOT work!"),
                     path.operator const TCHAR*(), static_cast<unsigned>(error),
                     GetSystemErrorText(error).operator const TCHAR*());
      Report(1, _T("LoadLibrary"), message);
    }
  }
  // The final parentheses zero the slots, and null means "not looked up yet". If memory runs out
  // the table stays null, which Resolve reports at each call.
  m_pFunctions.reset(new (std::nothrow) std::atomic<void*>[kSlots]());
  // Counted even when no library was loaded, since the destructor always counts down.
  if (g_nPrivilegeUsers++ == 0) EnableBackupPrivileges(1);
}

CESEBackupAPI::~CESEBackupAPI() {
  if (m_hLibrary) FreeLibrary(m_hLibrary);
  CLockGuard<CLockSemaphore> guard(ConstructionLock());
  if (--g_nPrivilegeUsers == 0) EnableBackupPrivileges(0);
}

void CESEBackupAPI::Report(int code, const TCHAR* name, const TCHAR* text) {
  if (m_pReport) m_pReport(code, name, text, m_pUser);
}

void* CESEBackupAPI::Resolve(int slot, const char* name, ESE_RESULT* status) {
  if (!m_pFunctions) {
    Report(1, FromNativeText(name), _T("Function table is not allocated. No memory."));
    *status = 8;
    return nullptr;
  }
  if (!m_hLibrary) {
    Report(1, FromNativeText(name), _T("No DLL was loaded."));
    *status = 8;
    return nullptr;
  }
  // The acquire load pairs with the release store below. Two threads that both find null look the
  // name up twice and store the same address.
  void* address = m_pFunctions[slot].load(std::memory_order_acquire);
  if (!address) {
    address = GetProcAddress(m_hLibrary, name);
    // A failed lookup is not remembered, so the next call searches and reports again.
    if (!address) {
      Report(1, FromNativeText(name), _T("function cannot be found at DLL"));
      *status = 1;
      return nullptr;
    }
    m_pFunctions[slot].store(address, std::memory_order_release);
  }
  return address;
}

// When Resolve gives null, it has already reported the reason and set the status, so the call
// returns without an "execute" report. For a void function that report carries code 0.
template <class R, class F, class... A>
R CESEBackupAPI::Call(int slot, const char* name, A... args) {
  ESE_RESULT status = 0;
  auto function = reinterpret_cast<F>(Resolve(slot, name, &status));
  if constexpr (std::is_void_v<R>) {
    if (!function) return;
    function(args...);
  } else {
    if (!function) return status;
    status = function(args...);
  }
  // Every read goes through here: the name is made text only for a listener.
  if (m_pReport) Report(status, FromNativeText(name), _T("execute"));
  if constexpr (!std::is_void_v<R>) return status;
}

// HrESEBackupEnd, for example, becomes a member that passes its slot, the text "HrESEBackupEnd"
// and `context` to Call. The text is also the name looked up in the library, so the list must
// spell it as exported.
#define ESE_DEFINE_MEMBER(Result, Name, Params, Args) \
  Result CESEBackupAPI::Name Params { return Call<Result, PFN_##Name>(ESE_SLOT_##Name, #Name, ESE_UNPAREN Args); }
ESE_FUNCTIONS(ESE_DEFINE_MEMBER)
#undef ESE_DEFINE_MEMBER

int WriteBackupApiBridgeRegistry(KString& stub, KString& library) {
  CLockGuard<CLockSemaphore> guard(ConstructionLock());
  // Called for its effect on ExchangeFolder; the returned text is not needed.
  GetExchangeBinPath();
  library = ExchangeFolder() + _T("esebcli2.so");
  stub = GetProgramFolder() + _T("esestub.so");
  // Both paths are already filled in, so the caller can name them when a file is missing.
  if (!IsFileExist(stub) || !IsFileExist(library)) return BRIDGE_FILE_MISSING;
  HKEY key = nullptr;
  if (!ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 0, KEY_ALL_ACCESS)) return BRIDGE_NOT_WRITTEN;
  TCHAR buffer[4096 / sizeof(TCHAR)];
  int result = BRIDGE_ALREADY_SET;
  // An existing "64bitApiDll" is left alone. It is written last, so if the first write fails it
  // stays unset and a later call tries again.
  if (!ruGetValue(key, _T("64bitApiDll"), buffer, sizeof buffer))
    result = ruSetValue(key, _T("CustomBackupApiDll"), stub) && ruSetValue(key, _T("64bitApiDll"), library)
                 ? BRIDGE_WRITTEN
                 : BRIDGE_NOT_WRITTEN;
  RegCloseKey(key);
  return result;
}

int FixWow64BackupApiRegistry() {
  if (!IsWow64()) return 0;
  KString stub, library;
  // The comparison matters: BRIDGE_FILE_MISSING is -1 and would count as true if returned as it
  // is.
  return WriteBackupApiBridgeRegistry(stub, library) == BRIDGE_WRITTEN;
}
