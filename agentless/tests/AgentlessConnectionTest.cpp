// One session over a real loopback connection, on a thread of its own.

#include "agentless/AgentlessConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "AgentlessTestSupport.h"
#include "platform/win32/Security.h"
#include "util/FileAPI.h"

using namespace agenttest;

namespace {

// Runs one CAgentlessConnection against a client over a real TCP connection and checks the reply
// lines, the data bytes and the state left in the files. SetUp connects both ends and builds the
// session without running it, so a test can still configure it before Start runs it on a second
// thread. From then on the tests talk to it through m_client, and most log on first, since until
// then nearly every command is refused. TearDown closes the client's end before it joins the
// thread, because a session waiting for its next request would otherwise keep the join waiting.
class CSessionTest : public CAgentHome {
 protected:
  void SetUp() override {
    CAgentHome::SetUp();
    // Port 0 lets the system pick a free port, so test programs running side by side do not
    // collide; GetAddress then reads the chosen port back for the client.
    ASSERT_TRUE(m_listener.Listen(0, 4, _T("127.0.0.1")));
    int port = 0;
    char address[CNetworkSocket::ADDRESS_LENGTH];
    ASSERT_TRUE(m_listener.GetAddress(address, &port, 0));
    // Connecting before Accept works on a single thread: the kernel completes the handshake for a
    // listening socket and queues the connection.
    ASSERT_TRUE(m_client.Connect(static_cast<unsigned>(port)));
    SOCKET accepted = m_listener.Accept(nullptr, 10000);
    ASSERT_NE(accepted, INVALID_SOCKET);
    m_accepted = static_cast<int>(accepted);
    m_session = std::make_unique<CAgentlessConnection>(accepted, GetUserNameW(), Text(COMPUTER), nullptr, nullptr);
    // Neither helper path exists, so opens read the live files. The snapshot test replaces this
    // setting, which it has to do before Start.
    m_session->GetSnapshots().SetHelper(_T("/nonexistent/helper.so"), _T("/nonexistent/helper"), false);
  }
  // Run and Close follow each other on the same thread, so the client sees the connection end as
  // soon as Run returns, whatever ended it.
  void Start() {
    m_thread = std::thread([this] { m_session->Run(0); m_session->Close(); });
  }
  // The session is destroyed only after the join, as its thread works on it through m_session. The
  // joinable check covers tests that never started the thread or have joined it themselves.
  void TearDown() override {
    m_client.Socket().Close();
    if (m_thread.joinable()) m_thread.join();
    m_session.reset();
    CAgentHome::TearDown();
  }
  // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes on
  // with a session that is not logged on.
  void LogOn() {
    CReply reply = m_client.Request(std::string("LIST ") + PASSWORD);
    ASSERT_EQ(reply.Last(), "100 OK");
  }

  CNetworkSocket m_listener;
  CAgentClient m_client;
  std::unique_ptr<CAgentlessConnection> m_session;
  std::thread m_thread;
  int m_accepted = -1;  // the session's descriptor, owned by the session
};

TEST_F(CSessionTest, AuthorisationGatesEveryCommandButListAndNull) {
  Start();
  WriteFile("a.txt", "abc");
  struct Row {
    const char* request;
    const char* reply;
  } rows[] = {
      {"NULL", "500 Invalid command or out of memory."},
      {"NULL ", "500 Invalid command or out of memory."},
      {"NULL NULL", "100 OK"},
      {"OPEN 1 0 0 0 /x", "500 You are not authorised to execute this command."},
      {"FOO bar", "500 You are not authorised to execute this command."},
      {"LIST wrong password", "500 The user name or password is incorrect. (1326)"},
      {"STAT \\\\TESTPC/", "500 You are not authorised to execute this command."},
  };
  // All rows go over one connection, so they also show that a refusal does not end the session.
  // Before logon an unknown command (FOO) gets the same answer as a real one; only after LogOn is
  // it told apart as unknown.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    EXPECT_EQ(m_client.Request(row.request).Last(), row.reply);
  }
  LogOn();
  EXPECT_EQ(m_client.Request("FOO bar").Last(), "500 Unknown command");
  // Command names are case sensitive: "open" with a valid path is still unknown.
  EXPECT_EQ(m_client.Request("open 1 0 0 0 " + AgentPath(Data("a.txt"))).Last(), "500 Unknown command");
  // A wrong password after a right one takes the authorisation back.
  EXPECT_EQ(m_client.Request("LIST nope").Last(), "500 The user name or password is incorrect. (1326)");
  EXPECT_EQ(m_client.Request("STAT " + AgentPath(Data("a.txt"))).Last(),
            "500 You are not authorised to execute this command.");
}

TEST_F(CSessionTest, OpenReturnsSmallFilesInlineAndKeepsLargerOnesOpen) {
  Start();
  LogOn();
  // The two sizes sit on either side of the inline limit of 102400 bytes: 102399 comes back inside
  // the OPEN reply, 102400 does not.
  const std::string small = Pattern(102399, 1), large = Pattern(102400, 2);
  WriteFile("small", small);
  WriteFile("large", large);

  // The three arguments between the flags and the path need to be present but not numeric; "x y z"
  // is accepted.
  CReply reply = m_client.Request("OPEN 1 x y z " + AgentPath(Data("small")));
  ASSERT_EQ(reply.lines.size(), 3u);
  COpenReply open = ParseOpen(reply);
  EXPECT_EQ(open.id.size(), 36u);
  EXPECT_EQ(open.inlineSize, 102399u);
  EXPECT_EQ(reply.lines[1], "300 102399");
  EXPECT_EQ(reply.data, small);
  // The id of an inline reply names nothing.
  EXPECT_EQ(m_client.Request("READ " + open.id + " 10").First(), "200 -1,0,0");

  reply = m_client.Request("OPEN 1 x y z " + AgentPath(Data("large")));
  open = ParseOpen(reply);
  // 4294967295 is the largest 32-bit value and means that no data came inline, which keeps it
  // apart from an inline file of zero bytes. The data line then says "300 0".
  EXPECT_EQ(open.inlineSize, 4294967295u);
  EXPECT_EQ(reply.lines[1], "300 0");
  std::string read;
  // Two reads are enough here (65536 + 36864 = 102400). The bound of ten keeps a session that
  // returns no data from looping forever.
  for (int i = 0; i < 10 && read.size() < large.size(); ++i) {
    reply = m_client.Request("READ " + open.id + " 65536");
    ASSERT_EQ(reply.Last(), "100 OK");
    read += reply.data;
  }
  EXPECT_EQ(read, large);
  EXPECT_EQ(m_client.Request("CLOSE " + open.id).Last(), "100 OK");
  // Closing an id a second time succeeds too, so the CLOSE reply does not tell whether the id was
  // open; the READ below does.
  EXPECT_EQ(m_client.Request("CLOSE " + open.id).Last(), "100 OK");
  EXPECT_EQ(m_client.Request("READ " + open.id + " 10").First(), "200 -1,0,0");
}

TEST_F(CSessionTest, ReadReportsEndOfFileAndClosesWithFlagFour) {
  Start();
  LogOn();
  WriteFile("ten", "0123456789");
  std::string path = AgentPath(Data("ten"));

  COpenReply open = ParseOpen(m_client.Request("OPEN 4 0 0 0 " + path));
  // The three numbers of a READ reply are the bytes read, whether the end was met, and whether the
  // file was closed. Asking for 100 of 10 bytes comes up short, so with flag 4 it gives 10,1,1 and
  // the id is gone.
  CReply reply = m_client.Request("READ " + open.id + " 100");
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"200 10,1,1", "300 10", "100 OK"}));
  EXPECT_EQ(reply.data, "0123456789");
  EXPECT_EQ(m_client.Request("READ " + open.id + " 100").First(), "200 -1,0,0");

  open = ParseOpen(m_client.Request("OPEN 4 0 0 0 " + path));
  // Asking for exactly the ten bytes that are there is not a short read, so neither the end nor a
  // close is reported yet.
  EXPECT_EQ(m_client.Request("READ " + open.id + " 10").First(), "200 10,0,0");
  // A read that starts at the end gives 0,0,0 even with flag 4. A reader must therefore stop on a
  // count of zero as well as on the end mark, or it loops on files whose size is a multiple of its
  // request.
  reply = m_client.Request("READ " + open.id + " 10");
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"200 0,0,0", "300 0", "100 OK"}));

  // Without flag 4 the end is reported and the file stays open.
  open = ParseOpen(m_client.Request("OPEN 0 0 0 0 " + path));
  EXPECT_EQ(m_client.Request("READ " + open.id + " 4").data, "0123");
  EXPECT_EQ(m_client.Request("READ " + open.id + " 100").First(), "200 6,1,0");
  // SEEK takes an offset and an origin: 0 is the start, 1 the current position, 2 the end. From
  // the end, 10 - 3 = 7; the next read returns "78" and leaves the position at 9.
  EXPECT_EQ(m_client.Request("SEEK " + open.id + " -3 2").First(), "200 7");
  EXPECT_EQ(m_client.Request("READ " + open.id + " 2").data, "78");
  EXPECT_EQ(m_client.Request("SEEK " + open.id + " 1 0").First(), "200 1");
  EXPECT_EQ(m_client.Request("SEEK " + open.id + " 2 1").First(), "200 3");
  // An unknown origin is answered with -1 and leaves the position at 3, which is why the last read
  // returns "345".
  EXPECT_EQ(m_client.Request("SEEK " + open.id + " 0 7").First(), "200 -1");
  EXPECT_EQ(m_client.Request("SEEK nosuchid 0 0").First(), "200 -1");
  EXPECT_EQ(m_client.Request("READ " + open.id + " 3").data, "345");
}

// A reply's last piece must leave at once: the client asks for nothing
// before it has the whole reply, so a tail held back for an acknowledgement
// stalls every READ (over TLS, every record of it).
TEST_F(CSessionTest, RepliesAreNotHeldBackForAcknowledgements) {
  Start();
  // The answer shows that the session is running and has set up its socket, so the option is not
  // looked at too early.
  ASSERT_EQ(m_client.Request("NULL x").Last(), "100 OK");
  int noDelay = 0;
  socklen_t size = sizeof(noDelay);
  // The option belongs to the sending side, so it is read from the session's own descriptor and
  // not from the client's.
  ASSERT_EQ(getsockopt(m_accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  EXPECT_NE(noDelay, 0);
}

TEST_F(CSessionTest, BadArgumentsAndPathsGiveTheirFailureLines) {
  Start();
  LogOn();
  WriteFile("f", "x");
  struct Row {
    std::string request;
    std::string reply;
  } rows[] = {
      {"READ someid 0", "500 12"},
      {"READ someid 1000000000", "500 12"},
      {"READ someid", "500 2"},
      {"READ someid ", "500 2"},
      {"SEEK someid 0", "500 2"},
      {"OPEN 1 0 0", "500 2"},
      {"OPEN 1 0 0 0 \\\\OTHER" + Data("f"), "500 2"},
      {"OPEN 1 0 0 0 \\\\TESTPC\\C\\f", "500 2"},
      {"OPEN 1 0 0 0 \\\\TESTPC" + Data("../data/f"), "500 2"},
      {"OPEN 1 0 0 0 \\\\TESTPC", "500 2"},
      {"OPEN 1 0 0 0 " + AgentPath(Data("missing")), "500 2"},
      {"OPEN 1 0 0 0 " + AgentPath(Data("")), "500 13"},
      {"STAT \\\\OTHER/", "500 Cannot stat the file object."},
      {"STAT " + AgentPath(Data("missing")), "500 Cannot stat the file object."},
      {"FIND " + AgentPath(Data("")), "500 Invalid path"},
      {"FIND \\\\TESTPC\\CD\\x|*", "500 Invalid path"},
      {"GET_ATTRIBUTE \\\\OTHER/", "500 Cannot get attribute"},
      {"SET_ATTRIBUTE 1 " + AgentPath(Data("missing")), "500 Cannot set attribute"},
      {"READ_SECURITY " + AgentPath(Data("missing")), "500 Cannot read file security"},
      {"CLOSE no such id", "100 OK"},
      // A zero inside a request makes it invalid instead of cutting it short.
      {"STAT " + AgentPath(Data("f")) + std::string("\0/../x", 6), "500 Invalid command or out of memory."},
      {std::string("NULL\0 NULL", 10), "500 Invalid command or out of memory."},
  };
  // The size of a READ is checked before its id: 0 and 1000000000 fail with 12 although "someid"
  // names nothing either. The largest size taken is 999999999. No row ends the session, and a
  // failure line is never followed by data.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    CReply reply = m_client.Request(row.request);
    EXPECT_EQ(reply.Last(), row.reply);
    EXPECT_TRUE(reply.data.empty());
  }
  // With a valid size an unknown id is no failure: the reply ends in "100 OK" and the count of -1
  // carries the news.
  CReply reply = m_client.Request("READ unknown 5");
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"200 -1,0,0", "300 0", "100 OK"}));
}

// A READ of an id that names nothing must not first grow the session's
// buffer to the size asked for.
TEST_F(CSessionTest, AReadOfAnUnknownIdTakesNoMemory) {
  Start();
  LogOn();
  EXPECT_EQ(m_client.Request("READ no-such-id 999999999").lines,
            (std::vector<std::string>{"200 -1,0,0", "300 0", "100 OK"}));
  // The limit of 1 MiB is far below the 999999999 bytes asked for, so a buffer grown before the id
  // was looked up would show here.
  EXPECT_LT(m_session->GetReadBufferSize(), 1u << 20);
  const std::string bytes = Pattern(3u << 20);
  WriteFile("big", bytes);
  COpenReply open = ParseOpen(m_client.Request("OPEN 0 0 0 0 " + AgentPath(Data("big"))));
  // For an open file the same size is only an upper bound: the 3 MiB come back whole in one reply.
  EXPECT_EQ(m_client.Request("READ " + open.id + " 999999999").data, bytes);
}

// Only regular files are opened, and never by waiting: a FIFO without a
// writer would hold the session's thread in open() for good.
TEST_F(CSessionTest, OpenRefusesWhatIsNoRegularFileWithoutWaiting) {
  Start();
  LogOn();
  const std::string fifo = Data("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Should an open wait all the same, a writer lets it go on at the end, so
  // that the session's thread can be joined.
  struct CWriterAtEnd {
    std::string path;
    // O_NONBLOCK makes this open fail at once when no reader is waiting, so the destructor cannot
    // hang itself. It also runs when an ASSERT leaves the test early, and in either case before
    // TearDown joins the thread.
    ~CWriterAtEnd() {
      int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
  } writerAtEnd{fifo};
  std::filesystem::create_directories(Data("folder"));
  // A reply that does not come within this time fails the test instead of hanging it.
  m_client.Socket().SetTimeouts(20000);
  const std::string paths[] = {fifo, Data("folder"), "/dev/null"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Flag 1 asks for inline data and flag 0 for a file kept open; both ways have to refuse before
    // they wait.
    for (const char* flags : {"0", "1"}) {
      CReply reply = m_client.Request(std::string("OPEN ") + flags + " 0 0 0 " + AgentPath(path));
      ASSERT_FALSE(reply.closed) << "no reply";
      EXPECT_EQ(reply.Last(), "500 13");
    }
  }
}

// One session keeps at most MAX_OPEN_FILES files open; an OPEN beyond them,
// like one that finds the agent out of descriptors, fails with EMFILE.
TEST_F(CSessionTest, OpenFilesAreLimitedAndRunningOutIsReportedAsSuch) {
  Start();
  LogOn();
  WriteFile("small", "tiny");
  // 200000 bytes is above the inline limit, so such a file stays open whatever the flags are.
  WriteFile("large", Pattern(200000));
  std::vector<std::string> ids;
  for (int i = 0; i < CAgentlessConnection::MAX_OPEN_FILES; ++i) {
    COpenReply open = ParseOpen(m_client.Request("OPEN 0 0 0 0 " + AgentPath(Data("large"))));
    ASSERT_FALSE(open.id.empty()) << i;
    ids.push_back(open.id);
  }
  EXPECT_EQ(m_client.Request("OPEN 0 0 0 0 " + AgentPath(Data("large"))).Last(), "500 24");
  // An inline reply keeps no file open, so it still works when the session has reached its limit.
  EXPECT_EQ(m_client.Request("OPEN 1 0 0 0 " + AgentPath(Data("small"))).data, "tiny") << "nothing kept open";
  EXPECT_EQ(m_client.Request("CLOSE " + ids.back()).Last(), "100 OK");
  ids.pop_back();
  // Closing one file made room for exactly this one.
  EXPECT_EQ(ParseOpen(m_client.Request("OPEN 0 0 0 0 " + AgentPath(Data("large")))).inlineSize, 4294967295u);

  // No descriptor left in the process: the open fails as such.
  int highest = 0;
  // RLIMIT_NOFILE bounds the descriptor numbers, not how many are in use, so the limit has to sit
  // just above the highest number taken. The session runs in this same process and shares the
  // limit.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, atoi(entry.path().filename().c_str()));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;
  // Numbers below the limit may still be free, such as the one the directory listing used. Opening
  // until it fails fills these gaps, so the session's own open finds none.
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  CReply reply = m_client.Request("OPEN 1 0 0 0 " + AgentPath(Data("small")));
  // The descriptors and the limit are given back before the reply is checked, so a failed check
  // does not leave the process short of them.
  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(reply.Last(), "500 24");
}

// Files of procfs and sysfs give a size (0, 4096) that is not what they
// hold: inline data is what a read to their end finds.
TEST_F(CSessionTest, InlineDataIsTheWholeFileWhateverItsSizeSays) {
  Start();
  LogOn();
  std::vector<std::string> paths = {"/proc/self/cmdline", "/proc/self/environ"};
  // This file depends on how the kernel was built, so it is tested only where it can be read.
  if (access("/sys/kernel/mm/transparent_hugepage/enabled", R_OK) == 0)
    paths.push_back("/sys/kernel/mm/transparent_hugepage/enabled");
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // The session is a thread of this process, so /proc/self names the same process for the test
    // and for the session.
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(content.empty());
    CReply reply = m_client.Request("OPEN 1 0 0 0 " + AgentPath(path));
    EXPECT_EQ(ParseOpen(reply).inlineSize, content.size());
    EXPECT_EQ(reply.data, content);
  }
}

TEST_F(CSessionTest, StatFindAttributesAndSecurityDescribeTheLiveFiles) {
  Start();
  LogOn();
  WriteFile("dir/one.txt", "1");
  WriteFile("dir/two name.dat", "22");
  std::string dir = Data("dir");

  CReply reply = m_client.Request("STAT " + AgentPath(dir + "/two name.dat"));
  ASSERT_EQ(reply.Last(), "100 OK");
  struct stat st;
  ASSERT_EQ(stat((dir + "/two name.dat").c_str(), &st), 0);
  // The device, inode and rdev numbers are cut to 32 bits, as in the reply. Only the part up to
  // the modification time is compared, with 2 as the file's size.
  std::string expected = "200 " + std::to_string(static_cast<unsigned>(st.st_dev)) + " " +
                         std::to_string(static_cast<unsigned>(st.st_ino)) + " " + std::to_string(st.st_mode) + " " +
                         std::to_string(st.st_nlink) + " " + std::to_string(st.st_uid) + " " +
                         std::to_string(st.st_gid) + " " + std::to_string(static_cast<unsigned>(st.st_rdev)) +
                         " 2 " + std::to_string(st.st_atime) + " " + std::to_string(st.st_mtime) + " ";
  EXPECT_EQ(reply.First().substr(0, expected.size()), expected);
  // 24 is the length of the expected tail: two blanks, ten digits and the twelve characters of the
  // name. The name comes last, so its own blank needs no quoting.
  EXPECT_EQ(reply.First().substr(reply.First().size() - 24), " 4294967295 two name.dat");

  reply = m_client.Request("STAT \\\\TESTPC");
  // The computer itself has no file behind it and is described as a folder: 16384 is S_IFDIR
  // without permission bits, and the other fields shown are zero.
  EXPECT_EQ(reply.First().rfind("200 0 0 16384 0 0 0 0 0 ", 0), 0u) << reply.First();

  reply = m_client.Request("FIND " + AgentPath(dir) + "|*.txt|*.dat");
  ASSERT_EQ(reply.Last(), "100 OK");
  std::vector<std::string> names;
  // The last line is the closing "100 OK" and is left out.
  for (size_t i = 0; i + 1 < reply.lines.size(); ++i) {
    const std::string& line = reply.lines[i];
    size_t at = 0;
    // Thirteen fields come before the name. Skipping that many blanks and taking all the rest
    // keeps "two name.dat" in one piece.
    for (int field = 0; field < 13; ++field) at = line.find(' ', at) + 1;
    names.push_back(line.substr(at));
  }
  // A folder is listed in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two name.dat"}));

  reply = m_client.Request("FIND " + AgentPath(dir) + "|");
  EXPECT_EQ(reply.lines.size(), 5u);  // ".", "..", both files and "100 OK"

  // Below the computer come its root folders, with the attribute 16 (a directory) and a name that
  // starts with a slash.
  reply = m_client.Request("FIND \\\\TESTPC|*");
  ASSERT_GE(reply.lines.size(), 2u);
  EXPECT_NE(reply.First().find(" 16 /"), std::string::npos) << reply.First();

  EXPECT_EQ(m_client.Request("GET_ATTRIBUTE \\\\TESTPC").First(), "200 16");
  reply = m_client.Request("GET_ATTRIBUTE " + AgentPath(dir));
  EXPECT_EQ(reply.First(), "200 " + std::to_string(CFileAPI::RetrieveFileAttributes(Text(dir))));
  EXPECT_EQ(m_client.Request("SET_ATTRIBUTE 1 " + AgentPath(dir + "/one.txt")).lines,
            (std::vector<std::string>{"200 1", "100 OK"}));
  EXPECT_EQ(access((dir + "/one.txt").c_str(), W_OK) == 0, getuid() == 0);  // read-only now, except for root

  reply = m_client.Request("READ_SECURITY " + AgentPath(dir + "/one.txt"));
  ASSERT_EQ(reply.Last(), "100 OK");
  std::string block;
  // The block is read after SET_ATTRIBUTE, which changed the file's permissions; one taken earlier
  // could differ from the reply.
  ASSERT_TRUE(ReadSecurityBlockA((dir + "/one.txt").c_str(), block));
  EXPECT_EQ(reply.data, block);
  // Flags 3 are 1 + 2: besides the inline data, the reply then gives the size of the security
  // block.
  COpenReply open = ParseOpen(m_client.Request("OPEN 3 0 0 0 " + AgentPath(dir + "/one.txt")));
  EXPECT_EQ(open.metadata, block.size());
}

TEST_F(CSessionTest, FramesEndTheSessionWhenTheyCannotBeRead) {
  Start();
  // The length may come in pieces.
  std::string frame = m_client.Frame("NULL NULL");
  // TCP keeps no message borders, so the session has to collect the four length bytes even when
  // each arrives alone.
  for (char byte : frame.substr(0, 4)) ASSERT_TRUE(m_client.SendRaw(std::string(1, byte)));
  ASSERT_TRUE(m_client.SendRaw(frame.substr(4)));
  EXPECT_EQ(m_client.ReadReply().Last(), "100 OK");
  // A length above the limit ends the session without a reply.
  ASSERT_TRUE(m_client.SendRaw(std::string("\xA1\x86\x01\x00", 4)));
  // Low byte first, the four bytes read 0x000186A1 = 100001. No body follows them, so the session
  // has to decide on the length alone instead of waiting for the rest.
  EXPECT_TRUE(m_client.ReadReply().closed);
}

TEST_F(CSessionTest, AFrameCutShortIsNotCarriedOut) {
  Start();
  LogOn();
  WriteFile("keep", "k");
  std::string frame = m_client.Frame("SET_ATTRIBUTE 1 " + AgentPath(Data("keep")));
  // The length is whole but three bytes of the body are missing, so the path is cut short inside
  // the request.
  ASSERT_TRUE(m_client.SendRaw(frame.substr(0, frame.size() - 3)));
  m_client.Socket().Close();
  // After the join nothing can touch the file any more, so the check below sees the final state.
  m_thread.join();
  EXPECT_EQ(access(Data("keep").c_str(), W_OK), 0);
}

TEST_F(CSessionTest, CloseFromAnotherThreadEndsTheSessionAndItsFiles) {
  Start();
  LogOn();
  WriteFile("big", Pattern(300000));
  COpenReply open = ParseOpen(m_client.Request("OPEN 0 0 0 0 " + AgentPath(Data("big"))));
  ASSERT_FALSE(open.id.empty());
  // The session's thread is waiting for a request at this point; the call from outside has to wake
  // it, or the join below would not return.
  m_session->CloseConnection();
  EXPECT_TRUE(m_client.IsClosedByPeer());
  m_thread.join();
  EXPECT_TRUE(m_client.Request("READ " + open.id + " 10").closed);
}

TEST_F(CSessionTest, OpenReadsFromTheSnapshotWhereOneExists) {
  WriteFile("tree/file.bin", Pattern(200000, 5));
  WriteFile("tree/sub/small.txt", "snapshot time");
  // The folder and the library are set before Start, so the session's thread does not run while
  // they change.
  setenv("OV_TEST_SNAPSHOT_SOURCE", Data("tree/").c_str(), 1);
  m_session->GetSnapshots().SetHelper(Text(OV_COPY_SNAPSHOT_LIBRARY), KString(), false);
  Start();
  LogOn();
  // This first OPEN brings the snapshot about, and the files written above are what it holds.
  COpenReply big = ParseOpen(m_client.Request("OPEN 0 0 0 0 " + AgentPath(Data("tree/file.bin"))));
  ASSERT_FALSE(big.id.empty());
  // Changed after the snapshot: the session still reads what the snapshot holds.
  WriteFile("tree/sub/small.txt", "changed later");
  WriteFile("tree/file.bin", "short now");
  EXPECT_EQ(m_client.Request("OPEN 1 0 0 0 " + AgentPath(Data("tree/sub/small.txt"))).data, "snapshot time");
  std::string read;
  // 200000 bytes take four reads: three of 65536 and one of 3392, which reports the end and leaves
  // the loop.
  for (int i = 0; i < 10; ++i) {
    CReply reply = m_client.Request("READ " + big.id + " 65536");
    read += reply.data;
    if (reply.First().find(",1,") != std::string::npos) break;
  }
  EXPECT_EQ(read, Pattern(200000, 5));
  // Files that are not in any snapshot are read live.
  WriteFile("outside.txt", "live");
  EXPECT_EQ(m_client.Request("OPEN 1 0 0 0 " + AgentPath(Data("outside.txt"))).data, "live");
  // The variable belongs to the whole process and would reach the tests that follow.
  unsetenv("OV_TEST_SNAPSHOT_SOURCE");
}

}  // namespace
