#include "engine/storages/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>

#include "platform/win32/CodePage.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/FileHandle.h"
#include "util/ParallelWork.h"
#include "util/SystemUtil.h"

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
  size_t First = 0;  // where its files go in the result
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

// Reads the names of one folder; its subfolders are put in `subfolders`
// when `recursive`. With `namesOnly` only the entries that are regular
// files are kept.
bool ReadFolder(int root, CFolder& folder, std::vector<CFolder>* subfolders, bool namesOnly) {
  CFolderHandle handle(root, folder.Path);
  if (!handle.Get()) return false;
  std::string names;
  size_t count = 0;
  errno = 0;
  while (const dirent* entry = readdir(handle.Get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      isFolder = fstatat(handle.Fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    }
    if (isFolder) {
      if (subfolders) subfolders->push_back(CFolder{folder.Path + entry->d_name + "/", {}, 0, 0});
    } else if (!IsWorkFile(name) && (!namesOnly || IsFileEntry(handle.Fd(), *entry))) {
      names.append(name);
      names.push_back('\0');
      ++count;
    }
    errno = 0;
  }
  if (errno != 0) return false;
  folder.Names = std::move(names);
  folder.NameCount = count;
  return true;
}

// The records of one folder's files, written from `out` on (`namesOnly`:
// without a stat). An entry that is no regular file by its stat keeps
// attributes -1, and the count of those is returned; -1 when the folder
// cannot be opened.
long ExamineFolder(int root, CFolder& folder, CDiskFileInfo* out, bool namesOnly) {
  if (folder.Names.empty()) return 0;
  std::optional<CFolderHandle> handle;
  if (!namesOnly && !handle.emplace(root, folder.Path).Get()) return -1;
  const std::u16string prefix = Utf8ToUtf16(folder.Path);
  long skipped = 0;
  for (size_t at = 0; at < folder.Names.size(); ++out) {
    const std::string_view name(folder.Names.c_str() + at);
    at += name.size() + 1;
    CDiskFileInfo& info = *out;
    if (namesOnly) {
      info.m_stat.st_mode = S_IFREG;
    } else if (StatAt(handle->Fd(), name.data(), 0, &info.m_stat) != 0 || !S_ISREG(info.m_stat.st_mode)) {
      ++skipped;
      continue;
    }
    info.m_nAttributes = FILE_ATTRIBUTE_NORMAL;
    TCHAR* text = info.m_strName.GetBuffer(static_cast<int>(prefix.size() + name.size()));
    std::copy(prefix.begin(), prefix.end(), text);
    const size_t length = prefix.size() + Utf8ToUtf16(name, text + prefix.size());
    info.m_strName.ReleaseBuffer(static_cast<int>(length));
  }
  folder.Names = {};
  return skipped;
}

}  // namespace

int CFolderListing::GetWorkerCount() {
  return std::clamp(static_cast<int>(GetUsableProcessorCount()), 1, kMostWorkers);
}

bool CFolderListing::List(const std::string& root, const std::string& start, bool recursive,
                          std::vector<CDiskFileInfo>& files, bool namesOnly) {
  const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return false;
  std::string first = start;
  while (!first.empty() && first.back() == '/') first.pop_back();
  const size_t threads = static_cast<size_t>(GetWorkerCount());

  // Level by level, each level's folders on several threads; the
  // subfolders each found are put after the level in the order of their
  // folders, so the order is the one a single reader gives.
  std::vector<CFolder> folders{CFolder{first.empty() ? std::string() : first + "/", {}, 0, 0}};
  std::atomic<bool> failed{false};
  for (size_t level = 0; !failed && level < folders.size();) {
    const size_t end = folders.size();
    std::vector<std::vector<CFolder>> found(end - level);
    CParallelWork::ForEach(end - level, threads, [&](size_t i) {
      if (!failed && !ReadFolder(rootFd, folders[level + i], recursive ? &found[i] : nullptr, namesOnly)) failed = true;
    });
    for (std::vector<CFolder>& some : found)
      for (CFolder& folder : some) folders.push_back(std::move(folder));
    level = end;
  }

  // Each folder's records go straight to their place in the result.
  size_t names = 0;
  for (CFolder& folder : folders) {
    folder.First = files.size() + names;
    names += folder.NameCount;
  }
  const size_t before = files.size();
  std::atomic<long> holes{0};
  if (!failed) {
    files.resize(before + names);
    // Without a stat a few thousand records are made faster than threads
    // start.
    const size_t workers = namesOnly ? 1 + names / (8 * kFilesPerExtraWorker) : 1 + names / kFilesPerExtraWorker;
    CParallelWork::ForEach(folders.size(), std::min(threads, workers), [&](size_t i) {
      const long skipped = failed ? 0 : ExamineFolder(rootFd, folders[i], files.data() + folders[i].First, namesOnly);
      if (skipped < 0) failed = true;
      if (skipped > 0) holes += skipped;
    });
  }
  close(rootFd);
  if (failed) {
    files.resize(before);
    return false;
  }
  // Entries whose stat found no regular file leave their place.
  if (holes > 0)
    files.erase(std::remove_if(files.begin() + static_cast<std::ptrdiff_t>(before), files.end(),
                               [](const CDiskFileInfo& info) { return info.m_nAttributes == 0xFFFFFFFFu; }),
                files.end());
  return true;
}
