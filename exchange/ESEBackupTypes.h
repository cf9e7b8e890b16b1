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

typedef ESE_RESULT (*PFN_HrESEBackupRestoreGetNodes)(WCHAR* computer, ESE_NODE** tree);
typedef void (*PFN_ESEBackupRestoreFreeNodes)(ESE_NODE* tree);
typedef ESE_RESULT (*PFN_HrESEBackupPrepare)(WCHAR* server, WCHAR* annotation, DWORD* count, ESE_INSTANCE** instances,
                                             HCCX* context);
typedef ESE_RESULT (*PFN_HrESEBackupEnd)(HCCX context);
typedef void (*PFN_ESEBackupFreeInstanceInfo)(DWORD count, ESE_INSTANCE* instances);
typedef void (*PFN_ESEBackupFree)(void* buffer);
typedef ESE_RESULT (*PFN_HrESEBackupGetLogAndPatchFiles)(HCCX context, WCHAR** files);
typedef ESE_RESULT (*PFN_HrESEBackupGetTruncateLogFiles)(HCCX context, WCHAR** files);
typedef ESE_RESULT (*PFN_HrESEBackupTruncateLogs)(HCCX context);
typedef ESE_RESULT (*PFN_HrESEBackupGetDependencyInfo)(WCHAR* server, WCHAR** dependencies, DWORD* count, void** info);
typedef ESE_RESULT (*PFN_HrESEBackupSetup)(HCCX context, uint64_t instanceId, DWORD backupType);
typedef ESE_RESULT (*PFN_HrESEBackupInstanceEnd)(HCCX context, DWORD flags);
typedef ESE_RESULT (*PFN_HrESEBackupOpenFile)(HCCX context, WCHAR* fileName, DWORD readHintSize, DWORD sections,
                                              void** files, LARGE_INTEGER* sectionSizes);
typedef ESE_RESULT (*PFN_HrESEBackupReadFile)(HCCX context, void* file, void* buffer, DWORD size, DWORD* read);
typedef ESE_RESULT (*PFN_HrESEBackupCloseFile)(HCCX context, void* file);
typedef ESE_RESULT (*PFN_HrESERestoreOpen)(WCHAR* server, WCHAR* annotation, WCHAR* sourceInstance, WCHAR* logPath,
                                           HCCX* context);
typedef ESE_RESULT (*PFN_HrESERestoreReopen)(WCHAR* server, WCHAR* annotation, WCHAR* logPath, HCCX* context);
typedef ESE_RESULT (*PFN_HrESERestoreComplete)(HCCX context, WCHAR* checkpointPath, WCHAR* logPath,
                                               WCHAR* targetInstance, DWORD flags);
typedef ESE_RESULT (*PFN_HrESERestoreClose)(HCCX context, DWORD flags);
typedef void (*PFN_ESERestoreFree)(void* buffer);
typedef ESE_RESULT (*PFN_HrESERestoreSaveEnvironment)(HCCX context);
typedef ESE_RESULT (*PFN_HrESERestoreAddDatabase)(HCCX context, WCHAR* name, GUID guid, WCHAR* sourceStreams,
                                                  WCHAR** destinationStreams);
typedef ESE_RESULT (*PFN_HrESERestoreAddDatabaseNS)(HCCX context, WCHAR* name, GUID guid, WCHAR* sourceStreams,
                                                    WCHAR* destinationStreams);
typedef ESE_RESULT (*PFN_HrESERestoreOpenFile)(HCCX context, WCHAR* fileName, DWORD count, void** files);
typedef ESE_RESULT (*PFN_HrESERestoreWriteFile)(HCCX context, void* file, void* buffer, DWORD size);
typedef ESE_RESULT (*PFN_HrESERestoreCloseFile)(HCCX context, void* file);
typedef ESE_RESULT (*PFN_HrESEBackupRestoreGetRegistered)(WCHAR* server, WCHAR* displayName, DWORD flags,
                                                          DWORD* count, ESE_REGISTERED** registered);
typedef void (*PFN_ESEBackupRestoreFreeRegisteredInfo)(DWORD count, ESE_REGISTERED* registered);
typedef ESE_RESULT (*PFN_HrESERestoreGetEnvironment)(HCCX context, void** environment);
typedef ESE_RESULT (*PFN_HrESERestoreLoadEnvironment)(WCHAR* server, WCHAR* logPath, void** environment);
typedef void (*PFN_ESERestoreFreeEnvironment)(void* environment);

// Exported from a library by its C name.
#define ESE_EXPORT extern "C" __attribute__((visibility("default")))
