#include "tools/uninstall/UninstallList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

CUninstallList::Result CUninstallList::Read(const std::string& path) {
  m_strName.clear();
  m_entries.clear();
  m_strProblem.clear();
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return kCannotOpen;
  std::unique_ptr<FILE, FileCloser> file(::fdopen(fd, "rb"));
  if (!file) {
    ::close(fd);
    return kCannotOpen;
  }
  // What is judged is the file actually opened, not what its name points
  // to a moment later.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return kCannotOpen;
  if (!S_ISREG(st.st_mode)) {
    m_strProblem = "it is not a regular file";
    return kNotTrusted;
  }
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    m_strProblem = "it belongs to another account";
    return kNotTrusted;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    m_strProblem = "others may write to it";
    return kNotTrusted;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  std::string line;
  bool first = true;
  for (int c = 0; c != EOF;) {
    line.clear();
    while ((c = std::fgetc(file.get())) != EOF && c != '\n') line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (first) {
      m_strName = line;
      first = false;
    } else {
      m_entries.push_back(line);
    }
  }
  if (std::ferror(file.get())) return kCannotOpen;
  return kRead;
}

bool CUninstallList::IsRunEntry(const std::string& entry, std::string* command) {
  if (entry.size() < 4 || entry[3] != ' ') return false;
  for (size_t i = 0; i < 3; ++i)
    if ((entry[i] & ~0x20) != "RUN"[i]) return false;
  if (command) *command = entry.substr(4);
  return true;
}
