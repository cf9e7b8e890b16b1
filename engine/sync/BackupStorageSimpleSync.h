#pragma once
// CBackupStorageSimpleSync: brings a local storage (a folder) and a remote
// one (FTP, S3, Google, Azure) into line. The scan opens both and reads
// what each holds, set by set, on a thread of its own; Compare then walks
// the sets of both sides in name order and hands every archive that one
// side lacks to ToRemote or ToLocal, whose base forms copy it. A file of a
// set's folder is an archive here (archives, catalogs, logs, checksums:
// what a restore from either side needs); files outside the sets' folders
// are not copied.
//
// A set of this computer that runs now sends nothing (an archive of its
// may still be being written); it is sent by the next synchronisation.
// Within a set, the archives go first and the set's information files
// (catalogs, checksum files, wrapped passwords) after them: a copy that
// breaks stops the synchronisation, so a catalog never arrives ahead of an
// archive it names.
//
// An archive that both sides hold under one name but with different sizes
// is settled by the scan: the remote copy is fetched into a private
// temporary folder and both copies go through the archive test. A copy
// that fails it is replaced by one that passes (ToRemote or ToLocal hands
// it over as if it were missing); when both pass, or neither does, or the
// file is no archive, both are kept and the set is named to ShowSetMessage
// once per comparison, with the reasons in GetSetDifferences. A copy never
// shows at its destination before it is whole: the storages send and
// fetch through temporary names (an FTP ".part" file renamed at the end, a
// single-request object that the server stores only with its last byte or
// a multipart upload committed only when every part arrived, an Azure blob
// whose blocks are committed at the end, a local ".ovpart" file renamed),
// so an archive whose copy broke is simply still missing and is copied by
// the next synchronisation; a server that kept a broken copy all the same
// has it replaced there.
//
// The mode says which way archives go: SYNC_BOTH (what "/REMOTESYNC"
// asks), SYNC_TO_REMOTE_ONLY or SYNC_TO_LOCAL_ONLY.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storages/BackupStorageInfo.h"
#include "engine/storages/BackupStorageProcessor.h"
#include "util/KStringArray.h"

class CDirInfo;

class CBackupStorageSimpleSync : public CBackupStorageProcessorCallback {
 public:
  enum { SYNC_BOTH = 0, SYNC_TO_REMOTE_ONLY = 1, SYNC_TO_LOCAL_ONLY = 2 };

  CBackupStorageSimpleSync(const CBackupStorageInfo& local, const CBackupStorageInfo& remote, int mode);
  CBackupStorageSimpleSync(const CBackupStorageSimpleSync&) = delete;
  CBackupStorageSimpleSync& operator=(const CBackupStorageSimpleSync&) = delete;
  // Cancels a scan that still runs and waits for its thread.
  ~CBackupStorageSimpleSync() override;

  // How many earlier generations of repair information a storage keeps
  // beside the newest.
  virtual int GetMaxRepairHistoryCount() const { return 3; }

  // Opens both storages and reads what they hold, on a thread; IsScanStarted
  // is nonzero until it has ended. A scan that still runs is cancelled and
  // waited for first.
  void StartScan();
  BOOL IsScanStarted() const { return m_bScanning; }
  // The scan ended with both storages read.
  BOOL IsScanOK() const { return !m_bScanning && m_bScanOK; }
  BOOL IsScanCancelled() const { return m_bCancelled; }
  // Stops the scan, and Compare after the archive it copies now.
  void CancelScan() { m_bCancelled = true; }
  // Why the scan failed: one line each.
  void GetScanErrors(KStringArray& lines) const;
  BOOL IsCancelled() override { return m_bCancelled; }

  // Writes the configuration's repair information after a good scan.
  // Throws CBackupStorageProcessor::Exception when it cannot be written.
  void SaveRepairInformation();

  // Hands every archive that one side lacks to ToRemote / ToLocal, set by
  // set in name order, archives in name order; stops when cancelled. An
  // exception of ToRemote / ToLocal goes to the caller. It works on what
  // the scan found: a second Compare hands out the same archives (the
  // window's first pass counts them, its second copies them).
  void Compare();

  // Copies one archive from the local storage to the remote one (ToRemote)
  // or back (ToLocal). `setObject` is the set of this computer whose
  // storage folder the archive lies in, or null. Throws
  // CBackupStorageProcessor::Exception with the reasons.
  virtual void ToRemote(CBackupStorageProcessor::CSetInfo& set, CBackupStorageProcessor::CArchive& archive,
                        CDirInfo* setObject);
  virtual void ToLocal(CBackupStorageProcessor::CSetInfo& set, CBackupStorageProcessor::CArchive& archive,
                       CDirInfo* setObject);
  // A set whose two sides hold a file of the same name with different
  // sizes that could not be settled (neither was replaced); called once per
  // set and Compare.
  virtual void ShowSetMessage(CBackupStorageProcessor::CSetInfo& set) { (void)set; }
  // Why the set was named to ShowSetMessage: one line per file kept on
  // both sides.
  void GetSetDifferences(const CBackupStorageProcessor::CSetInfo& set, KStringArray& lines) const;
  // Why the scan chose to replace the file of the set (or keep both): ""
  // when the file's two sides do not differ.
  KString GetDifferenceReason(const CBackupStorageProcessor::CSetInfo& set, const KString& file) const;
  // What the scan made of a file that differs between the sides.
  enum EDifference { DIFF_KEEP_BOTH, DIFF_REPLACE_REMOTE, DIFF_REPLACE_LOCAL };

  const CBackupStorageInfo& GetLocalInfo() const { return m_Local; }
  const CBackupStorageInfo& GetRemoteInfo() const { return m_Remote; }
  int GetMode() const { return m_nMode; }
  // What the scan found.
  CBackupStorageProcessor::CStorageInfo& GetLocalStorageInfo() { return m_LocalInfo; }
  CBackupStorageProcessor::CStorageInfo& GetRemoteStorageInfo() { return m_RemoteInfo; }

 protected:
  // The opened storages while a scan succeeded, else null.
  CBackupStorage* GetLocalStorage() const;
  CBackupStorage* GetRemoteStorage() const;
  // The set of this computer whose storage folder is `storageName`, or null.
  CDirInfo* FindSetObject(const KString& storageName) const;
  // The archive test of a synchronisation: the archive opens, matches its
  // checksum file, and every entry reads through to its end (enciphered
  // entries only with the set's password; without one, the archive's
  // structure is what is tested). 0 when it passes, else the tester's
  // result; `reason` says why.
  static int TestArchiveCopy(const KString& path, CDirInfo* setObject, KString& reason);

 private:
  void Scan();
  // Throws CBackupStorageProcessor::Exception unless a scan opened both
  // storages.
  void CheckScanned() const;
  // Opens one side and reads it; false with the reasons in the scan's
  // errors.
  bool ReadSide(const CBackupStorageInfo& info, std::unique_ptr<CBackupStorageProcessor>& processor,
                CBackupStorageProcessor::CStorageInfo& found, const TCHAR* which);
  void LoadSetObjects();
  void FreeSetObjects();
  // Tests both copies of every archive whose sizes differ (see the top).
  void SettleDifferences();
  struct CDifference {
    EDifference What = DIFF_KEEP_BOTH;
    KString Reason;
  };
  // By set name and file name.
  const CDifference* FindDifference(const KString& set, const KString& file) const;

  CBackupStorageInfo m_Local, m_Remote;
  int m_nMode;
  std::thread m_Thread;
  std::atomic<bool> m_bScanning{false};
  std::atomic<bool> m_bCancelled{false};
  bool m_bScanOK = false;
  KStringArray m_ScanErrors;
  std::unique_ptr<CBackupStorageProcessor> m_pLocal, m_pRemote;
  CBackupStorageProcessor::CStorageInfo m_LocalInfo, m_RemoteInfo;
  std::vector<CDirInfo*> m_SetObjects;
  // By set name, a line break and file name.
  std::map<std::basic_string<TCHAR>, CDifference> m_Differences;
};
