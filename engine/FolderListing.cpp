#include "engine/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/win32/CodePage.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/FileHandle.h"

namespace {

// Below this many files one thread does it all: starting threads costs
// more than it saves.
constexpr size_t kFilesPerExtraWorker = 4096;
constexpr int kMostWorkers = 4;

struct CFolder {
  std::string Path;  // below the root, "" or ending with '/'
  // The entries that are not folders, each ended by a zero byte: one
  // block per folder instead of one allocation per name.
  std::string Names;
  size_t NameCount = 0;
  std::vector<CDiskFileInfo> Files;
};

bool IsWorkFile(std::string_view name) {
  static constexpr std::string_view kWorkFile = ".ovpart";
  return name.size() > kWorkFile.size() && name.ends_with(kWorkFile);
}

// An open folder, closed when it goes.
class CFolderHandle {
 public:
  CFolderHandle(int root, const std::string& path) {
    const int fd = openat(root, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && !(m_pDir = fdopendir(fd))) close(fd);
  }
  ~CFolderHandle() {
    if (m_pDir) closedir(m_pDir);
  }
  CFolderHandle(const CFolderHandle&) = delete;
  CFolderHandle& operator=(const CFolderHandle&) = delete;
  DIR* Get() const { return m_pDir; }
  int Fd() const { return m_pDir ? dirfd(m_pDir) : -1; }

 private:
  DIR* m_pDir = nullptr;
};

// Whether an entry that is no folder is a regular file (a link: its
// target), without a stat where the entry's type tells.
bool IsFileEntry(int folder, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  return fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
}

// Reads the names of one folder; its subfolders are appended to `folders`
// when `recursive`.
// With `namesOnly` only the entries that are regular files are kept.
bool ReadFolder(int root, std::vector<CFolder>& folders, size_t index, bool recursive, bool namesOnly) {
  CFolderHandle handle(root, folders[index].Path);
  if (!handle.Get()) return false;
  std::string names;
  size_t count = 0;
  errno = 0;
  while (const dirent* entry = readdir(handle.Get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      folder = fstatat(handle.Fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    }
    if (folder) {
      if (recursive) folders.push_back(CFolder{folders[index].Path + entry->d_name + "/", {}, 0, {}});
    } else if (!IsWorkFile(name) && (!namesOnly || IsFileEntry(handle.Fd(), *entry))) {
      names.append(name);
      names.push_back('\0');
      ++count;
    }
    errno = 0;
  }
  if (errno != 0) return false;
  folders[index].Names = std::move(names);
  folders[index].NameCount = count;
  return true;
}

// The records of one folder's files (`namesOnly`: without a stat).
bool ExamineFolder(int root, CFolder& folder, bool namesOnly) {
  if (folder.Names.empty()) return true;
  std::optional<CFolderHandle> handle;
  if (!namesOnly && !handle.emplace(root, folder.Path).Get()) return false;
  const std::u16string prefix = Utf8ToUtf16(folder.Path);
  folder.Files.reserve(folder.NameCount);
  for (size_t at = 0; at < folder.Names.size();) {
    const std::string_view name(folder.Names.c_str() + at);
    at += name.size() + 1;
    CDiskFileInfo info;
    if (namesOnly)
      info.m_stat.st_mode = S_IFREG;
    else if (StatAt(handle->Fd(), name.data(), 0, &info.m_stat) != 0 || !S_ISREG(info.m_stat.st_mode))
      continue;
    info.m_nAttributes = FILE_ATTRIBUTE_NORMAL;
    TCHAR* text = info.m_strName.GetBuffer(static_cast<int>(prefix.size() + name.size()));
    std::copy(prefix.begin(), prefix.end(), text);
    const size_t length = prefix.size() + Utf8ToUtf16(name, text + prefix.size());
    info.m_strName.ReleaseBuffer(static_cast<int>(length));
    folder.Files.push_back(std::move(info));
  }
  folder.Names = {};
  return true;
}

}  // namespace

int CFolderListing::GetWorkerCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::clamp(CPU_COUNT(&cpus), 1, kMostWorkers);
}

bool CFolderListing::List(const std::string& root, const std::string& start, bool recursive,
                          std::vector<CDiskFileInfo>& files, bool namesOnly) {
  const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return false;
  std::string first = start;
  while (!first.empty() && first.back() == '/') first.pop_back();
  std::vector<CFolder> folders{CFolder{first.empty() ? std::string() : first + "/", {}, 0, {}}};
  bool ok = true;
  size_t names = 0;
  for (size_t i = 0; ok && i < folders.size(); ++i) {
    ok = ReadFolder(rootFd, folders, i, recursive, namesOnly);
    if (ok) names += folders[i].NameCount;
  }

  // Without a stat the records are made faster than threads start.
  const size_t workers =
      !ok ? 0 : namesOnly ? 1 : std::min<size_t>(static_cast<size_t>(GetWorkerCount()), 1 + names / kFilesPerExtraWorker);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (size_t i; (i = next++) < folders.size();)
      if (!ExamineFolder(rootFd, folders[i], namesOnly)) failed = true;
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  if (workers > 0) work();
  for (std::thread& thread : threads) thread.join();
  close(rootFd);
  if (!ok || failed) return false;

  size_t total = files.size();
  for (const CFolder& folder : folders) total += folder.Files.size();
  files.reserve(total);
  for (CFolder& folder : folders)
    for (CDiskFileInfo& info : folder.Files) files.push_back(std::move(info));
  return true;
}
