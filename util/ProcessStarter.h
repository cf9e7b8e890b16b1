#pragma once
// CProcessStarter starts other programs, with or without waiting for them,
// and can collect what they write to their standard output and error.
//
// A command line is one string split into arguments with the Windows rules
// (see platform/win32/Process.h); a path or argument that may hold blanks or
// quotes is written with QuoteCommandLineArg.

#include "util/KStringArray.h"

class CProcessStarter {
 public:
  // Starts without waiting; nonzero when the process was created.
  static int Start(const TCHAR* commandLine, int hide);
  // Start of the quoted program followed by a blank and the arguments as
  // they stand.
  static int StartWithArguments(const TCHAR* program, const TCHAR* arguments, int hide);
  // Runs to the end, any exit code accepted; nonzero when the process ran.
  static int Execute(const TCHAR* commandLine, int hide, int inheritHandles);
  // Runs to the end with its standard output and error in private temporary
  // files, read back as lines into `output` and `errors` (which are emptied
  // first). With inheritHandles 0 the child cannot reach those files, so both
  // stay empty. Nonzero when the process ran and expectedExitCode is -1 or
  // its exit code; otherwise 0 with the last error set to the creation error,
  // or to the exit code + 1000000.
  static int ExecuteWithOutput(const TCHAR* commandLine, KStringArray& output, KStringArray& errors, int hide,
                               int expectedExitCode, int inheritHandles);
  // Deletes the temporary files that could not be deleted earlier.
  static void DeletePendingTempFiles();
};
