#pragma once
// CBackupStorageTape: a storage on a tape unit of this computer (see
// CBaseBackupStorageTape and CTapeVolume). The unit is held from Open to
// Close, so no other program writes it meanwhile.
//
// A blank tape is given a label when the first file is written to it (the
// set's name and the day); a tape written by something else is never
// written over: only Format and Erase do that. The set's tape option ejects
// the tape at Close once something was written, and its tape flag turns the
// unit's own compression on.
#include <memory>
#include <vector>

#include "engine/storages/media/BaseBackupStorageTape.h"
#include "platform/win32/TapeDevice.h"

class CDeviceDriver;

class CBackupStorageTape : public CBaseBackupStorageTape {
 public:
  // Kernel units are driven through `driver` (the system's unless a test
  // gives its own).
  explicit CBackupStorageTape(const CBackupStorageInfo& info, CDeviceDriver* driver = nullptr)
      : CBaseBackupStorageTape(info), m_pDriver(driver) {}
  ~CBackupStorageTape() override;

  BOOL Open(KStringArray& errors) override;
  void Close() override;
  BOOL GetMediumLabel(KString& label) override;
  KString GetUnitTitle() const override;

  int Format(const TCHAR* label) override;
  int Erase(const TCHAR* label) override;
  int Retension() override;
  int Unload() override;
  int ReadTapeContent(int mode, CFilesToBackupArray* files) override;

  // The stored files as streams, for the tape-sharing server, which hands
  // them over the network without a local copy. 0 or a Win32 code.
  DWORD FindFile(const KString& name, CTapeVolume::CEntry& entry, KString& reason);
  DWORD ReadEntry(const CTapeVolume::CEntry& entry, const CTapeVolume::CSink& sink);
  DWORD WriteStream(const KString& name, uint64_t size, const CTapeVolume::CSource& source, KString& reason);
  // The label of the tape in the unit; ERROR_NO_DATA_DETECTED for a blank one.
  DWORD ReadLabel(CTapeVolume::CLabel& label);
  // Opens the unit (closing it first) without asking anything. 0 or the
  // error.
  DWORD OpenUnit();
  DWORD ReadFiles(std::vector<CTapeVolume::CEntry>& files, KString& reason) override;
  DWORD RemoveFile(const KString& name, KString& reason) override;
  DWORD Reopen(KString& reason) override;
  void ReleaseUnit() override { CloseUnit(); }

 protected:
  DWORD PutFile(const KString& localFile, const KString& name, KString& reason) override;
  DWORD FetchFile(const KString& name, const KString& localFile, KString& reason) override;

 private:
  void CloseUnit();
  // Reads the label and the directory once per tape.
  DWORD LoadDirectory();
  // Makes sure the tape can be appended to: labels a blank one.
  DWORD PrepareForWriting();
  void SendStatus(int textId);
  // How far a device operation is, to the window that runs it
  // (PM_PROGRESS); an operation that tells none leaves the window to show
  // that it is at work.
  void SendProgress(uint64_t done, uint64_t total);
  void RememberLabel(const KString& name);

  CDeviceDriver* m_pDriver;
  std::unique_ptr<CTapeDevice> m_pDevice;
  std::unique_ptr<CTapeVolume> m_pVolume;
  bool m_bDirectoryKnown = false;
  DWORD m_nDirectoryError = 0;
  std::vector<CTapeVolume::CEntry> m_Entries;  // every tape file after the label
  bool m_bWritten = false;
};
