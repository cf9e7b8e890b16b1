/*
 * Keeps a list of moves and deletions on disk and carries them out later. RecordPendingMove
 * appends one record of NUL-terminated fields. ExecutePendingFileOperations hands the common
 * folder and then the user's folder to RunList, which reads the whole list, performs the entries
 * in order and truncates the file. Both sides hold an exclusive flock on the list, so a record is
 * appended either before a run reads the list or after the run has emptied it.
 */
#include "platform/win32/PendingMoves.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/win32/FileSystem.h"
#include "platform/win32/KnownFolders.h"

namespace {

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string base(cwd);
  // The root folder already ends in a slash; "/srv" needs one, so "a/b" becomes "/srv/a/b".
  if (base.back() != '/') base += '/';
  return base + path;
}

bool MakeFolders(const std::string& folder) {
  // Starting at 1 skips the leading slash: "/a/b" creates "/a" and then "/a/b". A part that exists
  // already is no failure.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      std::string part = folder.substr(0, at);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // write may take less than it was given, so the loop goes on from what was written.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int RunList(const std::string& folder) {
  std::string file = PendingMovesFile(folder);
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  // No list file means nothing is pending; O_NOFOLLOW also makes the open fail when the list's
  // name is a link.
  if (fd < 0) return 0;
  struct stat st;
  // A list that someone else could have written is not carried out.
  if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022)) {
    ::close(fd);
    return 0;
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  std::vector<std::string> fields;
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find('\0', at);
    if (end == std::string::npos) break;  // a record cut short is ignored
    fields.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  int done = 0;
  for (size_t i = 0; i < fields.size();) {
    if (fields[i] == "M" && i + 2 < fields.size()) {
      const std::string& from = fields[i + 1];
      const std::string& to = fields[i + 2];
      if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) ++done;
      i += 3;
    } else if (fields[i] == "D" && i + 1 < fields.size()) {
      const std::string& path = fields[i + 1];
      struct stat entry;
      if (::lstat(path.c_str(), &entry) == 0 &&
          (S_ISDIR(entry.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0)
        ++done;
      // The step is taken whether or not the entry worked, so a failure does not hold up later
      // ones.
      i += 2;
    } else {
      break;  // an unknown record ends what can be read safely
    }
  }
  if (::ftruncate(fd, 0) != 0) {
    // Left as it is; the next start tries again.
  }
  ::close(fd);
  return done;
}

}  // namespace

std::string PendingMovesFile(const std::string& folder) { return folder + "/pending-moves"; }

BOOL RecordPendingMove(const std::string& from, const std::string* to) {
  std::string folder = OvindoCommonDataFolder();
  if (!MakeFolders(folder)) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  std::string record = to ? std::string("M") : std::string("D");
  record.push_back('\0');
  record += Absolute(from);
  record.push_back('\0');
  if (to) {
    record += Absolute(*to);
    record.push_back('\0');
  }
  std::string file = PendingMovesFile(folder);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  bool ok = ::flock(fd, LOCK_EX) == 0 && WriteAll(fd, record);
  // close may change errno, so the value is kept before it.
  int err = errno;
  ::close(fd);
  if (!ok) {
    SetLastError(Win32ErrorFromErrno(err));
    return FALSE;
  }
  return TRUE;
}

int ExecutePendingFileOperations() {
  std::string common = OvindoCommonDataFolder();
  std::string user = OvindoUserDataFolder();
  int done = RunList(common);
  // When both names are the same folder, its list is run once.
  if (user != common) done += RunList(user);
  return done;
}
