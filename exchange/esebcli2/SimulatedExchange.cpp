/*
 * Serves backup and restore calls from a folder tree, turning folders into instances and databases
 * and files into streams and logs. A backup runs Prepare, Setup, the file calls, InstanceEnd and
 * EndBackup; a restore runs RestoreOpen or RestoreReopen, AddDatabase, the file calls,
 * RestoreComplete and RestoreClose. Each call finds its context by address in m_contexts, and open
 * files live inside their context, so dropping a context drops them too. m_lock guards the
 * contexts and all they hold, m_rootLock only the root path; m_lock may be held while m_rootLock
 * is taken, not the other way round.
 */
#include "exchange/esebcli2/SimulatedExchange.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/Registry.h"

// One open file behind a handle. Destroying it closes the descriptor and removes the work file, so
// erasing it from its context is enough to abandon an unfinished restore and leave the target
// alone.
struct CSimulatedExchange::CFile {
  int fd = -1;
  fs::path target;     // restore: where the file goes when it is closed
  fs::path temporary;  // restore: the bytes written so far
  bool written = false;
  ~CFile() {
    if (fd >= 0) close(fd);
    std::error_code ignored;
    if (!temporary.empty()) fs::remove(temporary, ignored);
  }
};

// State of one backup or restore, told apart by the restore flag. The instance is a copy taken
// when it was chosen, so files that appear later are not among its streams until Setup or
// RestoreOpen runs again.
struct CSimulatedExchange::CContext {
  bool restore = false;
  std::string server;
  CInstance instance;     // backup: after Setup; restore: the target
  bool instanceSet = false;
  DWORD backupType = 0;
  fs::path logPath;
  // Filled by AddDatabase alone. RestoreOpenFile compares full paths with this set, so a stream
  // can be opened only after its database was added.
  std::set<fs::path> destinations;  // restore: files the caller may write
  std::vector<fs::path> logs;       // restore: logs to replay on completion
  // The key is the address of the CFile it owns, which is also the handle the caller holds;
  // erasing the entry ends the handle.
  std::map<void*, std::unique_ptr<CFile>> files;
};

namespace {

// Win32 codes in the low 16 bits of an 0x8007xxxx result: ERROR_FILE_NOT_FOUND is 2, so this one
// is 0x80070002.
constexpr ESE_RESULT kNotFound = ESE_HR_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr ESE_RESULT kInvalid = ESE_HR_FROM_WIN32(ERROR_INVALID_PARAMETER);
constexpr ESE_RESULT kDenied = ESE_HR_FROM_WIN32(ERROR_ACCESS_DENIED);
constexpr ESE_RESULT kBadHandle = ESE_HR_FROM_WIN32(ERROR_INVALID_HANDLE);

// A single path component that stays inside its folder.
constexpr char kStreamListExtension[] = ".streams";

// Names from callers and from stream lists are joined to folder paths, so a slash, "." or ".."
// would lead out of the folder, and an empty name would stand for the folder itself.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Lists either the folders or the regular files directly inside a folder. Sorting matters beyond
// looks: instance identifiers and the choice of the newest log both depend on this order. A folder
// that cannot be opened gives an empty list.
std::vector<fs::path> Entries(const fs::path& folder, bool folders) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code typeError;
    if (folders ? entry.is_directory(typeError) : entry.is_regular_file(typeError)) entries.push_back(entry.path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The FNV-1a step, exclusive-or first and then multiply, from a start value the caller picks.
uint64_t Fnv(const std::string& text, uint64_t hash) {
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ULL;
  return hash;
}

// Replaces `target` with the file at `source` only once all of it is copied.
bool CopyInto(const fs::path& source, const fs::path& target) {
  // The work file lies beside the target so that the rename stays within one file system. Its
  // extension also keeps ExpectedStreams and LogFiles from taking a half-copied file for a real
  // one.
  fs::path temporary = target;
  temporary += ".restoring";
  std::error_code error;
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(temporary, target, error);
  if (error) fs::remove(temporary, error);
  return !error;
}

}  // namespace

CSimulatedExchange::CSimulatedExchange(fs::path root) : m_root(std::move(root)) {}
// Defined here because destroying m_contexts needs the complete CContext and CFile, which the
// header only declares.
CSimulatedExchange::~CSimulatedExchange() = default;

fs::path CSimulatedExchange::ConfiguredRoot() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\MSExchangeIS", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return {};
  // One byte is held back from the query and strnlen stops at the returned size, since a registry
  // string need not be stored with its terminator.
  char buffer[4096] = {};
  DWORD size = sizeof buffer - 1, type = 0;
  LSTATUS rc = RegQueryValueExA(key, "SimulatedServerRoot", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return fs::path(std::string(buffer, strnlen(buffer, size)));
}

// Returns a copy, so a caller works on one root throughout even if SetRoot runs meanwhile.
fs::path CSimulatedExchange::Root() const {
  std::lock_guard<std::mutex> guard(m_rootLock);
  return m_root;
}

// Affects later lookups only. A context that already holds an instance keeps that instance's paths
// under the former root.
void CSimulatedExchange::SetRoot(fs::path root) {
  std::lock_guard<std::mutex> guard(m_rootLock);
  m_root = std::move(root);
}

std::vector<std::string> CSimulatedExchange::Servers() const {
  std::vector<std::string> servers;
  fs::path root = Root();
  if (root.empty()) return servers;
  for (const fs::path& folder : Entries(root, true)) servers.push_back(folder.filename().string());
  return servers;
}

// The same three names give the same GUID on each call, so nothing has to be stored. Renaming the
// server, group or database changes it, and AddDatabase then refuses the GUID kept from an earlier
// backup.
GUID CSimulatedExchange::DatabaseGuid(const std::string& server, const std::string& instance,
                                      const std::string& database) {
  // The line breaks keep neighbouring names apart: "ab" with "c" and "a" with "bc" would otherwise
  // form the same key.
  std::string key = server + '\n' + instance + '\n' + database;
  // Two 64-bit hashes of one key fill the 16 bytes. The second start value is the first with its
  // 32-bit halves swapped, so that the two hashes differ.
  uint64_t a = Fnv(key, 0xcbf29ce484222325ULL), b = Fnv(key, 0x84222325cbf29ce4ULL);
  GUID guid;
  unsigned char bytes[16];
  memcpy(bytes, &a, 8);
  memcpy(bytes + 8, &b, 8);
  memcpy(&guid, bytes, 16);
  // Keeps the first field from being zero, so no database gets the all-zero GUID.
  if (guid.Data1 == 0) guid.Data1 = 1;
  return guid;
}

// The result is in name order and mixes both kinds; BackupFiles relies on that order when it looks
// for the last log.
std::vector<fs::path> CSimulatedExchange::LogFiles(const fs::path& instanceFolder) {
  std::vector<fs::path> logs;
  for (const fs::path& file : Entries(instanceFolder, false)) {
    std::string extension = file.extension().string();
    if (extension == ".log" || extension == ".pat") logs.push_back(file);
  }
  return logs;
}

// Builds the list afresh from the disk at each call. It may also write, because ExpectedStreams
// records newly seen files. A server folder without groups gives true and an empty list.
bool CSimulatedExchange::Instances(const std::string& server, std::vector<CInstance>& instances) const {
  instances.clear();
  if (!IsPlainName(server)) return false;
  std::error_code error;
  fs::path root = Root();
  fs::path serverFolder = root / server;
  // With an empty root the joined path would be relative and name a folder under the current
  // directory, hence the separate test.
  if (root.empty() || !fs::is_directory(serverFolder, error)) return false;
  uint64_t id = 0;
  for (const fs::path& group : Entries(serverFolder, true)) {
    // Identifiers are positions in the sorted listing, counted from 1: groups "First" and "Second"
    // get 1 and 2. A group without databases still takes a number.
    CInstance instance{++id, group.filename().string(), group, {}};
    for (const std::string& name : DatabaseNames(group)) {
      CDatabase database{name, DatabaseGuid(server, instance.name, name), {}};
      for (const std::string& stream : ExpectedStreams(group, name)) database.streams.push_back(group / name / stream);
      instance.databases.push_back(std::move(database));
    }
    instances.push_back(std::move(instance));
  }
  return true;
}

// Merges two sources in a set, so a database with both a folder and a list appears once. If folder
// "A" is gone but "A.streams" remains, "A" is still reported.
std::vector<std::string> CSimulatedExchange::DatabaseNames(const fs::path& group) {
  std::set<std::string> names;
  for (const fs::path& folder : Entries(group, true)) names.insert(folder.filename().string());
  for (const fs::path& file : Entries(group, false))
    if (file.extension() == kStreamListExtension && IsPlainName(file.stem().string()))
      names.insert(file.stem().string());
  return {names.begin(), names.end()};
}

// Joins the names recorded in the list with the files present now, and saves the union. Names are
// only added: a missing file keeps its entry.
std::vector<std::string> CSimulatedExchange::ExpectedStreams(const fs::path& group, const std::string& database) {
  fs::path listFile = group / (database + kStreamListExtension);
  std::set<std::string> recorded;
  {
    std::ifstream in(listFile);
    // The name test also skips blank lines and any line holding a slash, so a list cannot name a
    // file outside the database folder.
    for (std::string line; std::getline(in, line);)
      if (IsPlainName(line)) recorded.insert(line);
  }
  std::set<std::string> expected = recorded;
  for (const fs::path& file : Entries(group / database, false)) {
    std::string name = file.filename().string();
    // A file being restored is not a stream yet.
    if (file.extension() != ".restoring") expected.insert(name);
  }
  // Everything recorded is already in the expected set, so a difference means a new name. An
  // unchanged list is not rewritten.
  if (expected != recorded) {
    fs::path temporary = listFile;
    temporary += ".tmp";
    std::error_code ignored;
    fs::remove(temporary, ignored);  // a link under the work name goes, not its target
    // Written under a work name and renamed after a successful flush, so a failed write leaves the
    // former list in place instead of a shortened one.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& name : expected) out << name << '\n';
    std::error_code error;
    if (out.flush()) fs::rename(temporary, listFile, error);
    else fs::remove(temporary, error);
  }
  std::vector<std::string> streams(expected.begin(), expected.end());
  // Stable, so name order survives within both parts: a.stm, b.edb, c.edb becomes b.edb, c.edb,
  // a.stm.
  std::stable_partition(streams.begin(), streams.end(),
                        [](const std::string& name) { return fs::path(name).extension() == ".edb"; });
  return streams;
}

// The output is assigned only on a match. RestoreComplete counts on that, as it passes in an
// instance that is already filled.
bool CSimulatedExchange::FindInstance(const std::string& server, const std::string& name, CInstance& found) const {
  std::vector<CInstance> instances;
  if (!Instances(server, instances)) return false;
  for (CInstance& instance : instances)
    if (instance.name == name) {
      found = std::move(instance);
      return true;
    }
  return false;
}

// Looks the address up without dereferencing it, so a stale handle gives null. The kind must match
// as well: a backup handle is refused by the restore calls and the other way round. The caller
// must hold m_lock, and the pointer is good only while it does.
CSimulatedExchange::CContext* CSimulatedExchange::FindContext(HCCX context, bool restore) {
  auto it = m_contexts.find(context);
  return it != m_contexts.end() && it->second->restore == restore ? it->second.get() : nullptr;
}

// Searches this context's files alone, so a file handle from another context is not accepted.
CSimulatedExchange::CFile* CSimulatedExchange::FindFile(CContext* context, void* file) {
  auto it = context->files.find(file);
  return it != context->files.end() ? it->second.get() : nullptr;
}

// Checks that the server exists and registers an empty backup context. The listing is made before
// m_lock is taken, so a slow disk does not hold up other calls.
ESE_RESULT CSimulatedExchange::Prepare(const std::string& server, HCCX* context) {
  std::vector<CInstance> instances;
  if (!Instances(server, instances)) return kNotFound;
  std::lock_guard<std::mutex> guard(m_lock);
  auto created = std::make_unique<CContext>();
  created->server = server;
  *context = created.get();
  // std::move is only a cast here; ownership passes in the assignment itself, after the key has
  // been read from the still filled pointer.
  m_contexts[created.get()] = std::move(created);
  return 0;
}

// Erasing the context also closes backup files the caller left open.
ESE_RESULT CSimulatedExchange::EndBackup(HCCX context) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!FindContext(context, false)) return kBadHandle;
  m_contexts.erase(context);
  return 0;
}

// Chooses the instance to back up. The tree is listed again, so the identifier is matched against
// the groups present now and the stream list is fresh. On failure an earlier choice stays in
// force.
ESE_RESULT CSimulatedExchange::Setup(HCCX context, uint64_t instanceId, DWORD type) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, false);
  if (!found) return kBadHandle;
  if (type != ESE_BACKUP_TYPE_FULL && type != ESE_BACKUP_TYPE_LOGS_ONLY) return kInvalid;
  std::vector<CInstance> instances;
  // The result can be ignored: for a server that has gone the list stays empty and the call ends
  // in kNotFound.
  Instances(found->server, instances);
  for (CInstance& instance : instances)
    if (instance.id == instanceId) {
      found->instance = std::move(instance);
      found->instanceSet = true;
      found->backupType = type;
      return 0;
    }
  return kNotFound;
}

// Closes the files of the instance but keeps the context, so Setup can choose another one. Until
// then BackupFiles and OpenBackupFile answer kInvalid.
ESE_RESULT CSimulatedExchange::InstanceEnd(HCCX context, DWORD) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, false);
  if (!found) return kBadHandle;
  found->files.clear();
  found->instanceSet = false;
  return 0;
}

// Returns all log and patch files, or just the logs that may be deleted. With a.log, b.log and
// c.pat the short list is a.log alone: b.log is the last log by name, and patch files are left
// out.
ESE_RESULT CSimulatedExchange::BackupFiles(HCCX context, bool truncatableOnly, std::vector<fs::path>& files) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, false);
  if (!found) return kBadHandle;
  if (!found->instanceSet) return kInvalid;
  files = LogFiles(found->instance.folder);
  if (truncatableOnly) {
    // The newest log is the one being written: it always stays.
    auto newest = std::find_if(files.rbegin(), files.rend(), [](const fs::path& p) { return p.extension() == ".log"; });
    std::vector<fs::path> older;
    for (const fs::path& file : files)
      if (file.extension() == ".log" && (newest == files.rend() || file != *newest)) older.push_back(file);
    files = older;
  }
  return 0;
}

// Takes no lock itself, because BackupFiles takes m_lock, which is not recursive. The first failed
// deletion ends the loop, and files deleted before it stay deleted.
ESE_RESULT CSimulatedExchange::TruncateLogs(HCCX context) {
  std::vector<fs::path> older;
  ESE_RESULT rc = BackupFiles(context, true, older);
  if (rc) return rc;
  for (const fs::path& file : older) {
    std::error_code error;
    fs::remove(file, error);
    if (error) return ESE_HR_FROM_WIN32(Win32ErrorFromErrno(error.value()));
  }
  return 0;
}

// Opens a file only if its path equals one on offer, character for character. Streams are offered
// in a full backup only, logs and patch files in both types.
ESE_RESULT CSimulatedExchange::OpenBackupFile(HCCX context, const fs::path& name, void** file, int64_t* size) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, false);
  if (!found) return kBadHandle;
  if (!found->instanceSet) return kInvalid;
  // Only the files of the instance being backed up are offered.
  bool known = false;
  if (found->backupType == ESE_BACKUP_TYPE_FULL)
    for (const CDatabase& database : found->instance.databases)
      known |= std::find(database.streams.begin(), database.streams.end(), name) != database.streams.end();
  // Logs are listed anew, unlike the streams, so a log written since Setup can be opened too.
  std::vector<fs::path> logs = LogFiles(found->instance.folder);
  known |= std::find(logs.begin(), logs.end(), name) != logs.end();
  if (!known) return kDenied;
  auto opened = std::make_unique<CFile>();
  opened->fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  // A remembered stream whose file is lost passes the test above and ends here. If fstat fails,
  // the CFile destructor closes the descriptor.
  if (opened->fd < 0 || fstat(opened->fd, &st) != 0) return kNotFound;
  *file = opened.get();
  *size = st.st_size;
  found->files[opened.get()] = std::move(opened);
  return 0;
}

// Fills the buffer as far as the file allows, so a short count means the end of the file. At the
// end the call succeeds with a count of 0.
ESE_RESULT CSimulatedExchange::ReadBackupFile(HCCX context, void* file, void* buffer, DWORD size, DWORD* read) {
  std::lock_guard<std::mutex> guard(m_lock);
  *read = 0;
  CContext* found = FindContext(context, false);
  CFile* opened = found ? FindFile(found, file) : nullptr;
  if (!opened) return kBadHandle;
  auto* at = static_cast<unsigned char*>(buffer);
  // A single read may deliver less than asked, so the loop goes on from the count reached. The
  // count is kept in the output itself and stays correct if a later read fails.
  while (*read < size) {
    ssize_t n = ::read(opened->fd, at + *read, size - *read);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ESE_HR_FROM_WIN32(Win32ErrorFromErrno(errno));
    if (n == 0) break;
    *read += static_cast<DWORD>(n);
  }
  return 0;
}

ESE_RESULT CSimulatedExchange::CloseBackupFile(HCCX context, void* file) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, false);
  if (!found || !FindFile(found, file)) return kBadHandle;
  // The destructor closes the descriptor; a backup file has no work file to remove.
  found->files.erase(file);
  return 0;
}

// Finds the target instance before taking m_lock and then registers a restore context. The log
// folder need not exist yet, but its path must not be empty.
ESE_RESULT CSimulatedExchange::RestoreOpen(const std::string& server, const std::string& instanceName,
                                           const fs::path& logPath, HCCX* context) {
  auto created = std::make_unique<CContext>();
  if (logPath.empty() || !FindInstance(server, instanceName, created->instance)) return kNotFound;
  created->restore = true;
  created->instanceSet = true;
  created->server = server;
  created->logPath = logPath;
  std::lock_guard<std::mutex> guard(m_lock);
  *context = created.get();
  m_contexts[created.get()] = std::move(created);
  return 0;
}

// The restore environment is the server and instance names, one a line, in
// "restore.env" of the restore log folder.
ESE_RESULT CSimulatedExchange::RestoreReopen(const std::string& server, const fs::path& logPath, HCCX* context) {
  std::ifstream in(logPath / "restore.env");
  // The order of the two lines is the one SaveEnvironment writes.
  std::string savedServer, instance;
  if (!std::getline(in, savedServer) || !std::getline(in, instance)) return kNotFound;
  if (savedServer != server) return kInvalid;
  // This makes a new context. Destinations and pending logs are not saved, so databases must be
  // added and logs opened again.
  return RestoreOpen(server, instance, logPath, context);
}

ESE_RESULT CSimulatedExchange::SaveEnvironment(HCCX context) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, true);
  if (!found) return kBadHandle;
  std::error_code error;
  // The result is not tested here: without the folder the write below fails and is reported.
  fs::create_directories(found->logPath, error);
  fs::path temporary = found->logPath / "restore.env.tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << found->server << '\n' << found->instance.name << '\n';
    if (!out.flush()) return ESE_HR_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  fs::rename(temporary, found->logPath / "restore.env", error);
  return error ? ESE_HR_FROM_WIN32(ERROR_WRITE_FAULT) : 0;
}

// Clears a database for restore and works out where its files go. Nothing is added to the allowed
// destinations until all checks have passed, so a refused call opens no path.
ESE_RESULT CSimulatedExchange::AddDatabase(HCCX context, const std::string& name, const GUID& guid,
                                           const std::vector<fs::path>& sources,
                                           const std::vector<fs::path>* destinations, std::vector<fs::path>& result) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, true);
  if (!found) return kBadHandle;
  const CDatabase* database = nullptr;
  for (const CDatabase& candidate : found->instance.databases)
    if (candidate.name == name) database = &candidate;
  if (!database) return kNotFound;
  if (memcmp(&database->guid, &guid, sizeof guid) != 0) return ESE_RESTORE_GUID_MISMATCH;
  if (sources.empty()) return kInvalid;
  fs::path folder = found->instance.folder / database->name;
  // A database whose folder went with its files is restored into a new one.
  std::error_code folderError;
  fs::create_directories(folder, folderError);
  if (folderError) return ESE_HR_FROM_WIN32(Win32ErrorFromErrno(folderError.value()));
  result.clear();
  if (destinations) {
    // Destinations pair with sources by position, so the counts must agree. Each must lie directly
    // in the database's own folder.
    if (destinations->size() != sources.size()) return kInvalid;
    for (const fs::path& destination : *destinations)
      if (destination.parent_path() != folder || !IsPlainName(destination.filename().string())) return kDenied;
    result = *destinations;
  } else {
    for (const fs::path& source : sources) {
      if (!IsPlainName(source.filename().string())) return kInvalid;
      // Just the file name of the source counts: "/old/place/priv.edb" for database "DB" becomes
      // "priv.edb" in the folder "DB" of the instance.
      result.push_back(folder / source.filename());
    }
  }
  found->destinations.insert(result.begin(), result.end());
  return 0;
}

// Sorts a file into one of three cases: a log in the restore log folder is noted for later, a
// permitted target gets a work file, anything else is denied. In the first case no handle is made,
// so the caller has nothing to write or close.
ESE_RESULT CSimulatedExchange::RestoreOpenFile(HCCX context, const fs::path& name, void** file) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, true);
  if (!found) return kBadHandle;
  std::string extension = name.extension().string();
  bool isLog = extension == ".log" || extension == ".pat";
  // A log the caller put into the restore log folder is replayed on
  // completion; its bytes go nowhere now.
  if (isLog && name.parent_path() == found->logPath) {
    std::error_code error;
    if (!fs::is_regular_file(name, error)) return kNotFound;
    found->logs.push_back(name);
    return ESE_RESTORE_AT_FILE_LEVEL;
  }
  bool allowed = found->destinations.count(name) ||
                 (isLog && name.parent_path() == found->instance.folder && IsPlainName(name.filename().string()));
  if (!allowed) return kDenied;
  auto opened = std::make_unique<CFile>();
  // The target stays untouched until RestoreCloseFile renames the work file over it.
  opened->target = name;
  opened->temporary = name;
  opened->temporary += ".restoring";
  // Made anew and exclusively: a link under the work name goes, and the
  // restore never writes through it.
  unlink(opened->temporary.c_str());
  opened->fd = open(opened->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (opened->fd < 0) {
    // The work file was not created by this call, so the destructor must not remove whatever bears
    // that name.
    opened->temporary.clear();
    return ESE_HR_FROM_WIN32(Win32ErrorFromErrno(errno));
  }
  *file = opened.get();
  found->files[opened.get()] = std::move(opened);
  return 0;
}

ESE_RESULT CSimulatedExchange::RestoreWriteFile(HCCX context, void* file, const void* buffer, DWORD size) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, true);
  CFile* opened = found ? FindFile(found, file) : nullptr;
  if (!opened) return kBadHandle;
  const auto* at = static_cast<const unsigned char*>(buffer);
  DWORD done = 0;
  while (done < size) {
    ssize_t n = ::write(opened->fd, at + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes is treated as a full disk; going round again could loop forever.
    if (n <= 0) return ESE_HR_FROM_WIN32(n == 0 ? ERROR_DISK_FULL : Win32ErrorFromErrno(errno));
    done += static_cast<DWORD>(n);
  }
  opened->written = true;
  return 0;
}

// A file that received bytes replaces its target now, whole; one that
// received none leaves the target as it was (the caller copies it itself).
ESE_RESULT CSimulatedExchange::RestoreCloseFile(HCCX context, void* file) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, true);
  CFile* opened = found ? FindFile(found, file) : nullptr;
  if (!opened) return kBadHandle;
  ESE_RESULT rc = 0;
  if (opened->written) {
    // The bytes are forced to disk before the rename, so that the target's name does not come to
    // stand for data that was never stored.
    bool ok = fsync(opened->fd) == 0;
    close(opened->fd);
    // Keeps the destructor from closing the same number again, which might by then belong to
    // another file.
    opened->fd = -1;
    std::error_code error;
    if (ok) fs::rename(opened->temporary, opened->target, error);
    if (!ok || error) rc = ESE_HR_FROM_WIN32(ERROR_WRITE_FAULT);
    else opened->temporary.clear();
  }
  // The handle ends whether or not the rename worked. After a failure the work file's path is
  // still set, so the destructor removes it.
  found->files.erase(file);
  return rc;
}

// Copies the noted logs into the instance folder, by default that of the instance opened,
// otherwise that of the named one on the same server.
ESE_RESULT CSimulatedExchange::RestoreComplete(HCCX context, const std::string& targetInstance) {
  std::lock_guard<std::mutex> guard(m_lock);
  CContext* found = FindContext(context, true);
  if (!found) return kBadHandle;
  CInstance target = found->instance;
  if (!targetInstance.empty() && targetInstance != target.name &&
      !FindInstance(found->server, targetInstance, target))
    return kNotFound;
  for (const fs::path& log : found->logs)
    if (!CopyInto(log, target.folder / log.filename())) return ESE_HR_FROM_WIN32(ERROR_WRITE_FAULT);
  // With the list emptied, a second call does not copy the same logs again.
  found->logs.clear();
  return 0;
}

// Ends the restore. Files still open are destroyed with the context: their work files go and their
// targets stay as they were.
ESE_RESULT CSimulatedExchange::RestoreClose(HCCX context) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!FindContext(context, true)) return kBadHandle;
  m_contexts.erase(context);
  return 0;
}
