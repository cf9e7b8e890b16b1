#pragma once
// CUninstallList: the uninstaller's list file "uninst.dat", as it is read.
//
// Format (UTF-8 text, lines ending in LF or CR LF): the first non-empty line
// is the installation's name (the caption of the uninstaller's messages and
// the name of its Uninstall key); every later non-empty line is either
// "RUN " (in any case) followed by a command line, or the path of a file or
// folder to remove, absolute or relative to the installation folder. Lines
// are read whole, whatever their length.
//
// A list decides what gets deleted, so it is read only when it can be
// trusted: a regular file owned by the account reading it (or by root) that
// no one else may write.

#include <string>
#include <vector>

class CUninstallList {
 public:
  enum Result { kRead, kCannotOpen, kNotTrusted };

  // Reads the list; with kNotTrusted, GetProblem says why.
  Result Read(const std::string& path);

  const std::string& GetName() const { return m_strName; }
  // The lines after the name, without the empty ones.
  const std::vector<std::string>& GetEntries() const { return m_entries; }
  const std::string& GetProblem() const { return m_strProblem; }

  // The command of a "RUN " line (its case kept), or false for a path.
  static bool IsRunEntry(const std::string& entry, std::string* command);

 private:
  std::string m_strName;
  std::vector<std::string> m_entries;
  std::string m_strProblem;
};
