#include "engine/cdp/FolderWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Attribute changes are left out: a backup marks the files it stored (their
// archive attribute), and would see its own work as changes; a file whose
// contents changed was written, and that is seen.
constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kMask = kFileEvents | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

std::string Trimmed(const std::string& folder) {
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

bool CFolderWatcher::Open() {
  if (m_nFd >= 0) return true;
  m_nFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return m_nFd >= 0;
}

void CFolderWatcher::Stop() {
  if (m_nFd >= 0) close(m_nFd);
  m_nFd = -1;
  m_Watches.clear();
  m_Roots.clear();
  m_bComplete = true;
}

bool CFolderWatcher::AddFolder(const std::string& folder, bool recursive) {
  if (!Open()) return false;
  const std::string root = Trimmed(folder);
  m_Roots.push_back({root, recursive});
  return Watch(root, recursive);
}

bool CFolderWatcher::Watch(const std::string& folder, bool recursive) {
  const int wd = inotify_add_watch(m_nFd, folder.c_str(), kMask);
  if (wd < 0) {
    // Out of watches (or memory): changes there go unseen.
    if (errno == ENOSPC || errno == ENOMEM) m_bComplete = false;
    return false;
  }
  m_Watches[wd] = {folder, recursive};
  if (!recursive) return true;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return true;
  std::vector<std::string> subs;
  while (const dirent* entry = readdir(dir)) {
    if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
    const std::string path = (folder == "/" ? std::string() : folder) + "/" + entry->d_name;
    struct stat st {};
    // Linked folders are not followed, as a backup does not follow them.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (!m_Filter || m_Filter(path))) subs.push_back(path);
  }
  closedir(dir);
  for (const std::string& sub : subs) Watch(sub, true);
  return true;
}

void CFolderWatcher::Rewatch() {
  for (const auto& [wd, watch] : m_Watches) inotify_rm_watch(m_nFd, wd);
  m_Watches.clear();
  m_bComplete = true;
  for (const CRoot& root : m_Roots) Watch(root.Folder, root.Recursive);
}

int CFolderWatcher::ReadEvents(std::set<std::string>& changed) {
  if (m_nFd < 0) return EVENTS_READ;
  bool lost = false;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(m_nFd, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        lost = true;
        continue;
      }
      const auto found = m_Watches.find(event->wd);
      if (found == m_Watches.end()) continue;
      if (event->mask & IN_IGNORED) {
        m_Watches.erase(found);
        continue;
      }
      const CWatch watch = found->second;
      if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
        // A folder moved away keeps its watch under its old name: forget
        // it; where it went, if inside a tree, is watched from its new name.
        if (event->mask & IN_MOVE_SELF) inotify_rm_watch(m_nFd, event->wd);
        m_Watches.erase(found);
        changed.insert(watch.Folder);
        continue;
      }
      if (!event->len || !(event->mask & kFileEvents)) continue;
      const std::string path = (watch.Folder == "/" ? std::string() : watch.Folder) + "/" + event->name;
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
        if (!watch.Recursive || (m_Filter && !m_Filter(path))) continue;
        // Files made before the watch exists have no notices: the folder's
        // path stands for all of them.
        Watch(path, true);
      }
      changed.insert(path);
    }
  }
  if (!lost) return EVENTS_READ;
  Rewatch();
  return EVENTS_LOST;
}
