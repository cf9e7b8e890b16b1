#pragma once
// The Exchange server that the ESE client stand-in serves: a folder tree,
// read and written for real.
//
//   <root>/<server>/<storage group>/<database>/<stream files>
//   <root>/<server>/<storage group>/<log and patch files>
//
// Each storage group is an instance (identifiers 1, 2, ... in name order);
// each folder in it a database whose display name is the folder's name and
// whose GUID is derived from server, instance and database names; the files
// of the storage group ending ".log" or ".pat" are its log and patch files.
// The root is the registry value "SimulatedServerRoot" of the information
// store's service.
//
// A database's streams are the files the server has seen in its folder
// (".edb" first), remembered one name a line in "<database>.streams" beside
// the folder, as a real server knows its databases' files whether they are
// there or not: a database whose files, or whole folder, were lost is still
// listed with its streams and can be restored.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "exchange/ESEBackupTypes.h"

namespace fs = std::filesystem;

class CSimulatedExchange {
 public:
  struct CDatabase {
    std::string name;
    GUID guid;
    std::vector<fs::path> streams;
  };
  struct CInstance {
    uint64_t id;
    std::string name;
    fs::path folder;
    std::vector<CDatabase> databases;
  };

  explicit CSimulatedExchange(fs::path root);
  CSimulatedExchange(const CSimulatedExchange&) = delete;
  CSimulatedExchange& operator=(const CSimulatedExchange&) = delete;
  ~CSimulatedExchange();

  // The root from the registry, "" when it is not set.
  static fs::path ConfiguredRoot();

  fs::path Root() const;
  void SetRoot(fs::path root);
  std::vector<std::string> Servers() const;
  // False when the server does not exist.
  bool Instances(const std::string& server, std::vector<CInstance>& instances) const;
  static GUID DatabaseGuid(const std::string& server, const std::string& instance, const std::string& database);
  static std::vector<fs::path> LogFiles(const fs::path& instanceFolder);
  // The databases of a storage group: its folders and the databases it
  // remembers.
  static std::vector<std::string> DatabaseNames(const fs::path& group);
  // The stream file names of a database, ".edb" first; files seen now for
  // the first time are added to what the group remembers.
  static std::vector<std::string> ExpectedStreams(const fs::path& group, const std::string& database);

  // Contexts and files handed to the caller are objects of these kinds;
  // their addresses are the handles and are checked before use.
  ESE_RESULT Prepare(const std::string& server, HCCX* context);
  ESE_RESULT EndBackup(HCCX context);
  ESE_RESULT Setup(HCCX context, uint64_t instanceId, DWORD type);
  ESE_RESULT InstanceEnd(HCCX context, DWORD flags);
  ESE_RESULT BackupFiles(HCCX context, bool truncatableOnly, std::vector<fs::path>& files);
  ESE_RESULT TruncateLogs(HCCX context);
  ESE_RESULT OpenBackupFile(HCCX context, const fs::path& name, void** file, int64_t* size);
  ESE_RESULT ReadBackupFile(HCCX context, void* file, void* buffer, DWORD size, DWORD* read);
  ESE_RESULT CloseBackupFile(HCCX context, void* file);

  ESE_RESULT RestoreOpen(const std::string& server, const std::string& instance, const fs::path& logPath, HCCX* context);
  ESE_RESULT RestoreReopen(const std::string& server, const fs::path& logPath, HCCX* context);
  ESE_RESULT SaveEnvironment(HCCX context);
  ESE_RESULT AddDatabase(HCCX context, const std::string& name, const GUID& guid, const std::vector<fs::path>& sources,
                         const std::vector<fs::path>* destinations, std::vector<fs::path>& result);
  ESE_RESULT RestoreOpenFile(HCCX context, const fs::path& name, void** file);
  ESE_RESULT RestoreWriteFile(HCCX context, void* file, const void* buffer, DWORD size);
  ESE_RESULT RestoreCloseFile(HCCX context, void* file);
  ESE_RESULT RestoreComplete(HCCX context, const std::string& targetInstance);
  ESE_RESULT RestoreClose(HCCX context);

 private:
  struct CFile;
  struct CContext;

  CContext* FindContext(HCCX context, bool restore);
  CFile* FindFile(CContext* context, void* file);
  bool FindInstance(const std::string& server, const std::string& name, CInstance& instance) const;

  mutable std::mutex m_rootLock;
  fs::path m_root;
  std::mutex m_lock;
  std::map<void*, std::unique_ptr<CContext>> m_contexts;
};

// Win32 errors as interface results.
constexpr ESE_RESULT ESE_HR_FROM_WIN32(DWORD error) {
  return static_cast<ESE_RESULT>(0x80070000u | (error & 0xFFFF));
}
