#include "engine/catalog/ProcessLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "engine/base/ReserveConfDB.h"
#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/LogSizeLimit.h"
#include "util/CharSet.h"
#include "util/NativeText.h"

namespace {

// Keeps a line below the reader's 65535-byte read, whatever the text.
constexpr size_t MAX_TEXT_BYTES = 60000;

std::string LogText(const KString& text) {
  std::string utf8(CImmutableANSIString(static_cast<const WCHAR*>(text), CP_UTF8));
  for (char& c : utf8)
    if (c == '\n' || c == '\r') c = ' ';
  if (utf8.size() > MAX_TEXT_BYTES) {
    size_t cut = MAX_TEXT_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    utf8.resize(cut);
  }
  return utf8;
}

}  // namespace

CProcessLogger::CProcessLogger() = default;

CProcessLogger::~CProcessLogger() { CloseLog(); }

KString CProcessLogger::GetLogText(int) const { return KString(); }

int CProcessLogger::OpenLog(const TCHAR* title) {
  CloseLog();
  // The summary asked for belongs to this section, whether it opens or not.
  CSummary summary = std::move(m_NextSummary);
  m_NextSummary = CSummary();
  m_nErrors = m_nWarnings = 0;
  m_bCanceled = 0;
  m_nStart = -1;
  // Case-sensitive, as the settings editor writes and reads it.
  m_bDebug = CReserveConfDB().GetValue(_T("EnableDebugLogging")) == KString(_T("yes"));
  if (m_strLogFile.IsEmpty()) return 0;
  std::string path = NativeText(m_strLogFile);
  // A log names the user's files and their errors: its owner's alone, also
  // when an earlier version made it readable by others.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 07777) != 0600) fchmod(fd, 0600);
  m_pFile = fdopen(fd, "a+b");
  if (!m_pFile) {
    close(fd);
    return 0;
  }
  if (fseeko(m_pFile, 0, SEEK_END) != 0) {
    fclose(m_pFile);
    m_pFile = nullptr;
    return 0;
  }
  off_t end = ftello(m_pFile);
  if (end > 0) {
    // A writer that died mid-line left no line end: the section line must
    // still start a line of its own.
    if (fseeko(m_pFile, end - 1, SEEK_SET) == 0 && fgetc(m_pFile) != '\n') {
      fseeko(m_pFile, 0, SEEK_END);
      fputc('\n', m_pFile);
      ++end;
    }
    fseeko(m_pFile, 0, SEEK_END);
  }
  m_nStart = end;
  m_nOpenTime = m_pfnNow();
  m_nSessionStart = m_nRunStart > 0 && m_nRunStart < m_nOpenTime ? m_nRunStart : m_nOpenTime;
  WriteLine("BEGIN", title ? KString(title) : KString(), true);
  m_Summary = std::move(summary);
  if (m_Summary.pending) {
    KString when;
    when.Format(_T("%I64d"), m_nOpenTime);
    LogSessionValue(CLogSessionInformation::TIME, when);
    for (const auto& [name, value] : m_Summary.values) LogSessionValue(name, value);
  }
  return 1;
}

void CProcessLogger::SetNextSessionSummary(CSessionValues values, std::function<void()> atClose) {
  m_NextSummary.pending = true;
  m_NextSummary.values = std::move(values);
  m_NextSummary.atClose = std::move(atClose);
}

void CProcessLogger::WriteLine(const char* block, const KString& text, bool flush) {
  if (!m_pFile) return;
  std::string line = block;
  line += '\t';
  line += LogText(text);
  line += '\n';
  fwrite(line.data(), 1, line.size(), m_pFile);
  // File lists are flushed in batches; everything else at once, so that a
  // viewer following the log sees errors as they happen.
  if (flush || ++m_nUnflushed >= 256) {
    fflush(m_pFile);
    m_nUnflushed = 0;
  }
}

void CProcessLogger::WriteToLog(const TCHAR* block, const TCHAR* text) { WriteEntry(block, text, false); }

void CProcessLogger::WriteEntry(const TCHAR* block, const TCHAR* text, bool listed) {
  std::string name = LogText(block ? KString(block) : KString(_T("INFO")));
  for (char& c : name)
    if (c == '\t') c = ' ';
  if (name.empty() || name[0] == '#') name = "INFO";
  bool bulk = name == "BACKUP FILE" || name == "RESTORED FILE" || name == "DELETED FILE" || name == "DEBUG";
  if (name == "ERROR") ++m_nErrors;
  if (name == "WARNING") ++m_nWarnings;
  WriteLine(name.c_str(), text ? KString(text) : KString(), !bulk && !listed);
}

void CProcessLogger::LogError(const TCHAR* text) { WriteToLog(_T("ERROR"), text); }

void CProcessLogger::LogWarning(const TCHAR* text) { WriteToLog(_T("WARNING"), text); }

void CProcessLogger::LogSessionValue(const TCHAR* name, const TCHAR* value) {
  WriteToLog(_T("SESSION"), KString(name) + _T("=") + value);
}

void CProcessLogger::WriteStringsToLog(ERR_TYPE type, const TCHAR* header, const TCHAR* prefix,
                                       const KStringArray& lines) {
  const TCHAR* block = type == LOG_ERROR ? _T("ERROR") : type == LOG_WARNING ? _T("WARNING")
                       : type == LOG_DEBUG ? _T("DEBUG") : _T("INFO");
  if (type == LOG_DEBUG && !IsDebugLogging()) return;
  if (header && *header) WriteEntry(block, header, true);
  // The list is flushed as a whole at its end (and in batches on the way),
  // not line by line: a restore's list of 20,000 files took 20,000 writes.
  for (int i = 0; i < lines.GetSize(); ++i) WriteEntry(block, KString(prefix ? prefix : _T("")) + lines[i], true);
  if (m_pFile) {
    fflush(m_pFile);
    m_nUnflushed = 0;
  }
}

int64_t CProcessLogger::SystemNow() { return static_cast<int64_t>(std::time(nullptr)); }

void CProcessLogger::MarkRunStart(int64_t secondsAgo) {
  // On the log's own clock, whatever clock the caller counted on.
  const int64_t start = m_pfnNow() - (secondsAgo > 0 ? secondsAgo : 0);
  m_nRunStart = start > 0 ? start : 1;
}

int CProcessLogger::GetProcessResult() const {
  if (m_bCanceled) return LOG_RESULT_CANCELED;
  if (m_nErrors) return LOG_RESULT_ERRORS;
  if (m_nWarnings) return LOG_RESULT_WARNINGS;
  return LOG_RESULT_SUCCESS;
}

int CProcessLogger::CloseLog() {
  if (!m_pFile) return 0;
  if (m_Summary.pending) {
    CSummary summary = std::move(m_Summary);
    m_Summary = CSummary();
    if (summary.atClose) summary.atClose();
    const int64_t now = m_pfnNow();
    KString seconds;
    seconds.Format(_T("%I64d"), now > m_nSessionStart ? now - m_nSessionStart : 0);
    LogSessionValue(CLogSessionInformation::DURATION, seconds);
  }
  int result = GetProcessResult();
  KString text = GetLogText(result);
  KString number;
  number.Format(_T("%d"), result);
  WriteLine("RESULT", text.IsEmpty() ? number : text + _T(" ") + number, true);
  fclose(m_pFile);
  m_pFile = nullptr;
  // The settings' bound on the log: older runs' sections go, this one stays
  // whole, and its start moves with what went before it.
  const int64_t trimmed = CLogSizeLimit::Trim(m_strLogFile, CLogSizeLimit::GetConfiguredBytes(), m_nStart);
  if (trimmed > 0 && m_nStart >= trimmed) m_nStart -= trimmed;
  return 1;
}
