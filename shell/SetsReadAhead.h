#pragma once
// CSetsReadAhead: the sets database read, and its set objects made, on a
// thread of its own while the program starts (the splash shows meanwhile),
// so that the set tree's first reload finds them ready. The thread touches
// no window and nothing of the program but the file it reads; it is joined
// before its result is used, and at the latest when the object goes.
#include <thread>

#include "shell/FoldersView.h"
#include "util/KString.h"

class CSetsReadAhead {
 public:
  CSetsReadAhead() = default;
  ~CSetsReadAhead();
  CSetsReadAhead(const CSetsReadAhead&) = delete;
  CSetsReadAhead& operator=(const CSetsReadAhead&) = delete;

  // Starts reading the sets database `file`; once only.
  void Start(const KString& file);
  BOOL IsStarted() const { return m_Thread.joinable() || m_bJoined; }
  // Waits for the reading and hands over what it read: TRUE when it read
  // `file`, the database the caller would read itself. FALSE, and nothing
  // handed over, when it was never started, was taken already, read
  // another file or failed; the caller then reads the database as ever.
  BOOL Take(const KString& file, CFoldersView::SetItems& items);
  // Whether a reload took the sets read ahead.
  BOOL WasUsed() const { return m_bUsed; }

 private:
  void Join();

  std::thread m_Thread;
  KString m_strFile;
  // Written by the thread, read only after it was joined.
  CFoldersView::SetItems m_Items;
  bool m_bRead = false;
  bool m_bJoined = false;
  bool m_bTaken = false;
  bool m_bUsed = false;
};
