/*
 * Creates a temporary folder on the first write, numbers the texts saved in it, and on destruction
 * rebuilds their names from the same count, so no list of paths is kept.
 */
#include "storage/NetworkAdminReplyFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "util/NativeText.h"
#include "util/PathUtil.h"

CNetworkAdminReplyFiles::~CNetworkAdminReplyFiles() {
  if (m_strFolder.IsEmpty()) return;
  const std::string folder = NativeText(m_strFolder);
  // Numbers whose write failed have no file, and unlink simply fails for them.
  for (int i = 1; i <= m_nCount; ++i) unlink((folder + "/reply-" + std::to_string(i) + ".txt").c_str());
  rmdir(folder.c_str());
}

KString CNetworkAdminReplyFiles::GetFolder() {
  std::lock_guard lock(m_lock);
  return m_strFolder;
}

KString CNetworkAdminReplyFiles::Write(const KString& text) {
  std::lock_guard lock(m_lock);
  if (m_strFolder.IsEmpty()) {
    const char* temp = getenv("TMPDIR");
    std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/ovreplies_XXXXXX";
    if (!mkdtemp(folder.data())) return KString();
    m_strFolder = FromNativeText(folder);
  }
  // The number is used up even if the open below fails, so no name comes twice.
  const std::string path = NativeText(m_strFolder) + "/reply-" + std::to_string(++m_nCount) + ".txt";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return KString();
  const std::string bytes = NativeText(text);
  const bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // A short write counts as failure, so no caller gets the path of a truncated reply.
  if (close(fd) != 0 || !whole) {
    unlink(path.c_str());
    return KString();
  }
  return FromNativeText(path);
}
