// The FTP client against a hostile server: listings without end, lines
// without end, servers that drip two bytes a second. Every command ends,
// with a text that says which bound it broke, and nothing grows without
// bound.
#include "engine/storages/FTPclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "testing/ServerTestSupport.h"
#include "testing/TempFolder.h"

namespace {

// A loopback FTP responder that logs anyone on and answers each listing
// (and each download) in the way its mode says:
//   huge N      N bytes of well-formed listing lines, then the end
//   many N      N short lines
//   long N      one line of N bytes
//   drip N      the listing (or the file) two bytes a second, for ever
//   banner N    its greeting two bytes a second
//   oversize N  a download announced as 5 bytes that brings N
//   exact N     a download of the 5 bytes "hello" it announces
//   lying N     a download announced as 2^62 bytes that brings N
//   nosize N    a download whose size the server does not tell, N bytes
//   missing N   a file that is not there: SIZE and RETR answer 550
//   full N      a disk without room: STOR answers 452
//   babble N    STOR refused with a reply of N bytes, control characters
//               and a character of two bytes where it is cut
// Each command's name goes to commands.log beside the script.
const char kHostileServer[] = R"PY(
import os, socket, sys, threading, time
mode, amount = sys.argv[1], int(sys.argv[2])
log = open(os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "commands.log"), "a")
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)

def drip(conn, data):
    for i in range(0, len(data), 2):
        conn.sendall(data[i:i + 2])
        time.sleep(1)

def body(data):
    if mode == "huge":
        line = b"type=file;size=1;modify=20240101000000; file-with-a-name-of-some-length.zip\r\n"
        block = line * (65536 // len(line))
        sent = 0
        while sent < amount:
            data.sendall(block)
            sent += len(block)
    elif mode == "many":
        block = b"type=file; a\r\n" * 4096
        for _ in range(amount // 4096 + 1):
            data.sendall(block)
    elif mode == "long":
        chunk = b"x" * 65536
        for _ in range(amount // 65536 + 1):
            data.sendall(chunk)
        data.sendall(b"\r\n")
    elif mode == "drip":
        while True:
            drip(data, b"type=file; a\r\n")
    elif mode == "exact":
        data.sendall(b"hello")
    elif mode in ("oversize", "lying", "nosize"):
        chunk = b"y" * 65536
        for _ in range(amount // 65536 + 1):
            data.sendall(chunk)

def serve(conn):
    try:
        if mode == "banner":
            while True:
                drip(conn, b"220-welcome\r\n")
        conn.sendall(b"220 ready\r\n")
        passive = None
        for raw in conn.makefile("rb"):
            words = raw.decode("latin-1").strip().split(" ", 1)
            command = words[0].upper()
            log.write(command + "\n")
            log.flush()
            if command == "USER":
                conn.sendall(b"331 password\r\n")
            elif command == "PASS":
                conn.sendall(b"230 in\r\n")
            elif command == "PWD":
                conn.sendall(b'257 "/"\r\n')
            elif command == "SIZE":
                answers = {"oversize": b"213 5\r\n", "exact": b"213 5\r\n", "lying": b"213 4611686018427387904\r\n",
                           "nosize": b"500 SIZE not understood\r\n", "missing": b"550 No such file.\r\n"}
                conn.sendall(answers.get(mode, b"213 1000000\r\n"))
            elif command == "RETR" and mode == "missing":
                conn.sendall(b"550 No such file.\r\n")
            elif command == "STOR" and mode == "full":
                conn.sendall(b"452-The disk is full.\r\n452 Insufficient storage space in system.\r\n")
            elif command == "STOR" and mode == "babble":
                conn.sendall(b"553 A\x07B\tC" + "é".encode() * amount + b"\r\n")
            elif command == "EPSV":
                passive = socket.socket()
                passive.bind(("127.0.0.1", 0))
                passive.listen(1)
                conn.sendall(("229 passive (|||%d|)\r\n" % passive.getsockname()[1]).encode())
            elif command in ("MLSD", "LIST", "NLST", "RETR"):
                data, _ = passive.accept()
                conn.sendall(b"150 here\r\n")
                try:
                    body(data)
                except OSError:
                    pass
                data.close()
                conn.sendall(b"226 done\r\n")
            elif command == "QUIT":
                conn.sendall(b"221 bye\r\n")
                break
            else:
                conn.sendall(b"200 ok\r\n")
    except OSError:
        pass
    conn.close()

while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

class FTPclientTest : public ::testing::Test {
 protected:
  bool StartServer(const char* mode, size_t amount) {
    const std::string script = m_Folder.Write("hostile.py", kHostileServer);
    if (!m_Server.Start({servertest::PYTHON, script, mode, std::to_string(amount)})) return false;
    m_Logon.m_strServer = _T("127.0.0.1");
    m_Logon.m_nPort = m_Server.Port();
    m_Logon.m_strUser = _T("user");
    m_Logon.m_strPassword = _T("secret");
    m_Client.SetRetries(0, 0);
    return true;
  }

  ov::test::TempFolder m_Folder;
  servertest::CChildServer m_Server;
  CFTPclient::CLogonInfo m_Logon;
  CFTPclient m_Client;
};

// Listings that are too large are cut off where they break a bound, with a
// text that says which; the bounds are the client's defaults.
TEST_F(FTPclientTest, AListingLargerThanItsBoundsIsRefused) {
  const CFTPclient::CLimits limits;
  const struct {
    const char* mode;
    size_t amount;
    const char* text;
  } rows[] = {
      {"huge", limits.ListingBytes + (size_t(1) << 20), "listing is larger than 67108864 bytes"},
      {"many", limits.ListingEntries + 10, "listing holds more than 1000000 entries"},
      {"long", limits.ListingLine + 1, "listing has a line longer than 8192 bytes"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    ASSERT_TRUE(StartServer(row.mode, row.amount));
    ASSERT_TRUE(m_Client.LogOnToServer(m_Logon)) << ov::test::ToUtf8(m_Client.GetLastErrorText());
    for (const bool names : {false, true}) {
      std::vector<CFTPclient::CEntry> entries;
      EXPECT_FALSE(names ? m_Client.ListNames(_T("folder"), entries) : m_Client.List(_T("folder"), entries));
      EXPECT_TRUE(entries.empty());
      const std::string error = ov::test::ToUtf8(m_Client.GetLastErrorText());
      EXPECT_NE(error.find(row.text), std::string::npos) << error;
      EXPECT_NE(error.find("Listing of folder"), std::string::npos) << error;
    }
    m_Client.LogOffServer();
  }
}

// A server that drips two bytes a second holds a command no longer than
// the bounds allow: the greeting, a listing and a download each end.
TEST_F(FTPclientTest, AServerThatDripsIsStoppedWithinItsTimeBound) {
  CFTPclient::CLimits limits;
  limits.BaseSeconds = 2;
  limits.MinBytesPerSecond = 1024;
  m_Client.SetLimits(limits);
  const struct {
    const char* mode;
    const char* operation;
    const char* text;
  } rows[] = {
      {"banner", "logon", "Logon to 127.0.0.1: the server took longer than it may for what it carries"},
      {"drip", "listing", "Listing of folder: the server is too slow (less than 1024 bytes a second after 2 seconds)"},
      {"drip", "download", "Download of file.zip: the server is too slow (less than 1024 bytes a second after 2 seconds)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " " + row.operation);
    ASSERT_TRUE(StartServer(row.mode, 0));
    m_Client.SetLimits(limits);
    const auto start = std::chrono::steady_clock::now();
    const bool logon = std::string(row.operation) == "logon";
    BOOL done = m_Client.LogOnToServer(m_Logon);
    EXPECT_EQ(done, !logon);
    std::vector<CFTPclient::CEntry> entries;
    if (std::string(row.operation) == "listing") done = m_Client.List(_T("folder"), entries);
    if (std::string(row.operation) == "download")
      done = m_Client.Download(_T("file.zip"), ov::test::FromUtf8(m_Folder.Native("download.bin")));
    EXPECT_FALSE(done);
    const std::string error = ov::test::ToUtf8(m_Client.GetLastErrorText());
    EXPECT_EQ(error.find(row.text), 0u) << error;
    // Bounded: a generous ceiling that only a command without bounds reaches.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_FALSE(m_Folder.Exists("download.bin"));
    m_Client.LogOffServer();
  }
}

// A download never brings more than the server said its file holds.
TEST_F(FTPclientTest, ADownloadBringsNoMoreThanItsAnnouncedSize) {
  ASSERT_TRUE(StartServer("oversize", size_t(4) << 20));
  ASSERT_TRUE(m_Client.LogOnToServer(m_Logon));
  const std::string target = m_Folder.Native("download.bin");
  const BOOL done = m_Client.Download(_T("file.zip"), ov::test::FromUtf8(target));
  // Cut off, or ended by libcurl where the announced size ends.
  if (done) {
    EXPECT_EQ(m_Folder.Read("download.bin"), "yyyyy");
  } else {
    EXPECT_FALSE(m_Folder.Exists("download.bin"));
  }
  EXPECT_FALSE(m_Folder.Exists("download.bin.ovpart"));
}

// A download never brings more than its caller expects of the file nor more
// than the free space of its folder, whatever size the server gives; a size
// beyond them refuses it before a byte comes, and a file the server says is
// not there is not asked for again. Neither is tried again.
TEST_F(FTPclientTest, ADownloadIsBoundedByWhatItsCallerExpectsAndTheRoomNotByTheServer) {
  const uint64_t none = CFTPclient::UNKNOWN_SIZE;
  const struct {
    const char* mode;
    size_t amount;
    uint64_t most;
    const char* text;  // of the error; null: it succeeds
    int transfers;  // data connections asked for (EPSV): tries of the transfer
  } rows[] = {
      {"lying", size_t(4) << 20, uint64_t(1) << 20,
       "Download of file.zip: the server gives 4611686018427387904 bytes for the file, more than the 1048576 bytes it "
       "may hold; not fetched.",
       0},
      {"lying", size_t(4) << 20, none, "bytes for the file, more than the ", 0},
      {"lying", size_t(4) << 20, none, "bytes free in the folder it goes to; not fetched.", 0},
      {"nosize", size_t(4) << 20, uint64_t(1) << 20,
       "Download of file.zip: the server sent more than the 1048576 bytes the file may hold; stopped.", 1},
      {"missing", 0, none, "Download of file.zip: ", 1},
      {"missing", 0, none, "Download of file.zip: the server answered \"550 No such file.\"", 1},
      {"exact", 0, 5, nullptr, 1},
      {"exact", 0, 4, "gives 5 bytes for the file, more than the 4 bytes it may hold", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " " + std::to_string(row.most) + " " + (row.text ? row.text : ""));
    std::filesystem::remove(m_Folder.Native("commands.log"));
    ASSERT_TRUE(StartServer(row.mode, row.amount));
    m_Client.SetRetries(3, 0);
    ASSERT_TRUE(m_Client.LogOnToServer(m_Logon));
    const BOOL done = m_Client.Download(_T("file.zip"), ov::test::FromUtf8(m_Folder.Native("download.bin")), row.most);
    const std::string error = ov::test::ToUtf8(m_Client.GetLastErrorText());
    if (row.text) {
      EXPECT_FALSE(done);
      EXPECT_NE(error.find(row.text), std::string::npos) << error;
      EXPECT_FALSE(m_Folder.Exists("download.bin"));
    } else {
      EXPECT_TRUE(done) << error;
      EXPECT_EQ(m_Folder.Read("download.bin"), "hello");
    }
    EXPECT_FALSE(m_Folder.Exists("download.bin.ovpart"));
    m_Client.LogOffServer();
    m_Server.Stop();
    const std::string commands = m_Folder.Read("commands.log");
    int transfers = 0;
    for (size_t at = commands.find("EPSV"); at != std::string::npos; at = commands.find("EPSV", at + 1)) ++transfers;
    EXPECT_EQ(transfers, row.transfers) << commands;
    std::filesystem::remove(m_Folder.Native("download.bin"));
  }
}

// A command the server refuses says why in the server's own words (the last
// line of its reply), not only its number; a reply of any length and bytes
// is shown cut short, its control characters blanked.
TEST_F(FTPclientTest, ARefusalSaysWhyInTheServersWords) {
  const std::string local = m_Folder.Write("archive.zip", std::string(4096, 'z'));
  const struct {
    const char* mode;
    size_t amount;
    const char* text;  // the whole error, or its start when `cut`
    bool cut;
  } rows[] = {
      {"full", 0, "Upload of ARCHIVE: the server answered \"452 Insufficient storage space in system.\"", false},
      {"babble", 2, "Upload of ARCHIVE: the server answered \"553 A B C\xC3\xA9\xC3\xA9\"", false},
      {"babble", 4000, "Upload of ARCHIVE: the server answered \"553 A B C\xC3\xA9\xC3\xA9", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " " + std::to_string(row.amount));
    ASSERT_TRUE(StartServer(row.mode, row.amount));
    ASSERT_TRUE(m_Client.LogOnToServer(m_Logon));
    EXPECT_FALSE(m_Client.Upload(ov::test::FromUtf8(local), _T("archive.zip")));
    std::string error = ov::test::ToUtf8(m_Client.GetLastErrorText());
    error.replace(error.find(local), local.size(), "ARCHIVE");
    if (row.cut) {
      EXPECT_EQ(error.find(row.text), 0u) << error;
      // Two hundred bytes of the reply at most, whole characters, and a
      // mark that more was said.
      const std::string tail = error.substr(error.find("\"") + 1);
      EXPECT_LE(tail.size(), 200u + 4u) << tail;
      EXPECT_EQ(tail.substr(tail.size() - 4), "...\"") << tail;
      EXPECT_EQ(tail.find("\xC3\""), std::string::npos) << tail;
    } else {
      EXPECT_EQ(error, row.text);
    }
    m_Client.LogOffServer();
    m_Server.Stop();
  }
}

// A link planted under the download's work name is not written through, and
// what takes the target's name is the file downloaded, not the link.
TEST_F(FTPclientTest, ADownloadNeverWritesThroughALinkUnderItsWorkName) {
  ASSERT_TRUE(StartServer("exact", 0));
  ASSERT_TRUE(m_Client.LogOnToServer(m_Logon));
  const std::string victim = m_Folder.Write("victim.txt", "precious");
  const std::string target = m_Folder.Native("download.bin");
  std::filesystem::create_symlink(victim, target + ".ovpart");
  ASSERT_TRUE(m_Client.Download(_T("file.zip"), ov::test::FromUtf8(target)));
  EXPECT_EQ(m_Folder.Read("victim.txt"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(m_Folder.Read("download.bin"), "hello");
  EXPECT_FALSE(m_Folder.Exists("download.bin.ovpart"));
}

}  // namespace
