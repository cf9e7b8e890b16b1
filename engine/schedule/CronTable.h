#pragma once
// CCronTable: a crontab's text, with the entries of our tasks picked out and
// everything else kept exactly as it stands.
//
// Each line of one of our tasks follows a marker comment with the task name:
//   # ovindo-task: <task name>
//   0 21 * * 1,2,3,4,5 OVINDO_HOME='...' '/opt/ovindo/ovtaskrun' ...
// A stopped task keeps its line, commented out so that cron skips it:
//   # ovindo-task: <task name>
//   #ovindo-off: 0 21 * * 1,2,3,4,5 ...
// A task may have several such pairs (one per cron line). In the name a
// backslash is written "\\" and line breaks "\n" and "\r", so that any name
// fits on the marker line. Other lines, comments and variable settings of
// the table are never changed, moved or dropped.
#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

class CCronTable {
 public:
  struct Entry {
    std::string task;
    std::string schedule;  // the five time fields, or an '@' word
    std::string command;   // as cron reads it (escaped, see QuoteArgument)
    bool enabled = true;
  };

  void Parse(const std::string& text);
  std::string Format() const;

  // Our task names, each once, in table order.
  std::vector<std::string> GetTaskNames() const;
  BOOL HasTask(const std::string& task) const;
  std::vector<Entry> GetEntries(const std::string& task) const;
  // Removes every line of the task; FALSE when it had none.
  BOOL Remove(const std::string& task);
  // Appends one line of the task at the end of the table. An entry with a
  // part that is not IsOneLine, or without a schedule or command, is refused
  // (FALSE, the table unchanged): cron would read the text after a line
  // break as an entry of its own.
  BOOL Add(const Entry& entry);
  // Stops or resumes every task of ours; the number of lines changed.
  int SetEnabled(bool enabled);

  // One argument of a cron command: quoted for /bin/sh, and with '%' escaped
  // for cron, which turns a bare '%' into a line break (and leaves every
  // backslash not before a '%' as it is). Empty
  // (no argument at all, since a quoted one is at least "''") for a text
  // that is not IsOneLine: no quoting keeps a line break inside cron's line.
  static std::string QuoteArgument(const std::string& argument);
  // The text can stand on a crontab line: no line feed, carriage return or
  // NUL.
  static bool IsOneLine(const std::string& text);
  // The command as cron gives it to the shell, by cron's own rule: "\\%"
  // gives '%', a backslash before anything else stays; a bare '%' ends the
  // command (cron feeds the rest to its standard input, which our
  // commands never use).
  static std::string UnescapeCommand(const std::string& command);

  // A text on one line: '\\' for a backslash, "\\n" and "\\r" for line
  // breaks; and back.
  static std::string EscapeLine(const std::string& text);
  static std::string UnescapeLine(const std::string& text);

  static constexpr const char* MARKER = "# ovindo-task: ";
  static constexpr const char* DISABLED = "#ovindo-off: ";

 private:
  struct Item {
    bool ours = false;
    std::string text;  // a foreign line as it stands
    Entry entry;       // our line
  };
  static bool SplitLine(const std::string& line, Entry& entry);
  std::vector<Item> m_Items;
  bool m_bFinalNewline = true;
};
