#include "engine/base/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {


}  // namespace

bool MakePrivateFolders(const TCHAR* folder, std::error_code& error) {
  error.clear();
  const fs::path target = fs::path(NativeText(folder)).lexically_normal();
  if (target.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  // From the top down, so that each folder made is made owner-only at once
  // (no moment with the umask's mode).
  fs::path path;
  for (const fs::path& part : target) {
    if (part.empty()) continue;
    path /= part;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      error = std::error_code(errno, std::generic_category());
      return false;
    }
  }
  if (!fs::is_directory(target, error)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

bool MakePrivateFile(const TCHAR* path, bool& made) {
  made = false;
  const std::string native = NativeText(path);
  std::error_code error;
  const fs::file_status status = fs::status(native, error);
  if (!fs::exists(status)) {
    // Empty, so nothing is exposed before the mode is the owner's. A folder
    // that is not there is not made here (a medium taken out must not come
    // back as a local folder): the write that follows fails by itself.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) return true;
    if (fd < 0) return errno == EEXIST && NarrowToOwner(path);
    ::close(fd);
    made = true;
    return true;
  }
  if (!fs::is_regular_file(status)) return true;  // a device or pipe is written as it is
  return NarrowToOwner(path);
}

bool NarrowToOwner(const TCHAR* path) {
  const std::string native = NativeText(path);
  struct stat status {};
  if (::stat(native.c_str(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) return true;
  return (status.st_mode & 07777) == 0600 || ::chmod(native.c_str(), 0600) == 0;
}
