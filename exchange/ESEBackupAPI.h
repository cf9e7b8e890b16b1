#pragma once
// Binds an ESE backup client library at run time and offers its functions
// as members of the same names. Which library: an explicit path, else the
// registry value "CustomBackupApiDll", else "esebcli2.so" in the Exchange
// program folder (the folder of the information store's "ImagePath").

#include <atomic>
#include <memory>

#include "exchange/ESEBackupTypes.h"
#include "util/KString.h"

// Called for every step and every call: (code, function or stage, text,
// user data).
typedef void (*ESEReportCallback)(int code, const TCHAR* name, const TCHAR* text, void* user);

// The service key that holds the bridge's settings.
#define EXCHANGE_IS_SERVICE_KEY _T("SYSTEM\\CurrentControlSet\\Services\\MSExchangeIS")

class CESEBackupAPI {
 public:
  CESEBackupAPI(ESEReportCallback report, void* user, const TCHAR* libraryPath);
  CESEBackupAPI(const CESEBackupAPI&) = delete;
  CESEBackupAPI& operator=(const CESEBackupAPI&) = delete;
  virtual ~CESEBackupAPI();

  BOOL IsLoaded() const { return m_hLibrary != nullptr; }
  void Report(int code, const TCHAR* name, const TCHAR* text);

  // The interface's functions under their own names (the list in ESEBackupTypes.h).
#define ESE_DECLARE_MEMBER(Result, Name, Params, Args) Result Name Params;
  ESE_FUNCTIONS(ESE_DECLARE_MEMBER)
#undef ESE_DECLARE_MEMBER

 private:
  // The function of `slot`, looked up once; null after reporting why, with
  // the wrapper's result in *status.
  void* Resolve(int slot, const char* name, ESE_RESULT* status);
  // Calls the function of `slot` and reports the call; a function that
  // cannot be called returns the status Resolve gives (nothing for void).
  template <class R, class F, class... A>
  R Call(int slot, const char* name, A... args);

  void* m_hLibrary = nullptr;
  std::unique_ptr<std::atomic<void*>[]> m_pFunctions;
  ESEReportCallback m_pReport;
  void* m_pUser;
};

// Reads the Exchange program folder (kept process-wide, with a trailing
// '/') and returns the "CustomBackupApiDll" text (empty when not set).
KString GetExchangeBinPath();
KString GetExchangeBinFolder();
// The 32-bit client library to fall back on under WOW64.
KString GetWow64ClientDllPath(const TCHAR* exchangeFolder);
// Points 32-bit callers at esestub; 1 when both values were written. Only a
// 32-bit process on a 64-bit system needs it: elsewhere 0 and nothing written.
int FixWow64BackupApiRegistry();
// Writes "CustomBackupApiDll" (esestub beside the program) and "64bitApiDll"
// (the ESE library of the Exchange program folder) when both files exist and
// "64bitApiDll" is not set yet; `stub` and `library` receive the two paths.
enum { BRIDGE_WRITTEN = 1, BRIDGE_ALREADY_SET = 0, BRIDGE_FILE_MISSING = -1, BRIDGE_NOT_WRITTEN = -2 };
int WriteBackupApiBridgeRegistry(KString& stub, KString& library);
