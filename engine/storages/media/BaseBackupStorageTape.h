#pragma once
// CBaseBackupStorageTape: a storage on a tape (kind 2), of this computer
// (CBackupStorageTape) or of another one that shares its unit
// (CBackupStorageSharedTape). A tape is written like a remote storage:
// backups are built in the send queue's folder and sent, each file
// appended to the tape in the format of CTapeVolume; listing reads the
// tape's headers, a restore reads files back from it.
//
// The unit is the set's tape record's unit name, or the storage path when
// that is empty (how the device console names the unit it works on).
//
// When the tape cannot take a file (full, missing, protected, written by
// something else, the unit busy) the device question is put
// (PM_DEVICE_ERRORS with the reasons): the user may put another tape in and
// have the step tried again. Storages opened for work on the device itself
// (CBackupStorageInfo::DEVICE_GUARD) never ask, need no label, and offer
// the device operations.
#include <vector>

#include "engine/storages/BackupStorage.h"
#include "engine/storages/media/TapeVolume.h"

class CFilesToBackupArray;

class CBaseBackupStorageTape : public CBackupStorage {
 public:
  // Results of the device operations: 0 done, 1 cancelled by the user,
  // anything else a Win32 error code.
  enum { TAPE_DONE = 0, TAPE_CANCELED = 1 };
  // Modes of ReadTapeContent.
  enum { CONTENT_FILES = 0, CONTENT_WHOLE_TAPE = 1 };

  explicit CBaseBackupStorageTape(const CBackupStorageInfo& info) : CBackupStorage(info) {}

  BOOL IsRemote() const override { return TRUE; }
  BOOL SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder, KStringArray& errors) override;
  BOOL GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) override;
  BOOL DeleteFile(const TCHAR* remoteName, KStringArray& errors) override;

  KString GetUnitName() const;
  // The unit as its failures name it: its name, and its model where the
  // unit is this computer's and the kernel reports one.
  virtual KString GetUnitTitle() const { return GetUnitName(); }
  BOOL IsDeviceWork() const { return m_Info.m_nDeviceGuard == CBackupStorageInfo::DEVICE_GUARD; }

  // The device operations of the tape device console. Format and Erase
  // make the tape a new, empty medium named `label` (Erase wipes it first,
  // which takes long and can be cancelled: the medium is named all the
  // same). ReadTapeContent lists the stored files (CONTENT_FILES) or reads
  // the whole tape, every tape file with its state (CONTENT_WHOLE_TAPE).
  // Where the unit tells how far it is (an erase of a file-backed unit, the
  // bytes of a whole tape read) the process hears it as PM_PROGRESS.
  // Shared units offer none of them (ERROR_NOT_SUPPORTED).
  virtual int Format(const TCHAR* label);
  virtual int Erase(const TCHAR* label);
  virtual int Retension();
  virtual int Unload();
  virtual int ReadTapeContent(int mode, CFilesToBackupArray* files);

 protected:
  // What the implementations do, as Win32 codes; `reason` may say more.
  // The stored files that count (see CTapeVolume::GetLiveFiles).
  virtual DWORD ReadFiles(std::vector<CTapeVolume::CEntry>& files, KString& reason) = 0;
  virtual DWORD PutFile(const KString& localFile, const KString& name, KString& reason) = 0;
  virtual DWORD FetchFile(const KString& name, const KString& localFile, KString& reason) = 0;
  virtual DWORD RemoveFile(const KString& name, KString& reason) = 0;
  // Closes the unit and opens it again (another tape was put in).
  virtual DWORD Reopen(KString& reason) = 0;
  // Lets the unit go until Reopen, so that the tape can be ejected or
  // changed meanwhile (a unit of another computer stays with it).
  virtual void ReleaseUnit() {}

  BOOL ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                 KStringArray& errors) override;

 public:
  // The text of a failure: what happened to which unit.
  KString DescribeFailure(DWORD code, const KString& reason) const;

 protected:
  // Whether another tape could mend it (the question is worth putting).
  static BOOL IsMediumError(DWORD code);
  // Puts the device question; TRUE when the step is to be tried again.
  BOOL AskForTape(const KString& text);
  // Nonzero when the user stopped the process.
  bool IsCanceled();
};
