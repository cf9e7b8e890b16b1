/*
 * Keeps the log of scheduled runs as a text file that is rewritten whole for each new record.
 * Append parses the present file, adds the record, drops the oldest ones over the limit and writes
 * the rest through CSafeFileWriter; Read parses the same file. Both hold the same named lock, and
 * Format and Parse must stay in step, since each Append passes the older records through both.
 */
#include "engine/schedule/TaskRunLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "engine/base/BackupFileNames.h"
#include "engine/schedule/CronTable.h"
#include "util/CharSet.h"
#include "util/LockSemaphore.h"
#include "util/SafeFileWriter.h"

namespace {

std::string ReadAll(int fd) {
  std::string text;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// A line that starts with a TAB belongs to the record before it; any other line starts a new
// record. Error lines ahead of the first record are dropped.
std::vector<CTaskRunLog::Record> Parse(const std::string& text) {
  std::vector<CTaskRunLog::Record> records;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] == '\t') {
      if (!records.empty()) records.back().errors.push_back(line.substr(1));
      continue;
    }
    std::istringstream fields(line);
    CTaskRunLog::Record record;
    if (!(fields >> record.time >> record.exitCode >> record.runId)) continue;  // a damaged line is skipped
    std::string rest;
    std::getline(fields, rest);
    // Only the one separating space goes, so a task name that itself begins with spaces survives.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    record.task = CCronTable::UnescapeLine(rest);
    records.push_back(record);
  }
  return records;
}

// Run 4321 of "Daily" with exit code 0 gives "1700000000 0 4321 Daily". The escaped name keeps the
// record's head on one line.
std::string Format(const CTaskRunLog::Record& record) {
  std::string text = std::to_string(record.time) + " " + std::to_string(record.exitCode) + " " +
                     std::to_string(record.runId) + " " + CCronTable::EscapeLine(record.task) + "\n";
  size_t lines = 0;
  for (const std::string& error : record.errors) {
    if (lines++ == CTaskRunLog::MAX_ERROR_LINES) break;
    std::string clean;
    // A line break inside an error text would make its remainder look like a new record, so it
    // becomes a space.
    for (char c : error.substr(0, CTaskRunLog::MAX_LINE)) clean += (c == '\n' || c == '\r') ? ' ' : c;
    text += "\t" + clean + "\n";
  }
  return text;
}

}  // namespace

CTaskRunLog::CTaskRunLog()
    : m_strPath(reinterpret_cast<const char*>(
          CImmutableANSIString(GetFNFromSessionBackupHome(_T("task-runs.log"), 0), CP_UTF8).GetData())) {}

CTaskRunLog::CTaskRunLog(const std::string& path) : m_strPath(path) {}

namespace {

std::string ReadFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened reads as empty, so the very first Append starts from no records.
  if (fd < 0) return {};
  std::string text = ReadAll(fd);
  close(fd);
  return text;
}

}  // namespace

BOOL CTaskRunLog::Append(const Record& record) {
  CLockSemaphore semaphore(_T("Local\\ovindo-task-runs"), 0);
  // Held from the read to the commit; otherwise two runs ending together would both start from the
  // same old text and one record would be lost.
  CLockGuard<CLockSemaphore> lock(semaphore);
  std::vector<Record> records = Parse(ReadFile(m_strPath));
  records.push_back(record);
  // With 501 records this is 1, so just the oldest is left out.
  const size_t first = records.size() > MAX_RECORDS ? records.size() - MAX_RECORDS : 0;
  std::string text;
  for (size_t i = first; i < records.size(); ++i) text += Format(records[i]);
  CSafeFileWriter writer;
  const bool existed = access(m_strPath.c_str(), F_OK) == 0;
  if (!writer.Open(KString::GetStringFromANSI(m_strPath.c_str(), CP_UTF8)) || !writer.Write(text.data(), text.size()) ||
      !writer.Commit())
    return FALSE;
  if (!existed) chmod(m_strPath.c_str(), 0600);
  return TRUE;
}

std::vector<CTaskRunLog::Record> CTaskRunLog::Read() const {
  CLockSemaphore semaphore(_T("Local\\ovindo-task-runs"), 0);
  CLockGuard<CLockSemaphore> lock(semaphore);
  return Parse(ReadFile(m_strPath));
}
