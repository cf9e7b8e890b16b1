/*
 * Checks how the agent reads its command line, writes its log and enciphers files. The argument
 * test works on tables in memory, while the log and file tests need the folder of CAgentHome and
 * judge the results by what is on disk.
 */
#include "agentless/AgentlessSettings.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "AgentlessTestSupport.h"

using namespace agenttest;

namespace {

// A switch before the computer name is skipped, yet "/var/log/a.log" further on is taken as a
// value despite its slash. Numbers are read up to the first other character, so "12abc" gives 12
// and "x" gives 0; 4294967295 wraps to -1.
TEST(AgentlessSettings, PositionalArgumentsSkipSwitches) {
  struct Row {
    std::vector<const char16_t*> argv;
    bool ok;
    int ssl;
    const char* computer;
    unsigned port;
    int64_t idle;
    int64_t limit;
    const char* log;
    unsigned connections;
    const char* own;
  } rows[] = {
      {{u"agentless", u"/APP", u"1", u"PC", u"4000", u"60"}, true, 1, "PC", 4000, 60, 0, "", 64, ""},
      {{u"agentless", u"/APP", u"0", u"PC", u"4000"}, false, 0, "PC", 4000, 0, 0, "", 64, ""},
      {{u"service", u"0", u"/X", u"PC", u"4000", u"60", u"30", u"/var/log/a.log", u"extra", u"8", u"/etc/own.pem",
        u"more"},
       true, 0, "PC", 4000, 60, 30, "/var/log/a.log", 8, "/etc/own.pem"},
      {{u"agentless", u"/APP", u"x", u"PC", u"12abc", u"-5"}, true, 0, "PC", 12, -5, 0, "", 64, ""},
      {{u"agentless", u"/APP", u"0", u"PC", u"1", u"4294967295"}, true, 0, "PC", 1, -1, 0, "", 64, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argv.size());
    CAgentlessSettings settings;
    // The fields are compared for the refused row as well: without an idle timeout the call fails,
    // but the computer and port before it are already stored.
    EXPECT_EQ(ParseAgentArguments(static_cast<int>(row.argv.size()), row.argv.data(), settings), row.ok);
    EXPECT_EQ(settings.nSSLFlags, row.ssl);
    EXPECT_EQ(Utf8(settings.strComputerName), row.computer);
    EXPECT_EQ(settings.nPort, row.port);
    EXPECT_EQ(settings.nIdleTimeout, row.idle);
    EXPECT_EQ(settings.nConnectionIdleLimit, row.limit);
    EXPECT_EQ(Utf8(settings.strLogPath), row.log);
    EXPECT_EQ(settings.nMaxConnections, row.connections);
    EXPECT_EQ(Utf8(settings.strOwnCertificate), row.own);
  }
}

class CAgentLogTest : public CAgentHome {};

TEST_F(CAgentLogTest, LinesAreWholeAndCarryTheirHead) {
  CAgentlessSettings settings;
  settings.strComputerName = _T("PC");
  settings.strAccountName = _T("svc");
  settings.strLogPath = Text(m_home + "/log/agent.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&settings, t] {
      // Four threads write 50 lines each to one file; the long tail of x makes a torn or mixed
      // line easy to detect.
      for (int i = 0; i < 50; ++i) WriteAgentLog(settings, Text("thread " + std::to_string(t) + std::string(200, 'x')));
    });
  for (std::thread& thread : threads) thread.join();
  std::ifstream in(m_home + "/log/agent.log");
  // Whole lines of the log's shape and 200 x each: never interleaved.
  auto whole = [](const std::string& line) {
    const std::string shape = "[DD.DD.DDDD DD:DD:DD][V3.00][PC][svc] thread D";  // D: any digit
    // The size is checked first, which keeps the indexing below within the line. It is fixed
    // because the thread number has one digit.
    if (line.size() != shape.size() + 200) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
      // Every capital D in the shape stands for a digit, so the computer and account names used
      // here must not contain one.
      if (shape[i] == 'D' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != shape[i]) return false;
    }
    return line.find_first_not_of('x', shape.size()) == std::string::npos;
  };
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) EXPECT_TRUE(whole(line)) << line;
  // 4 * 50 lines: a lost line would leave the others whole and show only in this count.
  EXPECT_EQ(count, 200);
}

// Sizes round up to a multiple of 8, so 13 gives 16 and 100001 gives 100008. A size that already
// fits gets no extra block, and an empty file stays empty.
TEST_F(CAgentLogTest, CryptPadsToWholeBlocks) {
  struct Row {
    size_t size;
    uintmax_t written;
  } rows[] = {{13, 16}, {16, 16}, {0, 0}, {100001, 100008}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    WriteFile("in", Pattern(row.size));
    // Each row writes to the same output, so the 0 after 16 also shows that older content is
    // replaced.
    ASSERT_TRUE(EncryptFileWithKey(Text(Data("in")), Text(Data("out")), _T("key")));
    EXPECT_EQ(std::filesystem::file_size(Data("out")), row.written);
  }
  EXPECT_FALSE(EncryptFileWithKey(Text(Data("missing")), Text(Data("out2")), _T("key")));
  // A missing input must not leave an empty output behind.
  EXPECT_FALSE(std::filesystem::exists(Data("out2")));
}

}  // namespace
