/*
 * Keeps a tree of keys and their values in SQLite tables and answers registry operations with
 * Win32 error codes. An operation connects on demand, takes a cached prepared statement and
 * borrows it through a scoped wrapper. Changes run inside a transaction or, during a batch, inside
 * a savepoint; lookups that need several steps share one read snapshot. A batch is opened and
 * closed in nested pairs on the same connection, and its depth, rollback wish and first fatal
 * error decide how later writes behave and how the outermost close ends.
 */
#include "platform/win32/RegistryStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

#include "platform/win32/CodePage.h"
#include "platform/win32/RegistryNames.h"

// A prepared statement borrowed for one use: reset and unbound on scope exit.
class RegistryStore::Statement {
 public:
  // The pointer is borrowed from the store's cache. Two wrappers over the same cached statement
  // must not be alive together, because the inner one would reset and unbind the outer one.
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // A SELECT left on a row keeps its read transaction open, so the reset also lets the connection
  // move on to newer data.
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. The string must outlive the
  // Step calls, so pass a named local and not a temporary.
  void Bind(int i, const std::string& text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void BindBlob(int i, const void* data, size_t size) {
    // A zero-length blob must still be a blob, not NULL.
    static const char kEmpty = 0;
    sqlite3_bind_blob64(stmt_, i, size ? data : &kEmpty, size, SQLITE_STATIC);
  }
  int Step() { return sqlite3_step(stmt_); }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  // The text is fetched before its byte count, since fetching may convert the column and change
  // the count. The pointer dies at the next step or reset, so the name is copied out here.
  std::u16string Name(int col) {
    auto text = sqlite3_column_text(stmt_, col);
    return RegistryNameFromText(text, sqlite3_column_bytes(stmt_, col));
  }
  // SQLite returns a null pointer for a zero-length blob, hence the size test before a string is
  // built from it.
  std::string Blob(int col) {
    auto data = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    int size = sqlite3_column_bytes(stmt_, col);
    return size > 0 ? std::string(data, size) : std::string();
  }
  DWORD NameLength(int col) {
    return RegistryNameLength(sqlite3_column_text(stmt_, col), sqlite3_column_bytes(stmt_, col));
  }
  DWORD Bytes(int col) { return static_cast<DWORD>(sqlite3_column_bytes(stmt_, col)); }

 private:
  sqlite3_stmt* stmt_;
};

namespace {

// These values index both kSql and the statement cache, so an entry added here needs its SQL at
// the same position there.
enum StatementId {
  kFindChild,
  kInsertKey,
  kTouchKey,
  kKeyExists,
  kGetValue,
  kSetValue,
  kDeleteValue,
  kEnumKey,
  kEnumValue,
  kListKeys,
  kListValues,
  kKeyRecord,
  kHasChildren,
  kParentOf,
  kDeleteTreeValues,
  kDeleteTreeKeys,
  kStatementCount
};

// Overwriting a value updates only type and data. Writing "Path" and then "PATH" leaves one row
// that is still named "Path" and keeps its rowid, and so its place in the enumeration.
const char* const kSql[kStatementCount] = {
    "SELECT id FROM keys WHERE parent=?1 AND fold=?2",
    "INSERT INTO keys(parent,name,fold,class,written) VALUES(?1,?2,?3,?4,?5)",
    "UPDATE keys SET written=?2 WHERE id=?1",
    "SELECT 1 FROM keys WHERE id=?1",
    "SELECT type,data FROM vals WHERE key=?1 AND fold=?2",
    "INSERT INTO vals(key,name,fold,type,data) VALUES(?1,?2,?3,?4,?5) "
    "ON CONFLICT(key,fold) DO UPDATE SET type=excluded.type,data=excluded.data",
    "DELETE FROM vals WHERE key=?1 AND fold=?2",
    "SELECT name,class,written FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT name,type,data FROM vals WHERE key=?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
    "SELECT name,class FROM keys WHERE parent=?1",
    "SELECT name,data FROM vals WHERE key=?1",
    "SELECT class,written FROM keys WHERE id=?1",
    "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1",
    "SELECT parent FROM keys WHERE id=?1",
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN sub ON keys.parent=sub.id) "
    "DELETE FROM vals WHERE key IN sub",
    // ?2 is a key to keep: the key itself when only its contents go, else 0.
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN sub ON keys.parent=sub.id) "
    "DELETE FROM keys WHERE id IN sub AND id<>?2",
};

}  // namespace

// The clock's nanoseconds are cut to 100 ns ticks and moved to the 1601 epoch. One second after
// 1970 gives 10000000 ticks, so the result is 116444736010000000.
int64_t RegistryStore::Now() {
  using namespace std::chrono;
  constexpr int64_t kEpochDifference = 116444736000000000LL;  // 1601-01-01 to 1970-01-01 in 100 ns ticks
  return kEpochDifference + duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

// Nothing is opened here; the statement slots start out null and are filled on first use.
RegistryStore::RegistryStore(std::string path, bool privateToUser)
    : path_(std::move(path)), private_(privateToUser), statements_(kStatementCount, nullptr) {}

RegistryStore::~RegistryStore() {
  // Statements must be finalized before the close, because sqlite3_close refuses a connection that
  // still has some. Finalizing a null slot does nothing.
  for (sqlite3_stmt* stmt : statements_) sqlite3_finalize(stmt);
  if (db_) sqlite3_close(db_);  // an unfinished batch is rolled back here
}

LONG RegistryStore::Exec(const char* sql) {
  return ErrorFromSqlite(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

// Compiles a statement on first use and afterwards returns the cached one. A slot is tied to its
// first SQL text, so `which` and `sql` must always go together.
LONG RegistryStore::Prepare(int which, const char* sql, sqlite3_stmt*& stmt) {
  if (!statements_[which]) {
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statements_[which], nullptr);
    if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
  }
  stmt = statements_[which];
  return ERROR_SUCCESS;
}

// The body's return value decides the outcome: zero keeps its changes, anything else undoes them.
// Outside a batch the body must not call Write or Read, since SQLite cannot start a transaction
// within another; helpers such as Walk, CheckKey and Touch start none.
template <class Body>
LONG RegistryStore::Write(Body body) {
  LONG err = CheckWritable();
  if (err) return err;
  if (batchDepth_ > 0) {
    // Once SQLite has dropped the batch's transaction, a new savepoint would start a transaction
    // of its own and its release would commit it, saving part of a batch that has failed. Later
    // writes therefore get the stored error.
    if (batchError_) return batchError_;
    if ((err = Exec("SAVEPOINT op"))) return err;
    err = body();
    if (!err) err = Exec("RELEASE op");
    if (err) {
      if (sqlite3_get_autocommit(db_)) {
        batchError_ = err;  // SQLite gave up the whole transaction
      } else {
        // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; RELEASE then
        // removes it. Earlier writes of the batch stay in place.
        Exec("ROLLBACK TO op");
        Exec("RELEASE op");
      }
    }
    return err;
  }
  // IMMEDIATE takes the write lock before the body reads, so what the body finds cannot be changed
  // by another writer before it acts on it.
  if ((err = Exec("BEGIN IMMEDIATE"))) return err;
  err = body();
  if (!err) err = Exec("COMMIT");
  // Some errors make SQLite roll back by itself, while a failed COMMIT can leave the transaction
  // open. Only in the second case is there something to roll back.
  if (err && !sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  return err;
}

template <class Body>
LONG RegistryStore::Read(Body body) {
  LONG err = Connect();
  if (err) return err;
  // A batch already holds a transaction, which gives the body its snapshot, including the batch's
  // own uncommitted writes.
  if (batchDepth_ > 0) return body();
  if ((err = Exec("BEGIN"))) return err;
  err = body();
  LONG end = Exec(err ? "ROLLBACK" : "COMMIT");
  return err ? err : end;
}

// Follows `count` names downwards, each lookup using the id found by the one before. From key 1
// with names A and B, if A has id 5, B is then sought under parent 5. After a failure `id` may
// hold a key partway down, so use it only on success.
LONG RegistryStore::Walk(int64_t from, const std::vector<std::u16string>& path, size_t count, int64_t& id) {
  sqlite3_stmt* stmt;
  LONG err = Prepare(kFindChild, kSql[kFindChild], stmt);
  if (err) return err;
  // With no names to look up, nothing else would notice that the starting key is gone.
  if (count == 0 && (err = CheckKey(from))) return err;
  id = from;
  for (size_t i = 0; i < count; ++i) {
    Statement s(stmt);
    s.Bind(1, id);
    std::string fold = RegistryFoldName(path[i]);
    s.Bind(2, fold);
    int rc = s.Step();
    if (rc == SQLITE_ROW) {
      id = s.Int(0);
    } else if (rc == SQLITE_DONE) {
      // A vanished starting key is told apart from a missing name below it.
      if (i == 0 && CheckKey(from) == ERROR_KEY_DELETED) return ERROR_KEY_DELETED;
      return ERROR_FILE_NOT_FOUND;
    } else {
      return ErrorFromSqlite(rc);
    }
  }
  return ERROR_SUCCESS;
}

LONG RegistryStore::CheckKey(int64_t id) {
  if (id == kRootKey) return ERROR_SUCCESS;
  sqlite3_stmt* stmt;
  LONG err = Prepare(kKeyExists, kSql[kKeyExists], stmt);
  if (err) return err;
  Statement s(stmt);
  s.Bind(1, id);
  int rc = s.Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : ErrorFromSqlite(rc);
}

// Stamps a key as changed now; ERROR_KEY_DELETED when it is gone.
LONG RegistryStore::Touch(int64_t key) {
  sqlite3_stmt* stmt;
  LONG err = Prepare(kTouchKey, kSql[kTouchKey], stmt);
  if (err) return err;
  Statement s(stmt);
  s.Bind(1, key);
  s.Bind(2, Now());
  int rc = s.Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  // The count covers rows matched by the update, even if the time did not change, so zero means
  // the key has no row. Value writes rely on this as their existence check.
  return sqlite3_changes(db_) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG RegistryStore::OpenKey(int64_t from, const std::vector<std::u16string>& path, int64_t& id) {
  LONG err = Connect();
  // A missing database counts as an empty root: the root itself still opens, and anything else is
  // not found.
  if (err == ERROR_FILE_NOT_FOUND) {
    if (!path.empty() || from != kRootKey) return ERROR_FILE_NOT_FOUND;
    id = kRootKey;
    return ERROR_SUCCESS;
  }
  if (err) return err;
  // A single name is found by one SELECT, which is consistent in itself. Longer paths need the
  // shared snapshot, or another process could change the tree between two lookups.
  if (path.size() <= 1) return Walk(from, path, path.size(), id);
  return Read([&] { return Walk(from, path, path.size(), id); });
}

// Existing keys along the path are followed and missing ones inserted. If A exists and the path is
// A, B, C, then B and C are added, both with `keyClass`, and `created` becomes true. All
// insertions succeed or fail together; rely on `id` and `created` only on success.
LONG RegistryStore::CreateKey(int64_t from, const std::vector<std::u16string>& path, std::u16string_view keyClass,
                              int64_t& id, bool& created) {
  created = false;
  // Opening what exists needs no write access.
  if (Connect() == ERROR_SUCCESS && OpenKey(from, path, id) == ERROR_SUCCESS) return ERROR_SUCCESS;
  return Write([&]() -> LONG {
    sqlite3_stmt* find;
    sqlite3_stmt* insert;
    LONG err = Prepare(kFindChild, kSql[kFindChild], find);
    if (!err) err = Prepare(kInsertKey, kSql[kInsertKey], insert);
    if (!err) err = CheckKey(from);
    if (err) return err;
    id = from;
    std::string className = Utf16ToUtf8(keyClass);
    // The path is searched again from the start under the write lock, since another process may
    // have added some of the keys after the attempt to open them.
    for (const std::u16string& name : path) {
      std::string fold = RegistryFoldName(name);
      {
        Statement s(find);
        s.Bind(1, id);
        s.Bind(2, fold);
        int rc = s.Step();
        if (rc == SQLITE_ROW) {
          id = s.Int(0);
          continue;
        }
        if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
      }
      // `id` is still the parent here, and gaining a subkey counts as a change to it.
      if ((err = Touch(id))) return err;
      Statement s(insert);
      s.Bind(1, id);
      std::string text = Utf16ToUtf8(name);
      s.Bind(2, text);
      s.Bind(3, fold);
      s.Bind(4, className);
      s.Bind(5, Now());
      int rc = s.Step();
      if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
      id = sqlite3_last_insert_rowid(db_);
      created = true;
    }
    return ERROR_SUCCESS;
  });
}

LONG RegistryStore::DeleteKey(int64_t from, const std::vector<std::u16string>& path, bool tree) {
  return Write([&]() -> LONG {
    int64_t id;
    LONG err = Walk(from, path, path.size(), id);
    if (err) return err;
    // An empty path with `tree` clears out the starting key but keeps it, which is the one form
    // allowed on the root.
    bool keepSelf = tree && path.empty();
    if (id == kRootKey && !keepSelf) return ERROR_ACCESS_DENIED;
    sqlite3_stmt* stmt;
    int64_t parent = id;
    // The parent must be read before the deletion removes the row that names it. When the key
    // itself stays, `parent` remains that key, and it gets the final time stamp.
    if (!keepSelf) {
      if ((err = Prepare(kParentOf, kSql[kParentOf], stmt))) return err;
      Statement s(stmt);
      s.Bind(1, id);
      int rc = s.Step();
      if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
      parent = s.Int(0);
    }
    if (!tree) {
      if ((err = Prepare(kHasChildren, kSql[kHasChildren], stmt))) return err;
      Statement s(stmt);
      s.Bind(1, id);
      int rc = s.Step();
      if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
      if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    }
    // Values go first, because the query finds the keys below through the rows in `keys`; once
    // those were deleted, the values of deeper keys could not be found.
    if ((err = Prepare(kDeleteTreeValues, kSql[kDeleteTreeValues], stmt))) return err;
    {
      Statement s(stmt);
      s.Bind(1, id);
      int rc = s.Step();
      if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    }
    if ((err = Prepare(kDeleteTreeKeys, kSql[kDeleteTreeKeys], stmt))) return err;
    {
      Statement s(stmt);
      s.Bind(1, id);
      s.Bind(2, keepSelf ? id : 0);
      int rc = s.Step();
      if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    }
    return Touch(parent);
  });
}

LONG RegistryStore::QueryValue(int64_t key, std::u16string_view name, DWORD& type, std::string& data) {
  LONG err = Connect();
  // Without a database the root merely lacks the value, but a handle to any other key refers to
  // one that no longer exists.
  if (err) return err == ERROR_FILE_NOT_FOUND && key != kRootKey ? ERROR_KEY_DELETED : err;
  sqlite3_stmt* stmt;
  if ((err = Prepare(kGetValue, kSql[kGetValue], stmt))) return err;
  Statement s(stmt);
  s.Bind(1, key);
  std::string fold = RegistryFoldName(name);
  s.Bind(2, fold);
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    type = static_cast<DWORD>(s.Int(0));
    data = s.Blob(1);
    return ERROR_SUCCESS;
  }
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  // No row can mean a missing value or a missing key, and callers are told which.
  err = CheckKey(key);
  return err ? err : ERROR_FILE_NOT_FOUND;
}

LONG RegistryStore::SetValue(int64_t key, std::u16string_view name, DWORD type, const BYTE* data, size_t size) {
  return Write([&]() -> LONG {
    // Touching first stops a value from being stored under a deleted key. If a later step fails,
    // the new time stamp is undone with the rest.
    LONG err = Touch(key);
    if (err) return err;
    sqlite3_stmt* stmt;
    if ((err = Prepare(kSetValue, kSql[kSetValue], stmt))) return err;
    Statement s(stmt);
    s.Bind(1, key);
    std::string text = Utf16ToUtf8(name);
    std::string fold = RegistryFoldName(name);
    s.Bind(2, text);
    s.Bind(3, fold);
    s.Bind(4, static_cast<int64_t>(type));
    s.BindBlob(5, data, size);
    int rc = s.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorFromSqlite(rc);
  });
}

LONG RegistryStore::DeleteValue(int64_t key, std::u16string_view name) {
  return Write([&]() -> LONG {
    LONG err = Touch(key);
    if (err) return err;
    sqlite3_stmt* stmt;
    if ((err = Prepare(kDeleteValue, kSql[kDeleteValue], stmt))) return err;
    Statement s(stmt);
    s.Bind(1, key);
    std::string fold = RegistryFoldName(name);
    s.Bind(2, fold);
    int rc = s.Step();
    if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    // This counts the DELETE just run. When no value matched, the error makes Write undo the time
    // stamp as well, so the key does not look changed.
    return sqlite3_changes(db_) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegistryStore::EnumKey(int64_t key, DWORD index, Entry& entry) { return Enumerate(kEnumKey, key, index, entry); }

LONG RegistryStore::EnumValue(int64_t key, DWORD index, Entry& entry) {
  return Enumerate(kEnumValue, key, index, entry);
}

// The index is a position counted afresh on every call, not a cursor. If entry 0 is deleted after
// being read, the old entry 1 becomes 0, and asking for 1 next skips it. Subkeys come in order of
// their folded names, values in rowid order.
LONG RegistryStore::Enumerate(int which, int64_t key, DWORD index, Entry& entry) {
  LONG err = Connect();
  if (err == ERROR_FILE_NOT_FOUND) return key == kRootKey ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
  if (err) return err;
  sqlite3_stmt* stmt;
  if ((err = Prepare(which, kSql[which], stmt))) return err;
  Statement s(stmt);
  s.Bind(1, key);
  s.Bind(2, static_cast<int64_t>(index));
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    entry.name = s.Name(0);
    if (which == kEnumKey) {
      entry.keyClass = s.Name(1);
      entry.written = s.Int(2);
    } else {
      entry.type = static_cast<DWORD>(s.Int(1));
      entry.data = s.Blob(2);
    }
    return ERROR_SUCCESS;
  }
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  err = CheckKey(key);
  return err ? err : ERROR_NO_MORE_ITEMS;
}

LONG RegistryStore::QueryInfo(int64_t key, KeyInfo& info) {
  info = KeyInfo();
  LONG err = Connect();
  if (err == ERROR_FILE_NOT_FOUND) return key == kRootKey ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  if (err) return err;
  // The key's record, subkeys and values are read by separate queries, so they share a snapshot to
  // keep counts and maximum lengths in agreement.
  return Read([&]() -> LONG {
    sqlite3_stmt* stmt;
    LONG err = Prepare(kKeyRecord, kSql[kKeyRecord], stmt);
    if (err) return err;
    {
      Statement s(stmt);
      s.Bind(1, key);
      int rc = s.Step();
      if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
      if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
      info.keyClass = s.Name(0);
      info.written = s.Int(1);
    }
    if ((err = Prepare(kListKeys, kSql[kListKeys], stmt))) return err;
    {
      Statement s(stmt);
      s.Bind(1, key);
      int rc;
      while ((rc = s.Step()) == SQLITE_ROW) {
        ++info.subKeys;
        // Name and class lengths are in UTF-16 units without a terminator, which is why rows are
        // measured here one by one; value data below is measured in bytes.
        info.maxSubKeyLength = std::max(info.maxSubKeyLength, s.NameLength(0));
        info.maxClassLength = std::max(info.maxClassLength, s.NameLength(1));
      }
      if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    }
    if ((err = Prepare(kListValues, kSql[kListValues], stmt))) return err;
    Statement s(stmt);
    s.Bind(1, key);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      ++info.values;
      info.maxValueNameLength = std::max(info.maxValueNameLength, s.NameLength(0));
      info.maxValueLength = std::max(info.maxValueLength, s.Bytes(1));
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorFromSqlite(rc);
  });
}

LONG RegistryStore::Flush() {
  LONG err = Connect();
  if (err == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  // Inside a batch there is nothing to do yet: SQLite refuses a checkpoint while this connection
  // has a write transaction open.
  if (err || state_ != State::Writable || batchDepth_ > 0) return err;
  // A passive checkpoint syncs the log and copies it into the database
  // without waiting for readers; what it cannot copy yet stays synced in
  // the log.
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return rc == SQLITE_BUSY ? ERROR_SUCCESS : ErrorFromSqlite(rc);
}

// Only the outermost call opens a transaction; inner calls just raise the depth. Each success
// needs one EndBatch, while a failed call leaves the depth at zero and must not be paired with
// one.
LONG RegistryStore::BeginBatch() {
  if (batchDepth_ > 0) {
    ++batchDepth_;
    return ERROR_SUCCESS;
  }
  LONG err = CheckWritable();
  if (!err) err = Exec("BEGIN IMMEDIATE");
  if (err) return err;
  batchDepth_ = 1;
  batchRollback_ = false;
  batchError_ = ERROR_SUCCESS;
  return ERROR_SUCCESS;
}

LONG RegistryStore::EndBatch(bool commit) {
  if (batchDepth_ == 0) return ERROR_INVALID_FUNCTION;
  // The wish to roll back sticks: if an inner level passes false, the outermost call discards the
  // whole batch even when it passes true.
  if (!commit) batchRollback_ = true;
  if (--batchDepth_ > 0) return batchError_;
  LONG err = batchError_;
  // No open transaction at this point means SQLite has already discarded the batch, so success
  // must not be reported even if no error was recorded.
  if (sqlite3_get_autocommit(db_)) return err ? err : ERROR_CANTWRITE;
  if (!err && !batchRollback_) err = Exec("COMMIT");
  // This covers both a requested rollback and a COMMIT that failed with the transaction still
  // open, so the connection does not keep the write lock.
  if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  return err;
}
