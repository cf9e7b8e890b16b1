#pragma once
// CArchiveLocator: finds a backup's archive for a restore. On a storage
// written in place it is read where it lies (a removable medium that lacks
// it is asked for: PM_ASK_RESTORE_PATH); an archive still waiting in the
// send queue is read there; one on a remote storage (a tape unit, a server)
// is fetched into a private temporary folder that goes with the locator,
// together with the archive's wrapped password ("<archive>.key") when it
// has one. One the remote storage cannot give is asked for as well: the
// answer names a folder that holds a copy (with its password file beside
// it), or has the storage read again.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/base/ProcessMessages.h"
#include "util/KStringArray.h"

class CDirInfo;
class CBackupStorage;
class CArchiveSizeBound;

class CArchiveLocator {
 public:
  explicit CArchiveLocator(CDirInfo& set);
  CArchiveLocator(const CArchiveLocator&) = delete;
  CArchiveLocator& operator=(const CArchiveLocator&) = delete;
  ~CArchiveLocator();

  // The local path of the archive `name` of the session folder `session`;
  // empty with the reason in `error` when it cannot be had.
  KString Locate(const KString& session, const KString& name, KString& error);

 private:
  // The archive in the folder the user named, in its session's folder or
  // directly; empty when not there or no folder was named.
  KString FindInAskedFolder(const KString& session, const KString& name) const;
  // Asks where the archive `name` is (`proposed` when no folder was named
  // yet); FALSE when the user refused. Notes the folder and the medium
  // choice of the answer.
  BOOL AskWhere(const KString& name, const KString& proposed);
  // The archive fetched from the set's remote storage (opened on first use).
  KString FetchFromStorage(const KString& session, const KString& name, KString& error);
  // Puts the wrapped password of the archive `name` beside its fetched
  // copy `local`, from the queue or the storage; TRUE also when the
  // archive has none.
  BOOL FetchWrappedPassword(const KString& session, const KString& name, const KString& local, KString& error);

  CDirInfo& m_Set;
  std::unique_ptr<CBackupStorage> m_pStorage;
  bool m_bStorageTried = false;
  std::string m_strTempFolder;
  KString m_strAskedFolder;  // a folder the user named for a missing medium
  int m_nAskedMedium = RESTORE_MEDIUM_FOLDER;
  std::map<std::u16string, KString> m_Fetched;
  std::map<std::u16string, std::set<std::u16string>> m_SessionFiles;  // session -> bare names on the storage
  // What a fetched archive may hold at most, from the set's catalogs.
  std::unique_ptr<CArchiveSizeBound> m_pBound;
};
