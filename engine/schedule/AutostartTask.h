#pragma once
// CAutostartTask: a task that starts a program when the user's desktop
// session starts: a freedesktop autostart entry, "<autostart folder>/
// ovindo-task-<name>.desktop" (name bytes other than letters, digits, '-'
// and '_' written "%XX"), whose X-Ovindo-Task key holds the task name. Cron
// has no such moment (its "@reboot" runs before anyone logs on, without a
// desktop), so the scheduler keeps its start-up tasks here.
#include <string>
#include <vector>

class CAutostartTask {
 public:
  // The entry's file for a task name.
  static std::string GetFile(const std::string& task);
  // Writes the entry (replacing an earlier one); false on a name or
  // argument that cannot be written (a line break) or a write failure.
  static bool Create(const std::string& task, const std::string& program, const std::vector<std::string>& arguments);
  // True when the entry existed and is gone.
  static bool Delete(const std::string& task);
  // The task names of our entries.
  static std::vector<std::string> List();
  // The program and arguments of a task's entry; empty when there is none.
  static std::vector<std::string> GetCommand(const std::string& task);

  // Entries of the program's own that are not tasks (and so never listed):
  // "<autostart folder>/<entry>.desktop", `entry` being a plain file name.
  static std::string GetEntryFile(const std::string& entry);
  static bool CreateEntry(const std::string& entry, const std::string& name, const std::string& program,
                          const std::vector<std::string>& arguments);
  static bool DeleteEntry(const std::string& entry) { return Remove(GetEntryFile(entry)); }
  static std::vector<std::string> GetEntryCommand(const std::string& entry) { return ReadCommand(GetEntryFile(entry)); }

  // One argument of an Exec line: quoted, with the Desktop Entry escapes.
  static std::string QuoteExecArgument(const std::string& argument);
  // The arguments of an Exec value as written by QuoteExecArgument (and
  // plain unquoted words).
  static std::vector<std::string> SplitExec(const std::string& value);

 private:
  static bool Write(const std::string& file, const std::string& name, const std::string& program,
                    const std::vector<std::string>& arguments, const std::string& extraLines);
  static bool Remove(const std::string& file);
  static std::vector<std::string> ReadCommand(const std::string& file);
};
