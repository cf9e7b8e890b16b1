#include "runs/CopyThread.h"

#include <cstring>
#include <vector>

#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/Thread.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "util/ThreadManager.h"

namespace {

constexpr int kBytesToWriteText = 457;
constexpr int kFreeSpaceText = 458;
constexpr int kStatusWorking = 459;
constexpr int kStatusDone = 460;
constexpr int kStatusNotEnough = 461;
constexpr int kStatusSkipped = 462;
constexpr int kStatusAborted = 463;
constexpr int kTooLittleSpaceQuestion = 464;
constexpr int kFileLineText = 465;
constexpr int kWriteFailedText = 466;
constexpr int kReadBackFailedText = 468;
constexpr int kClearCopiesQuestion = 470;
constexpr int kStatusReadingBack = 475;
constexpr int kDeletingText = 501;
// The bad copies of one folder are numbered below this.
constexpr int kBadCopyNames = 999;

template <typename... A>
KString Text(int number, const A&... args) {
  return g_pLangManager ? g_pLangManager->GetMessage(number, args...) : KString();
}

BOOL IsFolderEntry(const KString& path) { return path.GetLength() > 0 && path[path.GetLength() - 1] == TCHAR('/'); }

// Reads the copy back from its medium (not from the system's cache), in
// blocks, and compares it with its original byte for byte. A copy that
// cannot be opened or read, or that differs in any byte or in length, fails.
BOOL ReadsBackEqual(const KString& source, const KString& copy) {
  constexpr DWORD kBlock = 131072;
  HANDLE file = CreateFileW(copy, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CAutoCloseFileHandle original = CFileAPI::open_rb(source);
  BOOL equal = !original.IsFailed();
  std::vector<char> read(kBlock), expected(kBlock);
  while (equal) {
    DWORD got = 0;
    if (!ReadFile(file, read.data(), kBlock, &got, nullptr)) {
      equal = FALSE;
      break;
    }
    const int want = original.read(expected.data(), kBlock);
    equal = want >= 0 && static_cast<DWORD>(want) == got && memcmp(read.data(), expected.data(), got) == 0;
    if (got < kBlock) break;
  }
  CloseHandle(file);
  return equal;
}

}  // namespace

CCopyThread::CCopyThread(CProgressCtrl* progress, CListBox* list, CCopyFilesInfo* job, CWnd* page)
    : m_pProgress(progress), m_pList(list), m_pJob(job), m_pPage(page) {}

CCopyThread::~CCopyThread() {
  Stop();
  if (m_hThread) CloseHandle(m_hThread);
}

void CCopyThread::Stop() {
  if (!m_hThread) return;
  if (m_bEnded.load() && m_bJoined) return;
  Cancel();
  if (!m_bResumed) ResumeThread();
  WaitForEnd();
  CThreadManager::WaitForThread(m_hThread);
  m_bJoined = TRUE;
}

BOOL CCopyThread::CreateThread() {
  if (m_hThread) return TRUE;
  m_bEnded = false;
  m_hThread = CThreadManager::Create(&CCopyThread::ThreadProc, this, CThreadManager::CREATE_SUSPENDED_THREAD, 0);
  if (!m_hThread) m_bEnded = true;
  return m_hThread != nullptr;
}

void CCopyThread::ResumeThread() {
  if (!m_hThread || m_bResumed) return;
  m_bResumed = TRUE;
  ::ResumeThread(m_hThread);
}

BOOL CCopyThread::IsRunning() const { return m_hThread && !m_bEnded.load(); }

void CCopyThread::WaitForEnd() {
  if (!m_hThread) return;
  if (ui::IsGuiThread()) {
    ui::PumpMessagesUntil([this] { return m_bEnded.load(); });
  } else {
    CThreadManager::WaitForThread(m_hThread);
  }
}

DWORD WINAPI CCopyThread::ThreadProc(LPVOID argument) {
  auto* self = static_cast<CCopyThread*>(argument);
  const int code = self->Run();
  self->m_nExitCode = code;
  // The last touch of the object: the page may delete it as soon as it
  // sees the end.
  self->m_bEnded = true;
  ui::WakeGuiThread();
  return static_cast<DWORD>(code);
}

void CCopyThread::Cancel() { std::atomic_ref<int>(m_nCancel).store(1); }

BOOL CCopyThread::IsCancelled() const { return std::atomic_ref<int>(const_cast<int&>(m_nCancel)).load() != 0; }

// The lines and the list change together on the GUI thread, so that a line
// the page adds (when the user cancels) and the worker's lines keep one
// order in both.
int CCopyThread::AddLine(const KString& text) {
  int index = 0;
  ui::RunOnGuiThread([&] {
    {
      std::lock_guard<std::mutex> guard(m_LinesLock);
      m_Lines.push_back(text);
      index = static_cast<int>(m_Lines.size()) - 1;
    }
    if (m_pList && m_pList->GetSafeHwnd()) {
      m_pList->AddString(CString(static_cast<const TCHAR*>(text)));
      m_pList->SetCurSel(index);
    }
    if (m_pPage && m_pPage->GetSafeHwnd()) m_pPage->UpdateWindow();
  });
  return index;
}

void CCopyThread::SetLine(int line, const KString& text) {
  ui::RunOnGuiThread([&] {
    {
      std::lock_guard<std::mutex> guard(m_LinesLock);
      if (line < 0 || line >= static_cast<int>(m_Lines.size())) return;
      m_Lines[static_cast<size_t>(line)] = text;
    }
    if (m_pList && m_pList->GetSafeHwnd()) {
      m_pList->DeleteString(static_cast<UINT>(line));
      m_pList->InsertString(line, CString(static_cast<const TCHAR*>(text)));
      m_pList->SetCurSel(line);
    }
    if (m_pPage && m_pPage->GetSafeHwnd()) m_pPage->UpdateWindow();
  });
}

std::vector<KString> CCopyThread::GetLines() const {
  std::lock_guard<std::mutex> guard(m_LinesLock);
  return m_Lines;
}

void CCopyThread::SetProgress(int percent) {
  m_nPercent = percent;
  if (m_pProgress && m_pProgress->GetSafeHwnd()) m_pProgress->SetPos(percent);
}

KString CCopyThread::FileLine(int index, const KString& source, int status) const {
  // The copy's number is its folder's: copy 0 goes into "<target>.0".
  return Text(kFileLineText, index, static_cast<const TCHAR*>(source), static_cast<const TCHAR*>(Text(status)));
}

int CCopyThread::WriteCopy(const KString& source, const KString& destination) {
  // Written through to the medium, so that the read-back sees what the
  // medium holds; an existing copy is replaced only by a complete one.
  return CopyFileWithProgress(source, destination, FALSE, nullptr, nullptr, TRUE);
}

int CCopyThread::ReadTargetVolume(CVolumeInfo& volume) {
  KString path = m_pJob->strTarget;
  // The target itself may not exist yet: its volume is its nearest folder's.
  while (path.GetLength() > 1 && CFileAPI::RetrieveFileAttributes(path) == CFileAPI::BAD_FILE_ATTR) {
    const KString folder = GetFileFolder(path.Left(path.GetLength() - (IsFolderEntry(path) ? 1 : 0)));
    if (folder.IsEmpty() || folder == path) break;
    path = folder;
  }
  return volume.GetInfo(path);
}

int CCopyThread::ReadFreeSpace(uint64_t& freeBytes) { return GetDiscFreeSpace(m_pJob->strTarget, &freeBytes, nullptr); }

int CCopyThread::AskOnError(int textNumber, const KString& path) {
  switch (ShowTextMessage(Text(textNumber, static_cast<const TCHAR*>(path)), MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION)) {
    case IDABORT: return 0;
    case IDIGNORE: return 1;
    default: return 2;
  }
}

int CCopyThread::Run() {
  m_bComplete = false;
  m_bSkipped = FALSE;
  SetProgress(0);
  CFilesToBackupArray* files = m_pJob->pFiles;
  const int count = files ? files->GetSize() : 0;
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += files->GetAt(i)->GetLength();
  const int copies = m_pJob->nCopies;
  uint64_t toWrite = 0;
  if (__builtin_mul_overflow(total, static_cast<uint64_t>(copies > 0 ? copies : 0), &toWrite)) toWrite = UINT64_MAX;
  KString number;
  number.FormatBigNumber(toWrite);
  AddLine(Text(kBytesToWriteText, static_cast<const TCHAR*>(number)));
  if (IsCancelled()) return EXIT_STOPPED;

  m_pJob->TrimTarget();
  PrepareTarget();
  if (!CheckFreeSpace(total)) return EXIT_DONE;

  uint64_t done = 0;
  for (int copy = 0; copy < copies; ++copy) {
    for (int i = 0; i < count; ++i) {
      if (IsCancelled()) return EXIT_STOPPED;
      const CFileToBackupInfo* file = files->GetAt(i);
      if (!CopyFile(copy, file->GetFileName())) return EXIT_STOPPED;
      done += file->GetLength();
      const int percent = toWrite ? static_cast<int>(static_cast<double>(done) / static_cast<double>(toWrite) * 100.0) : 0;
      if (percent != m_nPercent) SetProgress(percent);
    }
  }
  SetProgress(100);
  m_bComplete = !m_bSkipped;
  return EXIT_DONE;
}

void CCopyThread::PrepareTarget() {
  if (m_pJob->bClearDrive) {
    // Only this target's own copy folders, never a volume's root, and only
    // after the user has seen which folders go.
    KStringArray folders;
    m_pJob->FindEarlierCopies(folders);
    if (folders.GetSize() == 0) return;
    KString names;
    for (int i = 0; i < folders.GetSize(); ++i) names += KString(_T("\r\n")) + folders[i];
    if (ShowTextMessage(Text(kClearCopiesQuestion, static_cast<const TCHAR*>(names)),
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return;
    for (int i = 0; i < folders.GetSize() && !IsCancelled(); ++i) {
      AddLine(Text(kDeletingText, static_cast<const TCHAR*>(folders[i])));
      DeleteDirectory(folders[i], &m_nCancel);
    }
  } else if (m_pJob->bClearOldCopies) {
    for (int i = 0; i < m_pJob->nCopies && !IsCancelled(); ++i) {
      const KString folder = m_pJob->GetCopyFolder(i);
      if (CFileAPI::RetrieveFileAttributes(folder) == CFileAPI::BAD_FILE_ATTR || CCopyFilesInfo::IsVolumeRoot(folder))
        continue;
      AddLine(Text(kDeletingText, static_cast<const TCHAR*>(folder)));
      DeleteDirectory(folder, &m_nCancel);
    }
  }
}

int CCopyThread::CheckFreeSpace(uint64_t total) {
  const int line = AddLine(Text(kFreeSpaceText, static_cast<const TCHAR*>(Text(kStatusWorking))));
  uint64_t freeBytes = 0;
  const BOOL enough = ReadFreeSpace(freeBytes) && CCopyFilesInfo::HasEnoughSpace(freeBytes, m_pJob->nCopies, total);
  const BOOL goOn = enough || AskQuestion(kTooLittleSpaceQuestion, MB_YESNO) != IDNO;
  SetLine(line, Text(kFreeSpaceText, static_cast<const TCHAR*>(Text(goOn ? kStatusDone : kStatusNotEnough))));
  return goOn;
}

int CCopyThread::CopyFile(int index, const KString& source) {
  const int line = AddLine(FileLine(index, source, kStatusWorking));
  const KString destination = m_pJob->GetDestination(index, source);
  if (IsFolderEntry(destination)) {
    MakeDirectory(destination);
    SetLine(line, FileLine(index, source, kStatusDone));
    return 1;
  }
  BOOL folderTried = FALSE;
  while (!WriteCopy(source, destination)) {
    CVolumeInfo failed;
    ReadTargetVolume(failed);
    if (!folderTried) {
      // The copy folder (or a folder below it) is made on the first
      // failure only: most files land in folders that already exist.
      folderTried = TRUE;
      MakeFileFolder(destination);
      continue;
    }
    const int answer = AskOnError(kWriteFailedText, destination);
    if (answer == 0) {
      SetLine(line, FileLine(index, source, kStatusAborted));
      return 0;
    }
    if (answer == 1) {
      m_bSkipped = TRUE;
      SetLine(line, FileLine(index, source, kStatusSkipped));
      return 1;
    }
    // Another medium may be in the drive now: it gets the same clearing
    // (and the same question) as the first one.
    CVolumeInfo now;
    ReadTargetVolume(now);
    if (!(now == failed)) PrepareTarget();
    folderTried = FALSE;
  }
  if (m_pJob->bVerify) {
    SetLine(line, FileLine(index, source, kStatusReadingBack));
    if (!ReadsBackEqual(source, destination)) {
      const int answer = ShowTextMessage(Text(kReadBackFailedText, static_cast<const TCHAR*>(destination)),
                                         MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION);
      if (answer == IDABORT) {
        SetLine(line, FileLine(index, source, kStatusAborted));
        return 0;
      }
      SetLine(line, FileLine(index, source, kStatusSkipped));
      // The bad copy stays for a look, under a name no later copy takes.
      const KString folder = m_pJob->GetCopyFolder(index);
      for (int n = 0; n < kBadCopyNames; ++n) {
        KString bad;
        bad.Format(_T("%s/bad_%d.tmp"), static_cast<const TCHAR*>(folder), n);
        if (CFileAPI::rename_file(destination, bad) != -1) break;
      }
      if (answer == IDRETRY) return CopyFile(index, source);
      m_bSkipped = TRUE;
      return 1;
    }
  }
  SetLine(line, FileLine(index, source, kStatusDone));
  return 1;
}
