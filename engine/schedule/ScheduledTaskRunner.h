#pragma once
// CScheduledTaskRunner: what ovtaskrun does when cron starts one of our
// tasks (CWindowsScheduleAPI tells the command line):
//   ovtaskrun [--once <time>] <task name> <program> [<argument> ...]
// It runs the program with the arguments and waits for it; what the program
// writes to its error output is collected (the first lines are kept), its
// standard output is dropped, so cron has nothing to mail. The exit status
// and the error lines go into the task-run log (CTaskRunLog).
//
// A single run ("--once", the run's time in seconds since 1970) removes its
// task from the table after it ran. Cron would repeat its line a year later,
// so a start more than a day after that time (a machine that was off) only
// removes the task.
//
// Scheduled runs have no desktop session: without DISPLAY or WAYLAND_DISPLAY
// the program is told to draw nowhere (QT_QPA_PLATFORM=offscreen), as a
// silent run needs no window.
#include <cstdint>
#include <string>
#include <vector>

class CScheduledTaskRunner {
 public:
  // The exit code of ovtaskrun: the program's, 2 for a wrong command line,
  // 127 when the program could not be started.
  static int Main(int argc, char** argv);

  struct Options {
    int64_t once = 0;
    std::string task;
    std::vector<std::string> command;  // program and arguments
  };
  static bool ParseArguments(int argc, char** argv, Options& options);
  // Runs the command; its exit code (128 + signal after a signal, 127 when
  // it could not start) and the first error lines.
  static int RunCommand(const std::vector<std::string>& command, std::vector<std::string>& errorLines);
};
