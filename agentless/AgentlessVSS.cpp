/*
 * Has snapshots made of the fixed volumes and rewrites local paths so that they point into them.
 * CreateSnapshots takes one of two routes, the helper library in this process or a separate helper
 * program, and both hand their results to AddEntry, which fills the list that MapToSnapshot
 * searches. FreeSnapshots ends either route and empties the list, after which CreateSnapshots may
 * run again. m_lock guards the list and is held during the whole creation.
 */
#include "agentless/AgentlessVSS.h"

#include <chrono>
#include <ctime>

#include "platform/win32/Handle.h"
#include "platform/win32/Process.h"
#include "platform/win32/SnapshotLibrary.h"
#include "platform/win32/Volume.h"
#include "util/DriveArray.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"
#include "util/KStringArray.h"
#include "util/PathUtil.h"
#include "util/TempFileName.h"

CAgentlessVSS::CAgentlessVSS() : m_snapshots(1) {
  m_strLibraryPath = GetProgramFolderFileName(HELPER_LIBRARY);
  m_strProgramPath = GetProgramFolderFileName(HELPER_PROGRAM);
}

CAgentlessVSS::~CAgentlessVSS() {
  // A context, a lock or a process each show that something may still be held. The library is
  // unloaded last because FreeSnapshots calls its free function.
  if (m_nContext || m_pHelperLock || m_hHelperProcess) FreeSnapshots();
  if (m_pLibrary) m_pLibrary->Unload();
}

// Call this before the first CreateSnapshots: loading the library is tried once per object, so a
// path set later would not be loaded.
void CAgentlessVSS::SetHelper(const KString& libraryPath, const KString& programPath, bool useProgram) {
  m_strLibraryPath = libraryPath;
  m_strProgramPath = programPath;
  m_bUseProgram = useProgram;
}

void CAgentlessVSS::Log(const TCHAR* text) {
  if (m_pLog) m_pLog(m_pLogData, 0, text);
}

KString CAgentlessVSS::GetFixedDriveRoots() {
  CFileAPI::CDriveArray drives;
  CFileAPI::get_drive_list(drives);
  KString roots;
  for (CFileAPI::CDriveInfo* drive = drives.GetFirst(); drive; drive = drives.GetNext()) {
    // The roots travel as one text joined by '|', so a root holding that character would be read
    // as two.
    if (drive->GetType() != DRIVE_FIXED || drive->GetRoot().Find(TCHAR('|')) >= 0) continue;
    if (!roots.IsEmpty()) roots += TCHAR('|');
    roots += drive->GetRoot();
  }
  return roots;
}

// Takes no lock itself; during creation CreateSnapshots already holds m_lock. The split is at the
// first '=', so later ones belong to the folder: "/home=/snap/a=b" gives "/home/" and
// "/snap/a=b/".
bool CAgentlessVSS::AddEntry(const KString& entry) {
  int equals = entry.Find(TCHAR('='));
  // An '=' at position 0 would leave an empty root, and the check of its last character below
  // would read index -1.
  if (equals < 1) return false;
  auto info = std::make_unique<CSnapshotInfo>();
  info->m_strRoot = entry.Left(equals);
  info->m_strDevicePath = entry.Mid(equals + 1);
  // The closing slash makes the prefix test in MapToSnapshot end at a whole component: "/home/"
  // does not match "/homework/a".
  if (info->m_strRoot[info->m_strRoot.GetLength() - 1] != '/') info->m_strRoot += TCHAR('/');
  if (info->m_strDevicePath.IsEmpty() || info->m_strDevicePath[info->m_strDevicePath.GetLength() - 1] != '/')
    info->m_strDevicePath += TCHAR('/');
  KString line;
  line.Format(_T("VSS Link: %s = %s"), static_cast<const TCHAR*>(info->m_strRoot),
              static_cast<const TCHAR*>(info->m_strDevicePath));
  Log(line);
  m_snapshots.InsertAfter(info.release());
  return true;
}

void CAgentlessVSS::CreateSnapshots() {
  // Held until the helper has answered, so MapToSnapshot and GetSnapshotCount on other threads
  // wait for the finished list.
  CLockGuard<CLockSemaphore> guard(m_lock);
  if (m_bMade) return;
  m_snapshots.RemoveAll(1);
  // Set before the outcome is known, so a failed attempt is not repeated until FreeSnapshots
  // clears it.
  m_bMade = 1;
  KString drives = GetFixedDriveRoots();
  if (m_bUseProgram) {
    if (!RunHelperProgram(drives)) Log(_T("Failed to create Shadow Volume snapshots"));
  } else {
    CreateWithLibrary(drives);
  }
}

void CAgentlessVSS::CreateWithLibrary(const KString& drives) {
  // One attempt per object. A failed load resets the pointer, so a non-null m_pLibrary means a
  // loaded library from here on.
  if (!m_bLibraryTried) {
    m_bLibraryTried = true;
    m_pLibrary = std::make_unique<CSnapshotLibrary>();
    if (!IsFileExist(m_strLibraryPath) || !m_pLibrary->Load(static_cast<const TCHAR*>(m_strLibraryPath)))
      m_pLibrary.reset();
  }
  // A missing library or function leaves the session on live files without a word.
  if (!m_pLibrary || !m_pLibrary->GetCreate()) return;
  std::unique_ptr<WCHAR[]> output(new (std::nothrow) WCHAR[SNAPSHOT_OUTPUT_SIZE / sizeof(WCHAR)]());
  if (!output) return;
  // The library receives the address of m_nContext here and again when FreeSnapshots calls its
  // free function, so the value must be kept unchanged in between.
  if (!m_pLibrary->GetCreate()(&m_nContext, drives, output.get())) {
    Log(_T("Failed to create Shadow Volume snapshots"));
    return;
  }
  // The helper's entries follow each other, each zero-terminated; an empty one ends them.
  const size_t units = SNAPSHOT_OUTPUT_SIZE / sizeof(WCHAR);
  // Forces an end inside the buffer, so that reading an entry cannot run past it even when the
  // output fills it. Each step skips the entry and its zero: after "/=/a", 4 characters long, the
  // next one starts at index 5.
  output[units - 1] = 0;
  for (size_t at = 0; at < units && output[at];) {
    KString entry(output.get() + at);
    at += static_cast<size_t>(entry.GetLength()) + 1;
    AddEntry(entry);
  }
}

bool CAgentlessVSS::RunHelperProgram(const KString& drives) {
  // The library is needed on this route too, since its path is passed to the program.
  if (!IsFileExist(m_strProgramPath) || !IsFileExist(m_strLibraryPath)) return false;
  KString resultFile = GenerateTempFileName(nullptr);
  if (resultFile.IsEmpty()) return false;
  KString lockName;
  lockName.Format(_T("Vorlish_vss_api_lock_%u_%u"), static_cast<unsigned>(time(nullptr)),
                  static_cast<unsigned>(clock()));
  std::vector<std::u16string> arguments = {
      std::u16string(static_cast<const TCHAR*>(m_strProgramPath)), u"-s",
      std::u16string(static_cast<const TCHAR*>(m_strLibraryPath)), std::u16string(static_cast<const TCHAR*>(drives)),
      std::u16string(static_cast<const TCHAR*>(resultFile)), std::u16string(static_cast<const TCHAR*>(lockName))};
  // Quoted throughout, so that a drive list with blanks, or an empty one, stays one argument.
  std::u16string commandLine;
  for (const std::u16string& argument : arguments) {
    if (!commandLine.empty()) commandLine += u' ';
    commandLine += QuoteCommandLineArg(argument, true);
  }

  // The lock is taken before the process starts, because the helper keeps its snapshots only while
  // we hold it; started first, it could find the lock free and let go at once.
  m_pHelperLock = std::make_unique<CLockSemaphore>(lockName, 0);
  if (!m_pHelperLock->Lock(INFINITE)) {
    m_pHelperLock.reset();
    RemoveFile(resultFile);
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The call may write to the command line, hence the modifiable buffer. On failure the lock and
  // the temporary file are given back here, as no process exists for FreeSnapshots to wait for.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    m_pHelperLock->UnLock();
    m_pHelperLock.reset();
    RemoveFile(resultFile);
    return false;
  }
  CloseHandle(process.hThread);
  // Kept open after this method returns, so that FreeSnapshots can wait for the helper to end.
  m_hHelperProcess = process.hProcess;

  // The helper writes its result in one piece, or ends without one.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HELPER_TIMEOUT_MS);
  // A file that is no longer empty is the sign of a result. The 10 ms wait serves as the pause
  // between looks and also notices a helper that has ended, which saves waiting out the full time.
  while (GetFileLength(resultFile) == 0 && std::chrono::steady_clock::now() < deadline)
    if (WaitForSingleObject(m_hHelperProcess, 10) != WAIT_TIMEOUT) break;

  CDynamicMemoryBlock result(0, 4096);
  // Read after an early end or a time-out as well, so a result written just before the helper
  // ended still counts.
  if (result.AppendFile(resultFile)) {
    KStringArray lines;
    result.GetLines(lines);
    for (int i = 0; i < lines.GetSize(); ++i) AddEntry(lines[i]);
  }
  RemoveFile(resultFile);
  // CreateSnapshots emptied the list beforehand, so this counts entries of this run. On false the
  // helper and its lock stay until FreeSnapshots.
  return m_snapshots.GetSize() > 0;
}

bool CAgentlessVSS::MapToSnapshot(const KString& localPath, KString& snapshotPath) {
  if (localPath.IsEmpty() || localPath[0] != '/') return false;
  // The walk below keeps its position inside the list, so even readers must not overlap.
  CLockGuard<CLockSemaphore> guard(m_lock);
  CSnapshotInfo* best = nullptr;
  for (CSnapshotInfo* info = m_snapshots.GetFirst(); info; info = m_snapshots.GetNext()) {
    const KString& root = info->m_strRoot;
    // "/home" is shorter than the root "/home/" and does not match it; it can still match "/".
    if (localPath.GetLength() < root.GetLength() || localPath.Left(root.GetLength()) != root) continue;
    if (!best || root.GetLength() > best->m_strRoot.GetLength()) best = info;
  }
  if (!best) return false;
  // Both parts meet at a single slash: with roots "/" and "/home/", the path "/home/u/a" takes the
  // longer one, and the folder "/snap/1/" gives "/snap/1/u/a".
  snapshotPath = best->m_strDevicePath + localPath.Mid(best->m_strRoot.GetLength());
  return true;
}

int CAgentlessVSS::GetSnapshotCount() {
  CLockGuard<CLockSemaphore> guard(m_lock);
  return m_snapshots.GetSize();
}

void CAgentlessVSS::FreeSnapshots() {
  // Releasing the lock tells the helper to let go, so it must come before the wait for its end,
  // which would otherwise run into the time-out.
  if (m_pHelperLock) {
    m_pHelperLock->UnLock();
    m_pHelperLock.reset();
  }
  if (m_hHelperProcess) {
    // A helper that cannot let go within the time is ended; its snapshots
    // then stay behind, which the next run of the helper does not mind.
    if (WaitForSingleObject(m_hHelperProcess, HELPER_TIMEOUT_MS) == WAIT_TIMEOUT)
      TerminateProcess(m_hHelperProcess, 1);
    CloseHandle(m_hHelperProcess);
    m_hHelperProcess = nullptr;
    Log(_T("VSS Free"));
  }
  {
    // Taken only after the wait for the helper, so that other threads are not held up for that
    // long.
    CLockGuard<CLockSemaphore> guard(m_lock);
    if (m_pLibrary && m_pLibrary->GetFree()) {
      Log(_T("VSS Free"));
      m_pLibrary->GetFree()(&m_nContext);
    }
    m_snapshots.RemoveAll(1);
    // Cleared together with the list, so the next CreateSnapshots starts afresh.
    m_bMade = 0;
  }
}
