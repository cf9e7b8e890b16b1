#pragma once
// CProcessLogger: the log part of a process. Every process of a set appends
// one section to the set's log file, which the log viewer reads while it
// grows:
//
//   BEGIN<TAB><title>
//   <BLOCK><TAB><text>            one entry; blocks group entries by kind
//   SESSION<TAB><NAME>=<value>    the summary the status page shows
//   RESULT<TAB><text> <number>    closes the section; 2906 = succeeded
//
// UTF-8, one entry per line ending in "\n"; a text never holds a line break
// and is cut so that a line stays under 60000 bytes. A section always starts
// at the beginning of a line, even after a writer died in the middle of one.
// The bulk blocks (file lists) are "BACKUP FILE", "RESTORED FILE",
// "DELETED FILE" and "DEBUG"; the others are "ERROR", "WARNING", "INFO".

#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "util/KString.h"
#include "util/KStringArray.h"

// Result numbers (language texts) of a section.
enum : int {
  LOG_RESULT_SUCCESS = 2906,
  LOG_RESULT_WARNINGS = 2907,
  LOG_RESULT_ERRORS = 2908,
  LOG_RESULT_CANCELED = 2910,
};

class CProcessLogger {
 public:
  enum ERR_TYPE { LOG_INFO = 0, LOG_WARNING = 1, LOG_ERROR = 2, LOG_DEBUG = 3 };

  CProcessLogger();
  CProcessLogger(const CProcessLogger&) = delete;
  CProcessLogger& operator=(const CProcessLogger&) = delete;
  // An open section is closed (with the result so far).
  virtual ~CProcessLogger();

  void SetProcessLogFileName(const KString& path) { m_strLogFile = path; }
  const KString& GetProcessLogFileName() const { return m_strLogFile; }

  // Appends a section line and resets the results. Nonzero on success; a log
  // that cannot be written leaves the process running without one. The
  // section's title is `title` as it stands.
  int OpenLog(const TCHAR* title);
  int OpenLog(int titleTextId) { return OpenLog(GetLogText(titleTextId)); }
  // Writes the result line. Nonzero when a section was open.
  int CloseLog();
  int IsLogOpen() const { return m_pFile != nullptr; }

  void WriteToLog(const TCHAR* block, const TCHAR* text);
  void LogError(const TCHAR* text);
  void LogWarning(const TCHAR* text);
  void LogInfo(const TCHAR* text) { WriteToLog(_T("INFO"), text); }
  // The engine's detailed lines (block "DEBUG"): written only while the
  // user's advanced setting EnableDebugLogging (exactly "yes") was on when
  // the section opened, so that a run's log keeps one choice throughout.
  bool IsDebugLogging() const { return m_bDebug && m_pFile != nullptr; }
  void LogDebug(const TCHAR* text) {
    if (IsDebugLogging()) WriteToLog(_T("DEBUG"), text);
  }
  // One summary value (see CLogSessionInformation).
  void LogSessionValue(const TCHAR* name, const TCHAR* value);
  // Makes the next section a session whose summary the set's status page
  // reads: OpenLog writes TIME (the C time it opened) and these values
  // right after the section line; CloseLog calls `atClose` (which may add
  // what only the end knows) and writes DURATION (whole seconds the section
  // was open, or since the run's start, see MarkRunStart) before the
  // result line. Every section that carries a summary
  // so has its time and length, whichever way the process ends.
  using CSessionValues = std::vector<std::pair<KString, KString>>;
  void SetNextSessionSummary(CSessionValues values, std::function<void()> atClose = {});
  // `header` as one entry, then each line with `prefix` in front, in the
  // block of the type; errors and warnings count for the result. A
  // LOG_DEBUG list is written only while debug logging is on.
  void WriteStringsToLog(ERR_TYPE type, const TCHAR* header, const TCHAR* prefix, const KStringArray& lines);
  void SetProcessCanceled() { m_bCanceled = 1; }
  // The run began `secondsAgo` seconds before this call, before its
  // section opens: the window that runs it started its clock then and may
  // have asked the user since. Until ClearRunStart, the sections that carry
  // a summary count their DURATION from that moment, on the wall clock, so
  // that the log gives the length the window shows; otherwise (and by
  // default) from their opening.
  void MarkRunStart(int64_t secondsAgo);
  void ClearRunStart() { m_nRunStart = 0; }
  // The C time the sections' times and lengths are taken from; tests step
  // it by hand (null: the system's).
  using Clock = int64_t (*)();
  void SetLogClock(Clock clock) { m_pfnNow = clock ? clock : &SystemNow; }

  // Where this process's section begins in the log; -1 before OpenLog.
  int64_t GetLogStartPosition() const { return m_nStart; }
  int IsProcessHasErrors() const { return m_nErrors > 0; }
  int IsProcessHasWarnings() const { return m_nWarnings > 0; }
  int GetWarningCount() const { return m_nWarnings; }
  int IsProcessWasCanceled() const { return m_bCanceled; }
  // The result number the section closes (or closed) with.
  int GetProcessResult() const;

  // The language text of a number; the set supplies it (empty here, the
  // number alone is what readers rely on).
  virtual KString GetLogText(int id) const;

 private:
  void WriteLine(const char* block, const KString& text, bool flush);
  // WriteToLog's entry; `listed` lines of a list are flushed in batches.
  void WriteEntry(const TCHAR* block, const TCHAR* text, bool listed);

  struct CSummary {
    bool pending = false;
    CSessionValues values;
    std::function<void()> atClose;
  };

  static int64_t SystemNow();

  KString m_strLogFile;
  FILE* m_pFile = nullptr;
  CSummary m_NextSummary;
  CSummary m_Summary;  // of the open section
  int64_t m_nOpenTime = 0;
  int64_t m_nStart = -1;
  int m_nErrors = 0;
  int m_nWarnings = 0;
  int m_bCanceled = 0;
  bool m_bDebug = false;
  unsigned m_nUnflushed = 0;
  Clock m_pfnNow = &SystemNow;
  int64_t m_nRunStart = 0;
  int64_t m_nSessionStart = 0;  // where the open section's DURATION counts from
};
