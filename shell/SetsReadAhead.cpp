#include "shell/SetsReadAhead.h"

#include <sys/stat.h>

#include <utility>

#include "util/CharSet.h"

CSetsReadAhead::~CSetsReadAhead() { Join(); }

CSetsReadAhead::CFileStamp CSetsReadAhead::StampOf(const KString& file) {
  CFileStamp stamp;
  struct stat info {};
  if (stat(static_cast<const char*>(CImmutableANSIString(static_cast<const TCHAR*>(file), CP_UTF8)), &info) != 0)
    return stamp;
  stamp.bExists = true;
  stamp.nDevice = info.st_dev;
  stamp.nInode = info.st_ino;
  stamp.nSize = info.st_size;
  stamp.nModified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  stamp.nChanged = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
  return stamp;
}

void CSetsReadAhead::Start(const KString& file) {
  if (IsStarted()) return;
  m_strFile = file;
  m_Thread = std::thread([this, file]() {
    try {
      // Stamped before the reading: a write that lands while the file is
      // read shows in the stamp after it, and one after the reading in the
      // stamp the hand-over takes.
      m_Stamp = StampOf(file);
      m_Items = CFoldersView::ReadSetItems(file);
      m_bRead = StampOf(file) == m_Stamp;
      if (!m_bRead) m_Items.clear();
    } catch (...) {
      // Out of memory, say: the tree reads the database itself and meets
      // the failure where it always did.
      m_Items.clear();
      m_bRead = false;
    }
  });
}

void CSetsReadAhead::Join() {
  if (!m_Thread.joinable()) return;
  m_Thread.join();
  m_bJoined = true;
}

BOOL CSetsReadAhead::Take(const KString& file, CFoldersView::SetItems& items) {
  Join();
  if (!m_bJoined || m_bTaken) return FALSE;
  m_bTaken = true;
  if (!m_bRead || m_strFile != file || StampOf(file) != m_Stamp) {
    m_Items.clear();
    return FALSE;
  }
  items = std::move(m_Items);
  m_Items.clear();
  m_bUsed = true;
  return TRUE;
}

void CSetsReadAhead::MakeImages() {
  if (!m_Images.GetSafeHandle()) CFoldersView::MakeImages(m_Images);
}

BOOL CSetsReadAhead::TakeImages(CImageList& images) {
  if (!m_Images.GetSafeHandle()) return FALSE;
  images.DeleteImageList();
  images.Attach(m_Images.Detach());
  return TRUE;
}
