#pragma once
// CCachedSessionInformation: the summary of a set's last backup session as
// its status page shows it. The engine's log parser fills the summary from
// the end of the set's log; for a set whose storage is not local the
// summary is kept in a one-line cache file beside the log ("<log>.dat") and
// read from there while the log has not changed since.
//
// Cache line (UTF-8, no line end), the twelve fields in the order of
// CLogSessionInformation, then the session's result number, its first
// problem and its file count (a shorter line, as older builds wrote it,
// reads as a session without the fields it lacks; fields after these, as
// other builds wrote them, are ignored):
//   result|failed uploads|storage|backup type|last date|total files|
//   total bytes|sent megabytes|sent files|next date|encryption key|session time|
//   result number|problem|file count
// Numbers in decimal (megabytes with three decimals). In the texts '%' is
// written %25, '|' %7C and line breaks %0D and %0A, so no text can shift
// the fields after it; a '%' that starts no such escape stays as it is
// (caches of older builds read as before).
#include "engine/catalog/LogSessionInformation.h"

class CDirInfo;

class CCachedSessionInformation : public CLogSessionInformation {
 public:
  explicit CCachedSessionInformation(CDirInfo* set) : m_pSet(set) {}

  // The summary: from the cache when it is as new as the log, else parsed
  // from the log (the last session first, then the last n while that
  // fails) and cached; then Complete.
  void Load();
  BOOL ReadCache();
  BOOL WriteCache();
  // The values the page always computes afresh: storage text, encryption
  // key (the set's, for every storage), failed uploads, next run, the
  // set's backup type, a missing last date (the date the set keeps of its
  // last backup when no session tells).
  void Complete();
  KString GetCacheFileName() const;

  // Said beside the next date, never in it: while cron does not run, the
  // next run's time passes without a backup, and how an administrator
  // starts cron here. Empty otherwise. Complete sets it; it is not cached,
  // since it follows cron, not the log.
  KString NextRunNote;

  // The escaping of the cache's texts.
  static KString EscapeField(const KString& text);
  static KString UnescapeField(const KString& text);
  // The cache line of the fields, and the fields of a line; FALSE (and the
  // fields unchanged) when the line has fewer than twelve fields.
  KString FormatCacheLine() const;
  BOOL ParseCacheLine(const KString& line);

 private:
  void ParseLog();
  CDirInfo* m_pSet;  // not owned
};
