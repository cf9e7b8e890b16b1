/*
 * Reads and replaces a cron table, either as a plain file or through the crontab program; a
 * non-empty m_strFile selects the file in both Read and Write. Update joins the steps: it reads
 * the text, lets CCronTable parse it, hands it to the caller's change and writes the formatted
 * result back, holding one named lock throughout. Read and Write take no lock themselves, so a
 * change based on what was read belongs in Update. Both clear the status and error text at the
 * start and leave the reason for a failure there through Fail.
 */
#include "engine/schedule/Crontab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/ChildProgram.h"
#include "util/CharSet.h"
#include "util/LockSemaphore.h"
#include "util/SafeFileWriter.h"

namespace {

// The crontab program run to its end, its output and errors collected.
struct ProgramResult {
  bool started = false;
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// A negative exit code stands for a program that never started, so callers can tell that apart
// from a crontab that ran and refused.
ProgramResult RunProgram(const std::vector<std::string>& args) {
  ProgramResult result;
  result.exitCode = CChildProgram::Run(
      args, [&](const char* d, size_t n) { result.output.append(d, n); },
      [&](const char* d, size_t n) { result.errors.append(d, n); });
  result.started = result.exitCode >= 0;
  return result;
}

std::string FirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

CCrontab::CCrontab() {
  if (const char* home = getenv("OVINDO_HOME"); home && *home) m_strFile = std::string(home) + "/crontab";
}

CCrontab CCrontab::ForAccount(const std::string& account) {
  CCrontab table;
  if (account.empty()) return table;
  table.m_strAccount = account;
  // Under OVINDO_HOME every account's table is a file there as well, so
  // that no real table is reached.
  if (const char* home = getenv("OVINDO_HOME"); home && *home) {
    const std::string folder = std::string(home) + "/crontabs";
    // The result is ignored because the folder usually exists already; if it could not be made,
    // the later Write fails and reports that.
    mkdir(folder.c_str(), 0700);
    std::string name = account;
    // With '/' replaced the account stays a single file name inside the folder. "." and ".." would
    // still name folders, so they get a prefix: ".." becomes "_..".
    for (char& c : name)
      if (c == '/') c = '_';
    table.m_strFile = folder + "/" + (name == "." || name == ".." ? "_" + name : name);
  } else {
    table.m_strFile.clear();
  }
  return table;
}

CCrontab CCrontab::ForFile(const std::string& path) {
  CCrontab table;
  table.m_strFile = path;
  table.m_strAccount.clear();
  return table;
}

// Returns FALSE so that a caller can record the reason and leave in one statement.
BOOL CCrontab::Fail(DWORD status, const std::string& error) {
  m_dwStatus = status;
  m_strError = error;
  SetLastError(status);
  return FALSE;
}

BOOL CCrontab::IsAvailable() const { return IsFile() || access(PROGRAM, X_OK) == 0; }

BOOL CCrontab::Read(std::string& text) {
  text.clear();
  m_dwStatus = 0;
  m_strError.clear();
  if (IsFile()) {
    const int fd = open(m_strFile.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file counts as an empty table, just like an account that never had one; any other
    // open error is a failure.
    if (fd < 0) return errno == ENOENT ? TRUE : Fail(ERROR_CANTREAD, m_strFile + ": " + std::strerror(errno));
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    // Saved before close, which may overwrite errno.
    const int error = n < 0 ? errno : 0;
    close(fd);
    return error ? Fail(ERROR_CANTREAD, m_strFile + ": " + std::strerror(error)) : TRUE;
  }
  if (access(PROGRAM, X_OK) != 0) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, "the cron package is not installed");
  std::vector<std::string> args{PROGRAM};
  if (!m_strAccount.empty()) args.insert(args.end(), {"-u", m_strAccount});
  args.push_back("-l");
  ProgramResult run = RunProgram(args);
  if (!run.started) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, "crontab could not be started");
  if (run.exitCode == 0) {
    text = run.output;
    return TRUE;
  }
  // An account that never had a table: crontab says so and fails.
  if (run.errors.find("no crontab for") != std::string::npos) return TRUE;
  return Fail(ERROR_ACCESS_DENIED, "crontab -l: " + FirstLine(run.errors));
}

BOOL CCrontab::Write(const std::string& text) {
  m_dwStatus = 0;
  m_strError.clear();
  if (IsFile()) {
    CSafeFileWriter writer;
    const KString target = KString::GetStringFromANSI(m_strFile.c_str(), CP_UTF8);
    // Asked before the commit, since afterwards the file exists in either case. Only a newly made
    // file is given mode 0600 below.
    const bool existed = access(m_strFile.c_str(), F_OK) == 0;
    if (!writer.Open(target) || !writer.Write(text.data(), text.size()) || !writer.Commit())
      return Fail(ERROR_CANTWRITE, m_strFile + ": " + std::strerror(writer.GetError()));
    if (!existed) chmod(m_strFile.c_str(), 0600);
    return TRUE;
  }
  if (access(PROGRAM, X_OK) != 0) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, "the cron package is not installed");
  // The new table goes to crontab as a private file: it may name a set.
  char path[] = "/tmp/ovcrontab-XXXXXX";
  // mkostemp fills in the X's and creates the file for its owner only. The crontab program opens
  // it by path, so the descriptor need not be inherited.
  const int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) return Fail(ERROR_CANTWRITE, std::string("temporary table: ") + std::strerror(errno));
  size_t done = 0;
  // write may take only part of the text, so the loop goes on from `done`. An error leaves `done`
  // short, which the size check after the loop turns into a failure before crontab sees half a
  // table.
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != text.size()) {
    unlink(path);
    return Fail(ERROR_CANTWRITE, "temporary table could not be written");
  }
  std::vector<std::string> args{PROGRAM};
  if (!m_strAccount.empty()) args.insert(args.end(), {"-u", m_strAccount});
  args.push_back(path);
  ProgramResult run = RunProgram(args);
  // RunProgram returns only after crontab has ended, so the file is no longer needed, whatever the
  // outcome.
  unlink(path);
  if (!run.started) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, "crontab could not be started");
  if (run.exitCode != 0) return Fail(ERROR_ACCESS_DENIED, "crontab: " + FirstLine(run.errors));
  return TRUE;
}

BOOL CCrontab::Update(const std::function<bool(CCronTable&)>& change) {
  // Serialises the changes of all processes of this user.
  CLockSemaphore semaphore(_T("Local\\ovindo-crontab"), 0);
  CLockGuard<CLockSemaphore> lock(semaphore);
  std::string text;
  if (!Read(text)) return FALSE;
  CCronTable table;
  table.Parse(text);
  // A change that returns false leaves the table unwritten, yet the call succeeds; a caller that
  // must know the difference has to carry it out of the callback itself.
  if (!change(table)) return TRUE;
  return Write(table.Format());
}
