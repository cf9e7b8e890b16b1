/*
 * Runs real shell commands through CProcessStarter and checks what comes back: result, last error,
 * collected lines and leftover temporary files. The fixture points TMPDIR at a folder of its own
 * before each test and puts the old value back afterwards. Where the starter waits for the child,
 * the tests look at the arrays or files at once. Where it does not wait, the child writes into a
 * FIFO, and reading that is what synchronises the two.
 */
#include "util/ProcessStarter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win32/CodePage.h"
#include "testing/TestText.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

using ov::test::FromUtf8;
using ov::test::ToUtf8;
using ov::test::Items;

namespace {




using Lines = std::vector<std::string>;

// Temporary files go to a private folder, so that the test sees every one.
class ProcessStarterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TMPDIR");
    // Kept apart from the text, so that TearDown can tell an unset variable from an empty one. The
    // text is copied because setenv may invalidate the pointer from getenv.
    hadTmp_ = old != nullptr;
    if (old) oldTmp_ = old;
    fs::create_directory(TempDir());
    setenv("TMPDIR", TempDir().c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  std::string TempDir() const { return folder_.Native() + "/tmp"; }
  std::string Path(const std::string& name) const { return folder_.Native() + "/" + name; }

  size_t TempFilesLeft() const {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(TempDir())) n += entry.is_regular_file();
    return n;
  }

  // The first line written into a FIFO by a process we did not wait for. No
  // sleeping: the open and the read block until the child writes.
  std::string LineFromFifo(const std::string& fifo) {
    // O_NONBLOCK lets the read end open before any writer exists; the waiting is done in poll.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "open failed";
    std::string text;
    for (;;) {
      pollfd wait{fd, POLLIN, 0};
      // A safety limit only, so that a child that never starts fails the test
      // instead of hanging it.
      if (poll(&wait, 1, 60000) <= 0) break;
      char buffer[256];
      ssize_t n = read(fd, buffer, sizeof buffer);
      // A writer may be connected without having written yet, so go back to poll.
      if (n < 0 && errno == EAGAIN) continue;
      // End of file finishes the text only once something has arrived.
      if (n <= 0 && !text.empty()) break;
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
      // The newline stays in the returned text, so callers compare with "started\n".
      if (text.find('\n') != std::string::npos) break;
    }
    close(fd);
    return text;
  }

  ov::test::TempFolder folder_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(ProcessStarterTest, CollectsOutputAndChecksTheExitCode) {
  // The command exits with 3 in each row. Expecting 3 succeeds, -1 accepts any code, and 0 fails
  // with the exit code added to 1000000 as the last error.
  struct Row {
    int expected;
    int result;
    DWORD error;
  } rows[] = {
      {3, 1, 0},
      {-1, 1, 0},
      {0, 0, 1000003},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    KStringArray output, errors;
    // Must be gone afterwards: the arrays are emptied, not appended to.
    output.Add(_T("stale"));
    SetLastError(0);
    EXPECT_EQ(row.result, CProcessStarter::ExecuteWithOutput(_T("/bin/sh -c \"echo x; echo y >&2; echo z; exit 3\""),
                                                             output, errors, 1, row.expected, 1));
    if (row.error) {
      EXPECT_EQ(row.error, GetLastError());
    }
    // The lines are delivered even when the exit code is not the expected one.
    EXPECT_EQ(Lines({"x", "z"}), Items(output));
    EXPECT_EQ(Lines({"y"}), Items(errors));
    EXPECT_EQ(0u, TempFilesLeft()) << "the three temporary files are deleted";
  }
}

TEST_F(ProcessStarterTest, ArgumentsFollowTheWindowsRules) {
  KStringArray output, errors;
  // The child sees the script, then "sh" as its $0, so "$@" starts at "two words", and printf
  // repeats its format for each argument. Unescaped from C++, the last argument holds two
  // backslashes; as no quote follows them, both stay. The empty pair of quotes must survive as an
  // empty argument.
  ASSERT_TRUE(CProcessStarter::ExecuteWithOutput(
      _T("sh -c \"printf '[%s]\\n' \\\"$@\\\"\" sh \"two words\" a\\\"b \"\" back\\\\slash"), output, errors, 1, 0,
      1));
  EXPECT_EQ(Lines({"[two words]", "[a\"b]", "[]", "[back\\\\slash]"}), Items(output));
}

TEST_F(ProcessStarterTest, OutputIsReadAsText) {
  KStringArray output, errors;
  // The printf program itself turns \r\n into the two control characters. The carriage return is
  // dropped with the line end, the UTF-8 bytes are decoded, and a last line without a line end
  // still counts.
  ASSERT_TRUE(CProcessStarter::ExecuteWithOutput(FromUtf8("printf \"\xc3\xa9t\xc3\xa9\\r\\nlast\""), output, errors, 0, 0, 1));
  EXPECT_EQ(Lines({"\xc3\xa9t\xc3\xa9", "last"}), Items(output));
}

TEST_F(ProcessStarterTest, WithoutInheritanceNothingIsCollected) {
  KStringArray output, errors;
  // The final 0 turns inheritance off. The run itself still succeeds, so empty arrays alone do not
  // mean failure.
  EXPECT_EQ(1, CProcessStarter::ExecuteWithOutput(_T("sh -c \"echo x; echo y >&2\""), output, errors, 1, 0, 0));
  EXPECT_EQ(0, output.GetSize());
  EXPECT_EQ(0, errors.GetSize());
  EXPECT_EQ(0u, TempFilesLeft());
}

TEST_F(ProcessStarterTest, MissingProgram) {
  KStringArray output, errors;
  SetLastError(0);
  // -1 would accept any exit code, so the 0 here comes from the start that failed.
  EXPECT_EQ(0, CProcessStarter::ExecuteWithOutput(_T("ov-no-such-program \"x\""), output, errors, 1, -1, 1));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(0u, TempFilesLeft());
  SetLastError(0);
  EXPECT_EQ(0, CProcessStarter::Execute(_T("ov-no-such-program"), 1, 0));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(0, CProcessStarter::Start(_T("ov-no-such-program"), 1));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(0, CProcessStarter::Start(nullptr, 1));
}

TEST_F(ProcessStarterTest, ExecuteWaitsForTheEnd) {
  std::string mark = Path("mark");
  EXPECT_EQ(1, CProcessStarter::Execute(FromUtf8("sh -c \"exit 9\""), 1, 0)) << "any exit code";
  // The file is looked for right after the call, so an Execute that returned early could miss it.
  EXPECT_EQ(1, CProcessStarter::Execute(FromUtf8("sh -c \"echo done > '" + mark + "'\""), 1, 0));
  EXPECT_TRUE(fs::exists(mark));
}

TEST_F(ProcessStarterTest, ConcurrentRunsKeepTheirOwnOutput) {
  constexpr int kThreads = 4;
  constexpr int kRuns = 5;
  // Sized before the threads start. Each thread appends only to its own element, so no lock is
  // needed, and the main thread reads after the joins.
  std::vector<std::vector<Lines>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int run = 0; run < kRuns; ++run) {
        KStringArray output, errors;
        std::string id = std::to_string(t) + "." + std::to_string(run);
        CProcessStarter::ExecuteWithOutput(FromUtf8("sh -c \"echo " + id + "; echo e" + id + " >&2\""), output, errors, 1,
                                           0, 1);
        seen[t].push_back(Items(output));
        seen[t].push_back(Items(errors));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int run = 0; run < kRuns; ++run) {
      std::string id = std::to_string(t) + "." + std::to_string(run);
      // Each run adds its output and then its errors, so run 3 is found at 6 and 7. A foreign id
      // here would mean that two runs shared a temporary file.
      EXPECT_EQ(Lines({id}), seen[t][2 * run]);
      EXPECT_EQ(Lines({"e" + id}), seen[t][2 * run + 1]);
    }
  }
  EXPECT_EQ(0u, TempFilesLeft());
}

TEST_F(ProcessStarterTest, StartDoesNotWait) {
  std::string fifo = Path("fifo");
  // The FIFO must exist first, or the shell's redirection would create a regular file.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // The shell cannot open the FIFO for writing until the read end is open, which happens only
  // after Start has returned. A Start that waited for the child would hang here.
  ASSERT_EQ(1, CProcessStarter::Start(FromUtf8("sh -c \"echo started > '" + fifo + "'\""), 1));
  EXPECT_EQ("started\n", LineFromFifo(fifo));
}

TEST_F(ProcessStarterTest, StartWithArgumentsQuotesTheProgram) {
  fs::create_directory(Path("dir with space"));
  // A space and quotes in the path make an unquoted or badly escaped program name fail.
  std::string program = Path("dir with space/say \"hi\"");
  // The temporary stream closes the script at the end of this statement. It must be closed before
  // it is run, as a file still open for writing may not be executed.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" > \"$3\"\n";
  ASSERT_EQ(0, chmod(program.c_str(), 0755));
  std::string fifo = Path("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // The program path is passed bare, but the arguments are already a command line: "two three" is
  // quoted by hand, and the FIFO path becomes $3 only while it holds no spaces.
  ASSERT_EQ(1, CProcessStarter::StartWithArguments(FromUtf8(program), FromUtf8("one \"two three\" " + fifo), 0));
  EXPECT_EQ("one|two three\n", LineFromFifo(fifo));
}

}  // namespace
