// Opening a registry database: making its folder and file with the right
// modes, choosing between writing and reading only, and setting up a new one.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/win32/RegistryStore.h"

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kSchemaVersion = 1;

bool MakeFolders(const std::string& folder, mode_t mode) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), mode)) return false;
  return mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " class TEXT NOT NULL DEFAULT '',"
    " written INTEGER NOT NULL,"
    " UNIQUE(parent,fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key,fold));"
    "CREATE INDEX IF NOT EXISTS vals_by_key ON vals(key);";

}  // namespace

LONG RegistryStore::ErrorFromSqlite(int rc) const {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_TIMEOUT;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    case SQLITE_IOERR: return ERROR_CANTWRITE;
    case SQLITE_TOOBIG: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// ERROR_SUCCESS when a database is open (for writing or, failing that, for
// reading); ERROR_FILE_NOT_FOUND when there is none and none can be made, so
// the root reads as empty.
LONG RegistryStore::Connect() {
  if (state_ != State::Closed) return ERROR_SUCCESS;
  size_t slash = path_.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(path_.substr(0, slash), private_ ? 0700 : 0755);
  // Made here rather than by SQLite so that the mode is ours; the WAL and
  // shared-memory files take the database file's mode.
  int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_ ? 0600 : 0644);
  if (fd >= 0) close(fd);

  sqlite3* db = nullptr;
  State state = State::Writable;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK || access(path_.c_str(), W_OK) != 0) {
    sqlite3_close(db);
    db = nullptr;
    if (access(path_.c_str(), R_OK) != 0) return ERROR_FILE_NOT_FOUND;
    state = State::ReadOnly;
    rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(db);
      return ERROR_FILE_NOT_FOUND;
    }
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  db_ = db;

  LONG err = ERROR_SUCCESS;
  int version = 0;
  {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) err = ErrorFromSqlite(rc);
  }
  if (state == State::Writable) {
    // Keeping the WAL file lets processes that may only read the database
    // (a machine root owned by root) open it after its writers have gone.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (!err) err = Exec("PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=4194304");
  }
  if (!err && version == 0) {
    // A new database: the first process to get here sets it up. Switching to
    // WAL needs the database to itself for a moment, and a second process
    // doing the same at once is told busy without waiting.
    if (state == State::ReadOnly) {
      err = ERROR_FILE_NOT_FOUND;  // nothing was ever stored
    } else {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
      while ((err = Exec("PRAGMA journal_mode=WAL")) == ERROR_TIMEOUT && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!err) err = Exec("BEGIN IMMEDIATE");
      if (!err) {
        err = Exec(kSchema);
        if (!err) {
          std::string root = "INSERT OR IGNORE INTO keys(id,parent,name,fold,written) VALUES(1,0,'',''," +
                             std::to_string(Now()) + ");PRAGMA user_version=" +
                             std::to_string(kSchemaVersion);
          err = Exec(root.c_str());
        }
        err = err ? err : Exec("COMMIT");
        if (err && !sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
      }
    }
  }
  if (err) {
    sqlite3_close(db_);
    db_ = nullptr;
    return err;
  }
  state_ = state;
  return ERROR_SUCCESS;
}

LONG RegistryStore::CheckWritable() {
  LONG err = Connect();
  if (err == ERROR_FILE_NOT_FOUND) return ERROR_ACCESS_DENIED;
  if (err) return err;
  return state_ == State::Writable ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}
