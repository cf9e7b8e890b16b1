#include "platform/win32/RegistryHandles.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/win32/KnownFolders.h"

namespace {

// Rights that change something; opening with any of them needs a store this
// process may write.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// The database files, numbered once per process so that a handle can name
// its store cheaply; each thread opens its own connection to each. A file
// that is no root's any more (OVINDO_HOME moved) and that no open handle
// names is idle: threads drop their connections to it.
class StoreFiles {
 public:
  int Root(int index, const std::string& path, bool privateToUser) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = ids_.emplace(path, static_cast<int>(files_.size()));
    if (added) files_.push_back({path, privateToUser, 0});
    current_[index] = it->second;
    return it->second;
  }
  // A database file that is no root's: a registry loaded from a file.
  int Loaded(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = ids_.emplace(path, static_cast<int>(files_.size()));
    if (added) files_.push_back({path, true, 0});
    return it->second;
  }
  std::pair<std::string, bool> File(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return {files_[id].path, files_[id].privateToUser};
  }
  void Reference(int id, int delta) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[id].handles += delta;
  }
  bool Idle(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int current : current_)
      if (current == id) return false;
    return files_[id].handles == 0;
  }

 private:
  struct Record {
    std::string path;
    bool privateToUser;
    int handles;
  };
  std::mutex mutex_;
  std::vector<Record> files_;
  std::unordered_map<std::string, int> ids_;
  int current_[4] = {-1, -1, -1, -1};
};

// The tables live until the process ends (never destroyed), so that a key
// closed by some global object's destructor at exit still finds them.
StoreFiles& Files() {
  static StoreFiles* files = new StoreFiles;
  return *files;
}

// Connections must not cross threads; each thread keeps its own, closed when
// the thread ends. Calls after that (from destructors that run later at exit)
// open them again and leave them to the process's end.
using ThreadStores = std::vector<std::unique_ptr<RegistryStore>>;
thread_local ThreadStores* t_stores = nullptr;

struct ThreadStoresCloser {
  ~ThreadStoresCloser() {
    delete t_stores;
    t_stores = nullptr;
  }
};

RegistryStore* ThreadStore(int id) {
  if (!t_stores) {
    thread_local ThreadStoresCloser closer;
    t_stores = new ThreadStores;
  }
  ThreadStores& stores = *t_stores;
  if (static_cast<size_t>(id) >= stores.size()) stores.resize(id + 1);
  if (!stores[id]) {
    for (size_t other = 0; other < stores.size(); ++other) {
      if (stores[other] && !stores[other]->InBatch() && Files().Idle(static_cast<int>(other))) stores[other].reset();
    }
    auto [path, privateToUser] = Files().File(id);
    stores[id] = std::make_unique<RegistryStore>(path, privateToUser);
  }
  return stores[id].get();
}

// The roots, in the order of their handle values.
const char* const kRootFiles[] = {"HKEY_CLASSES_ROOT.db", "HKEY_CURRENT_USER.db", "HKEY_LOCAL_MACHINE.db",
                                  "HKEY_USERS.db"};

int RootIndex(HKEY key) {
  const auto value = reinterpret_cast<uintptr_t>(key);
  const auto first = reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT);
  return value >= first && value - first < 4 ? static_cast<int>(value - first) : -1;
}

// Resolved on every use: OVINDO_HOME may move the stores between tests.
int RootStore(int index) {
  bool user = reinterpret_cast<HKEY>(reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT) + index) == HKEY_CURRENT_USER;
  std::string folder = (user ? OvindoUserConfigFolder() : OvindoMachineFolder()) + "/registry/";
  return Files().Root(index, folder + kRootFiles[index], user);
}

struct OpenKey {
  int store;
  int64_t id;
  REGSAM access;
};

class HandleTable {
 public:
  HKEY Add(const OpenKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ += 4;
    keys_.emplace(next_, key);
    Files().Reference(key.store, 1);
    return reinterpret_cast<HKEY>(next_);
  }
  bool Find(HKEY handle, OpenKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == keys_.end()) return false;
    key = it->second;
    return true;
  }
  bool Remove(HKEY handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == keys_.end()) return false;
    Files().Reference(it->second.store, -1);
    keys_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  uintptr_t next_ = 0x10000;
  std::unordered_map<uintptr_t, OpenKey> keys_;
};

HandleTable& Handles() {
  static HandleTable* handles = new HandleTable;
  return *handles;
}

LONG Resolve(HKEY key, OpenKey& open) {
  int root = RootIndex(key);
  if (root >= 0) {
    open = {RootStore(root), RegistryStore::kRootKey, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  return Handles().Find(key, open) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

REGSAM MapGenericRights(REGSAM desired) {
  REGSAM access = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | KEY_WOW64_RES);
  if (desired & GENERIC_READ) access |= KEY_READ;
  if (desired & GENERIC_WRITE) access |= KEY_WRITE;
  if (desired & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  if (desired & GENERIC_ALL) access |= KEY_ALL_ACCESS;
  return access;
}

// The rights a new handle gets, or ERROR_ACCESS_DENIED when it asks to write
// a store this process may not write.
LONG GrantRights(RegistryStore& store, REGSAM desired, REGSAM& granted) {
  granted = MapGenericRights(desired);
  if (granted & MAXIMUM_ALLOWED) {
    granted = (granted & ~MAXIMUM_ALLOWED) | (store.CheckWritable() ? KEY_READ : KEY_ALL_ACCESS);
    return ERROR_SUCCESS;
  }
  if (granted & kWriteRights) return store.CheckWritable();
  return ERROR_SUCCESS;
}

}  // namespace

LONG CopyRegistryData(const std::string& bytes, LPBYTE data, LPDWORD size) {
  if (!size) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(bytes.size());
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LONG ResolveRegistryKey(HKEY key, RegistryKeyRef& ref) {
  OpenKey open;
  LONG err = Resolve(key, open);
  if (err) return err;
  ref = {ThreadStore(open.store), open.id, open.access};
  return ERROR_SUCCESS;
}

LONG SplitRegistryPath(std::u16string_view path, bool forCreate, std::vector<std::u16string>& names) {
  names.clear();
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    std::u16string_view name = path.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (forCreate && name.size() > 255) return ERROR_INVALID_PARAMETER;
    names.emplace_back(name);
    if (end == std::u16string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

LONG RegistryOpen(HKEY key, std::u16string_view subKey, bool create, std::u16string_view keyClass, REGSAM desired,
                  PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey from;
  LONG err = Resolve(key, from);
  if (err) return err;
  std::vector<std::u16string> names;
  if ((err = SplitRegistryPath(subKey, create, names))) return err;
  RegistryStore& store = *ThreadStore(from.store);
  REGSAM granted;
  if ((err = GrantRights(store, desired, granted))) return err;
  int64_t id;
  bool created = false;
  if (create && (from.access & KEY_CREATE_SUB_KEY)) {
    err = store.CreateKey(from.id, names, keyClass, id, created);
  } else {
    err = store.OpenKey(from.id, names, id);
    // Without the right to add subkeys to the parent, only what exists opens.
    if (create && err == ERROR_FILE_NOT_FOUND) err = ERROR_ACCESS_DENIED;
  }
  if (err) return err;
  *result = Handles().Add({from.store, id, granted});
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegistryDeleteKey(HKEY key, std::u16string_view subKey, bool tree) {
  RegistryKeyRef ref;
  LONG err = ResolveRegistryKey(key, ref);
  if (err) return err;
  constexpr REGSAM kTreeRights = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
  if (tree && (ref.access & kTreeRights) != kTreeRights) return ERROR_ACCESS_DENIED;
  std::vector<std::u16string> names;
  if ((err = SplitRegistryPath(subKey, false, names))) return err;
  return ref.store->DeleteKey(ref.id, names, tree);
}

LONG RegistryLoadFile(const std::string& path, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (path.empty() || path[0] != '/' || path.back() == '/') return ERROR_INVALID_PARAMETER;
  const int id = Files().Loaded(path);
  REGSAM granted;
  if (LONG err = GrantRights(*ThreadStore(id), desired, granted)) return err;
  *result = Handles().Add({id, RegistryStore::kRootKey, granted});
  return ERROR_SUCCESS;
}

LONG CloseRegistryKey(HKEY key) {
  if (RootIndex(key) >= 0) return ERROR_SUCCESS;
  return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
