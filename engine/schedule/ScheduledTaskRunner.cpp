/*
 * Runs one scheduled command on cron's behalf and records how it ended. Main parses the arguments,
 * runs the program while collecting its error lines, appends a record to the task-run log and, for
 * a single run, removes the task from the table last. The table's lock is taken only for that
 * removal, not while the program runs.
 */
#include "engine/schedule/ScheduledTaskRunner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/base/ChildProgram.h"
#include "engine/schedule/Crontab.h"
#include "engine/schedule/TaskRunLog.h"

bool CScheduledTaskRunner::ParseArguments(int argc, char** argv, Options& options) {
  options = Options();
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--once") == 0) {
    char* end = nullptr;
    options.once = std::strtoll(argv[i + 1], &end, 10);
    // The whole argument must be a positive number: "12x" and "0" are refused. Zero is how Options
    // says that the run is not a single one.
    if (!end || *end || options.once <= 0) return false;
    i += 2;
  }
  // A task name and a program must both remain, which also makes command[0] valid below.
  if (argc - i < 2) return false;
  options.task = argv[i++];
  for (; i < argc; ++i) options.command.push_back(argv[i]);
  return !options.task.empty() && !options.command[0].empty();
}

int CScheduledTaskRunner::RunCommand(const std::vector<std::string>& command, std::vector<std::string>& errorLines) {
  errorLines.clear();
  // Only the first lines are kept; the rest is read and dropped.
  std::string pending;
  // Called with pieces that may end in mid-line, so an unfinished line waits in `pending` for the
  // next piece.
  auto keep = [&](const char* data, size_t size) {
    if (errorLines.size() >= CTaskRunLog::MAX_ERROR_LINES) return;
    pending.append(data, size);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos && errorLines.size() < CTaskRunLog::MAX_ERROR_LINES) {
      errorLines.push_back(pending.substr(0, std::min(end, CTaskRunLog::MAX_LINE)));
      pending.erase(0, end + 1);
    }
    // Output without line breaks must not pile up: 1200 bytes in one piece become one line of the
    // first 500.
    if (pending.size() > CTaskRunLog::MAX_LINE) {
      errorLines.push_back(pending.substr(0, CTaskRunLog::MAX_LINE));
      pending.clear();
    }
  };
  std::string error;
  const int exitCode = CChildProgram::Run(command, nullptr, keep, &error);
  if (exitCode < 0) {
    errorLines.push_back(error);
    return 127;
  }
  // The last line may have ended without a line break.
  if (!pending.empty() && errorLines.size() < CTaskRunLog::MAX_ERROR_LINES) errorLines.push_back(pending);
  return exitCode;
}

int CScheduledTaskRunner::Main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    static const char usage[] = "usage: ovtaskrun [--once <time>] <task name> <program> [<argument> ...]\n";
    (void)!write(2, usage, sizeof usage - 1);
    return 2;
  }
  const int64_t now = std::time(nullptr);
  // 86400 seconds are one day. A stale run is neither started nor logged, but its entry is still
  // removed below.
  const bool stale = options.once && now > options.once + 86400;
  int exitCode = 0;
  if (!stale) {
    // The final 0 keeps a QT_QPA_PLATFORM that is already set.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CTaskRunLog::Record record;
    record.time = now;
    record.task = options.task;
    record.runId = getpid();
    exitCode = RunCommand(options.command, record.errors);
    record.exitCode = exitCode;
    CTaskRunLog().Append(record);
  }
  if (options.once) {
    CCrontab table;
    table.Update([&](CCronTable& cron) { return cron.Remove(options.task) != FALSE; });
  }
  return exitCode;
}
