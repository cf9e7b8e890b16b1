#pragma once
// CSetsReadAhead: the set tree's data made ready while the program starts
// (the splash shows meanwhile), so that the tree's first reload finds it
// ready: the sets database read, and its set objects made, on a thread of
// its own; and the tree's pictures, made on the GUI thread in the splash's
// waiting time. The thread touches no window and nothing of the program but
// the file it reads; it is joined before its result is used, and at the
// latest when the object goes.
#include <sys/types.h>

#include <thread>

#include "platform/ui/ImageList.h"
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
  // Waits for the reading to end (Take waits too).
  void Wait() { Join(); }
  // Waits for the reading and hands over what it read: TRUE when it read
  // `file`, the database the caller would read itself, and the file has not
  // changed since. FALSE, and nothing handed over, when it was never
  // started, was taken already, read another file, failed, or the file was
  // written (or made, or removed) after the reading began; the caller then
  // reads the database as ever.
  BOOL Take(const KString& file, CFoldersView::SetItems& items);
  // Whether a reload took the sets read ahead.
  BOOL WasUsed() const { return m_bUsed; }

  // Makes the tree's pictures (CFoldersView::MakeImages), on the GUI thread.
  // The first reload takes them: TRUE, and `images` holds them, when they
  // were made here and not taken yet.
  void MakeImages();
  BOOL TakeImages(CImageList& images);

 private:
  // What tells one state of the file from another: every write of the
  // database replaces the file (a new file under the name), and any other
  // write changes its change time; a missing file is one state of its own.
  struct CFileStamp {
    bool bExists = false;
    dev_t nDevice = 0;
    ino_t nInode = 0;
    off_t nSize = 0;
    long long nModified = 0, nChanged = 0;  // nanoseconds
    bool operator==(const CFileStamp&) const = default;
  };
  static CFileStamp StampOf(const KString& file);
  void Join();

  std::thread m_Thread;
  KString m_strFile;
  // Written by the thread, read only after it was joined.
  CFoldersView::SetItems m_Items;
  CFileStamp m_Stamp;
  bool m_bRead = false;
  bool m_bJoined = false;
  bool m_bTaken = false;
  bool m_bUsed = false;
  CImageList m_Images;
};
