#pragma once
// CBackupStorageRecorder: a storage on the discs of an optical recorder
// (storage kind 1 with a recorder path, CCDRecorderPath). Written like a
// remote storage: a backup is built in the send queue's folder, and its
// files go to the disc as sessions of an ISO 9660 file system with Rock
// Ridge and Joliet names (multi-session: each session adds to the tree of
// the ones before). The files that wait in the send queue for the same
// session folder are written together in one session, so that a backup
// costs one session (and its log a second one); a disc holds some
// hundred sessions.
//
// A missing, closed or full disc is asked for with the device question;
// a blank one is named after the set and the day. The set's disc option
// closes the disc once something was written, so that nothing more is
// added to it. A disc keeps what was written to it: files are not deleted
// one by one (they go when the disc is blanked).
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storages/BackupStorage.h"
#include "engine/devices/DiscDrive.h"

class CBackupStorageRecorder : public CBackupStorage {
 public:
  explicit CBackupStorageRecorder(const CBackupStorageInfo& info);
  ~CBackupStorageRecorder() override;

  BOOL Open(KStringArray& errors) override;
  void Close() override;
  BOOL IsRemote() const override { return TRUE; }
  BOOL SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder, KStringArray& errors) override;
  BOOL GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) override;
  BOOL DeleteFile(const TCHAR* remoteName, KStringArray& errors) override;
  BOOL GetMediumLabel(KString& label) override;

  const KString& GetRecorderName() const { return m_strRecorder; }

 protected:
  BOOL ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                 KStringArray& errors) override;

 private:
  DWORD OpenDrive(KString& reason);
  DWORD ReadFiles(KString& reason);
  // The files of the send queue that wait for the folder of `name`, with
  // `local` for `name` itself.
  std::vector<CDiscWrite> CollectSession(const KString& name, const KString& local) const;
  BOOL AskForDisc(const KString& text);

  KString m_strRecorder;
  std::unique_ptr<CDiscDrive> m_pDrive;
  std::vector<CDiscFile> m_Files;
  bool m_bListed = false;
  bool m_bWrote = false;
  std::set<std::u16string> m_Written;  // written by this object, found on the disc
};
