#include "platform/win32/Mutex.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Event.h"
#include "platform/win32/KnownFolders.h"
#include "platform/win32/Thread.h"

namespace {

using win32_wait::Deadline;

// Ownership, recursion and abandonment inside this process. A named mutex
// adds the lock file, taken once no thread of this process owns the mutex.
class MutexCore : public std::enable_shared_from_this<MutexCore> {
 public:
  virtual ~MutexCore() = default;

  DWORD Acquire(DWORD milliseconds);
  BOOL ReleaseOnce();
  // On the owning thread as it ends.
  void Abandon();

 protected:
  virtual bool Named() const { return false; }
  // Takes the lock file; WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  virtual DWORD TakeOutside(const Deadline&) { return WAIT_OBJECT_0; }
  virtual void GiveOutside() {}

 private:
  void Unowned(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  DWORD owner_ = 0;
  unsigned depth_ = 0;
  bool abandoned_ = false;
  bool taking_ = false;  // a thread of ours is taking the lock file
};

// The mutexes a thread owns, so that they are abandoned when it ends.
struct OwnedMutexes {
  std::vector<std::shared_ptr<MutexCore>> cores;
  ~OwnedMutexes() {
    auto owned = std::move(cores);
    for (auto& core : owned) core->Abandon();
  }
};
thread_local OwnedMutexes t_owned;

DWORD MutexCore::Acquire(DWORD milliseconds) {
  Deadline deadline(milliseconds);
  const DWORD self = GetCurrentThreadId();
  std::unique_lock<std::mutex> lock(mutex_);
  if (owner_ == self) {
    if (depth_ == UINT_MAX) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return WAIT_FAILED;
    }
    ++depth_;
    return WAIT_OBJECT_0;
  }
  if (!deadline.WaitFor(changed_, lock, [this] { return owner_ == 0 && !taking_; })) return WAIT_TIMEOUT;
  if (Named()) {
    taking_ = true;
    lock.unlock();
    DWORD outside = TakeOutside(deadline);
    lock.lock();
    taking_ = false;
    if (outside != WAIT_OBJECT_0) {
      lock.unlock();
      changed_.notify_all();
      return outside;
    }
  }
  owner_ = self;
  depth_ = 1;
  DWORD result = abandoned_ ? WAIT_ABANDONED : WAIT_OBJECT_0;
  abandoned_ = false;
  lock.unlock();
  t_owned.cores.push_back(shared_from_this());
  return result;
}

void MutexCore::Unowned(std::unique_lock<std::mutex>& lock) {
  GiveOutside();
  owner_ = 0;
  depth_ = 0;
  lock.unlock();
  changed_.notify_all();
  win32_wait::NotifySignalled();
}

BOOL MutexCore::ReleaseOnce() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (owner_ != GetCurrentThreadId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--depth_ > 0) return TRUE;
  Unowned(lock);
  auto& cores = t_owned.cores;
  auto it = std::find_if(cores.begin(), cores.end(), [this](const auto& core) { return core.get() == this; });
  if (it != cores.end()) {
    std::shared_ptr<MutexCore> keep = std::move(*it);  // outlives the erase even if it was the last owner
    cores.erase(it);
  }
  return TRUE;
}

void MutexCore::Abandon() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (owner_ != GetCurrentThreadId()) return;
  abandoned_ = true;
  Unowned(lock);
}

// ---- Named mutexes -------------------------------------------------------

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Makes `folder` and its parents; the last level gets `mode` whatever the
// umask says. True when it is a folder we may create files in.
bool MakeFolder(const std::string& folder, mode_t mode) {
  if (folder.empty() || folder[0] != '/') return false;
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    mkdir(folder.substr(0, slash).c_str(), 0755);
  if (mkdir(folder.c_str(), mode) == 0) chmod(folder.c_str(), mode);
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

// The folder of the lock files of one namespace, "" when none can be used.
std::string LockFolder(bool global) {
  struct Candidate {
    std::string folder;
    mode_t mode;
  };
  std::vector<Candidate> candidates;
  std::string home = Environment("OVINDO_HOME");
  if (!home.empty()) {
    candidates.push_back({home + (global ? "/run/lock/ovindo" : "/run/user/ovindo"), global ? 01777u : 0700u});
  } else if (global) {
    candidates.push_back({"/run/lock/ovindo", 01777});
    std::string common = OvindoCommonDataFolder();
    bool shared = common != OvindoUserDataFolder();
    if (!common.empty()) candidates.push_back({common + "/locks", shared ? 01777u : 0700u});
  } else {
    std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) candidates.push_back({runtime + "/ovindo", 0700});
    std::string user = OvindoUserDataFolder();
    if (!user.empty()) candidates.push_back({user + "/locks/local", 0700});
  }
  for (const Candidate& candidate : candidates)
    if (MakeFolder(candidate.folder, candidate.mode)) return candidate.folder;
  return "";
}

// One file name per mutex name, never "." or "..", never with a '/':
// letters, digits, '_' and '-' stay, as does '.' after the first character;
// every other byte is written %XX. Names too long for a file name keep their
// beginning and get a hash of the whole.
std::string LockFileName(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string file;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                 (c == '.' && i > 0);
    if (plain) {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += hex[c >> 4];
      file += hex[c & 15];
    }
  }
  constexpr size_t kMaxStem = 200;
  if (file.size() > kMaxStem) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    file.resize(kMaxStem - 17);
    file += '~';
    for (int shift = 60; shift >= 0; shift -= 4) file += hex[(hash >> shift) & 15];
  }
  return file + ".lock";
}

// The lock file of a mutex name; false (with the last error set) for a name
// that names nothing or when no lock folder can be used.
bool LockFilePath(std::string_view name, std::string* path, bool* global) {
  *global = false;
  if (name.starts_with("Global\\")) {
    *global = true;
    name.remove_prefix(7);
  } else if (name.starts_with("Local\\")) {
    name.remove_prefix(6);
  }
  if (name.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string folder = LockFolder(*global);
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  *path = folder + "/" + LockFileName(name);
  return true;
}

DWORD ErrorOfOpen(int err) { return err == ELOOP ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(err); }

// Opens (or with `create`, makes) a lock file. Symbolic links and anything
// but a regular file are refused: nobody can point our lock at another file.
int OpenLockFile(const std::string& path, bool create, mode_t mode) {
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = -1;
  if (create) {
    fd = open(path.c_str(), flags | O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  fd = open(path.c_str(), flags | O_RDWR);
  // Another account's lock file may be read-only to us; flock works anyway.
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), flags | O_RDONLY);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

// Whether a process holds a handle to the mutex is told by a shared
// open-file-description lock on the first byte of the lock file, held by
// every handle. Those locks and flock do not meet, except on NFS, which
// turns flock into a lock of the whole file; there the presence is not kept.
bool CanKeepPresence(int fd) {
  struct statfs fs;
  constexpr long kNfsMagic = 0x6969;
  return fstatfs(fd, &fs) == 0 && fs.f_type != kNfsMagic;
}

struct flock FirstByte(short type) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return range;
}

bool OthersPresent(int fd) {
  struct flock query = FirstByte(F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

void MarkPresent(int fd) {
  struct flock mark = FirstByte(F_RDLCK);
  fcntl(fd, F_OFD_SETLK, &mark);
}

class NamedCore : public MutexCore {
 public:
  NamedCore(std::string path, mode_t mode, int presenceFd)
      : path_(std::move(path)), mode_(mode), presenceFd_(presenceFd) {}
  ~NamedCore() override;

 protected:
  bool Named() const override { return true; }
  DWORD TakeOutside(const Deadline& deadline) override;
  void GiveOutside() override {
    // Closing the description drops the flock and tells waiters (IN_CLOSE).
    if (lockFd_ >= 0) close(lockFd_);
    lockFd_ = -1;
  }

 private:
  DWORD Flock(int fd, const Deadline& deadline);

  const std::string path_;
  const mode_t mode_;
  const int presenceFd_;
  int lockFd_ = -1;
};

// Named mutexes open in this process, by lock file.
struct NamedRegistry {
  std::recursive_mutex mutex;
  std::map<std::string, std::weak_ptr<NamedCore>> cores;
};

NamedRegistry& Registry() {
  static NamedRegistry* registry = new NamedRegistry;  // outlives every handle
  return *registry;
}

NamedCore::~NamedCore() {
  std::lock_guard<std::recursive_mutex> lock(Registry().mutex);
  auto it = Registry().cores.find(path_);
  if (it != Registry().cores.end() && it->second.expired()) Registry().cores.erase(it);
  if (lockFd_ >= 0) close(lockFd_);
  close(presenceFd_);
}

DWORD NamedCore::TakeOutside(const Deadline& deadline) {
  // A fresh open file description per ownership: flock excludes it from
  // every other description, in this process or another.
  int fd = OpenLockFile(path_, true, mode_);
  if (fd < 0) {
    SetLastError(ErrorOfOpen(errno));
    return WAIT_FAILED;
  }
  DWORD result = Flock(fd, deadline);
  if (result == WAIT_OBJECT_0)
    lockFd_ = fd;
  else
    close(fd);
  return result;
}

DWORD NamedCore::Flock(int fd, const Deadline& deadline) {
  auto failed = [] {
    SetLastError(Win32ErrorFromErrno(errno));
    return WAIT_FAILED;
  };
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return WAIT_OBJECT_0;
  if (errno != EWOULDBLOCK) return failed();
  if (deadline.Infinite()) {
    while (flock(fd, LOCK_EX) != 0)
      if (errno != EINTR) return failed();
    return WAIT_OBJECT_0;
  }
  if (deadline.Expired()) return WAIT_TIMEOUT;
  // flock has no time-out: wait for the lock file to be closed by someone
  // (a release or a process ending) and try again.
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0 && inotify_add_watch(watch, path_.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(watch);
    watch = -1;
  }
  DWORD result = WAIT_TIMEOUT;
  int backoff = 1;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      result = WAIT_OBJECT_0;
      break;
    }
    if (errno != EWOULDBLOCK) {
      result = failed();
      break;
    }
    DWORD left = deadline.Remaining();
    if (left == 0) break;
    if (watch >= 0) {
      pollfd ready = {watch, POLLIN, 0};
      poll(&ready, 1, static_cast<int>(std::min<DWORD>(left, INT_MAX)));
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {
      }
    } else {
      // Without inotify (its limits reached), look again now and then.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(left, backoff)));
      backoff = std::min(backoff * 2, 50);
    }
  }
  if (watch >= 0) close(watch);
  return result;
}

// ---- Handles -------------------------------------------------------------

class MutexObject : public KernelObject, public win32_wait::Reversible {
 public:
  explicit MutexObject(std::shared_ptr<MutexCore> core) : core_(std::move(core)) {}
  DWORD Wait(DWORD milliseconds) override { return core_->Acquire(milliseconds); }
  void UndoWait() override { core_->ReleaseOnce(); }
  BOOL ReleaseOwnership() { return core_->ReleaseOnce(); }

 private:
  std::shared_ptr<MutexCore> core_;
};

HANDLE NewHandle(std::shared_ptr<MutexCore> core) { return HandleFromObject(new MutexObject(std::move(core))); }

// Opens or makes the mutex of `name` (UTF-8); `existed` tells whether some
// handle to it was open already.
std::shared_ptr<MutexCore> OpenNamed(std::string_view name, bool create, bool* existed) {
  std::string path;
  bool global;
  if (!LockFilePath(name, &path, &global)) return nullptr;
  NamedRegistry& registry = Registry();
  std::lock_guard<std::recursive_mutex> lock(registry.mutex);
  auto it = registry.cores.find(path);
  if (it != registry.cores.end()) {
    if (std::shared_ptr<NamedCore> core = it->second.lock()) {
      *existed = true;
      return core;
    }
  }
  const mode_t mode = global ? 0666 : 0600;
  int fd = OpenLockFile(path, create, mode);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOfOpen(errno));
    return nullptr;
  }
  if (CanKeepPresence(fd)) {
    *existed = OthersPresent(fd);
    if (!create && !*existed) {
      close(fd);
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    MarkPresent(fd);
  } else {
    *existed = !create;
  }
  auto core = std::make_shared<NamedCore>(path, mode, fd);
  registry.cores[path] = core;
  return core;
}

HANDLE CreateMutexUtf8(BOOL initialOwner, const std::string* name) {
  std::shared_ptr<MutexCore> core;
  bool existed = false;
  if (name) {
    core = OpenNamed(*name, true, &existed);
    if (!core) return nullptr;
  } else {
    core = std::make_shared<MutexCore>();
  }
  HANDLE handle = NewHandle(core);
  // Only the creator of a mutex gets the initial ownership it asks for.
  if (initialOwner && !existed) core->Acquire(0);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMutexUtf8(const std::string* name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  std::shared_ptr<MutexCore> core = OpenNamed(*name, false, &existed);
  return core ? NewHandle(std::move(core)) : nullptr;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  if (!name || !*name) return CreateMutexUtf8(initialOwner, nullptr);
  std::string utf8 = Utf16ToUtf8(name);
  return CreateMutexUtf8(initialOwner, &utf8);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  if (!name || !*name) return CreateMutexUtf8(initialOwner, nullptr);
  std::string utf8 = name;
  return CreateMutexUtf8(initialOwner, &utf8);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) return OpenMutexUtf8(nullptr);
  std::string utf8 = Utf16ToUtf8(name);
  return OpenMutexUtf8(&utf8);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (!name || !*name) return OpenMutexUtf8(nullptr);
  std::string utf8 = name;
  return OpenMutexUtf8(&utf8);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto* object = dynamic_cast<MutexObject*>(ObjectFromHandle(mutex));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->ReleaseOwnership();
}

void AbandonMutexesOfCurrentThread() {
  auto owned = std::move(t_owned.cores);
  t_owned.cores.clear();
  for (auto& core : owned) core->Abandon();
}
