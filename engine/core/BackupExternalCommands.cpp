/*
 * Runs the external commands a set has for one moment of its runs and reports their outcome in the
 * log. Run walks the moment's lines and hands each to RunOne, which either copies a file into the
 * log or splits the line into arguments, replaces the variables and lets RunChild start the
 * program. RunChild gathers output and outcome in a CChildRun, which RunOne turns into log entries
 * and a plain success or failure. That result, together with stopAtFailure, decides whether Run
 * goes on with the next line.
 */
#include "engine/core/BackupExternalCommands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "engine/core/BackupExternalCommandTags.h"
#include "engine/base/ProcessObject.h"
#include "engine/core/ReserveSet.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/ErrorText.h"
#include "platform/win32/Process.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/CommandLineSecrets.h"

namespace {

// The moments as the log names them, by CReserveSet::COMMANDS_... .
const TCHAR* const kMomentNames[CReserveSet::COMMANDS_COUNT] = {
    _T("before the backup"), _T("after the backup"), _T("before the restore"), _T("after the restore"),
    _T("after the run failed")};

template <class... A>
KString CommandText(const TCHAR* format, const A&... args) {
  KString text;
  text.Format(format, args...);
  return text;
}

// WriteStringsToLog takes a list of lines, so a single quoted command line is wrapped in one.
KStringArray LineOf(const KString& text) {
  KStringArray lines;
  lines.Add(text);
  return lines;
}

std::u16string ToU16(const KString& text) {
  return std::u16string(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
}

// Bytes a program wrote, as log lines: UTF-8 (a byte that is none keeps
// its value), line ends dropped, empty lines at the end left out.
KStringArray OutputLines(std::string bytes) {
  // The conversion below takes a C string and would end at the first NUL, losing the rest of the
  // output.
  for (char& c : bytes)
    if (c == '\0') c = ' ';
  KStringArray lines;
  KString(KString::GetStringFromANSI(bytes.c_str(), CP_UTF8)).DivideOnParts(lines, TCHAR('\n'));
  for (int i = 0; i < lines.GetSize(); ++i) {
    KString& line = lines[i];
    // Lines are split at '\n' only, so a program writing "\r\n" leaves one '\r' at the end of each
    // line. It goes before the empty lines are dropped, or a last line of just '\r' would count as
    // text.
    if (!line.IsEmpty() && line[line.GetLength() - 1] == '\r') line = line.Left(line.GetLength() - 1);
  }
  while (lines.GetSize() && lines[lines.GetSize() - 1].IsEmpty()) lines.RemoveAt(lines.GetSize() - 1);
  return lines;
}

// How a run ended. With Started false only StartError has a meaning; otherwise at most one of
// TimedOut and Stopped is set, and ExitCode tells success only when neither is.
struct CChildRun {
  bool Started = false;
  KString StartError;
  DWORD ExitCode = 0;
  bool TimedOut = false;
  bool Stopped = false;
  std::string Output;
  uint64_t Dropped = 0;  // output bytes beyond the part kept
};

// Runs the program in a process group of its own with its output and error
// output on one pipe, and ends the whole group at the time limit or when
// `stop` says so.
CChildRun RunChild(const std::vector<KString>& arguments, unsigned timeLimit, size_t keep,
                   const std::function<bool()>& stop) {
  CChildRun run;
  std::vector<std::u16string> args;
  for (const KString& argument : arguments) args.push_back(ToU16(argument));
  // Joined so that the platform's split gives each argument back unchanged.
  std::u16string line = JoinCommandLineArgs(args);
  int pipeFds[2];
  // Close-on-exec keeps the program from inheriting the pipe's own descriptors; it gets the write
  // end only as its output handles below.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.StartError = KString::GetStringFromANSI(strerror(errno), CP_UTF8);
    return run;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;  // nothing to read
  startup.hStdOutput = startup.hStdError = reinterpret_cast<HANDLE>(_get_osfhandle(pipeFds[1]));
  PROCESS_INFORMATION info{};
  // The program is taken from the first argument of the line, as no separate name is given.
  // Handles must be inherited (TRUE) for the redirected output to reach the child.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                      nullptr, nullptr, &startup, &info);
  // Fetched before the close below, which could overwrite the last error.
  const DWORD startError = started ? 0 : GetLastError();
  // The parent must give up its write end, or reading would never see the end of the pipe.
  _close(pipeFds[1]);
  if (!started) {
    close(pipeFds[0]);
    const char* text = SystemErrorText(startError);
    run.StartError = text ? KString::GetStringFromANSI(text, CP_UTF8) : CommandText(_T("error %u"), startError);
    return run;
  }
  run.Started = true;
  const pid_t group = static_cast<pid_t>(info.dwProcessId);
  // The steady clock keeps the limit right when the system time is changed during the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimit);
  bool reading = true;
  // Keeps the first `keep` bytes and counts the rest, while the pipe goes on being emptied so that
  // the program does not block on a full one. With keep 65536 and 60000 bytes held, a block of
  // 8192 adds 5536 and raises Dropped by 2656.
  auto take = [&](const char* data, size_t size) {
    const size_t room = run.Output.size() < keep ? keep - run.Output.size() : 0;
    run.Output.append(data, size < room ? size : room);
    if (size > room) run.Dropped += size - room;
  };
  // One read at most: false at the end of the pipe (or when it fails).
  auto readSome = [&]() {
    char buffer[8192];
    ssize_t n;
    do n = read(pipeFds[0], buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    take(buffer, static_cast<size_t>(n));
    return true;
  };
  pollfd fd{pipeFds[0], POLLIN, 0};
  for (;;) {
    // The program's own end finishes the loop, not the end of the pipe, which a background child
    // may keep open.
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0) break;
    if (reading) {
      // The wait is capped at 200 ms so that the limit and `stop` are looked at even when the
      // program is silent. A closed pipe also wakes poll; readSome then returns false.
      if (poll(&fd, 1, 200) > 0) reading = readSome();
    } else {
      // Once the pipe has ended, poll would return at once each time, so the pause is spent
      // waiting for the process instead.
      WaitForSingleObject(info.hProcess, 200);
    }
    const bool late = std::chrono::steady_clock::now() >= deadline;
    // The limit is tested first: when it has passed, the run counts as timed out even if a cancel
    // came too.
    if (late || (stop && stop())) {
      (late ? run.TimedOut : run.Stopped) = true;
      killpg(group, SIGKILL);
      WaitForSingleObject(info.hProcess, INFINITE);
      break;
    }
  }
  // What is in the pipe already, and no more: something the program left
  // running may hold it open for as long as that lives.
  for (int i = 0; i < 256 && reading && poll(&fd, 1, 0) > 0; ++i) reading = readSome();
  close(pipeFds[0]);
  GetExitCodeProcess(info.hProcess, &run.ExitCode);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return run;
}

}  // namespace

CBackupExternalCommands::CBackupExternalCommands(const CReserveSet& set, CProcessLogger& log,
                                                 CProcessObject* process)
    : m_Set(set), m_Log(log), m_pProcess(process) {}

KString CBackupExternalCommands::ReplaceVariables(const KString& text, const CVariables& variables) {
  // Most work is spared for text without a '%', including the conversion of the time.
  if (text.Find(TCHAR('%')) < 0) return text;
  const time_t when = static_cast<time_t>(variables.Time);
  struct tm local {};
  localtime_r(&when, &local);
  const KString date =
      CommandText(_T("%04d-%02d-%02d"), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const KString clock = CommandText(_T("%02d-%02d-%02d"), local.tm_hour, local.tm_min, local.tm_sec);
  // The rows refer to the values without copying them, so `date` and `clock` have to be named
  // locals. No name is the beginning of another, so the order of the rows does not matter.
  const struct {
    const TCHAR* Name;
    const KString& Value;
  } table[] = {{_T("%SET%"), variables.SetName},
               {_T("%ARCHIVE%"), variables.Archive},
               {_T("%LOG%"), variables.LogFile},
               {_T("%DATE%"), date},
               {_T("%TIME%"), clock}};
  // One pass from left to right: a value that holds a variable's name is
  // never replaced again.
  KString result;
  int i = 0;
  // A '%' that starts no name is copied and the search resumes one character on: in "50%%date%"
  // the first '%' stays and "%date%" is replaced.
  while (i < text.GetLength()) {
    bool replaced = false;
    if (text[i] == '%') {
      for (const auto& row : table) {
        const int length = KStrLen(row.Name);
        // The length test comes first so that the comparison stays within the text.
        if (i + length <= text.GetLength() &&
            CompareStringsNoCaseLen(static_cast<const TCHAR*>(text) + i, row.Name, static_cast<unsigned>(length)) == 0) {
          result += row.Value;
          i += length;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) result += text[i++];
  }
  return result;
}

std::vector<KString> CBackupExternalCommands::GetArguments(const KString& commandLine, const CVariables& variables) {
  std::vector<KString> arguments;
  // With the set name "My Docs", the line "scan %SET%" gives two arguments, "scan" and "My Docs".
  for (const std::u16string& argument : SplitCommandLineArgs(ToU16(commandLine)))
    arguments.push_back(ReplaceVariables(KString(argument.c_str()), variables));
  return arguments;
}

KString CBackupExternalCommands::GetFileToReadInLog(const KString& commandLine, const CVariables& variables) {
  KString line = commandLine;
  line.TrimLeft();
  const KString tag = CBackupExternalCommandTags::READ_FILE_IN_LOG;
  // The tag must be followed by a blank, a tab or the end of the line, so a longer word that
  // merely begins with it is treated as a program.
  if (line.Left(tag.GetLength()) != tag ||
      (line.GetLength() > tag.GetLength() && line[tag.GetLength()] != ' ' && line[tag.GetLength()] != '\t'))
    return KString();
  // The parameters as the page wrote them (a path with blanks is not
  // quoted there).
  KString file = line.Mid(tag.GetLength());
  file.TrimLeft();
  file.TrimRight();
  // At least two characters are required, so that a lone quote is not taken for both the opening
  // and the closing one.
  if (file.GetLength() >= 2 && file[0] == '"' && file[file.GetLength() - 1] == '"')
    file = file.Mid(1, file.GetLength() - 2);
  // Replaced last, so that quotes belonging to a variable's value are kept.
  return ReplaceVariables(file, variables);
}

bool CBackupExternalCommands::Run(int moment, const CVariables& variables, bool stopAtFailure) {
  // Having nothing to run counts as success. The range test also guards the indexing of the
  // commands and of kMomentNames.
  if (moment < 0 || moment >= CReserveSet::COMMANDS_COUNT || !m_Set.m_bExternalCommands) return true;
  const KStringArray& commands = m_Set.m_ExternalCommands[moment];
  bool good = true;
  for (int i = 0; i < commands.GetSize(); ++i) {
    KString line = commands[i];
    line.TrimLeft();
    line.TrimRight();
    if (line.IsEmpty()) continue;
    if (!RunOne(line, variables, kMomentNames[moment],
                stopAtFailure ? CProcessLogger::LOG_ERROR : CProcessLogger::LOG_WARNING, stopAtFailure)) {
      good = false;
      if (stopAtFailure) break;
    }
  }
  return good;
}

bool CBackupExternalCommands::RunOne(const KString& commandLine, const CVariables& variables, const TCHAR* when,
                                     CProcessLogger::ERR_TYPE failure, bool cancelable) {
  const KString file = GetFileToReadInLog(commandLine, variables);
  if (!file.IsEmpty()) return ReadFileInLog(file);

  const std::vector<KString> arguments = GetArguments(commandLine, variables);
  // The line as the log (and so the notice mail) quotes it: without the
  // passwords it may give the program.
  const KString quoted = MaskCommandLineSecrets(commandLine);
  // The first argument can be empty after the replacement, for example when it is "%ARCHIVE%" and
  // the run wrote no archive.
  if (arguments.empty() || arguments[0].IsEmpty()) {
    m_Log.WriteStringsToLog(failure, CommandText(_T("The command %s names no program:"), when), _T(""),
                            LineOf(quoted));
    return false;
  }
  m_Log.LogInfo(CommandText(_T("Running the command %s: %s"), when, static_cast<const TCHAR*>(quoted)));
  const CChildRun run = RunChild(arguments, m_nTimeLimit, MAX_OUTPUT, [this, cancelable] {
    return cancelable && m_pProcess && m_pProcess->IsProcessCanceled();
  });
  if (!run.Started) {
    m_Log.WriteStringsToLog(failure,
                            CommandText(_T("The command %s could not be started: %s"), when,
                                        static_cast<const TCHAR*>(run.StartError)),
                            _T(""), LineOf(quoted));
    return false;
  }
  // Output is logged ahead of the outcome, so a command that failed or was ended shows what it
  // wrote as well.
  KStringArray output = OutputLines(run.Output);
  if (run.Dropped)
    output.Add(CommandText(_T("(%I64u more bytes of output are not shown)"), static_cast<uint64_t>(run.Dropped)));
  if (output.GetSize()) m_Log.WriteStringsToLog(CProcessLogger::LOG_INFO, _T("Output of the command:"), _T("  "), output);
  // The forced ends are tested before the exit code, since a killed program has no meaningful one
  // of its own.
  if (run.TimedOut) {
    m_Log.WriteStringsToLog(failure,
                            CommandText(_T("The command %s was ended after its time limit of %u second(s):"), when,
                                        m_nTimeLimit),
                            _T(""), LineOf(quoted));
    return false;
  }
  if (run.Stopped) {
    m_Log.WriteStringsToLog(failure, CommandText(_T("The command %s was ended: the run was cancelled:"), when),
                            _T(""), LineOf(quoted));
    return false;
  }
  if (run.ExitCode != 0) {
    m_Log.WriteStringsToLog(failure, CommandText(_T("The command %s failed with exit code %u:"), when, run.ExitCode),
                            _T(""), LineOf(quoted));
    return false;
  }
  m_Log.LogInfo(_T("The command ended with exit code 0."));
  return true;
}

bool CBackupExternalCommands::ReadFileInLog(const KString& file) {
  std::ifstream in(std::string(CImmutableANSIString(file, CP_UTF8)), std::ios::binary);
  if (!in) {
    m_Log.LogWarning(KString(_T("The file to copy into the log cannot be read: ")) + file);
    return false;
  }
  std::string bytes(MAX_FILE_IN_LOG, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer ends the read early; gcount gives the bytes really read, and
  // the filler is cut off.
  bytes.resize(static_cast<size_t>(in.gcount()));
  // Looks one byte further, so a file of exactly MAX_FILE_IN_LOG bytes is not reported as going
  // on.
  const bool more = in.peek() != std::char_traits<char>::eof();
  KStringArray lines = OutputLines(bytes);
  if (more) lines.Add(CommandText(_T("(the file goes on; only its first %u bytes are shown)"),
                                  static_cast<unsigned>(MAX_FILE_IN_LOG)));
  m_Log.WriteStringsToLog(CProcessLogger::LOG_INFO, KString(_T("Contents of the file ")) + file + _T(":"), _T("  "),
                          lines);
  return true;
}
