// The C runtime's limit of files open at once, over the descriptor limit.
// Changed in a child process: the test process keeps its own.

#include "platform/win32/CrtIo.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <climits>

#include "platform/win32/tests/ForkedChild.h"

namespace {

TEST(CrtIoTest, TheLimitOfOpenFilesMovesWithinTheHardLimit) {
  ForkedChild child([](const ForkedChild::ChildSide&) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_max < 64) return 10;
    const bool finite = files.rlim_max < static_cast<rlim_t>(INT_MAX);
    const int hard = finite ? static_cast<int>(files.rlim_max) : INT_MAX;
    const struct {
      int count;
      int result;
    } rows[] = {{19, -1}, {64, 64}, {20, 20}, {hard, finite ? hard : -1}};
    int row = 0;
    for (const auto& r : rows) {
      ++row;
      int before = _getmaxstdio();
      errno = 0;
      int result = _setmaxstdio(r.count);
      if (result != r.result) return row;
      if (result == -1 && (errno != EINVAL || _getmaxstdio() != before)) return 20 + row;
      if (result != -1 && _getmaxstdio() != r.count) return 30 + row;
    }
    if (finite && _setmaxstdio(hard + 1) != -1) return 40;
    return 0;
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
