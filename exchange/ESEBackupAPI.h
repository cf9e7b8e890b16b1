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

  ESE_RESULT HrESEBackupRestoreGetNodes(WCHAR* computer, ESE_NODE** tree);
  void ESEBackupRestoreFreeNodes(ESE_NODE* tree);
  ESE_RESULT HrESEBackupPrepare(WCHAR* server, WCHAR* annotation, DWORD* count, ESE_INSTANCE** instances,
                                HCCX* context);
  ESE_RESULT HrESEBackupEnd(HCCX context);
  void ESEBackupFreeInstanceInfo(DWORD count, ESE_INSTANCE* instances);
  void ESEBackupFree(void* buffer);
  ESE_RESULT HrESEBackupGetLogAndPatchFiles(HCCX context, WCHAR** files);
  ESE_RESULT HrESEBackupGetTruncateLogFiles(HCCX context, WCHAR** files);
  ESE_RESULT HrESEBackupTruncateLogs(HCCX context);
  ESE_RESULT HrESEBackupGetDependencyInfo(WCHAR* server, WCHAR** dependencies, DWORD* count, void** info);
  ESE_RESULT HrESEBackupSetup(HCCX context, uint64_t instanceId, DWORD backupType);
  ESE_RESULT HrESEBackupInstanceEnd(HCCX context, DWORD flags);
  ESE_RESULT HrESEBackupOpenFile(HCCX context, WCHAR* fileName, DWORD readHintSize, DWORD sections, void** files,
                                 LARGE_INTEGER* sectionSizes);
  ESE_RESULT HrESEBackupReadFile(HCCX context, void* file, void* buffer, DWORD size, DWORD* read);
  ESE_RESULT HrESEBackupCloseFile(HCCX context, void* file);
  ESE_RESULT HrESERestoreOpen(WCHAR* server, WCHAR* annotation, WCHAR* sourceInstance, WCHAR* logPath, HCCX* context);
  ESE_RESULT HrESERestoreReopen(WCHAR* server, WCHAR* annotation, WCHAR* logPath, HCCX* context);
  ESE_RESULT HrESERestoreComplete(HCCX context, WCHAR* checkpointPath, WCHAR* logPath, WCHAR* targetInstance,
                                  DWORD flags);
  ESE_RESULT HrESERestoreClose(HCCX context, DWORD flags);
  void ESERestoreFree(void* buffer);
  ESE_RESULT HrESERestoreSaveEnvironment(HCCX context);
  ESE_RESULT HrESERestoreAddDatabase(HCCX context, WCHAR* name, GUID guid, WCHAR* sourceStreams,
                                     WCHAR** destinationStreams);
  ESE_RESULT HrESERestoreAddDatabaseNS(HCCX context, WCHAR* name, GUID guid, WCHAR* sourceStreams,
                                       WCHAR* destinationStreams);
  ESE_RESULT HrESERestoreOpenFile(HCCX context, WCHAR* fileName, DWORD count, void** files);
  ESE_RESULT HrESERestoreWriteFile(HCCX context, void* file, void* buffer, DWORD size);
  ESE_RESULT HrESERestoreCloseFile(HCCX context, void* file);
  ESE_RESULT HrESEBackupRestoreGetRegistered(WCHAR* server, WCHAR* displayName, DWORD flags, DWORD* count,
                                             ESE_REGISTERED** registered);
  void ESEBackupRestoreFreeRegisteredInfo(DWORD count, ESE_REGISTERED* registered);
  ESE_RESULT HrESERestoreGetEnvironment(HCCX context, void** environment);
  ESE_RESULT HrESERestoreLoadEnvironment(WCHAR* server, WCHAR* logPath, void** environment);
  void ESERestoreFreeEnvironment(void* environment);

 private:
  // The function of `slot`, looked up once; null after reporting why, with
  // the wrapper's result in *status.
  void* Resolve(int slot, const char* name, ESE_RESULT* status);
  template <class F, class... A>
  ESE_RESULT Call(int slot, const char* name, A... args);
  template <class F, class... A>
  void CallVoid(int slot, const char* name, A... args);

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
