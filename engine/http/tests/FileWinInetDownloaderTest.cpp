// Downloads into files from a real HTTPS server on loopback: a file appears
// whole and checked or not at all, never runnable before the checks, never
// over a file that was there; progress is reported and can stop it.
#include "engine/http/FileWinInetDownloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <vector>

#include "engine/archive/ArchiveChecksum.h"
#include "testing/DownloadTestServer.h"
#include "testing/StorageTestSupport.h"
#include "testing/TempFolder.h"
#include "testing/RequiredInCI.h"

namespace {

// A small program of 200 bytes that notes it ran.
const std::string kProgram = "#!/bin/sh\necho started > \"$(dirname \"$0\")/ran\"\n" + std::string(152, '#') + "\n";

// Each test gets its own work folder and server: "site" is what the server offers, "desk" is where
// downloads go. Keeping them apart lets Desk() show every file a download leaves behind.
class FileWinInetDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server needs Python's ssl module to speak HTTPS.
    if (!servertest::HavePythonModule("ssl")) OV_SKIP_UNLESS_CI() << "python3 with ssl is needed";
    m_work.Write("site/app", kProgram);
    ASSERT_TRUE(m_server.Start(m_work.Native(""), m_work.Native("site")));
    std::filesystem::create_directories(m_work.Native("desk"));
  }
  // Only converts UTF-8 text, so it serves for the certificate's path and for checksums as well as
  // for addresses.
  KString Address(const std::string& url) const { return KString::GetStringFromANSI(url.c_str(), CP_UTF8); }
  KString Trust() const { return Address(m_server.Certificate()); }
  KString Target() const { return m_work.Path("desk/Remote support"); }
  // The names in the target folder.
  std::set<std::string> Desk() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_work.Native("desk")))
      names.insert(entry.path().filename().string());
    return names;
  }
  // The permission bits, or -1 when there is no file, which is the value the failing rows expect.
  int Mode() const {
    struct stat status {};
    if (stat(m_work.Native("desk/Remote support").c_str(), &status) != 0) return -1;
    return static_cast<int>(status.st_mode & 07777);
  }
  // Works on a copy in "sum", outside "desk", so that the listing of the target folder stays
  // undisturbed.
  std::string Sha256() const {
    std::string hex;
    m_work.Write("sum/app", kProgram);
    EXPECT_TRUE(CArchiveChecksum::ComputeFile(m_work.Path("sum/app"), hex, nullptr));
    return hex;
  }

  ov::test::TempFolder m_work;
  servertest::CDownloadServer m_server;
};

TEST_F(FileWinInetDownloaderTest, AFileArrivesWholeAndCheckedOrNotAtAll) {
  // Given in upper case, so the first row also shows that the case of the hex digits does not
  // matter.
  std::string upper = Sha256();
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // Has the form of a SHA-256 checksum, 64 hex digits, and just does not match; "12ab" in a later
  // row fails for its form. Both must end as FAIL_CHECKSUM.
  const std::string wrong(64, 'a');
  // Each row names the settings, the expected outcome and the mode of the file. The redirect row
  // leaves requireHttps off on purpose: going from https to plain http must fail even where a
  // plain address would be allowed. The row with `trusted` off differs from a good download in its
  // missing trust file.
  const struct {
    const char* name;
    std::string address;
    bool requireHttps, trusted, executable;
    std::string sha256;
    bool ok;
    CFileWinInetDownloader::EFailure failure;
    int mode;  // of the file that arrived
  } rows[] = {
      {"https, checked, runnable", m_server.Secure("/app"), true, true, true, upper, true,
       CFileWinInetDownloader::FAIL_NONE, 0700},
      {"no checksum asked for, not runnable", m_server.Secure("/app"), true, true, false, "", true,
       CFileWinInetDownloader::FAIL_NONE, 0600},
      {"plain http where https is required", m_server.Plain("/app"), true, true, true, "", false,
       CFileWinInetDownloader::FAIL_ADDRESS, -1},
      {"plain http when allowed", m_server.Plain("/app"), false, true, false, "", true,
       CFileWinInetDownloader::FAIL_NONE, 0600},
      {"not a web address", "file:///etc/passwd", false, true, false, "", false,
       CFileWinInetDownloader::FAIL_ADDRESS, -1},
      {"a wrong checksum", m_server.Secure("/app"), true, true, true, wrong, false,
       CFileWinInetDownloader::FAIL_CHECKSUM, -1},
      {"a checksum that is no checksum", m_server.Secure("/app"), true, true, true, "12ab", false,
       CFileWinInetDownloader::FAIL_CHECKSUM, -1},
      {"a server the system does not trust", m_server.Secure("/app"), true, false, true, "", false,
       CFileWinInetDownloader::FAIL_TRANSFER, -1},
      {"no such file", m_server.Secure("/missing"), true, true, true, "", false,
       CFileWinInetDownloader::FAIL_TRANSFER, -1},
      {"a reply cut short", m_server.Secure("/cut/app"), true, true, true, "", false,
       CFileWinInetDownloader::FAIL_TRANSFER, -1},
      {"https redirected to plain http", m_server.Secure("/to-http/app"), false, true, true, "", false,
       CFileWinInetDownloader::FAIL_TRANSFER, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts with an empty folder; a file left by the row before would be taken for this
    // row's result by Mode() and Desk().
    std::filesystem::remove(m_work.Native("desk/Remote support"));
    CFileWinInetDownloader downloader(Address(row.address), nullptr, nullptr, nullptr);
    downloader.SetRequireHttps(row.requireHttps);
    downloader.SetExecutable(row.executable);
    downloader.SetExpectedSha256(Address(row.sha256));
    // Without this the test server's certificate is judged by the system's trust store, which does
    // not know it.
    if (row.trusted) downloader.SetTrustFile(Trust());
    EXPECT_EQ(row.ok, downloader.Download(Target()) != 0) << ov::test::ToUtf8(downloader.GetErrorText());
    EXPECT_EQ(row.failure, downloader.GetFailure());
    // The error text must be empty exactly when the download succeeded.
    EXPECT_EQ(row.ok, downloader.GetErrorText().IsEmpty() != 0);
    EXPECT_EQ(row.mode, Mode());
    // Nothing else is left beside it, whatever happened.
    EXPECT_EQ(row.ok ? std::set<std::string>{"Remote support"} : std::set<std::string>{}, Desk());
    // The whole content is compared, since a file cut short would still have the right name and
    // mode.
    if (row.ok) EXPECT_EQ(kProgram, storagetest::ReadAll(m_work.Native("desk/Remote support")));
  }
}

TEST_F(FileWinInetDownloaderTest, AFileThatIsThereIsReplacedOnlyWhenAskedTo) {
  m_work.Write("desk/Remote support", "mine");
  // The order matters: the refused download must come first, while the file still says "mine",
  // because the second pass overwrites it.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    CFileWinInetDownloader downloader(Address(m_server.Secure("/app")), nullptr, nullptr, nullptr);
    downloader.SetTrustFile(Trust());
    downloader.SetReplaceExisting(replace);
    EXPECT_EQ(replace, downloader.Download(Target()) != 0);
    EXPECT_EQ(replace ? kProgram : "mine", storagetest::ReadAll(m_work.Native("desk/Remote support")));
    if (!replace) EXPECT_EQ(CFileWinInetDownloader::FAIL_EXISTS, downloader.GetFailure());
    // Holds for both passes: neither the refusal nor the replacement may leave a second file
    // behind.
    EXPECT_EQ(std::set<std::string>{"Remote support"}, Desk());
  }
}

// Records every call of the progress callback and can answer 0 at a chosen one. Report is static
// because the downloader takes a plain function and a context pointer, through which the object is
// found again.
struct CProgress {
  std::vector<std::pair<uint64_t, uint64_t>> Reports;  // total, done
  int StopAt = -1;  // the report (0-based) that answers 0
  static int Report(void* context, const TCHAR*, const TCHAR*, uint64_t total, uint64_t done) {
    auto* self = static_cast<CProgress*>(context);
    self->Reports.emplace_back(total, done);
    // The report just stored has the index size - 1: with StopAt 0 the first call gives 1 - 1 = 0
    // and answers 0. The default -1 equals no index, so such a download is never stopped.
    return static_cast<int>(self->Reports.size()) - 1 == self->StopAt ? 0 : 1;
  }
};

TEST_F(FileWinInetDownloaderTest, ProgressIsReportedAndItsAnswerCanStopTheDownload) {
  CProgress whole;
  CFileWinInetDownloader downloader(Address(m_server.Secure("/app")), nullptr, &CProgress::Report, &whole);
  downloader.SetTrustFile(Trust());
  ASSERT_TRUE(downloader.Download(Target()));
  // An ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(whole.Reports.empty());
  // kProgram is 200 bytes long, so the last report must give 200 of 200; a change to its length
  // has to be made here too.
  EXPECT_EQ(std::make_pair(uint64_t{200}, uint64_t{200}), whole.Reports.back());
  // Equal neighbours are allowed: the count may stand still between two reports but never go back.
  for (size_t i = 1; i < whole.Reports.size(); ++i) EXPECT_LE(whole.Reports[i - 1].second, whole.Reports[i].second);

  // Stopped at its first report: the reply is held back, so nothing came.
  std::filesystem::remove(m_work.Native("desk/Remote support"));
  CProgress stopped;
  stopped.StopAt = 0;
  CFileWinInetDownloader held(Address(m_server.Secure("/held/app")), nullptr, &CProgress::Report, &stopped);
  held.SetTrustFile(Trust());
  held.SetExecutable(TRUE);
  EXPECT_FALSE(held.Download(Target()));
  EXPECT_EQ(CFileWinInetDownloader::FAIL_CANCELLED, held.GetFailure());
  // Exactly one report: after the answer 0 the callback must not be called again.
  EXPECT_EQ(1u, stopped.Reports.size());
  EXPECT_EQ(std::set<std::string>{}, Desk());
  EXPECT_TRUE(m_server.Release());
}

}  // namespace
