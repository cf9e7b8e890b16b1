#pragma once
// A child process for tests that need a second process: it runs `body` and
// exits with its result. Parent and child talk through two pipes, one byte
// at a time: the child reports, the parent gives orders.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

class ForkedChild {
 public:
  // body(ChildSide&) -> exit status.
  class ChildSide {
   public:
    ChildSide(int orders, int reports) : orders_(orders), reports_(reports) {}
    // 0 when the parent closed its end.
    char NextOrder() const {
      char c = 0;
      return read(orders_, &c, 1) == 1 ? c : 0;
    }
    void Report(char c) const {
      if (write(reports_, &c, 1) != 1) _exit(120);
    }

   private:
    int orders_, reports_;
  };

  template <class Body>
  explicit ForkedChild(Body body) {
    if (pipe(toParent_) != 0 || pipe(toChild_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(toParent_[0]);
      close(toChild_[1]);
      _exit(body(ChildSide(toChild_[0], toParent_[1])));
    }
    close(toParent_[1]);
    close(toChild_[0]);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ~ForkedChild() {
    close(toChild_[1]);
    close(toParent_[0]);
    if (pid_ > 0 && !waited_) waitpid(pid_, nullptr, 0);
  }

  bool Started() const { return pid_ > 0; }
  // 0 when the child ended without a report.
  char NextReport() const {
    char c = 0;
    return read(toParent_[0], &c, 1) == 1 ? c : 0;
  }
  void Order(char c) const { ASSERT_EQ(1, write(toChild_[1], &c, 1)); }
  // The child's exit status, -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    waited_ = true;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool waited_ = false;
};
