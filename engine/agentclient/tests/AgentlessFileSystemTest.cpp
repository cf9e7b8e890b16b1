#include "engine/agentclient/AgentlessFileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "agentless/AgentlessCertificate.h"
#include "agentless/tests/AgentlessTestSupport.h"
#include "engine/agentclient/tests/AgentRecord.h"
#include "engine/agentclient/AgentlessDatabase.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/archive/ParallelDeflater.h"
#include "engine/restore/RestoreInfo.h"
#include "testing/ServerTestSupport.h"
#include "platform/win32/Volume.h"
#include "util/DriveArray.h"
#include "util/FileSearcher.h"

namespace fs = std::filesystem;
using agenttest::COMPUTER;

namespace {

// The plug-in lives as long as the program, as the program's global does.
CAgentlessFileSystem& FileSystem() {
  static CAgentlessFileSystem* system = [] {
    auto* made = new CAgentlessFileSystem;
    CFileAPI::add_file_system(made);
    return made;
  }();
  return *system;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whoever answers at an agent's address: a TLS client with a certificate of
// its own, as the agent is, that counts every byte the engine sends and
// answers each request frame with the next of the replies it was given (and
// closes when they run out).
class CImpostor {
 public:
  CImpostor(const std::string& pem, std::vector<std::string> replies) : m_pem(pem), m_replies(std::move(replies)) {
    if (!m_listener.Listen(0, 4, _T("127.0.0.1"))) return;
    KString address;
    m_listener.GetAddress(address, &m_port, 0);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CImpostor() { Finish(); }
  int Port() const { return m_port; }
  // Waits until the engine's connection ended; the bytes it sent.
  size_t Finish() {
    m_listener.Close();
    if (m_thread.joinable()) m_thread.join();
    return m_received;
  }

 private:
  bool ReadExactly(CNetworkSocket& peer, char* buffer, size_t size) {
    for (size_t got = 0; got < size;) {
      const int n = peer.Recv(buffer + got, static_cast<int>(size - got));
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
      m_received += static_cast<size_t>(n);
    }
    return true;
  }
  void Serve() {
    const SOCKET socket = m_listener.Accept(nullptr, 60000);
    if (socket == INVALID_SOCKET) return;
    CNetworkSocket peer;
    peer.Attach(socket);
    // Bounded, whatever the engine does: a test that fails never hangs here.
    peer.SetTimeouts(30000);
    const KString pem = agenttest::Text(m_pem);
    if (!peer.SetSSLClientMode(nullptr, pem, pem)) return;
    for (const std::string& reply : m_replies) {
      unsigned char head[4];
      if (!ReadExactly(peer, reinterpret_cast<char*>(head), 4)) break;
      std::string frame(head[0] | head[1] << 8 | head[2] << 16 | static_cast<size_t>(head[3]) << 24, '\0');
      if (frame.size() > 100000 || !ReadExactly(peer, frame.data(), frame.size())) break;
      peer.Send(reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size()));
    }
    // Whatever else comes is counted too, up to the engine's close.
    char rest[4096];
    for (int n; (n = peer.Recv(rest, sizeof rest)) > 0;) m_received += static_cast<size_t>(n);
  }

  std::string m_pem;
  std::vector<std::string> m_replies;
  CNetworkSocket m_listener;
  int m_port = 0;
  std::thread m_thread;
  std::atomic<size_t> m_received{0};
};

class AgentlessClientTest : public agenttest::CAgentTlsServerHome {
 protected:
  void SetUp() override {
    CAgentTlsServerHome::SetUp();
    // The user confirmed the agent's certificate by the fingerprint it logs.
    m_record = agenttest::RecordOf(m_settings, m_pem);
    ASSERT_FALSE(m_record.m_strAgentFingerprint.IsEmpty());
    FileSystem().AddComputer(m_record);
  }
  KString Remote(const std::string& local) { return CAgentlessFileSystem::MakePath(agenttest::Text(COMPUTER), agenttest::Text(local)); }

  CAgentlessFileSystem::CComputerData m_record;
};

}  // namespace

// Every computer is a network drive of the drive list, and its root lists
// the agent's files: the trees of sources and restore targets show it.
TEST_F(AgentlessClientTest, ComputersAreNetworkDrivesWhoseRootLists) {
  WriteFile("small.txt", "small file");
  CFileAPI::CDriveArray drives;
  ASSERT_EQ(1, CFileAPI::get_drive_list(drives));
  const KString root = Remote("/");
  CFileAPI::CDriveInfo* found = nullptr;
  for (CFileAPI::CDriveInfo* drive = drives.GetFirst(); drive; drive = drives.GetNext())
    if (drive->GetRoot() == root) found = drive;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetTitle(), agenttest::Text(COMPUTER));
  EXPECT_EQ(found->GetType(), static_cast<unsigned>(DRIVE_REMOTE));

  // The path down to the data folder is listed folder by folder from the root.
  const fs::path data = fs::path(Data()).parent_path();
  KString folder = root;
  for (const fs::path& part : data.relative_path()) {
    SCOPED_TRACE(part.string());
    CFileSearcher searcher;
    CFileSearcher::CFileInfo info;
    bool listed = false;
    const unsigned long flags = CFileSearcher::INCLUDE_FILES | CFileSearcher::INCLUDE_FOLDERS;
    for (int more = searcher.Open(folder, _T("*"), flags, info); more; more = searcher.FindNextFileW(info))
      listed = listed || info.m_strName == agenttest::Text(part.string());
    searcher.Close();
    EXPECT_TRUE(listed);
    folder += agenttest::Text(part.string()) + _T("/");
  }
}

// A password that stayed sealed (its key out of reach) is no password: the
// engine does not even connect, so the agent counts no failed logon, and
// the error says why and what to do.
TEST_F(AgentlessClientTest, APasswordThatStaysSealedIsNeverSent) {
  CAgentlessFileSystem::CComputerData record = m_record;
  record.m_strPassword.Empty();
  record.m_strSealedPassword = _T("aes:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  record.m_strPasswordProblem = _T("Its key is kept in the desktop's secret store, which does not answer here.");
  CAgentlessFileSystem::CComputerInfo computer(record);
  EXPECT_FALSE(computer.Request(_T("NULL NULL"), nullptr, 0));
  EXPECT_TRUE(computer.GetPresentedFingerprint().IsEmpty()) << "no handshake was made";
  EXPECT_EQ(agenttest::Utf8(computer.GetErrorText()),
            "The password for the agent on TESTPC cannot be opened, so no logon was tried. Its key is kept in the "
            "desktop's secret store, which does not answer here.");
  // With its password the same record logs on.
  record.m_strPassword = m_record.m_strPassword;
  CAgentlessFileSystem::CComputerInfo opened(record);
  EXPECT_TRUE(opened.Request(_T("NULL NULL"), nullptr, 0)) << agenttest::Utf8(opened.GetErrorText());
}

TEST_F(AgentlessClientTest, FilesReadThroughTheAgentMatchAndSeekLandsWhereAsked) {
  const std::string big = agenttest::Pattern((5 << 20) + 12345, 3);
  WriteFile("big.bin", big);
  WriteFile("small.txt", "small file");
  struct CRow {
    const char* Name;
    const std::string* Bytes;
    unsigned Piece;
  };
  const std::string small = "small file";
  for (const CRow& row : {CRow{"big.bin", &big, 65536}, CRow{"big.bin", &big, 3u << 20}, CRow{"small.txt", &small, 4}}) {
    SCOPED_TRACE(std::string(row.Name) + " in pieces of " + std::to_string(row.Piece));
    CFileHandle file = CFileAPI::open_rb(Remote(Data(row.Name)));
    ASSERT_FALSE(file.IsFailed());
    std::string read;
    std::vector<char> buffer(row.Piece);
    for (int n; (n = CFileAPI::read(file, buffer.data(), row.Piece)) > 0;) read.append(buffer.data(), static_cast<size_t>(n));
    EXPECT_TRUE(read == *row.Bytes);
    ASSERT_EQ(3, CFileAPI::seek(file, 3, SEEK_SET));
    char three[3];
    ASSERT_EQ(3, CFileAPI::read(file, three, 3));
    EXPECT_EQ(row.Bytes->substr(3, 3), std::string(three, 3));
    CFileAPI::close(file);
  }
  _stat64 st{};
  ASSERT_EQ(0, CFileAPI::stat(Remote(Data("big.bin")), &st));
  EXPECT_EQ(static_cast<int64_t>(big.size()), static_cast<int64_t>(st.st_size));
  EXPECT_TRUE(CFileAPI::open(Remote(Data("big.bin")), O_WRONLY, 0, 0).IsFailed());
}

TEST_F(AgentlessClientTest, ASetWithSourcesOnTheAgentBacksUpAndRestores) {
  WriteFile("docs/a.txt", "alpha on the agent");
  WriteFile("docs/deep/b.bin", agenttest::Pattern(3 << 20, 4));
  WriteFile("docs/deep/c.txt", agenttest::Pattern(200000, 5));
  CDirInfo set;
  set.m_strName = _T("remote");
  set.m_strStoragePath = agenttest::Text(m_home + "/store/");
  set.m_IncludeList.Add(TRUE, Remote(Data("docs/")), _T(""), _T(""));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  WriteFile("docs/a.txt", "alpha changed on the agent");
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61));

  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  EXPECT_EQ(3, list.GetSize());
  CRestoreInfo info;
  info.Target = agenttest::Text(m_home + "/restored/");
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  ASSERT_EQ(0, set.RunRestore(info, nullptr));
  for (const char* name : {"docs/a.txt", "docs/deep/b.bin", "docs/deep/c.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadAll(Data(name)), ReadAll(m_home + "/restored/" + COMPUTER + Data(name)));
  }
  // The agent only reads: the original place is not offered.
  CRestoreInfo original;
  original.AddLatestVersionToRestoreList(list.GetAt(0), nullptr);
  EXPECT_NE(0, set.RunRestore(original, nullptr));
}

// A file on the agent deflated on several threads in blocks: the blocks are
// read through the plug-in one after the other and join into one stream of
// the whole file, whichever thread reads which block.
TEST_F(AgentlessClientTest, AnAgentsFileDeflatedInBlocksOnSeveralThreadsIsWhole) {
  const std::string big = agenttest::Pattern((5 << 20) + 777, 6);
  WriteFile("blocks.bin", big);
  const KString path = Remote(Data("blocks.bin"));
  _stat64 remote{};
  ASSERT_EQ(0, CFileAPI::stat(path, &remote));
  struct stat listed {};
  listed.st_size = remote.st_size;
  for (size_t blockBytes : {size_t(1) << 20, size_t(300000)}) {
    SCOPED_TRACE(blockBytes);
    CParallelDeflater::CLimits limits;
    limits.Threads = 3;
    limits.BlockBytes = blockBytes;
    CParallelDeflater deflater(6, limits);
    const size_t job = deflater.AddPluginJob(path, listed);
    deflater.Start();
    ASSERT_EQ(0, deflater.WaitOpened(job));
    std::string deflated(1 << 16, '\0'), all;
    int error = 0;
    for (int64_t got; (got = deflater.Read(job, deflated.data(), deflated.size(), error)) > 0;)
      all.append(deflated.data(), static_cast<size_t>(got));
    deflater.Finish(job);
    ASSERT_EQ(0, error);
    std::string inflated(big.size(), '\0');
    uLongf length = static_cast<uLongf>(inflated.size());
    z_stream stream{};
    ASSERT_EQ(Z_OK, inflateInit2(&stream, -MAX_WBITS));
    stream.next_in = reinterpret_cast<Bytef*>(all.data());
    stream.avail_in = static_cast<uInt>(all.size());
    stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
    stream.avail_out = static_cast<uInt>(length);
    EXPECT_EQ(Z_STREAM_END, inflate(&stream, Z_FINISH));
    EXPECT_EQ(0u, stream.avail_in);
    EXPECT_EQ(big.size(), stream.total_out);
    inflateEnd(&stream);
    EXPECT_TRUE(inflated == big);
    EXPECT_EQ(big.size(), deflater.GetTotals(job).Size);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())), deflater.GetTotals(job).Crc);
  }
}

TEST_F(AgentlessClientTest, NoPasswordGoesOverAPlainConnectionAndAWrongPinIsRefused) {
  CAgentlessFileSystem::CComputerData plain = m_record;
  plain.m_bTLS = 0;
  CAgentlessFileSystem::CComputerInfo withoutTls(plain);
  EXPECT_FALSE(withoutTls.Request(_T("NULL NULL"), nullptr, 0));
  EXPECT_NE(-1, withoutTls.GetErrorText().Find(_T("no password is sent over a plain connection")));

  // Pinned to another certificate (the engine's own): the agent's cannot match.
  CAgentlessFileSystem::CComputerData pinned = m_record;
  pinned.m_strSecondPEMFile = agenttest::Text(m_pem);
  CAgentlessFileSystem::CComputerInfo withPin(pinned);
  EXPECT_FALSE(withPin.Request(_T("NULL NULL"), nullptr, 0));

  CAgentlessFileSystem::CComputerInfo good(m_record);
  EXPECT_TRUE(good.Request(_T("NULL NULL"), nullptr, 0)) << std::string(CImmutableANSIString(good.GetErrorText(), CP_UTF8));
}

// The logon carries the account's password: it goes only to the agent
// whose certificate the user confirmed. An impostor at the agent's address
// (or an agent not confirmed yet) receives nothing at all after the
// handshake, and the fingerprint it showed is at hand for the user.
TEST_F(AgentlessClientTest, NothingIsSentToAnAgentThatIsNotTheConfirmedOne) {
  const std::string impostorPem = m_home + "/impostor.pem";
  KString error;
  ASSERT_TRUE(CAgentlessCertificate::Make(agenttest::Text(impostorPem), _T("TESTPC"), error)) << agenttest::Utf8(error);
  const KString impostorPrint = CNetworkSocket::GetCertificateFingerprint(agenttest::Text(impostorPem));
  const KString agentPrint = m_record.m_strAgentFingerprint;
  ASSERT_NE(agenttest::Utf8(impostorPrint), agenttest::Utf8(agentPrint));
  const struct {
    const char* what;
    KString confirmed;
    const char* error;
  } rows[] = {
      {"no certificate confirmed yet", KString(), "is not confirmed, so no password was sent"},
      {"another certificate confirmed", agentPrint, "showed another certificate"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CImpostor impostor(impostorPem, {"100 OK\r\n", "100 OK\r\n"});
    ASSERT_NE(0, impostor.Port());
    CAgentlessFileSystem::CComputerData record = m_record;
    record.m_nPort = impostor.Port();
    record.m_strAgentFingerprint = row.confirmed;
    {
      CAgentlessFileSystem::CComputerInfo computer(record);
      EXPECT_FALSE(computer.Request(_T("NULL NULL"), nullptr, 0));
      EXPECT_NE(-1, computer.GetErrorText().Find(agenttest::Text(row.error))) << agenttest::Utf8(computer.GetErrorText());
      EXPECT_EQ(agenttest::Utf8(impostorPrint), agenttest::Utf8(computer.GetPresentedFingerprint()));
    }
    EXPECT_EQ(0u, impostor.Finish());
  }

  // The real agent, not confirmed yet, shows the fingerprint it logged at
  // its start, and works once that is confirmed.
  CAgentlessFileSystem::CComputerData record = m_record;
  record.m_strAgentFingerprint.Empty();
  CAgentlessFileSystem::CComputerInfo unconfirmed(record);
  EXPECT_FALSE(unconfirmed.Request(_T("NULL NULL"), nullptr, 0));
  EXPECT_EQ(agenttest::Utf8(agentPrint), agenttest::Utf8(unconfirmed.GetPresentedFingerprint()));
  EXPECT_NE(std::string::npos, ReadAll(m_home + "/agent.log").find("fingerprint (SHA-256): " + agenttest::Utf8(agentPrint)));
  record.m_strAgentFingerprint = unconfirmed.GetPresentedFingerprint();
  CAgentlessFileSystem::CComputerInfo confirmed(record);
  EXPECT_TRUE(confirmed.Request(_T("NULL NULL"), nullptr, 0)) << agenttest::Utf8(confirmed.GetErrorText());
}

// A scheduled or silent run asks no one: with an agent not confirmed it
// fails, and its log tells why.
TEST_F(AgentlessClientTest, ARunFromAnAgentNotConfirmedFailsWithItsReason) {
  WriteFile("docs/a.txt", "alpha on the agent");
  CAgentlessFileSystem::CComputerData record = m_record;
  record.m_strAgentFingerprint.Empty();
  FileSystem().AddComputer(record);
  CDirInfo set;
  set.m_strName = _T("remote");
  set.m_strStoragePath = agenttest::Text(m_home + "/store/");
  set.m_IncludeList.Add(TRUE, Remote(Data("docs/")), _T(""), _T(""));
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const std::string log = ReadAll(agenttest::Utf8(set.GetLogFileName()));
  EXPECT_NE(std::string::npos, log.find("is not confirmed, so no password was sent")) << log;
  FileSystem().AddComputer(m_record);
}

// A peer that answers without end (or announces more than any reply
// carries) ends the session with a clear error instead of growing the
// engine's memory.
TEST_F(AgentlessClientTest, AReplyLargerThanAnyTheAgentSendsEndsTheSession) {
  const std::string impostorPem = m_home + "/impostor.pem";
  KString error;
  ASSERT_TRUE(CAgentlessCertificate::Make(agenttest::Text(impostorPem), _T("TESTPC"), error));
  std::string manyLines, longLines;
  for (int i = 0; i <= CAgentlessFileSystem::MAX_REPLY_LINES; ++i) manyLines += "200 x\r\n";
  manyLines += "100 OK\r\n";
  const std::string longLine = "200 " + std::string(9000, 'x') + "\r\n";
  while (longLines.size() <= CAgentlessFileSystem::MAX_REPLY_TEXT) longLines += longLine;
  longLines += "100 OK\r\n";
  const struct {
    const char* what;
    const std::string* reply;
    std::string shortReply;
    const char* error;
  } rows[] = {
      {"more lines than any reply", &manyLines, "", "reply is larger than any it sends"},
      {"more text than any reply", &longLines, "", "reply is larger than any it sends"},
      {"more raw bytes than any reply", nullptr, "300 4294967295\r\n100 OK\r\nxyz", "announced more raw bytes"},
      {"a line longer than any", nullptr, "200 " + std::string(20000, 'y') + "\r\n100 OK\r\n", "longer than any"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CImpostor impostor(impostorPem, {"100 OK\r\n", row.reply ? *row.reply : row.shortReply});
    CAgentlessFileSystem::CComputerData record = m_record;
    record.m_nPort = impostor.Port();
    record.m_strAgentFingerprint = CNetworkSocket::GetCertificateFingerprint(agenttest::Text(impostorPem));
    {
      CAgentlessFileSystem::CComputerInfo computer(record);
      KStringArray lines;
      EXPECT_FALSE(computer.Request(_T("NULL NULL"), nullptr, 0, &lines));
      EXPECT_NE(-1, computer.GetErrorText().Find(agenttest::Text(row.error))) << agenttest::Utf8(computer.GetErrorText());
      EXPECT_EQ(0, lines.GetSize());
    }
    impostor.Finish();
  }
}

TEST_F(AgentlessClientTest, TheListKeepsPasswordsEncipheredAndPrivate) {
  const std::string list = m_home + "/agentless.dat";
  CAgentlessDatabase database;
  database.Add(m_record);
  CAgentlessFileSystem::CComputerData second = m_record;
  second.m_strComputerName = _T("OTHER\tPC");
  second.m_strPassword = _T("second\u00e9 secret");
  database.Add(second);
  ASSERT_TRUE(database.Save(agenttest::Text(list), _T("")));
  const std::string text = ReadAll(list);
  EXPECT_EQ(std::string::npos, text.find(agenttest::PASSWORD));
  EXPECT_EQ(std::string::npos, text.find("secret"));
  for (const std::string& file : {list, std::string(CImmutableANSIString(CAgentlessDatabase::GetKeyFileName(agenttest::Text(list)), CP_UTF8))}) {
    struct stat st {};
    ASSERT_EQ(0, stat(file.c_str(), &st)) << file;
    EXPECT_EQ(0600u, st.st_mode & 0777) << file;
  }
  CAgentlessDatabase loaded;
  ASSERT_TRUE(loaded.Read(agenttest::Text(list), _T("")));
  ASSERT_EQ(2, loaded.GetSize());
  CAgentlessFileSystem::CComputerData* first = loaded.GetFirst();
  EXPECT_TRUE(first->m_strPassword == m_record.m_strPassword);
  EXPECT_EQ(agenttest::Utf8(m_record.m_strAgentFingerprint), agenttest::Utf8(first->m_strAgentFingerprint));
  EXPECT_TRUE(loaded.GetNext()->m_strComputerName == second.m_strComputerName);
  EXPECT_EQ(nullptr, loaded.GetNext());
  // Another key text cannot read the passwords (they come back empty).
  CAgentlessDatabase other;
  ASSERT_TRUE(other.Read(agenttest::Text(list), _T("another key")));
  EXPECT_TRUE(other.GetFirst()->m_strPassword.IsEmpty());

  // A list written before fingerprints were kept (twelve fields) still
  // reads, with none confirmed.
  std::ofstream(list) << "# Ovindo agentless computers\nFormat=1\nOLD\tuser\t\t\t/e.pem\t1\t4355\t300\t\t\t\t10.0.0.1\n";
  CAgentlessDatabase old;
  ASSERT_TRUE(old.Read(agenttest::Text(list), _T("")));
  ASSERT_EQ(1, old.GetSize());
  EXPECT_EQ("10.0.0.1", agenttest::Utf8(old.GetFirst()->m_strAddress));
  EXPECT_TRUE(old.GetFirst()->m_strAgentFingerprint.IsEmpty());
}
