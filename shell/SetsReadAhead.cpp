#include "shell/SetsReadAhead.h"

#include <utility>

CSetsReadAhead::~CSetsReadAhead() { Join(); }

void CSetsReadAhead::Start(const KString& file) {
  if (IsStarted()) return;
  m_strFile = file;
  m_Thread = std::thread([this, file]() {
    try {
      m_Items = CFoldersView::ReadSetItems(file);
      m_bRead = true;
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
  if (!m_bRead || m_strFile != file) {
    m_Items.clear();
    return FALSE;
  }
  items = std::move(m_Items);
  m_Items.clear();
  m_bUsed = true;
  return TRUE;
}
