/*
 * Copies registry keys into a CRegistryFile, writes such a file back, and checks or rebuilds the
 * SQLite files that hold a registry. ExportKeys opens each requested key and lets one CExporter
 * walk it. Import gathers the keys to write, begins a write batch for each root they use, prunes
 * and writes key by key, and then commits or drops the batches together. RegistryHiveFileFix works
 * on a database file directly: it copies the readable rows into a new file beside the old one and
 * renames that over it.
 */
#include "engine/registry/WinRegistryBackup.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "util/CaseTables.h"
#include "util/NativeText.h"
#include "util/SystemUtil.h"

// GetArchiveEntryName spells the same ending out itself, so the two must change together.
const TCHAR* const CWinRegistryBackup::FILE_EXT = _T(".ovreg");

namespace {


KString ErrorText(LONG code) {
  KString text = GetSystemErrorText(static_cast<DWORD>(code));
  // System messages may end in a line break, which would split the one-line errors built from this
  // text.
  text.TrimRight(_T(" \r\n"));
  return text;
}

// Works on a copy because MakeUpper changes the string in place.
KString Upper(const KString& text) {
  KString upper = text;
  upper.MakeUpper();
  return upper;
}

// The part of a full key path below its root ("" for the root itself).
KString SubPath(const KString& path) {
  const int slash = path.Find(TCHAR('\\'));
  return slash < 0 ? KString() : path.Mid(slash + 1);
}

class CExporter {
 public:
  // Exclusions are kept with their full root name and in upper case, the same form Read builds for
  // its lookup, so hkcu\software matches too. An entry that begins with no root name is dropped.
  CExporter(CRegistryFile& file, const KStringArray& excluded) : m_File(file) {
    for (int i = 0; i < excluded.GetSize(); ++i) {
      const KString path = CWinRegistryBackup::NormalizeKeyPath(excluded[i]);
      if (!path.IsEmpty()) m_Excluded.insert(std::u16string(static_cast<const TCHAR*>(Upper(path))));
    }
  }

  // Reads the open key into `path` of the file. ERROR_SUCCESS or the first
  // registry error.
  LONG Read(HKEY handle, const KString& path, BOOL whole) {
    CRegistryFile::CKey* key = m_File.AddKey(path, whole);
    if (!key) return ERROR_INVALID_PARAMETER;
    DWORD maxName = 0, maxData = 0;
    LONG error = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                                  &maxData, nullptr, nullptr);
    if (error) return Fail(error, path);
    // The longest name is reported without its terminator, hence one more. The extra data byte
    // keeps the buffer from being empty when no value has data.
    std::vector<TCHAR> name(maxName + 1);
    std::vector<BYTE> data(maxData + 1);
    for (DWORD index = 0;;) {
      // RegEnumValueW overwrites both sizes with what it used or needs, so they are set afresh
      // each time round.
      DWORD nameSize = static_cast<DWORD>(name.size());
      DWORD dataSize = static_cast<DWORD>(data.size());
      DWORD type = REG_NONE;
      error = RegEnumValueW(handle, index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
      if (error == ERROR_NO_MORE_ITEMS) break;
      if (error == ERROR_MORE_DATA) {
        // Written to while read: make room and read the same value again.
        name.resize(name.size() * 2 + 256);
        data.resize(std::max<size_t>(data.size() * 2, dataSize + 1));
        continue;
      }
      if (error) return Fail(error, path);
      KString valueName;
      // A length of zero means the key's default value and leaves the name empty. Otherwise
      // `nameSize` counts characters, so the copy needs it in bytes.
      if (nameSize) {
        TCHAR* buffer = valueName.GetBufferSetLength(static_cast<int>(nameSize));
        std::memcpy(buffer, name.data(), nameSize * sizeof(TCHAR));
        valueName.ReleaseBuffer(static_cast<int>(nameSize));
      }
      m_File.SetValue(key, valueName, type, data.data(), dataSize);
      ++index;
    }
    // The names are gathered before any subkey is read, so the enumeration is over by the time the
    // recursion starts.
    KStringArray subkeys;
    std::vector<TCHAR> subName(256);
    for (DWORD index = 0;;) {
      DWORD size = static_cast<DWORD>(subName.size());
      error = RegEnumKeyExW(handle, index, subName.data(), &size, nullptr, nullptr, nullptr, nullptr);
      if (error == ERROR_NO_MORE_ITEMS) break;
      if (error == ERROR_MORE_DATA) {
        subName.resize(subName.size() * 2);
        continue;
      }
      if (error) return Fail(error, path);
      // On success `size` is the length without the terminator, and the call needed room for both,
      // so this index lies inside the buffer.
      subName[size] = 0;
      subkeys.Add(subName.data());
      ++index;
    }
    for (int i = 0; i < subkeys.GetSize(); ++i) {
      const KString subPath = path + _T("\\") + subkeys[i];
      // Skipping the key skips everything below it, as the walk never enters it. Only keys found
      // during the walk are tested, not the ones ExportKeys was asked for.
      if (m_Excluded.count(std::u16string(static_cast<const TCHAR*>(Upper(subPath))))) continue;
      HKEY sub = nullptr;
      error = RegOpenKeyExW(handle, subkeys[i], 0, KEY_READ, &sub);
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_KEY_DELETED) continue;  // gone meanwhile
      if (error) return Fail(error, subPath);
      // Passes FALSE because the mark on the requested key already covers those below; IsExact
      // finds it by going up the parents.
      error = Read(sub, subPath, FALSE);
      RegCloseKey(sub);
      if (error) return error;
    }
    return ERROR_SUCCESS;
  }

  const KString& GetError() const { return m_strError; }

 private:
  LONG Fail(LONG error, const KString& path) {
    // The call that met the error writes the message; the callers above it only hand the code on.
    if (m_strError.IsEmpty()) m_strError = KString(_T("The registry key cannot be read: ")) + path + _T(": ") + ErrorText(error);
    return error;
  }

  // Borrowed from the caller, so it must outlive the exporter.
  CRegistryFile& m_File;
  std::set<std::u16string> m_Excluded;
  KString m_strError;
};

bool IsExact(const CRegistryFile::CKey* key);

// The keys to write, parents first: those the file names, and every key
// below a whole one (it is made exactly as saved, too).
void ListedKeys(const CRegistryFile::CKey* key, std::vector<const CRegistryFile::CKey*>& keys) {
  // The root of the tree has no parent and stands for no registry key. A key that only lies on the
  // way is not collected, but its children are still visited.
  if (key->GetParent() && (key->IsListed() || IsExact(key))) keys.push_back(key);
  for (int i = 0; i < key->GetChildCount(); ++i) ListedKeys(key->GetChild(i), keys);
}

// Starts at the key itself and goes up, so a mark on HKEY_CURRENT_USER\Software also covers
// HKEY_CURRENT_USER\Software\Maker.
bool IsExact(const CRegistryFile::CKey* key) {
  for (; key; key = key->GetParent())
    if (key->IsWhole()) return true;
  return false;
}

// Removes the subkeys of the open key that the saved key lacks, and all its
// values: written again in the saved order, they enumerate as they did.
// Calls `next(index, buffer, size)` (a RegEnum... call) until the end,
// growing the buffer as asked, and hands each name to `take`.
template <class Next, class Take>
LONG EnumerateNames(Next next, Take take) {
  // Enough for a key name, which has at most 255 characters, and its terminator. Value names can
  // be longer and make the buffer grow.
  std::vector<TCHAR> name(256);
  for (DWORD index = 0;;) {
    DWORD size = static_cast<DWORD>(name.size());
    const LONG error = next(index, name.data(), &size);
    if (error == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (error == ERROR_MORE_DATA) {
      name.resize(name.size() * 2);
      continue;
    }
    if (error) return error;
    name[size] = 0;
    take(name.data());
    ++index;
  }
}

// Both lists are complete before the first deletion, because deleting during an enumeration shifts
// its indexes. Import calls this inside the batch and before it writes the key's values, which
// would otherwise be removed again.
LONG Prune(HKEY handle, const CRegistryFile::CKey& saved) {
  KStringArray values, subkeys;
  LONG error = EnumerateNames(
      [&](DWORD index, TCHAR* name, DWORD* size) {
        return RegEnumValueW(handle, index, name, size, nullptr, nullptr, nullptr, nullptr);
      },
      [&](const TCHAR* name) { values.Add(name); });
  if (error) return error;
  error = EnumerateNames(
      [&](DWORD index, TCHAR* name, DWORD* size) {
        return RegEnumKeyExW(handle, index, name, size, nullptr, nullptr, nullptr, nullptr);
      },
      [&](const TCHAR* name) {
        // FindChild ignores case, so a subkey that differs from the saved one only in case stays.
        if (!saved.FindChild(name)) subkeys.Add(name);
      });
  if (error) return error;
  for (int i = 0; i < values.GetSize(); ++i) {
    error = RegDeleteValueW(handle, values[i]);
    // A value that is already gone is the result wanted here, so it does not stop the import.
    if (error && error != ERROR_FILE_NOT_FOUND) return error;
  }
  for (int i = 0; i < subkeys.GetSize(); ++i) {
    error = RegDeleteTreeW(handle, subkeys[i]);
    if (error && error != ERROR_FILE_NOT_FOUND) return error;
  }
  return ERROR_SUCCESS;
}

// Climbs to the key just below the root of the tree: from HKEY_CURRENT_USER\Software\Maker by way
// of Software to HKEY_CURRENT_USER. Gives 0 when that key's title is no root name. The root of the
// tree itself must not be passed.
HKEY RootOf(const CRegistryFile::CKey* key) {
  while (key->GetParent() && key->GetParent()->GetParent()) key = key->GetParent();
  return key->DecodeRoot();
}

}  // namespace

KString CWinRegistryBackup::NormalizeKeyPath(const TCHAR* path) {
  KString text = path ? path : _T("");
  while (!text.IsEmpty() && text[text.GetLength() - 1] == '\\') text = text.Left(text.GetLength() - 1);
  const int slash = text.Find(TCHAR('\\'));
  const KString first = slash < 0 ? text : text.Left(slash);
  const KString root = CRegistryFile::CKey::GetRootName(CRegistryFile::CKey::DecodeRoot(first));
  if (root.IsEmpty()) return KString();
  return slash < 0 ? root : root + text.Mid(slash);
}

BOOL CWinRegistryBackup::ExportKeys(const KStringArray& keys, const KStringArray& excluded, CRegistryFile& file,
                                    KStringArray* missing, KString* error) {
  // One exporter serves all requested keys, so the exclusions are prepared once. After a failure
  // `file` keeps what was read up to then.
  CExporter exporter(file, excluded);
  for (int i = 0; i < keys.GetSize(); ++i) {
    const KString path = NormalizeKeyPath(keys[i]);
    const int slash = path.Find(TCHAR('\\'));
    const HKEY root = path.IsEmpty() ? nullptr : CRegistryFile::CKey::DecodeRoot(slash < 0 ? path : path.Left(slash));
    if (!root) {
      if (error) *error = KString(_T("Not a registry key: ")) + keys[i];
      return FALSE;
    }
    const KString sub = SubPath(path);
    HKEY handle = nullptr;
    // A root needs no opening: `handle` stays null, Read gets the predefined root, and nothing is
    // closed afterwards.
    LONG result = sub.IsEmpty() ? ERROR_SUCCESS : RegOpenKeyExW(root, sub, 0, KEY_READ, &handle);
    // A key that does not exist is no failure; it is noted when the caller wants to know, and the
    // remaining keys are still exported.
    if (result == ERROR_FILE_NOT_FOUND) {
      if (missing) missing->Add(path);
      continue;
    }
    if (result == ERROR_SUCCESS) {
      result = exporter.Read(sub.IsEmpty() ? root : handle, path, TRUE);
      if (handle) RegCloseKey(handle);
      if (result == ERROR_SUCCESS) continue;
      if (error) *error = exporter.GetError();
      return FALSE;
    }
    if (error) *error = KString(_T("The registry key cannot be read: ")) + path + _T(": ") + ErrorText(result);
    return FALSE;
  }
  return TRUE;
}

BOOL CWinRegistryBackup::Import(const TCHAR* path) { return Import(path, nullptr); }

BOOL CWinRegistryBackup::Import(const TCHAR* path, KString* error) {
  CRegistryFile file;
  if (!file.Load(path)) {
    if (error) *error = file.GetLastErrorText();
    return FALSE;
  }
  return Import(file, error);
}

BOOL CWinRegistryBackup::Import(const CRegistryFile& file, KString* error) {
  std::vector<const CRegistryFile::CKey*> keys;
  ListedKeys(file.GetRootKey(), keys);
  std::vector<HKEY> roots;
  for (const CRegistryFile::CKey* key : keys) {
    // The roots of all keys are checked before the first batch begins, so an unknown root ends the
    // import with nothing written.
    const HKEY root = RootOf(key);
    if (!root) {
      if (error) *error = KString(_T("Not a registry key: ")) + key->GetPath();
      return FALSE;
    }
    // Each root is listed once, as one batch covers all its keys.
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  // One batch per root: either all of a root's keys are written or, after a
  // failure, none.
  size_t begun = 0;
  LONG result = ERROR_SUCCESS;
  KString where;
  // `begun` counts the batches that did begin. If one cannot, the loop that ends them touches only
  // those before it.
  for (; begun < roots.size(); ++begun) {
    result = RegBeginWriteBatch(roots[begun]);
    if (result) {
      where = CRegistryFile::CKey::GetRootName(roots[begun]);
      break;
    }
  }
  for (size_t k = 0; k < keys.size() && result == ERROR_SUCCESS; ++k) {
    const CRegistryFile::CKey* key = keys[k];
    const HKEY root = RootOf(key);
    where = key->GetPath();
    const KString sub = SubPath(where);
    HKEY handle = root;
    if (!sub.IsEmpty()) {
      // Opens the key when it exists, else creates it along with any parents it lacks.
      result = RegCreateKeyExW(root, sub, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
      if (result) break;
    }
    // Below a whole key the registry is made exactly as saved. What was
    // added since is removed, but a key that stays is never recreated:
    // programs holding it open keep a valid handle. The batch makes the
    // moment without values invisible to others.
    if (IsExact(key)) result = Prune(handle, *key);
    // A key that is not exact skipped Prune, so its saved values are set over the present ones and
    // any others in the registry stay.
    for (int v = 0; v < key->GetValueCount() && result == ERROR_SUCCESS; ++v) {
      const CRegistryFile::CValue* value = key->GetValue(v);
      if (!value->Save(handle)) {
        // The error is fetched before the message text is built, since other calls may change it.
        result = static_cast<LONG>(GetLastError());
        where = where + _T(": ") + (value->GetName().IsEmpty() ? KString(_T("@")) : value->GetName());
      }
    }
    // A failed Prune or Save only sets `result`, so the handle is closed in those cases too. The
    // break above comes when no key was opened.
    if (handle != root) RegCloseKey(handle);
  }
  // One error anywhere drops the batches of all roots, not just that of the root it happened in.
  const bool commit = result == ERROR_SUCCESS;
  for (size_t i = 0; i < begun; ++i) {
    const LONG ended = RegEndWriteBatch(roots[i], commit);
    // Only the first failed commit is reported. When the batches are dropped, the error that
    // caused it stays the one shown.
    if (commit && ended && result == ERROR_SUCCESS) {
      result = ended;
      where = CRegistryFile::CKey::GetRootName(roots[i]);
    }
  }
  if (result && error) *error = KString(_T("The registry cannot be written: ")) + where + _T(": ") + ErrorText(result);
  return result == ERROR_SUCCESS;
}

// Each key name becomes a folder of the entry, the last one the file: HKCU\Software\.net\a/b gives
// ovindo-registry/HKEY_CURRENT_USER/Software/%2Enet/a%2Fb.ovreg.
KString CWinRegistryBackup::GetArchiveEntryName(const TCHAR* keyPath) {
  const std::string path = NativeText(NormalizeKeyPath(keyPath));
  std::string entry = "ovindo-registry/";
  bool start = true;
  for (const char c : path) {
    if (c == '\\') {
      entry += '/';
      start = true;
      continue;
    }
    // A '/' inside a name would add a folder, a leading '.' could make a "." or ".." part, and '%'
    // is escaped to keep it apart from the escapes. The cast keeps bytes from 0x80 up from
    // counting as negative and being escaped.
    if (c == '%' || c == '/' || (c == '.' && start) || static_cast<unsigned char>(c) < 0x20) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      entry += escaped;
    } else {
      entry += c;
    }
    start = false;
  }
  return FromNativeText(entry + ".ovreg");
}

// --- Registry database files ---

namespace {

class CDatabase {
 public:
  CDatabase() = default;
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;
  ~CDatabase() { Close(); }
  bool Open(const std::string& path, int flags) {
    Close();
    // SQLite may give back a handle even when opening fails. It stays in m_pDb, and the next Open
    // or the destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &m_pDb, flags, nullptr) != SQLITE_OK) return false;
    // Waits up to five seconds for another connection's lock before a call fails.
    sqlite3_busy_timeout(m_pDb, 5000);
    return true;
  }
  void Close() {
    if (m_pDb) sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
  }
  bool Exec(const std::string& sql) { return sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  // The rows of a one-column query, as text; false when it failed part-way.
  bool Column(const std::string& sql, std::vector<std::string>& rows) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_pDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      // The text belongs to SQLite and lasts only until the next step, so it is copied here. NULL
      // becomes "".
      rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
  }
  bool IsIntact() {
    std::vector<std::string> rows;
    // SQLite answers with the single row "ok" for a sound database, and with descriptions of the
    // problems otherwise.
    return Column("PRAGMA integrity_check", rows) && rows.size() == 1 && rows[0] == "ok";
  }
  // Copies the rows of `table` of the attached database "old" that can be
  // read, walking forwards and then backwards so that rows after a damaged
  // page are reached too.
  void Salvage(const char* table) {
    // If the page with rows 40 to 60 of 100 cannot be read, the first walk copies 1 to 39 and the
    // second 100 down to 61. OR IGNORE passes over a row whose key the new table already has.
    for (const char* order : {"ASC", "DESC"}) {
      sqlite3_stmt* read = nullptr;
      sqlite3_stmt* write = nullptr;
      const std::string select = std::string("SELECT * FROM old.") + table + " ORDER BY rowid " + order;
      if (sqlite3_prepare_v2(m_pDb, select.c_str(), -1, &read, nullptr) == SQLITE_OK) {
        const int columns = sqlite3_column_count(read);
        std::string insert = std::string("INSERT OR IGNORE INTO main.") + table + " VALUES(";
        for (int i = 0; i < columns; ++i) insert += i ? ",?" : "?";
        insert += ")";
        if (sqlite3_prepare_v2(m_pDb, insert.c_str(), -1, &write, nullptr) == SQLITE_OK) {
          while (sqlite3_step(read) == SQLITE_ROW) {
            // Columns are matched by position, so both tables need the same layout;
            // RegistryHiveFileFix creates the new ones from the old file's own schema.
            for (int i = 0; i < columns; ++i) sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
            // The result is not looked at: a row the new table refuses is left out and the walk
            // goes on.
            sqlite3_step(write);
            sqlite3_reset(write);
          }
        }
      }
      // Finalizing null does nothing, so this also fits when a statement could not be prepared.
      sqlite3_finalize(write);
      sqlite3_finalize(read);
    }
  }
  int Changes() const { return sqlite3_changes(m_pDb); }
  sqlite3* Handle() const { return m_pDb; }

 private:
  sqlite3* m_pDb = nullptr;
};

bool HasSqliteHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[16] = {};
  // The text has 15 characters; the 16th byte compared is its terminating zero, which is part of
  // the header. A file shorter than 16 bytes fails the read.
  return in.read(header, sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0;
}

// Makes an SQL string literal by doubling each quote: O'Neil becomes 'O''Neil'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

BOOL CWinRegistryBackup::IsRegistryHiveFile(const TCHAR* path) {
  const std::string file = NativeText(path ? path : _T(""));
  if (!HasSqliteHeader(file)) return FALSE;
  CDatabase db;
  if (!db.Open(file, SQLITE_OPEN_READONLY)) return FALSE;
  std::vector<std::string> tables;
  db.Column("SELECT name FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')", tables);
  // A table name occurs once in a schema, so two rows mean that both tables are there.
  return tables.size() == 2;
}

BOOL CWinRegistryBackup::RegistryHiveFileFix(const TCHAR* path) { return RegistryHiveFileFix(path, nullptr); }

BOOL CWinRegistryBackup::RegistryHiveFileFix(const TCHAR* path, KString* error) {
  const KString shown = path ? path : _T("");
  auto fail = [&](const TCHAR* text) {
    if (error) *error = KString(text) + shown;
    return FALSE;
  };
  const std::string file = NativeText(shown);
  if (!IsRegistryHiveFile(shown)) return fail(_T("The file is not a registry database: "));
  // Read now because the rebuilt file is given these permission bits before it takes the old one's
  // place.
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return fail(_T("The registry database cannot be read: "));
  {
    CDatabase db;
    // Needs write access even for a sound file, as the checkpoint below writes to it. The block
    // closes this connection before a rebuild starts.
    if (!db.Open(file, SQLITE_OPEN_READWRITE)) return fail(_T("The registry database cannot be opened for writing: "));
    if (db.IsIntact()) {
      // Folding the log in leaves one self-contained file, as a restored
      // file is expected to be.
      db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
      return TRUE;
    }
  }

  // Rebuilt beside the file, then put in its place in one step.
  const std::string rebuilt = file + ".rebuilt";
  // Clears what an earlier attempt may have left under these names; otherwise the new database
  // would open with old contents.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((rebuilt + suffix).c_str());
  bool ok = false;
  {
    CDatabase db;
    if (db.Open(rebuilt, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) &&
        db.Exec("ATTACH DATABASE " + Quoted(file) + " AS old")) {
      std::vector<std::string> schema, version;
      // Indexes SQLite makes by itself have no sql, and names with its own prefix cannot be
      // created by hand, so both are left out. Tables sort first because an index can only be
      // created once its table exists.
      ok = db.Column("SELECT sql FROM old.sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
                     "ORDER BY type='table' DESC",
                     schema) &&
           !schema.empty();
      for (const std::string& sql : schema) ok = ok && db.Exec(sql);
      if (ok) {
        db.Exec("BEGIN");
        db.Salvage("keys");
        db.Salvage("vals");
        // The root key always exists; keys cut off from it, and the values of
        // lost keys, cannot be reached and go.
        db.Exec("INSERT OR IGNORE INTO main.keys(id,parent,name,fold,written) VALUES(1,0,'','',0)");
        // Removing a key can orphan its children, so this repeats until a pass deletes nothing.
        // With key 5 lost, 9 below 5 and 12 below 9, the first pass removes 9, the second 12, and
        // the third ends the loop.
        do {
          db.Exec("DELETE FROM main.keys WHERE id<>1 AND parent NOT IN (SELECT id FROM main.keys)");
        } while (db.Changes() > 0);
        // Comes after the loop, so that values of keys removed there go as well.
        db.Exec("DELETE FROM main.vals WHERE key NOT IN (SELECT id FROM main.keys)");
        ok = db.Exec("COMMIT");
        // A version that cannot be read, or is 0, is replaced by 1.
        if (!db.Column("PRAGMA old.user_version", version) || version.empty() || version[0] == "0")
          version.assign(1, "1");
        // This has to follow COMMIT: SQLite neither detaches a database nor switches to WAL inside
        // a transaction. The integrity check comes last and decides whether the new file is used.
        ok = ok && db.Exec("DETACH DATABASE old") && db.Exec("PRAGMA user_version=" + std::to_string(std::stoi(version[0]))) &&
             db.Exec("PRAGMA journal_mode=WAL") && db.IsIntact();
      }
    }
  }
  if (ok) {
    // The mask drops the file type bits and keeps the permission bits. By now the block above has
    // closed the new database.
    chmod(rebuilt.c_str(), status.st_mode & 07777);
    // A log left by the damaged file would be applied to the new one.
    unlink((file + "-wal").c_str());
    unlink((file + "-shm").c_str());
    // Both names lie in the same folder, so the rename replaces the old file in one step, and a
    // program opening it finds either the old file or the new one.
    ok = rename(rebuilt.c_str(), file.c_str()) == 0;
  }
  if (!ok) {
    // Reached after a failed rebuild as well as a failed rename, so that no partly built file
    // stays behind.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((rebuilt + suffix).c_str());
    return fail(_T("The registry database cannot be repaired: "));
  }
  return TRUE;
}
