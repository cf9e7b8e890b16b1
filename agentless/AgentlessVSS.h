#pragma once
// CAgentlessVSS: the snapshots of one agent session. On the session's first
// OPEN it has read-only snapshots made of the computer's fixed volumes by
// the snapshot helper (platform/win32/SnapshotLibrary.h), in this process
// through the helper library, or in a helper process that keeps them while
// we hold its lock. OPEN then reads a file from the snapshot of its volume.

#include <memory>

#include "platform/win32/WinTypes.h"
#include "util/ClassLinkList2.h"
#include "util/KString.h"
#include "util/LockSemaphore.h"

class CSnapshotLibrary;

class CAgentlessVSS {
 public:
  // Receives every line the snapshots log; the severity has no effect.
  typedef void (*LogProc)(void* data, int severity, const TCHAR* text);

  class CSnapshotInfo {
   public:
    KString m_strRoot;        // the volume's mount point, ending with '/'
    KString m_strDevicePath;  // the snapshot folder, ending with '/'
  };

  static constexpr const TCHAR* HELPER_LIBRARY = _T("libovsnapshot.so");
  static constexpr const TCHAR* HELPER_PROGRAM = _T("ovsnapshot");
  // How long a helper process may take to make or to free its snapshots.
  static constexpr DWORD HELPER_TIMEOUT_MS = 300000;

  CAgentlessVSS();
  CAgentlessVSS(const CAgentlessVSS&) = delete;
  CAgentlessVSS& operator=(const CAgentlessVSS&) = delete;
  virtual ~CAgentlessVSS();

  void SetLog(LogProc log, void* data) {
    m_pLog = log;
    m_pLogData = data;
  }
  // The helper's files; by default HELPER_LIBRARY and HELPER_PROGRAM in the
  // program folder. With `useProgram` the helper runs as a process of its own.
  void SetHelper(const KString& libraryPath, const KString& programPath, bool useProgram);

  // Makes the snapshots once per session (also when that fails).
  void CreateSnapshots();
  // The snapshot path of a local path: the snapshot folder of the volume
  // with the longest mount point that holds the path, followed by the rest
  // of the path. False when no snapshot holds it.
  bool MapToSnapshot(const KString& localPath, KString& snapshotPath);
  // Releases the snapshots; any number of times. With a helper process it
  // must run on the thread that made them (the lock belongs to it); the
  // session does so. Never waits longer than HELPER_TIMEOUT_MS.
  void FreeSnapshots();
  int GetSnapshotCount();

  // Adds the record of one helper entry "root=snapshot folder"; entries
  // without '=' or starting with it are skipped (false).
  bool AddEntry(const KString& entry);
  // The roots of the fixed volumes, joined by '|' (roots holding '|' are
  // left out).
  static KString GetFixedDriveRoots();

 private:
  void Log(const TCHAR* text);
  bool RunHelperProgram(const KString& drives);
  void CreateWithLibrary(const KString& drives);

  ClassLinkList2<CSnapshotInfo> m_snapshots;
  CLockSemaphore m_lock;  // the list and the helper calls
  std::unique_ptr<CSnapshotLibrary> m_pLibrary;
  KString m_strLibraryPath;
  KString m_strProgramPath;
  bool m_bUseProgram = false;
  bool m_bLibraryTried = false;
  DWORD m_nContext = 0;
  int m_bMade = 0;
  HANDLE m_hHelperProcess = nullptr;
  std::unique_ptr<CLockSemaphore> m_pHelperLock;
  LogProc m_pLog = nullptr;
  void* m_pLogData = nullptr;
};
