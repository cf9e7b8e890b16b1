#pragma once
// CBackupExternalCommands: the programs a set runs at the moments of its
// runs (CReserveSet::COMMANDS_BEFORE_BACKUP ... COMMANDS_ON_ERROR), such as
// a virus scanner before a backup or a service restarted after it.
//
// A command is one line, a program and its parameters, split into
// arguments by the Windows rules (double quotes group, see
// SplitCommandLineArgs). The variables are replaced in each argument after
// the split, so that a value with blanks or quotes stays one argument:
//   %SET%      the set's name            %LOG%   the set's log file
//   %ARCHIVE%  the archive this run wrote, where the storage keeps it
//              (a path below the storage for remote ones); empty when the
//              run wrote none
//   %DATE%     the run's start, local time, "YYYY-MM-DD"
//   %TIME%     the same, "HH-MM-SS" (fit for file names)
// Names are matched ignoring case; other "%...%" texts stay as they are.
// The program is started directly, never through a shell (a user who wants
// one names it: "sh -c ..."): a bare name is looked up in the program
// folder and then in PATH, never in the current folder. It reads nothing
// (its input is empty), runs in a process group of its own, and what it
// writes to its output and error output goes to the set's log with its
// exit code. A command that runs longer than the time limit is ended with
// everything it started, and so is a command before a run when the run is
// cancelled; the commands after a run always run to their end (within the
// limit), since they may have to undo what the first ones did.
//
// The program CBackupExternalCommandTags::READ_FILE_IN_LOG is no program:
// the text file named by its parameters is copied into the log.
//
// A command fails when it cannot be started, ends with an exit code other
// than 0, or is ended at its time limit or by a cancel.
#include <cstdint>
#include <vector>

#include "engine/catalog/ProcessLogger.h"
#include "util/KString.h"

class CProcessObject;
class CReserveSet;

class CBackupExternalCommands {
 public:
  // What the variables stand for.
  struct CVariables {
    KString SetName;
    KString Archive;
    KString LogFile;
    int64_t Time = 0;  // C time of the run's start
  };

  // The longest a command may run, in seconds.
  static constexpr unsigned DEFAULT_TIME_LIMIT = 3600;
  // Of a command's output, at most this many bytes reach the log (the
  // count of the rest is logged).
  static constexpr size_t MAX_OUTPUT = 64 * 1024;
  // Of a file read into the log, at most this many bytes.
  static constexpr size_t MAX_FILE_IN_LOG = 256 * 1024;

  // `process` (may be null) tells whether the run was cancelled.
  CBackupExternalCommands(const CReserveSet& set, CProcessLogger& log, CProcessObject* process);

  // Runs the commands of `moment` in order, when the set runs its commands
  // (its commands flag) and has some for the moment. With `stopAtFailure`
  // (the moments before a run) the first failure is an error of the run and
  // ends the moment, and a cancel of the run ends the command; otherwise a
  // failure is a warning and the other commands still run. A failing
  // READ_FILE_IN_LOG is only ever a warning.
  // True when none failed.
  bool Run(int moment, const CVariables& variables, bool stopAtFailure);

  void SetTimeLimit(unsigned seconds) { m_nTimeLimit = seconds; }

  // The arguments of a command line with the variables replaced.
  static std::vector<KString> GetArguments(const KString& commandLine, const CVariables& variables);
  static KString ReplaceVariables(const KString& text, const CVariables& variables);
  // The file a READ_FILE_IN_LOG line names (its parameters as typed, one
  // pair of enclosing quotes removed, variables replaced); empty when the
  // line is not one.
  static KString GetFileToReadInLog(const KString& commandLine, const CVariables& variables);

 private:
  // One command; true when it succeeded.
  bool RunOne(const KString& commandLine, const CVariables& variables, const TCHAR* when,
              CProcessLogger::ERR_TYPE failure, bool cancelable);
  bool ReadFileInLog(const KString& file);

  const CReserveSet& m_Set;
  CProcessLogger& m_Log;
  CProcessObject* m_pProcess;
  unsigned m_nTimeLimit = DEFAULT_TIME_LIMIT;
};
