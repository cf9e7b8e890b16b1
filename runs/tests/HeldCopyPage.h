#pragma once
// The copying page of the copy wizard with a worker that, once it wrote the
// file named `holdName`, waits until it is let go: a test (or a picture)
// sees the page part way through a copy.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "runs/CopyFilesPage2.h"
#include "runs/CopyThread.h"
#include "testing/TestText.h"
#include "util/PathUtil.h"

namespace copytest {

class HeldCopyThread : public CCopyThread {
 public:
  HeldCopyThread(CProgressCtrl* progress, CListBox* list, CCopyFilesInfo* job, CWnd* page, std::string hold)
      : CCopyThread(progress, list, job, page), m_holdName(std::move(hold)) {}
  ~HeldCopyThread() override {
    LetGo();
    Stop();
  }
  bool Held() {
    std::lock_guard lock(m_lock);
    return m_held;
  }
  void LetGo() {
    std::lock_guard lock(m_lock);
    m_goOn = true;
    m_changed.notify_all();
  }

 protected:
  int WriteCopy(const KString& source, const KString& destination) override {
    const int written = CCopyThread::WriteCopy(source, destination);
    if (ov::test::ToUtf8(GetShortFileName(source)) == m_holdName) {
      std::unique_lock lock(m_lock);
      m_held = true;
      m_changed.wait(lock, [this] { return m_goOn; });
    }
    return written;
  }

 private:
  const std::string m_holdName;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false, m_goOn = false;
};

class HeldCopyPage : public CCopyFilesPage2 {
 public:
  HeldCopyPage(CCopyFilesInfo* job, CWnd* parent, std::string hold)
      : CCopyFilesPage2(job, parent), m_holdName(std::move(hold)) {}
  HeldCopyThread* worker = nullptr;

 protected:
  std::unique_ptr<CCopyThread> MakeThread() override {
    auto made = std::make_unique<HeldCopyThread>(&m_Progress, &m_List, m_pJob, this, m_holdName);
    worker = made.get();
    return made;
  }

 private:
  const std::string m_holdName;
};

}  // namespace copytest
