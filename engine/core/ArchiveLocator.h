#pragma once
// CArchiveLocator: finds a backup's archive for a restore. On a storage
// written in place it is read where it lies (a removable medium that lacks
// it is asked for: PM_ASK_RESTORE_PATH); an archive still waiting in the
// send queue is read there; one on a remote storage is fetched into a
// private temporary folder that goes with the locator, together with the
// archive's wrapped password ("<archive>.key") when it has one.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "util/KStringArray.h"

class CDirInfo;
class CBackupStorage;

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
  // Puts the wrapped password of the archive `name` beside its fetched
  // copy `local`, from the queue or the storage; TRUE also when the
  // archive has none.
  BOOL FetchWrappedPassword(const KString& session, const KString& name, const KString& local, KString& error);

  CDirInfo& m_Set;
  std::unique_ptr<CBackupStorage> m_pStorage;
  bool m_bStorageTried = false;
  std::string m_strTempFolder;
  KString m_strAskedFolder;  // a folder the user named for a missing medium
  std::map<std::u16string, KString> m_Fetched;
  std::map<std::u16string, std::set<std::u16string>> m_SessionFiles;  // session -> bare names on the storage
};
