/*
 * Runs the plug-in that reads files on another computer against an agent server which the fixture
 * starts on 127.0.0.1. The fixture makes the server's key and certificate, starts it, and
 * registers a matching record with the one shared plug-in. After that a path built by Remote works
 * in CFileAPI, in a backup set's include list and in a CParallelDeflater job. The last two tests
 * leave CFileAPI aside: one builds connections straight from changed copies of the record, the
 * other saves and reloads a list of records.
 */
#include "engine/AgentlessFileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include "agentless/tests/AgentlessTestSupport.h"
#include "engine/AgentlessDatabase.h"
#include "engine/BackedFilesList.h"
#include "engine/BackupExecutor.h"
#include "engine/DirInfo.h"
#include "engine/ParallelDeflater.h"
#include "engine/RestoreInfo.h"
#include "engine/tests/ServerTestSupport.h"

namespace fs = std::filesystem;
using agenttest::COMPUTER;

namespace {

// The plug-in lives as long as the program, as the program's global does.
CAgentlessFileSystem& FileSystem() {
  // The lambda runs on the first call only, so the plug-in is registered with CFileAPI once
  // however many tests call this. Records added by one test therefore stay in it for the next.
  static CAgentlessFileSystem* system = [] {
    auto* made = new CAgentlessFileSystem;
    CFileAPI::add_file_system(made);
    return made;
  }();
  return *system;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty expected
// bytes also catches a missing file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AgentlessClientTest : public agenttest::CAgentServerHome {
 protected:
  // The order matters: the base SetUp comes first, the PEM file and the SSL flag must be in place
  // before Start, and the port is copied into the record only once the server has started. A
  // failed ASSERT here keeps the test body from running.
  void SetUp() override {
    CAgentServerHome::SetUp();
    std::string key, certificate;
    ASSERT_TRUE(servertest::MakeServerCertificate(m_home, key, certificate));
    // The engine's key and certificate in one PEM file, as the record keeps them.
    m_pem = m_home + "/engine.pem";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything else opens it.
    std::ofstream(m_pem) << ReadAll(key) << ReadAll(certificate);
    m_settings.nSSLFlags = 1;
    ASSERT_TRUE(Start());
    m_record.m_strComputerName = agenttest::Text(COMPUTER);
    m_record.m_strUserName = GetUserNameW();
    m_record.m_strPassword = agenttest::Text(agenttest::PASSWORD);
    m_record.m_strFirstPEMFile = agenttest::Text(m_pem);
    m_record.m_nPort = static_cast<int>(m_settings.nPort);
    m_record.m_strAddress = _T("127.0.0.1");
    // Each test adds its record under the same computer name, with the port and PEM path of its
    // own server.
    FileSystem().AddComputer(m_record);
  }
  // Turns a path on the agent's side into one that CFileAPI routes to the plug-in, by joining it
  // to the computer name.
  KString Remote(const std::string& local) { return CAgentlessFileSystem::MakePath(agenttest::Text(COMPUTER), agenttest::Text(local)); }

  std::string m_pem;
  CAgentlessFileSystem::CComputerData m_record;
};

}  // namespace

TEST_F(AgentlessClientTest, FilesReadThroughTheAgentMatchAndSeekLandsWhereAsked) {
  // The size is a multiple of neither piece length, so the last read is a short one: 5255225 bytes
  // are 80 pieces of 65536 and 12345 more, or one piece of 3 MiB and 2109497 more.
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
    // The loop ends at 0 and at a negative result alike, so a read that fails midway shows up as
    // missing bytes in the comparison below.
    for (int n; (n = CFileAPI::read(file, buffer.data(), row.Piece)) > 0;) read.append(buffer.data(), static_cast<size_t>(n));
    // A plain comparison in EXPECT_TRUE keeps megabytes of binary data out of the failure message,
    // which EXPECT_EQ would print.
    EXPECT_TRUE(read == *row.Bytes);
    // The loop has left the position at the end, so this has to move backwards. Seek returns the
    // new offset, and the three bytes read next show that the data really comes from there: "ll "
    // for the small file.
    ASSERT_EQ(3, CFileAPI::seek(file, 3, SEEK_SET));
    char three[3];
    ASSERT_EQ(3, CFileAPI::read(file, three, 3));
    EXPECT_EQ(row.Bytes->substr(3, 3), std::string(three, 3));
    CFileAPI::close(file);
  }
  _stat64 st{};
  ASSERT_EQ(0, CFileAPI::stat(Remote(Data("big.bin")), &st));
  EXPECT_EQ(static_cast<int64_t>(big.size()), static_cast<int64_t>(st.st_size));
  // Opening for writing must fail on an existing, readable file, so the refusal comes from the
  // mode and not from the path.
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
  // The explicit time puts this run after the full backup although both happen within moments, so
  // the changed a.txt counts as the later version.
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61));

  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  // Three paths, not four entries: the changed a.txt is a second version of a file already listed.
  EXPECT_EQ(3, list.GetSize());
  CRestoreInfo info;
  info.Target = agenttest::Text(m_home + "/restored/");
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  ASSERT_EQ(0, set.RunRestore(info, nullptr));
  for (const char* name : {"docs/a.txt", "docs/deep/b.bin", "docs/deep/c.txt"}) {
    SCOPED_TRACE(name);
    // Restored files lie under the target in a folder named after the computer, followed by their
    // whole path on the agent. For a.txt the source now holds the changed text, so equality also
    // proves that the latest version was restored.
    EXPECT_EQ(ReadAll(Data(name)), ReadAll(m_home + "/restored/" + COMPUTER + Data(name)));
  }
  // The agent only reads: the original place is not offered.
  CRestoreInfo original;
  // With no Target set, the restore would go back to where the file came from.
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
  // The deflater takes a struct stat while the plug-in fills a _stat64, so the size is carried
  // over by hand and the other fields stay zero.
  struct stat listed {};
  listed.st_size = remote.st_size;
  // The file has 5243657 bytes. Blocks of 1 MiB give five full ones and a last one of 777 bytes;
  // blocks of 300000 give seventeen full ones and a last one of 143657.
  for (size_t blockBytes : {size_t(1) << 20, size_t(300000)}) {
    SCOPED_TRACE(blockBytes);
    CParallelDeflater::CLimits limits;
    limits.Threads = 3;
    limits.BlockBytes = blockBytes;
    CParallelDeflater deflater(6, limits);
    // The calls follow a fixed order: add the job, start the threads, wait until the file is open,
    // read until nothing more comes, then finish the job and ask for its totals.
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
    // Negative window bits select a raw deflate stream without the zlib header and checksum, the
    // form a ZIP entry holds. Inflate therefore checks no sum of its own, and the CRC is compared
    // separately below.
    ASSERT_EQ(Z_OK, inflateInit2(&stream, -MAX_WBITS));
    stream.next_in = reinterpret_cast<Bytef*>(all.data());
    stream.avail_in = static_cast<uInt>(all.size());
    stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
    stream.avail_out = static_cast<uInt>(length);
    // The output buffer is exactly as long as the file, so Z_STREAM_END means that the stream did
    // not hold more. The zero avail_in then shows that no block was left behind an early end of
    // stream.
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
  // The copy is handed to a CComputerInfo directly, so the record registered with the plug-in
  // keeps its TLS setting.
  plain.m_bTLS = 0;
  CAgentlessFileSystem::CComputerInfo withoutTls(plain);
  EXPECT_FALSE(withoutTls.Request(_T("NULL NULL"), nullptr, 0));
  EXPECT_NE(-1, withoutTls.GetErrorText().Find(_T("no password is sent over a plain connection")));

  // The agent shows no certificate of its own: a pinned one cannot match.
  CAgentlessFileSystem::CComputerData pinned = m_record;
  pinned.m_strSecondPEMFile = agenttest::Text(m_pem);
  CAgentlessFileSystem::CComputerInfo withPin(pinned);
  EXPECT_FALSE(withPin.Request(_T("NULL NULL"), nullptr, 0));

  // The same request with the unchanged record succeeds, which ties both refusals above to the one
  // field changed in each copy.
  CAgentlessFileSystem::CComputerInfo good(m_record);
  EXPECT_TRUE(good.Request(_T("NULL NULL"), nullptr, 0)) << std::string(CImmutableANSIString(good.GetErrorText(), CP_UTF8));
}

TEST_F(AgentlessClientTest, TheListKeepsPasswordsEncipheredAndPrivate) {
  const std::string list = m_home + "/agentless.dat";
  CAgentlessDatabase database;
  database.Add(m_record);
  CAgentlessFileSystem::CComputerData second = m_record;
  // The tab checks that a control character in a name survives saving and loading.
  second.m_strComputerName = _T("OTHER\tPC");
  second.m_strPassword = _T("second\u00e9 secret");
  database.Add(second);
  ASSERT_TRUE(database.Save(agenttest::Text(list), _T("")));
  const std::string text = ReadAll(list);
  EXPECT_EQ(std::string::npos, text.find(agenttest::PASSWORD));
  // Only the ASCII end of the second password is searched for, so the check does not depend on how
  // the accented letter would be encoded.
  EXPECT_EQ(std::string::npos, text.find("secret"));
  // The key file must be as private as the list, since whoever reads both could decipher the
  // passwords.
  for (const std::string& file : {list, std::string(CImmutableANSIString(CAgentlessDatabase::GetKeyFileName(agenttest::Text(list)), CP_UTF8))}) {
    struct stat st {};
    ASSERT_EQ(0, stat(file.c_str(), &st)) << file;
    EXPECT_EQ(0600u, st.st_mode & 0777) << file;
  }
  CAgentlessDatabase loaded;
  ASSERT_TRUE(loaded.Read(agenttest::Text(list), _T("")));
  ASSERT_EQ(2, loaded.GetSize());
  // GetFirst and GetNext move a position kept in the list, so each GetNext call steps on: the
  // first gives the second record, the next gives null. Records come back in the order they were
  // added.
  CAgentlessFileSystem::CComputerData* first = loaded.GetFirst();
  EXPECT_TRUE(first->m_strPassword == m_record.m_strPassword);
  EXPECT_TRUE(loaded.GetNext()->m_strComputerName == second.m_strComputerName);
  EXPECT_EQ(nullptr, loaded.GetNext());
  // Another key text cannot read the passwords (they come back empty).
  CAgentlessDatabase other;
  // Read still succeeds with the wrong key, so its result does not tell a caller that the
  // passwords were lost.
  ASSERT_TRUE(other.Read(agenttest::Text(list), _T("another key")));
  EXPECT_TRUE(other.GetFirst()->m_strPassword.IsEmpty());
}
