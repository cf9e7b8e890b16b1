#pragma once
// A bound on a case that could hang for good (a window that waits for a
// thread that waits for it): when the watched scope has not ended after
// a generous while, the test program stops with the case's name, instead
// of standing until the runner's own time-out. It measures nothing: a
// case that ends, ends as fast as it would without it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace ov::test {

class HangWatch {
 public:
  explicit HangWatch(std::chrono::seconds bound = std::chrono::seconds(600)) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "a test";
    m_thread = std::thread([this, bound, name] {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_changed.wait_for(lock, bound, [this] { return m_done; })) return;
      std::fprintf(stderr, "%s hangs: it did not end within %lld seconds\n", name.c_str(),
                   static_cast<long long>(bound.count()));
      std::fflush(stderr);
      std::abort();
    });
  }
  ~HangWatch() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace ov::test
