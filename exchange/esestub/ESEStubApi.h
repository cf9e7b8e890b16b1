#pragma once
// The ESE backup client interface as esestub answers it: 21 functions are
// forwarded to esehost, the others answered here. The library exports them
// under their C names (ESEStubExports.cpp).

#include "exchange/ESEBackupTypes.h"

namespace esestub {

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
ESE_RESULT ESERestoreFreeEnvironment(void* environment);

// Process detach: closes the connection to esehost.
void Unload();

}  // namespace esestub
