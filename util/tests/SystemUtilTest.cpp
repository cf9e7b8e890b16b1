/*
 * Checks the system helpers: splitting a command line, error texts by code, token privileges, a
 * security descriptor open to everyone, the GUI message pump and the processor count. The tests do
 * not build on one another. The message pump is state of the whole process, so the test that
 * installs one takes it out again, and the processor test narrows the affinity of a thread of its
 * own so that the test runner keeps its mask.
 */
#include "util/SystemUtil.h"

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/win32/Socket.h"
#include "util/CharSet.h"

TEST(SystemUtil, SplitCommandLine) {
  struct Row {
    const char* line;
    int start, count;
    int result;
    std::vector<std::string> args;
  };
  // The result counts the arguments found, not the slots before `start`: "x" with start 1 gives 1
  // and lands in argv[1], while argv[0] becomes null. When the slots run out the result is -1, but
  // those that fitted are still filled, as "a b c " with two slots shows.
  const Row rows[] = {
      {"a \"b c\" d", 0, 8, 2, {"a", "b c", "d"}},
      {"  one two ", 0, 8, 2, {"one", "two"}},
      {"x", 1, 8, 1, {"", "x"}},
      {"a b c ", 0, 2, -1, {"a", "b"}},
      {"", 0, 4, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // The splitter takes a writable buffer, so it gets a copy and not the row's literal.
    std::string line = row.line;
    // Left unset on purpose of the check below: a null in a slot can only come from the call.
    char* argv[8];
    EXPECT_EQ(row.result, SplitCommandLine(line.data(), row.start, argv, row.count));
    for (size_t i = 0; i < row.args.size(); ++i) {
      // An empty string in a row stands for a null slot, not for an empty argument.
      if (row.args[i].empty())
        EXPECT_EQ(nullptr, argv[i]);
      else
        EXPECT_STREQ(row.args[i].c_str(), argv[i]);
    }
  }
}

TEST(SystemUtil, ErrorTextsAndUser) {
  EXPECT_TRUE(GetSystemErrorText(2) == _T("The system cannot find the file specified."));
  // Success and a code that has no message both give an empty text, so a caller can test for that.
  EXPECT_TRUE(GetSystemErrorText(0).IsEmpty());
  EXPECT_TRUE(GetSystemErrorText(0x7FFF1234).IsEmpty());
  EXPECT_FALSE(GetUserNameW().IsEmpty());
}

// A device's or a file's error reads in this system's words, never naming a
// mechanism of Windows that a user here has never met.
TEST(SystemUtil, ErrorTextsNameNothingThisSystemLacks) {
  for (DWORD code : {ERROR_IO_DEVICE, ERROR_IO_PENDING, ERROR_OPERATION_ABORTED, ERROR_PARTIAL_COPY}) {
    SCOPED_TRACE(code);
    const KString text = GetSystemErrorText(code);
    ASSERT_FALSE(text.IsEmpty());
    for (const TCHAR* word : {_T("I/O"), _T("Overlapped"), _T("ProcessMemory"), _T("thread exit")})
      EXPECT_LT(text.Find(word), 0);
  }
}

// A connection that failed says why in the system's words, as a file's
// error does: the codes of the sockets are system codes too.
TEST(SystemUtil, ErrorTextsTellWhyAConnectionFailed) {
  const struct {
    int code;
    const TCHAR* word;
  } rows[] = {
      {WSAECONNREFUSED, _T("refused")},
      {WSAETIMEDOUT, _T("did not respond")},
      {WSAHOST_NOT_FOUND, _T("host")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    const KString text = GetSystemErrorText(static_cast<DWORD>(row.code));
    EXPECT_GE(text.Find(row.word), 0) << std::string(CImmutableANSIString(text, CP_UTF8));
  }
}

TEST(SystemUtil, PrivilegesNeverFailARunThatDoesNotNeedThem) {
  EXPECT_EQ(1, EnableBackupPrivileges(1));
  // A null token is refused with 0.
  EXPECT_EQ(0, SetTokenPrivilege(nullptr, _T("SeBackupPrivilege"), 1));
  HANDLE token = nullptr;
  // INVALID_HANDLE_VALUE equals the pseudo handle of the current process.
  ASSERT_TRUE(OpenProcessToken(INVALID_HANDLE_VALUE, TOKEN_ADJUST_PRIVILEGES, &token));
  EXPECT_EQ(0, SetTokenPrivilege(token, _T("SeNoSuchPrivilege"), 1));
  EXPECT_EQ(ERROR_NO_SUCH_PRIVILEGE, GetLastError());
  // The outcome follows the effective user: root gets the privilege, others get 0.
  EXPECT_EQ(geteuid() == 0 ? 1 : 0, SetTokenPrivilege(token, _T("SeBackupPrivilege"), 1));
  CloseHandle(token);
}

TEST(SystemUtil, EveryoneSecurityDescriptor) {
  SECURITY_DESCRIPTOR sd;
  ACL* acl = CreateEveryoneSecurityDescriptor(&sd, GENERIC_ALL);
  ASSERT_NE(nullptr, acl);
  EXPECT_TRUE(SecurityDescriptorAllowsEveryone(&sd, GENERIC_ALL));
  EXPECT_EQ(1, acl->AceCount);
  // The caller owns the ACL and releases it with free, after the last look at the descriptor built
  // on it.
  free(acl);
  EXPECT_EQ(nullptr, CreateEveryoneSecurityDescriptor(nullptr, GENERIC_ALL));
}

TEST(SystemUtil, MessagePumpAndWow64) {
  EXPECT_EQ(0u, ProcessAllGUIMessage(0));
  SetGUIMessagePump([](unsigned message) { return message + 1; });
  EXPECT_EQ(6u, ProcessAllGUIMessage(5));
  SetGUIMessagePump(nullptr);
  EXPECT_EQ(0, IsWow64());
  CWow64RedirectionDisabler scope;
}

// A process narrowed to some processors (taskset, a container) must size its
// pools by those, not by the machine's count.
TEST(SystemUtil, UsableProcessorsFollowTheAffinityMask) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof mine, &mine));
  EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&mine)), GetUsableProcessorCount());
  // The lowest processor in the thread's own mask; one outside it might not be allowed.
  int first = 0;
  while (!CPU_ISSET(first, &mine)) ++first;
  unsigned narrowed = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // A pid of 0 means the calling thread, so only this one is narrowed. If the call fails,
    // `narrowed` stays 0 and the check below fails.
    if (sched_setaffinity(0, sizeof one, &one) == 0) narrowed = GetUsableProcessorCount();
  }).join();
  EXPECT_EQ(1u, narrowed);
}
