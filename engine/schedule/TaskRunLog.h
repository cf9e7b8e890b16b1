#pragma once
// CTaskRunLog: what each scheduled run of a task ended with, kept for the
// start-up check and the log viewer (CDirInfoScheduleManagerAPI::GetLogErrors).
//
// File "task-runs.log" in the per-user data folder, UTF-8 text, one record
// per run, newest last:
//   <start time> <exit code> <run id> <task name>
// (time: seconds since 1970 UTC; run id: the process number of the run,
// which tells apart two runs of one task in the same second)
//   \t<first lines of what the run wrote to its error output>
// The task name is written as CCronTable::EscapeLine writes it. The file
// keeps the last MAX_RECORDS runs and is replaced whole under a lock of the
// user's processes, so concurrent runs do not lose each other's records.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

class CTaskRunLog {
 public:
  struct Record {
    int64_t time = 0;
    int exitCode = 0;
    long runId = 0;
    std::string task;
    std::vector<std::string> errors;
  };
  static constexpr size_t MAX_RECORDS = 500;
  static constexpr size_t MAX_ERROR_LINES = 20;
  static constexpr size_t MAX_LINE = 500;

  // The per-user file, or another one.
  CTaskRunLog();
  explicit CTaskRunLog(const std::string& path);

  BOOL Append(const Record& record);
  // Every record, oldest first; a file that does not exist has none.
  std::vector<Record> Read() const;
  const std::string& GetPath() const { return m_strPath; }

 private:
  std::string m_strPath;
};
