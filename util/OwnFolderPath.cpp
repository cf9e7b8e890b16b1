#include "util/OwnFolderPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// More links on one way than this are a loop, as the system says too.
constexpr int MOST_LINKS = 40;

std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < path.size();) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool Ours(const struct stat& status) { return status.st_uid == geteuid() || status.st_uid == 0; }

// The outcome of a walk: the way is sound up to `missing` parts at its end.
struct CWalk {
  bool Sound = false;
  std::string Why;
  std::string Reached;  // the folder the way leads to, its links followed
  std::vector<std::string> Missing;
};

CWalk Walk(const std::string& folder) {
  CWalk walk;
  std::vector<std::string> left = PartsOf(folder);
  std::string at = "/";
  struct stat status {};
  if (lstat("/", &status) != 0 || !Ours(status) || (status.st_mode & 022)) {
    walk.Why = "the root folder is open to other accounts";
    return walk;
  }
  int links = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    const std::string& part = left[i];
    if (part == ".") continue;
    if (part == "..") {
      walk.Why = folder + " climbs with \"..\": name the folder itself";
      return walk;
    }
    const std::string next = (at == "/" ? at : at + "/") + part;
    if (lstat(next.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        walk.Why = next + ": " + strerror(errno);
        return walk;
      }
      walk.Missing.assign(left.begin() + static_cast<long>(i), left.end());
      break;
    }
    if (!Ours(status)) {
      walk.Why = next + " belongs to another account";
      return walk;
    }
    if (S_ISLNK(status.st_mode)) {
      if (++links > MOST_LINKS) {
        walk.Why = next + ": too many symbolic links";
        return walk;
      }
      std::string target(4096, '\0');
      const ssize_t size = readlink(next.c_str(), target.data(), target.size());
      if (size < 0 || static_cast<size_t>(size) >= target.size()) {
        walk.Why = next + ": the link cannot be read";
        return walk;
      }
      target.resize(static_cast<size_t>(size));
      // The way goes on where the link leads, and then with what follows it.
      std::vector<std::string> rest = PartsOf(target);
      rest.insert(rest.end(), left.begin() + static_cast<long>(i) + 1, left.end());
      left = std::move(rest);
      if (target[0] == '/') at = "/";
      i = static_cast<size_t>(-1);
      continue;
    }
    if (!S_ISDIR(status.st_mode)) {
      walk.Why = next + " is not a folder";
      return walk;
    }
    // A folder others may write is passed only where they cannot rename
    // what is not theirs (the sticky bit): what follows is checked as ours.
    if ((status.st_mode & 022) && !(status.st_mode & S_ISVTX)) {
      walk.Why = "other accounts may write in " + next;
      return walk;
    }
    at = next;
  }
  walk.Reached = at;
  if (walk.Missing.empty()) {
    // What lies in the folder itself is the program's alone.
    if (lstat(at.c_str(), &status) != 0 || status.st_uid != geteuid()) {
      walk.Why = at + " belongs to another account";
      return walk;
    }
    if (status.st_mode & 022) {
      walk.Why = "other accounts may write in " + at;
      return walk;
    }
  }
  walk.Sound = true;
  return walk;
}

}  // namespace

bool CheckOwnFolderPath(const std::string& folder, bool make, std::string& why) {
  why.clear();
  if (folder.empty() || folder[0] != '/') {
    why = folder + " is not a full path";
    return false;
  }
  for (;;) {
    CWalk walk = Walk(folder);
    if (!walk.Sound) {
      why = walk.Why;
      return false;
    }
    if (walk.Missing.empty() || !make) return true;
    // One folder at a time, then the way is walked again: a folder made by
    // someone else meanwhile is found as theirs.
    const std::string next = (walk.Reached == "/" ? walk.Reached : walk.Reached + "/") + walk.Missing.front();
    if (mkdir(next.c_str(), 0700) != 0 && errno != EEXIST) {
      why = next + ": " + strerror(errno);
      return false;
    }
  }
}
