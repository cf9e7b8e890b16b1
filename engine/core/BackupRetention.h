#pragma once
// CBackupRetention: which backups a set's storage keeps.
//
// A regular backup holds only what changed since the backup before it, so
// it needs its session's full backup and every regular one between: a
// backup is only ever removed together with its whole session (the full
// backup and the regular ones after it). The newest session always stays,
// so the newest good backup and everything it needs are never removed.
//
// An older session goes when one of the set's limits has passed it and the
// sessions after it still hold at least the set's minimum of backups (one
// when none is set):
// - versions to keep (V): the sessions after it hold V backups or more;
// - days to keep (D): its newest backup is more than D days old.
// With "keep the versions of deleted files" a session also stays while it
// holds the last saved version of a file the set no longer has (deleted
// since, or left out of the newest session's full backup): the only copy
// of that file left.
// So that an old session can go at all, a regular run starts a new session
// (runs as a full one) once the newest session holds V backups, once that
// session began more than D days ago, and once it holds the set's count of
// regular runs per full run (m_nScheduleNumber).
#include <cstdint>
#include <vector>

#include "util/KString.h"

class CBackedFilesList;
class CBackupStorage;
class CProcessLogger;
class CReserveSet;

class CBackupRetention {
 public:
  // One session as the catalogs show it.
  struct CSession {
    KString Folder;         // its folder name on the storage
    int Backups = 0;        // how many backups it holds
    int64_t FirstTime = 0;  // C time of its first (full) backup
    int64_t LastTime = 0;   // C time of its newest backup
    // It holds the last saved version of a file that is gone from the set.
    bool HoldsDeletedFiles = false;
  };

  struct CRules {
    int Versions = 0;         // 0: no limit by count
    int Days = 0;             // 0: no limit by age
    int Minimum = 0;          // backups kept however old (at least 1)
    int RegularPerFull = 0;   // 0: no limit on a session's regular runs
    bool KeepDeletedFiles = false;  // sessions holding deleted files stay
    // The set's rules; a zip copy keeps its newest copy only, and a mail
    // storage removes nothing (what was sent cannot be taken back).
    static CRules Of(const CReserveSet& set);
    bool RemovesAnything() const { return Versions > 0 || Days > 0; }
  };

  // The sessions of the list, oldest first (backups without a session
  // folder are left out: they are no session's), each marked when it holds
  // the last saved version of a file gone from the set.
  static std::vector<CSession> GetSessions(const CBackedFilesList& list);
  // The indexes (into `sessions`, oldest first) of the sessions to remove
  // at `now`, ascending.
  static std::vector<size_t> SessionsToRemove(const std::vector<CSession>& sessions, const CRules& rules,
                                              int64_t now);
  // Whether a regular run at `now` must start a new session, because the
  // newest session is full by one of the rules; `reason` then says which,
  // for the log.
  static bool MustStartNewSession(const CSession& newest, const CRules& rules, int64_t now, KString& reason);

  // Removes the sessions' files from the storage (the set's folder
  // `setName`), each session's catalogs first so that nothing left is named
  // by a catalog, and writes each removal, or why it failed, to `log`. The
  // count of sessions removed completely.
  static int RemoveSessions(CBackupStorage& storage, const KString& setName, const std::vector<CSession>& sessions,
                            CProcessLogger& log);
};
