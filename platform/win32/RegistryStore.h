#pragma once
// One registry root kept in one SQLite database, as seen by one thread.
//
// Every process (and every thread: a connection is never shared) opens the
// database itself; SQLite's WAL mode lets readers go on while one writer
// commits, and the busy time-out makes a second writer wait its turn. Each
// write is one transaction, so other processes see a key either before or
// after a change, never half of it, and a process that dies mid-write leaves
// the database as it was. Commits are not synced one by one (Windows writes
// its hives lazily too); RegFlushKey syncs them.
//
// Tables (names are stored as UTF-8, with the upper-case form beside them for
// case-insensitive lookup and ordering):
//   keys(id, parent, name, fold, class, written)   the root key has id 1
//   vals(key, name, fold, type, data)              rowid order = write order
// Key ids are never reused, so an open handle whose key was deleted finds out
// (ERROR_KEY_DELETED) instead of landing on a newer key.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/WinTypes.h"

struct sqlite3;
struct sqlite3_stmt;

class RegistryStore {
 public:
  static constexpr int64_t kRootKey = 1;

  struct Entry {
    std::u16string name;
    std::u16string keyClass;  // subkeys only
    DWORD type = 0;           // values only
    std::string data;         // values only, the stored bytes
    int64_t written = 0;      // subkeys only, FILETIME ticks
  };

  struct KeyInfo {
    std::u16string keyClass;
    DWORD subKeys = 0, maxSubKeyLength = 0, maxClassLength = 0;
    DWORD values = 0, maxValueNameLength = 0, maxValueLength = 0;
    int64_t written = 0;
  };

  // `privateToUser`: the folder is made 0700 and the file 0600 (the per-user
  // store may hold secrets); otherwise 0755 and 0644, readable by all.
  RegistryStore(std::string path, bool privateToUser);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const std::string& Path() const { return path_; }

  // ERROR_SUCCESS when this thread may write (the database could be opened
  // for writing), ERROR_ACCESS_DENIED when not.
  LONG CheckWritable();

  // `path` holds the names below `from`, in order; an empty path is `from`.
  LONG OpenKey(int64_t from, const std::vector<std::u16string>& path, int64_t& id);
  LONG CreateKey(int64_t from, const std::vector<std::u16string>& path, std::u16string_view keyClass, int64_t& id,
                 bool& created);
  // Deletes the key at `path` (with everything below it when `tree`; without,
  // a key that has subkeys is refused with ERROR_ACCESS_DENIED). An empty path
  // names `from` itself, except that with `tree` it empties `from` and keeps
  // it. The root is never deleted.
  LONG DeleteKey(int64_t from, const std::vector<std::u16string>& path, bool tree);
  LONG CheckKey(int64_t id);

  LONG QueryValue(int64_t key, std::u16string_view name, DWORD& type, std::string& data);
  LONG SetValue(int64_t key, std::u16string_view name, DWORD type, const BYTE* data, size_t size);
  LONG DeleteValue(int64_t key, std::u16string_view name);

  LONG EnumKey(int64_t key, DWORD index, Entry& entry);
  LONG EnumValue(int64_t key, DWORD index, Entry& entry);
  LONG QueryInfo(int64_t key, KeyInfo& info);

  LONG Flush();
  bool InBatch() const { return batchDepth_ > 0; }
  LONG BeginBatch();
  LONG EndBatch(bool commit);

 private:
  class Statement;
  enum class State { Closed, Writable, ReadOnly };

  static int64_t Now();  // FILETIME ticks
  LONG Connect();
  LONG Prepare(int which, const char* sql, sqlite3_stmt*& stmt);
  LONG Exec(const char* sql);
  LONG ErrorFromSqlite(int rc) const;
  // Runs `body` as one atomic write: its own transaction, or a savepoint
  // inside the thread's batch.
  template <class Body>
  LONG Write(Body body);
  // Runs several reads on one snapshot.
  template <class Body>
  LONG Read(Body body);
  LONG Walk(int64_t from, const std::vector<std::u16string>& path, size_t count, int64_t& id);
  LONG Touch(int64_t key);
  LONG Enumerate(int which, int64_t key, DWORD index, Entry& entry);

  std::string path_;
  bool private_;
  State state_ = State::Closed;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  int batchDepth_ = 0;
  bool batchRollback_ = false;
  LONG batchError_ = ERROR_SUCCESS;
};
