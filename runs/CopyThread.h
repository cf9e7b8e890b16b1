#pragma once
// CCopyThread: the worker of the copy-files wizard. It writes every file of
// the job's list into each copy folder, clears earlier copies first when the
// job asks for it, checks the free space of the target before anything is
// written, and, with verify on, reads every copy back and compares it with
// its original byte for byte. Every failure of a file is a question to the
// user (abort, retry, ignore); a copy that differs is moved aside under
// "bad_<n>.tmp" in its copy folder, never deleted.
//
// Threads: the worker runs Run; it reaches the page's list and progress
// control only through the window layer, which carries each call over to
// the GUI thread, and asks its questions with message boxes from there too.
// The object belongs to whoever made it (the page): its destructor asks the
// worker to stop and waits for the thread, pumping the GUI thread's
// messages meanwhile, so the worker never runs on after what it uses.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/ProgressCtrl.h"
#include "runs/CopyFilesInfo.h"
#include "util/KString.h"
#include "util/VolumeInfo.h"

class CFileToBackupInfo;

class CCopyThread {
 public:
  // Exit codes of Run.
  enum { EXIT_DONE = 0, EXIT_STOPPED = 1 };

  // Any of the window pointers may be null (the lines are kept in any case).
  CCopyThread(CProgressCtrl* progress, CListBox* list, CCopyFilesInfo* job, CWnd* page);
  virtual ~CCopyThread();
  CCopyThread(const CCopyThread&) = delete;
  CCopyThread& operator=(const CCopyThread&) = delete;

  // Makes the thread, suspended; FALSE when it cannot be made.
  BOOL CreateThread();
  void ResumeThread();
  // TRUE from CreateThread until Run has returned on the thread.
  BOOL IsRunning() const;
  // On the GUI thread: delivers messages until the thread has ended.
  void WaitForEnd();
  // Asks the worker to stop and waits for its thread to end. The destructor
  // does so; a derived worker does so in its own destructor, before the
  // parts the thread calls into are gone.
  void Stop();

  // Asks the worker to stop before its next file (or inside a deletion).
  void Cancel();
  BOOL IsCancelled() const;

  // The work itself (the thread runs it; tests may call it directly).
  int Run();
  int GetExitCode() const { return m_nExitCode.load(); }
  // TRUE when Run went through every file of every copy and each was
  // written (and read back equal, with verify on): nothing skipped, nothing
  // left out by a cancel, an abort or a refused free-space check.
  BOOL IsComplete() const { return m_bComplete.load(); }

  // Appends a line to the list; its index.
  int AddLine(const KString& text);
  // Replaces line `line` and selects it.
  void SetLine(int line, const KString& text);
  std::vector<KString> GetLines() const;

 protected:
  // The steps tests replace to stand for a medium that fails, differs or
  // changes; each answers as its real counterpart does.
  virtual int WriteCopy(const KString& source, const KString& destination);
  virtual int ReadTargetVolume(CVolumeInfo& volume);
  virtual int ReadFreeSpace(uint64_t& freeBytes);

  // 0 abort, 1 ignore, 2 retry: the text `textNumber` about `path`.
  int AskOnError(int textNumber, const KString& path);
  void PrepareTarget();
  // Nonzero to go on with the copy.
  int CheckFreeSpace(uint64_t total);
  // 0 to abort, 1 to go on.
  int CopyFile(int index, const KString& source);
  KString FileLine(int index, const KString& source, int status) const;
  void SetProgress(int percent);

  static DWORD WINAPI ThreadProc(LPVOID self);

  CProgressCtrl* m_pProgress;
  CListBox* m_pList;
  CCopyFilesInfo* m_pJob;
  CWnd* m_pPage;
  // Written by the GUI thread, read by the worker between files and by the
  // folder deletion; the deletion reads it as a plain int.
  int m_nCancel = 0;
  HANDLE m_hThread = nullptr;
  BOOL m_bResumed = FALSE;
  BOOL m_bJoined = FALSE;
  std::atomic<bool> m_bEnded{false};
  std::atomic<int> m_nExitCode{EXIT_DONE};
  std::atomic<bool> m_bComplete{false};
  BOOL m_bSkipped = FALSE;
  int m_nPercent = 0;
  mutable std::mutex m_LinesLock;
  std::vector<KString> m_Lines;
};
