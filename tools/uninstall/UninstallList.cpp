/*
 * Turns the list file into a name and entries in one forward pass. Read first clears all three
 * members, so one object can be read into again, then checks file kind, owner and mode before
 * taking in a byte; a list refused there leaves name and entries empty. A read error shows up only
 * after the loop, when lines may already be stored, so callers must go by the result.
 */
#include "tools/uninstall/UninstallList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/win32/CrtIo.h"
#include "platform/win32/RegularFile.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

CUninstallList::Result CUninstallList::Read(const std::string& path) {
  m_strName.clear();
  m_entries.clear();
  m_strProblem.clear();
  // What is judged is the file actually opened, not what its name points
  // to a moment later.
  int fd = -1;
  struct stat st {};
  switch (CRegularFile::OpenForReading(path, fd, st)) {
    case CRegularFile::kOpened: break;
    case CRegularFile::kCannotOpen: return kCannotOpen;
    case CRegularFile::kNotRegular:
      m_strProblem = "it is not a regular file";
      return kNotTrusted;
  }
  std::unique_ptr<FILE, FileCloser> file(::fdopen(fd, "rb"));
  if (!file) {
    // fdopen takes over the descriptor only when it succeeds; here it is still ours to close.
    _close(fd);
    return kCannotOpen;
  }
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    m_strProblem = "it belongs to another account";
    return kNotTrusted;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    m_strProblem = "others may write to it";
    return kNotTrusted;
  }
  std::string line;
  bool first = true;
  // A last line without LF still counts: EOF ends the inner loop, the line is stored, and only
  // then does this condition stop.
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
  // Clearing bit 0x20 folds ASCII lower case to upper: 'r' (0x72) becomes 'R' (0x52).
  for (size_t i = 0; i < 3; ++i)
    if ((entry[i] & ~0x20) != "RUN"[i]) return false;
  if (command) *command = entry.substr(4);
  return true;
}
