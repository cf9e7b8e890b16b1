#pragma once
// CMailProgram: the user's mail program, as the desktop names it: the
// handler of "x-scheme-handler/mailto" in the desktop's lists of default
// applications (mimeapps.list in the configuration and data folders of
// the XDG base directories, the desktop's own list first), else a program
// that declares it takes such links. A home staged by OVINDO_HOME is looked
// at as the known folders look at it: its configuration and data, and the
// system folders below it. It is started straight from its
// desktop entry's Exec line, without a shell and without the desktop's
// opener programs, which a computer may lack.
#include <string>
#include <vector>

#include "util/KString.h"

class CMailProgram {
 public:
  // The desktop entry (its full path) of the user's mail program; empty
  // when none is set up.
  static std::string FindDesktopEntry();
  // Starts the mail program on a "mailto:" address; FALSE when none is set
  // up or it could not be started.
  static BOOL Open(const KString& address);

  // The arguments of a desktop entry's Exec value for one address: its
  // quoting and escapes undone, %u, %U, %f and %F replaced by the address
  // (appended when the line has none), %% by %, the other field codes
  // dropped. Empty when the line is malformed (an unclosed quote).
  static std::vector<std::string> ExecArguments(const std::string& exec, const std::string& address);
};
