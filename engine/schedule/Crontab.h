#pragma once
// CCrontab: where a user's cron table lives, and reading and replacing it.
//
// The table of the current user is kept by the system's `crontab` program;
// when OVINDO_HOME is set (a test or a private installation) it is the file
// "crontab" there instead, so that nothing reaches a real table. Root may
// name another account, whose table the program then edits ("-u"); under
// OVINDO_HOME that account's table is the file "crontabs/<account>" there.
//
// Every change is read, change, write under a lock of the user's processes,
// so that a scheduled run that removes its own entry and a program
// that updates the tasks at the same moment do not lose each other's work.
#include <functional>
#include <string>

#include "engine/schedule/CronTable.h"
#include "platform/win32/WinTypes.h"

class CCrontab {
 public:
  // The current user's table (the file under OVINDO_HOME when it is set).
  CCrontab();
  // The table of `account` through the crontab program (under OVINDO_HOME
  // its file there); empty = the current user's.
  static CCrontab ForAccount(const std::string& account);
  // A table file (created 0600 when missing).
  static CCrontab ForFile(const std::string& path);

  // The table's text; an account without a table has an empty one.
  BOOL Read(std::string& text);
  // Replaces the table. The crontab program checks it first and refuses a
  // table with errors (nothing is changed then).
  BOOL Write(const std::string& text);
  // Reads the table, lets `change` edit it and writes it back when `change`
  // returns true, all under the lock.
  BOOL Update(const std::function<bool(CCronTable&)>& change);

  // Why the last call failed, in words, and as a system error code.
  const std::string& GetError() const { return m_strError; }
  DWORD GetStatus() const { return m_dwStatus; }
  // Whether tables can be kept: the table file's mode, or the crontab
  // program exists.
  BOOL IsAvailable() const;
  bool IsFile() const { return !m_strFile.empty(); }
  const std::string& GetFile() const { return m_strFile; }

  // The crontab program's path.
  static constexpr const char* PROGRAM = "/usr/bin/crontab";

 private:
  BOOL Fail(DWORD status, const std::string& error);
  std::string m_strFile;     // the table file, or empty for the program
  std::string m_strAccount;  // "-u" account of the program, empty = own
  std::string m_strError;
  DWORD m_dwStatus = 0;
};
