#pragma once
// The 31 functions of the ESE backup client interface as esestub exports
// them, for the two libraries that make up esestub (see ESEStubExports.cpp
// and ESEStubCoreExports.cpp): F(result type, name, parameters, arguments).

#include "exchange/ESEBackupTypes.h"

#define ESE_STUB_FUNCTIONS(F)                                                                                      \
  F(ESE_RESULT, HrESEBackupRestoreGetNodes, (WCHAR * a, ESE_NODE * *b), (a, b))                                   \
  F(void, ESEBackupRestoreFreeNodes, (ESE_NODE * a), (a))                                                          \
  F(ESE_RESULT, HrESEBackupPrepare, (WCHAR * a, WCHAR * b, DWORD * c, ESE_INSTANCE * *d, HCCX * e), (a, b, c, d, e)) \
  F(ESE_RESULT, HrESEBackupEnd, (HCCX a), (a))                                                                     \
  F(void, ESEBackupFreeInstanceInfo, (DWORD a, ESE_INSTANCE * b), (a, b))                                          \
  F(void, ESEBackupFree, (void* a), (a))                                                                           \
  F(ESE_RESULT, HrESEBackupGetLogAndPatchFiles, (HCCX a, WCHAR * *b), (a, b))                                      \
  F(ESE_RESULT, HrESEBackupGetTruncateLogFiles, (HCCX a, WCHAR * *b), (a, b))                                      \
  F(ESE_RESULT, HrESEBackupTruncateLogs, (HCCX a), (a))                                                            \
  F(ESE_RESULT, HrESEBackupGetDependencyInfo, (WCHAR * a, WCHAR * *b, DWORD * c, void** d), (a, b, c, d))          \
  F(ESE_RESULT, HrESEBackupSetup, (HCCX a, uint64_t b, DWORD c), (a, b, c))                                        \
  F(ESE_RESULT, HrESEBackupInstanceEnd, (HCCX a, DWORD b), (a, b))                                                 \
  F(ESE_RESULT, HrESEBackupOpenFile, (HCCX a, WCHAR * b, DWORD c, DWORD d, void** e, LARGE_INTEGER* f),           \
    (a, b, c, d, e, f))                                                                                            \
  F(ESE_RESULT, HrESEBackupReadFile, (HCCX a, void* b, void* c, DWORD d, DWORD* e), (a, b, c, d, e))              \
  F(ESE_RESULT, HrESEBackupCloseFile, (HCCX a, void* b), (a, b))                                                   \
  F(ESE_RESULT, HrESERestoreOpen, (WCHAR * a, WCHAR * b, WCHAR * c, WCHAR * d, HCCX * e), (a, b, c, d, e))        \
  F(ESE_RESULT, HrESERestoreReopen, (WCHAR * a, WCHAR * b, WCHAR * c, HCCX * d), (a, b, c, d))                    \
  F(ESE_RESULT, HrESERestoreComplete, (HCCX a, WCHAR * b, WCHAR * c, WCHAR * d, DWORD e), (a, b, c, d, e))        \
  F(ESE_RESULT, HrESERestoreClose, (HCCX a, DWORD b), (a, b))                                                      \
  F(void, ESERestoreFree, (void* a), (a))                                                                          \
  F(ESE_RESULT, HrESERestoreSaveEnvironment, (HCCX a), (a))                                                        \
  F(ESE_RESULT, HrESERestoreAddDatabase, (HCCX a, WCHAR * b, GUID c, WCHAR * d, WCHAR * *e), (a, b, c, d, e))     \
  F(ESE_RESULT, HrESERestoreAddDatabaseNS, (HCCX a, WCHAR * b, GUID c, WCHAR * d, WCHAR * e), (a, b, c, d, e))    \
  F(ESE_RESULT, HrESERestoreOpenFile, (HCCX a, WCHAR * b, DWORD c, void** d), (a, b, c, d))                       \
  F(ESE_RESULT, HrESERestoreWriteFile, (HCCX a, void* b, void* c, DWORD d), (a, b, c, d))                         \
  F(ESE_RESULT, HrESERestoreCloseFile, (HCCX a, void* b), (a, b))                                                  \
  F(ESE_RESULT, HrESEBackupRestoreGetRegistered, (WCHAR * a, WCHAR * b, DWORD c, DWORD * d, ESE_REGISTERED * *e), \
    (a, b, c, d, e))                                                                                               \
  F(void, ESEBackupRestoreFreeRegisteredInfo, (DWORD a, ESE_REGISTERED * b), (a, b))                               \
  F(ESE_RESULT, HrESERestoreGetEnvironment, (HCCX a, void** b), (a, b))                                            \
  F(ESE_RESULT, HrESERestoreLoadEnvironment, (WCHAR * a, WCHAR * b, void** c), (a, b, c))                          \
  F(void, ESERestoreFreeEnvironment, (void* a), (a))

// The core library's names of the same functions.
#define ESE_STUB_CORE_NAME(Name) EseStubCore_##Name

#define ESE_STUB_DECLARE_CORE(Result, Name, Params, Args) extern "C" Result ESE_STUB_CORE_NAME(Name) Params;
ESE_STUB_FUNCTIONS(ESE_STUB_DECLARE_CORE)
#undef ESE_STUB_DECLARE_CORE

// Closes the core's connection to esehost (which then ends).
extern "C" void EseStubCore_CloseConnection();
