#pragma once
// CCommandLine: OVShell's command line, as the start modes test it.
//
// The line is one string split into arguments with the Windows rules
// (platform/win32/Process.h). A switch is recognised only at the start of an
// argument: programs of ours quote every argument they put on a command line,
// so a set or group name that itself holds a blank and something that looks
// like a switch ("x /D:b") stays inside its argument and is never taken for a
// second switch.
//
// The three ways a switch is tested:
//   whole line  the line is exactly the switch (case-sensitive; a blank
//               or quotes around it make another line);
//   prefix      the first argument begins with it;
//   anywhere    some argument begins with it.
// The argument of a prefix or anywhere switch is the rest of its own
// argument followed by every later argument, joined with single blanks, so
// that an unquoted name written by an older shortcut ("/G:My set") still
// reads whole; a switch that is an argument of its own takes the next one
// ("/SHORTCUT:" "file" gives "file").
#include <vector>

#include "util/KString.h"

class CCommandLine {
 public:
  CCommandLine() = default;
  explicit CCommandLine(const TCHAR* line);
  // The arguments a program got (argv without the program name), as the
  // line a Windows program would have seen.
  static CCommandLine FromArguments(int argc, const char* const* argv);

  // The line as given, for messages.
  const KString& GetLine() const { return m_strLine; }
  BOOL IsEmpty() const { return m_Args.empty(); }
  int GetArgCount() const { return static_cast<int>(m_Args.size()); }
  const KString& GetArg(int index) const { return m_Args[static_cast<size_t>(index)]; }

  BOOL IsWholeLine(const TCHAR* sw) const;
  // The argument of the switch through `argument` (may be null).
  BOOL HasPrefix(const TCHAR* sw, KString* argument) const;
  BOOL FindSwitch(const TCHAR* sw, KString* argument) const;

 private:
  KString ArgumentFrom(size_t index, int skip) const;
  KString m_strLine;
  std::vector<KString> m_Args;
};
