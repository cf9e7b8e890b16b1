#pragma once
// The ESE backup client interface: the records it hands out and the
// signatures of its 31 functions, as a caller binds them by name. Results
// are 32-bit codes, 0 for success. Texts are UTF-16; a multi-string is a
// run of terminated texts closed by an empty one.
//
// The records keep the interface's layout on the machine they are built
// for; the sizes asserted below are those a 32-bit caller relies on.

#include <cstdint>

#include "platform/win32/WinTypes.h"

typedef void* HCCX;  // backup or restore context
typedef LONG ESE_RESULT;

// One node of the backup tree: the computer, then its Exchange servers.
struct ESE_NODE {
  WCHAR* wszName;
  uint32_t fFlags;
  uint32_t cbIcon;
  void* pvIcon;
  ESE_NODE* pNextSibling;
  ESE_NODE* pChildren;
};

struct ESE_ICON {
  uint32_t cbIcon;
  void* pvIcon;
};

struct ESE_DATABASE {
  WCHAR* wszDatabaseDisplayName;  // multi-string; the first entry is the name
  uint32_t cchStreams;
  WCHAR* wszDatabaseStreams;  // multi-string of the database's file paths
  GUID guidDatabase;
  uint32_t iIcon;
  uint32_t fFlags;
};

// A storage group.
struct ESE_INSTANCE {
  uint64_t hInstanceId;
  WCHAR* wszInstanceName;
  uint32_t iIcon;
  uint32_t cDatabase;
  ESE_DATABASE* rgDatabase;
  uint32_t cIcons;
  ESE_ICON* rgIcon;
};

struct ESE_REGISTERED {
  WCHAR* wszDisplayName;
  WCHAR* wszEndpointAnnotation;
  uint32_t fFlags;
  ESE_ICON icon;
};

static_assert(sizeof(GUID) == 16);
static_assert(sizeof(void*) != 4 || sizeof(ESE_NODE) == 24, "32-bit node record");
static_assert(sizeof(void*) != 4 || sizeof(ESE_INSTANCE) == 32, "32-bit instance record");
static_assert(sizeof(void*) != 4 || sizeof(ESE_DATABASE) == 36, "32-bit database record");

// Backup types of HrESEBackupSetup.
constexpr DWORD ESE_BACKUP_TYPE_FULL = 1;
constexpr DWORD ESE_BACKUP_TYPE_LOGS_ONLY = 2;
// Flag of HrESEBackupInstanceEnd: the instance was backed up completely.
constexpr DWORD ESE_BACKUP_INSTANCE_END_SUCCESS = 1;
// Flag of HrESERestoreComplete: bring the databases back on line.
constexpr DWORD ESE_RESTORE_COMPLETE_ATTACH_DBS = 1;

// Results of the restore calls that a backup program answers.
constexpr ESE_RESULT ESE_RESTORE_DATABASE_IN_USE = static_cast<ESE_RESULT>(0xC7FE1F41);
constexpr ESE_RESULT ESE_RESTORE_GUID_MISMATCH = static_cast<ESE_RESULT>(0xC7FE1F42);
constexpr ESE_RESULT ESE_RESTORE_NOT_ALLOWED = static_cast<ESE_RESULT>(0xC7FE1F46);
// HrESERestoreOpenFile: the caller copies the file into place itself.
constexpr ESE_RESULT ESE_RESTORE_AT_FILE_LEVEL = static_cast<ESE_RESULT>(0xC7FF0FA5);

// The interface's functions, once for every list that names them: the
// caller's function types and bound members (ESEBackupAPI), esestub's answers
// and exports, the simulated client's exports. F(result, name, parameters,
// arguments); the order is the slot order of the caller's function table.
// The functions that free what the client handed out return nothing.
#define ESE_FUNCTIONS(F) \
  F(ESE_RESULT, HrESEBackupRestoreGetNodes, (WCHAR* computer, ESE_NODE** tree), (computer, tree))                   \
  F(void, ESEBackupRestoreFreeNodes, (ESE_NODE* tree), (tree))                                                      \
  F(ESE_RESULT, HrESEBackupPrepare,                                                                                 \
    (WCHAR* server, WCHAR* annotation, DWORD* count, ESE_INSTANCE** instances, HCCX* context),                      \
    (server, annotation, count, instances, context))                                                                \
  F(ESE_RESULT, HrESEBackupEnd, (HCCX context), (context))                                                          \
  F(void, ESEBackupFreeInstanceInfo, (DWORD count, ESE_INSTANCE* instances), (count, instances))                    \
  F(void, ESEBackupFree, (void* buffer), (buffer))                                                                  \
  F(ESE_RESULT, HrESEBackupGetLogAndPatchFiles, (HCCX context, WCHAR** files), (context, files))                    \
  F(ESE_RESULT, HrESEBackupGetTruncateLogFiles, (HCCX context, WCHAR** files), (context, files))                    \
  F(ESE_RESULT, HrESEBackupTruncateLogs, (HCCX context), (context))                                                 \
  F(ESE_RESULT, HrESEBackupGetDependencyInfo, (WCHAR* server, WCHAR** dependencies, DWORD* count, void** info),     \
    (server, dependencies, count, info))                                                                            \
  F(ESE_RESULT, HrESEBackupSetup, (HCCX context, uint64_t instanceId, DWORD backupType),                            \
    (context, instanceId, backupType))                                                                              \
  F(ESE_RESULT, HrESEBackupInstanceEnd, (HCCX context, DWORD flags), (context, flags))                              \
  F(ESE_RESULT, HrESEBackupOpenFile,                                                                                \
    (HCCX context, WCHAR* fileName, DWORD readHintSize, DWORD sections, void** files, LARGE_INTEGER* sectionSizes), \
    (context, fileName, readHintSize, sections, files, sectionSizes))                                               \
  F(ESE_RESULT, HrESEBackupReadFile, (HCCX context, void* file, void* buffer, DWORD size, DWORD* read),             \
    (context, file, buffer, size, read))                                                                            \
  F(ESE_RESULT, HrESEBackupCloseFile, (HCCX context, void* file), (context, file))                                  \
  F(ESE_RESULT, HrESERestoreOpen,                                                                                   \
    (WCHAR* server, WCHAR* annotation, WCHAR* sourceInstance, WCHAR* logPath, HCCX* context),                       \
    (server, annotation, sourceInstance, logPath, context))                                                         \
  F(ESE_RESULT, HrESERestoreReopen, (WCHAR* server, WCHAR* annotation, WCHAR* logPath, HCCX* context),              \
    (server, annotation, logPath, context))                                                                         \
  F(ESE_RESULT, HrESERestoreComplete,                                                                               \
    (HCCX context, WCHAR* checkpointPath, WCHAR* logPath, WCHAR* targetInstance, DWORD flags),                      \
    (context, checkpointPath, logPath, targetInstance, flags))                                                      \
  F(ESE_RESULT, HrESERestoreClose, (HCCX context, DWORD flags), (context, flags))                                   \
  F(void, ESERestoreFree, (void* buffer), (buffer))                                                                 \
  F(ESE_RESULT, HrESERestoreSaveEnvironment, (HCCX context), (context))                                             \
  F(ESE_RESULT, HrESERestoreAddDatabase,                                                                            \
    (HCCX context, WCHAR* name, GUID guid, WCHAR* sourceStreams, WCHAR** destinationStreams),                       \
    (context, name, guid, sourceStreams, destinationStreams))                                                       \
  F(ESE_RESULT, HrESERestoreAddDatabaseNS,                                                                          \
    (HCCX context, WCHAR* name, GUID guid, WCHAR* sourceStreams, WCHAR* destinationStreams),                        \
    (context, name, guid, sourceStreams, destinationStreams))                                                       \
  F(ESE_RESULT, HrESERestoreOpenFile, (HCCX context, WCHAR* fileName, DWORD count, void** files),                   \
    (context, fileName, count, files))                                                                              \
  F(ESE_RESULT, HrESERestoreWriteFile, (HCCX context, void* file, void* buffer, DWORD size),                        \
    (context, file, buffer, size))                                                                                  \
  F(ESE_RESULT, HrESERestoreCloseFile, (HCCX context, void* file), (context, file))                                 \
  F(ESE_RESULT, HrESEBackupRestoreGetRegistered,                                                                    \
    (WCHAR* server, WCHAR* displayName, DWORD flags, DWORD* count, ESE_REGISTERED** registered),                    \
    (server, displayName, flags, count, registered))                                                                \
  F(void, ESEBackupRestoreFreeRegisteredInfo, (DWORD count, ESE_REGISTERED* registered), (count, registered))       \
  F(ESE_RESULT, HrESERestoreGetEnvironment, (HCCX context, void** environment), (context, environment))             \
  F(ESE_RESULT, HrESERestoreLoadEnvironment, (WCHAR* server, WCHAR* logPath, void** environment),                   \
    (server, logPath, environment))                                                                                 \
  F(ESE_RESULT, ESERestoreFreeEnvironment, (void* environment), (environment))

#define ESE_DECLARE_PFN(Result, Name, Params, Args) typedef Result(*PFN_##Name) Params;
ESE_FUNCTIONS(ESE_DECLARE_PFN)
#undef ESE_DECLARE_PFN

// Slots of the functions in the order of the list, and their number.
enum EseFunctionSlot : int {
#define ESE_DECLARE_SLOT(Result, Name, Params, Args) ESE_SLOT_##Name,
  ESE_FUNCTIONS(ESE_DECLARE_SLOT)
#undef ESE_DECLARE_SLOT
  ESE_FUNCTION_COUNT
};
static_assert(ESE_FUNCTION_COUNT == 31);

// Removes the parentheses of a parameter or argument list of the table.
#define ESE_UNPAREN(...) __VA_ARGS__

// Exported from a library by its C name.
#define ESE_EXPORT extern "C" __attribute__((visibility("default")))
