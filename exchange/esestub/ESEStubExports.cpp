// esestub's exports: the 31 functions of the ESE backup client interface by
// their C names, for 32-bit callers that load this library in place of the
// 64-bit client.

#include "exchange/esestub/ESEStubApi.h"

// The library's process-detach notice is the destructor of its connection
// object (RemoteCommandServer.cpp), which closes the pipe to esehost.

#define STUB(Name, Params, Args) \
  ESE_EXPORT ESE_RESULT Name Params { return esestub::Name Args; }
#define STUB_VOID(Name, Params, Args) \
  ESE_EXPORT void Name Params { esestub::Name Args; }

STUB(HrESEBackupRestoreGetNodes, (WCHAR* a, ESE_NODE** b), (a, b))
STUB_VOID(ESEBackupRestoreFreeNodes, (ESE_NODE* a), (a))
STUB(HrESEBackupPrepare, (WCHAR* a, WCHAR* b, DWORD* c, ESE_INSTANCE** d, HCCX* e), (a, b, c, d, e))
STUB(HrESEBackupEnd, (HCCX a), (a))
STUB_VOID(ESEBackupFreeInstanceInfo, (DWORD a, ESE_INSTANCE* b), (a, b))
STUB_VOID(ESEBackupFree, (void* a), (a))
STUB(HrESEBackupGetLogAndPatchFiles, (HCCX a, WCHAR** b), (a, b))
STUB(HrESEBackupGetTruncateLogFiles, (HCCX a, WCHAR** b), (a, b))
STUB(HrESEBackupTruncateLogs, (HCCX a), (a))
STUB(HrESEBackupGetDependencyInfo, (WCHAR* a, WCHAR** b, DWORD* c, void** d), (a, b, c, d))
STUB(HrESEBackupSetup, (HCCX a, uint64_t b, DWORD c), (a, b, c))
STUB(HrESEBackupInstanceEnd, (HCCX a, DWORD b), (a, b))
STUB(HrESEBackupOpenFile, (HCCX a, WCHAR* b, DWORD c, DWORD d, void** e, LARGE_INTEGER* f), (a, b, c, d, e, f))
STUB(HrESEBackupReadFile, (HCCX a, void* b, void* c, DWORD d, DWORD* e), (a, b, c, d, e))
STUB(HrESEBackupCloseFile, (HCCX a, void* b), (a, b))
STUB(HrESERestoreOpen, (WCHAR* a, WCHAR* b, WCHAR* c, WCHAR* d, HCCX* e), (a, b, c, d, e))
STUB(HrESERestoreReopen, (WCHAR* a, WCHAR* b, WCHAR* c, HCCX* d), (a, b, c, d))
STUB(HrESERestoreComplete, (HCCX a, WCHAR* b, WCHAR* c, WCHAR* d, DWORD e), (a, b, c, d, e))
STUB(HrESERestoreClose, (HCCX a, DWORD b), (a, b))
STUB_VOID(ESERestoreFree, (void* a), (a))
STUB(HrESERestoreSaveEnvironment, (HCCX a), (a))
STUB(HrESERestoreAddDatabase, (HCCX a, WCHAR* b, GUID c, WCHAR* d, WCHAR** e), (a, b, c, d, e))
STUB(HrESERestoreAddDatabaseNS, (HCCX a, WCHAR* b, GUID c, WCHAR* d, WCHAR* e), (a, b, c, d, e))
STUB(HrESERestoreOpenFile, (HCCX a, WCHAR* b, DWORD c, void** d), (a, b, c, d))
STUB(HrESERestoreWriteFile, (HCCX a, void* b, void* c, DWORD d), (a, b, c, d))
STUB(HrESERestoreCloseFile, (HCCX a, void* b), (a, b))
STUB(HrESEBackupRestoreGetRegistered, (WCHAR* a, WCHAR* b, DWORD c, DWORD* d, ESE_REGISTERED** e), (a, b, c, d, e))
STUB_VOID(ESEBackupRestoreFreeRegisteredInfo, (DWORD a, ESE_REGISTERED* b), (a, b))
STUB(HrESERestoreGetEnvironment, (HCCX a, void** b), (a, b))
STUB(HrESERestoreLoadEnvironment, (WCHAR* a, WCHAR* b, void** c), (a, b, c))
ESE_EXPORT void ESERestoreFreeEnvironment(void* a) { esestub::ESERestoreFreeEnvironment(a); }
