#pragma once
// CFolderWatcher: the kernel's change notices (inotify) for a few folder
// trees. A recursive tree is watched in every folder below it that the
// caller's filter takes, and a folder that appears later is watched as soon
// as its notice is read. The watcher only collects paths: what changed is
// decided by whoever reads them (the file may have changed back, or be
// gone again).
//
// When the kernel's queue overflowed, notices were lost: the watches are
// made anew and ReadEvents says so, and the caller compares the whole trees
// once. When a folder cannot be watched (the user's watch limit), the trees
// are incomplete for as long as they are watched, and IsComplete says so.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CFolderWatcher {
 public:
  // Paths are UTF-8, without a trailing '/'.
  using FolderFilter = std::function<bool(const std::string& folder)>;
  enum { EVENTS_READ = 0, EVENTS_LOST = 1 };

  CFolderWatcher() = default;
  CFolderWatcher(const CFolderWatcher&) = delete;
  CFolderWatcher& operator=(const CFolderWatcher&) = delete;
  ~CFolderWatcher() { Stop(); }

  // Which sub-folders of a recursive tree are watched (all when unset).
  void SetFilter(FolderFilter filter) { m_Filter = std::move(filter); }
  // Watches the folder (and below it when recursive). False when the
  // folder itself cannot be watched (missing, not a folder, no notices).
  bool AddFolder(const std::string& folder, bool recursive);
  void Stop();

  // Collects the paths the queued notices name, without waiting: files
  // written, made, moved in or out or removed (not those only given other
  // attributes or times), and
  // folders that appeared or went (a folder path stands for all below it).
  // EVENTS_LOST when notices were lost: the trees are watched anew and
  // every path in them may have changed.
  int ReadEvents(std::set<std::string>& changed);

  bool IsComplete() const { return m_bComplete; }
  int GetWatchCount() const { return static_cast<int>(m_Watches.size()); }
  // The descriptor to wait on (poll) for notices; -1 when not watching.
  int GetDescriptor() const { return m_nFd; }

 private:
  struct CRoot {
    std::string Folder;
    bool Recursive;
  };
  struct CWatch {
    std::string Folder;
    bool Recursive;
  };
  bool Open();
  bool Watch(const std::string& folder, bool recursive);
  void Rewatch();

  int m_nFd = -1;
  std::vector<CRoot> m_Roots;
  std::map<int, CWatch> m_Watches;  // by watch descriptor
  FolderFilter m_Filter;
  bool m_bComplete = true;
};
