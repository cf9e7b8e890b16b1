// The copy worker on real files: complete copies in numbered folders, the
// read-back that catches a copy differing from its original, the free-space
// check, clearing earlier copies only after a question that names them
// (again after another medium is put in), and a cancel between files.
#include "runs/CopyThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "runs/tests/CopyTestSupport.h"
#include "util/FileUtil.h"

namespace {

// A worker whose medium the test controls: copies of some files come out
// different, writes fail while the medium is "full", the volume's serial
// number and the free space are what the test says.
class TestCopyThread : public CCopyThread {
 public:
  using CCopyThread::CCopyThread;
  // Stops the thread here rather than in the base class. The thread calls the overrides below and
  // reads these members, and all of them are gone by the time the base destructor runs.
  ~TestCopyThread() override { Stop(); }
  // Called only after a copy was really written, from inside WriteCopy and so on whichever thread
  // the worker runs. While it has not returned, the worker cannot go on to the next file.
  std::function<void(const KString& source, const KString& destination)> afterWrite;
  std::string corruptName;  // copies of files of this name differ, while corruptTimes lasts
  // Counted down with each spoiled copy, so with 1 the first attempt comes out different and a
  // retry comes out right.
  int corruptTimes = 0;
  bool failWrites = false;
  // A test changes this between a failed write and its retry to play a change of medium.
  unsigned long serial = 1;
  bool fakeFreeSpace = false;
  uint64_t freeBytes = 0;
  // Counts attempts, the failing ones included.
  int writes = 0;

 protected:
  int WriteCopy(const KString& source, const KString& destination) override {
    ++writes;
    if (failWrites) return 0;
    if (!CCopyThread::WriteCopy(source, destination)) return 0;
    // The spoiling comes after the real write has succeeded, so the worker sees a good write and
    // only reading the copy back can tell.
    if (corruptTimes > 0 && ov::test::ToUtf8(GetShortFileName(source)) == corruptName) {
      --corruptTimes;
      // Opened for reading and writing, which keeps the content. One byte at offset 1 is replaced
      // and the size stays the same, so comparing sizes would not find the difference.
      std::fstream file(ov::test::ToUtf8(destination), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(1);
      file.put('#');
    }
    if (afterWrite) afterWrite(source, destination);
    return 1;
  }
  int ReadTargetVolume(CVolumeInfo& volume) override {
    volume.m_strLabel = _T("DISC");
    volume.m_nSerialNumber = serial;
    return 1;
  }
  int ReadFreeSpace(uint64_t& bytes) override {
    if (!fakeFreeSpace) return CCopyThread::ReadFreeSpace(bytes);
    bytes = freeBytes;
    return 1;
  }
};

// Three small files of known size and a job whose target is out/Copy, so the copies go to
// out/Copy.0, out/Copy.1 and so on. Tests that leave nCopies alone rely on the job's own count of
// two.
class CopyThreadTest : public copytest::CopyToolsTest {
 protected:
  void SetUp() override {
    copytest::CopyToolsTest::SetUp();
    // The sizes matter: 5 + 200000 + 7 = 200012 bytes for one copy, which the tests of the first
    // line and of the free space reckon with.
    m_folder.Write("src/a.txt", "alpha");
    m_folder.Write("src/sub/b.bin", std::string(200000, 'b'));
    m_folder.Write("src/c.txt", "charlie");
    AddFiles(m_files, {"src/a.txt", "src/sub/b.bin", "src/c.txt"});
    // The job only points to the list. Both are members of the fixture, while the workers are
    // locals of the tests and so end first.
    m_job.pFiles = &m_files;
    m_job.strTarget = m_folder.Path("out/Copy/");
  }
  // The line of a file of copy `copy` with that status.
  std::u16string FileLine(int copy, const std::string& name, int status) {
    return Text(465, copy, static_cast<const TCHAR*>(m_folder.Path(name)), static_cast<const TCHAR*>(m_lang.GetMessage(status)));
  }
  // The whole line must match; a line that merely contains the text does not count.
  bool HasLine(const TestCopyThread& worker, const std::u16string& line) {
    for (const KString& text : worker.GetLines())
      if (std::u16string(static_cast<const TCHAR*>(text)) == line) return true;
    return false;
  }
  // Takes a full path, unlike m_folder.Read, which takes a name below the folder. A file that
  // cannot be opened reads as empty.
  static std::string ReadPath(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  std::string CopyOf(int copy, const std::string& name) {
    // The full path of the source is put below the copy's folder, and its own leading separator
    // joins the two. For a folder /t the copy 0 of src/a.txt is /t/out/Copy.0/t/src/a.txt.
    return m_folder.Native("out/Copy." + std::to_string(copy) + m_folder.Native(name));
  }

  CFilesToBackupArray m_files;
  CCopyFilesInfo m_job{nullptr, 0, nullptr, 0};
};

TEST_F(CopyThreadTest, WritesEveryCopyWithItsPathOrItsName) {
  for (int namesOnly : {0, 1}) {
    SCOPED_TRACE(namesOnly);
    m_job.bNamesOnly = namesOnly;
    // Each mode has a target of its own, so files left by the first round cannot pass for results
    // of the second.
    m_job.strTarget = m_folder.Path(namesOnly ? "flat/Copy/" : "out/Copy/");
    TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
    EXPECT_EQ(CCopyThread::EXIT_DONE, worker.Run());
    EXPECT_TRUE(worker.IsComplete());
    for (int copy = 0; copy < 2; ++copy) {
      for (const std::string name : {"src/a.txt", "src/sub/b.bin", "src/c.txt"}) {
        // With names only, the folders of the source are dropped: src/sub/b.bin becomes
        // flat/Copy.0/b.bin.
        const std::string path = namesOnly ? m_folder.Native("flat/Copy." + std::to_string(copy) + "/") +
                                                 name.substr(name.rfind('/') + 1)
                                           : CopyOf(copy, name);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(m_folder.Read(name), ReadPath(path)) << path;
        EXPECT_TRUE(HasLine(worker, FileLine(copy, name, 460)));
      }
    }
    // Each copy's lines carry its folder's number: 0 and 1.
    int first = 0, second = 0;
    for (const KString& line : worker.GetLines()) {
      const std::u16string text(static_cast<const TCHAR*>(line));
      // Searching backwards from position 0 can match only at the start of the line. Two copies
      // numbered from 1 would show up here as "Copy 2".
      EXPECT_NE(0u, text.rfind(u"Copy 2", 0)) << ov::test::ToUtf8(line);
      first += text.rfind(u"Copy 0: ", 0) == 0;
      second += text.rfind(u"Copy 1: ", 0) == 0;
    }
    EXPECT_EQ(3, first);
    EXPECT_EQ(3, second);
    EXPECT_TRUE(m_boxes.empty());
  }
}

// The first line says how many bytes are written, all copies together;
// the file lines follow.
TEST_F(CopyThreadTest, TheFirstLineSaysTheBytesToWrite) {
  // One copy is 200,012 bytes, and three copies are 3 x 200,012 = 600,036.
  const struct {
    int copies;
    std::u16string line;
  } rows[] = {
      {1, Text(457, static_cast<const TCHAR*>(u"200,012"))},
      {3, Text(457, static_cast<const TCHAR*>(u"600,036"))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.copies);
    m_job.nCopies = row.copies;
    m_job.strTarget = m_folder.Path("out/Copy/");
    TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
    EXPECT_EQ(CCopyThread::EXIT_DONE, worker.Run());
    const std::vector<KString> lines = worker.GetLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(row.line, std::u16string(static_cast<const TCHAR*>(lines[0])));
    // Copies are numbered from 0, so the last one is one less than their count.
    EXPECT_TRUE(HasLine(worker, FileLine(row.copies - 1, "src/c.txt", 460)));
  }
}

TEST_F(CopyThreadTest, ACopyThatDiffersFromItsOriginalIsABadCopy) {
  // Ignore leaves the bad copy set aside and goes on, so the run is done but not complete. Retry
  // sets it aside too and then writes a good one. Abort keeps no bad_0.tmp and ends the run before
  // the next file.
  const struct {
    int answer;
    int exitCode;
    bool complete;
    bool badKept;
    bool goodCopyAtEnd;
    bool laterFilesCopied;
  } rows[] = {
      {IDIGNORE, CCopyThread::EXIT_DONE, false, true, false, true},
      {IDRETRY, CCopyThread::EXIT_DONE, true, true, true, true},
      {IDABORT, CCopyThread::EXIT_STOPPED, false, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    // A bad_0.tmp or a good copy from the row before would falsify the checks on which files
    // exist.
    std::filesystem::remove_all(m_folder.Native("out"));
    m_job.nCopies = 1;
    m_boxes.clear();
    m_answer = [&](const std::u16string&, UINT) { return row.answer; };
    TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
    worker.corruptName = "b.bin";
    worker.corruptTimes = 1;
    EXPECT_EQ(row.exitCode, worker.Run());
    EXPECT_EQ(row.complete, worker.IsComplete() != FALSE);
    const KString copy = ov::test::FromUtf8(CopyOf(0, "src/sub/b.bin"));
    // One box even for Retry: the single spoiled copy is used up, so the second attempt passes the
    // read-back.
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(Text(468, static_cast<const TCHAR*>(copy)), m_boxes[0]);
    const std::string bad = m_folder.Native("out/Copy.0/bad_0.tmp");
    EXPECT_EQ(row.badKept, std::filesystem::exists(bad));
    if (row.badKept) EXPECT_NE(m_folder.Read("src/sub/b.bin"), ReadPath(bad));
    // The comparison gives 0 for a copy that differs, so the Ignore row expects no match under the
    // proper name.
    EXPECT_EQ(row.goodCopyAtEnd, CompareFiles(ov::test::FromUtf8(m_folder.Native("src/sub/b.bin")), copy, 0) != 0);
    EXPECT_EQ(row.laterFilesCopied, std::filesystem::exists(CopyOf(0, "src/c.txt")));
    // The bad copy keeps its line with status 462 even when the retry succeeds; only Abort gives
    // the file the stop status 463.
    EXPECT_TRUE(HasLine(worker, FileLine(0, "src/sub/b.bin", row.answer == IDABORT ? 463 : 462)));
  }
}

TEST_F(CopyThreadTest, TooLittleFreeSpaceIsAQuestionBeforeAnythingIsWritten) {
  // Two copies and the 1024 spare bytes: 2 x 200012 + 1024 = 401048. Exactly that much is enough,
  // and one byte less raises the question.
  const uint64_t need = 2 * (5 + 200000 + 7) + 1024;
  const struct {
    uint64_t freeBytes;
    int answer;
    bool asked;
    bool copied;
    int status;
  } rows[] = {
      {need, 0, false, true, 460},
      {need - 1, IDNO, true, false, 461},
      {need - 1, IDYES, true, true, 460},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.freeBytes);
    std::filesystem::remove_all(m_folder.Native("out"));
    m_boxes.clear();
    m_answer = [&](const std::u16string&, UINT) { return row.answer; };
    TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
    worker.fakeFreeSpace = true;
    worker.freeBytes = row.freeBytes;
    // Declining the question also ends with EXIT_DONE. Only IsComplete tells that nothing was
    // copied.
    EXPECT_EQ(CCopyThread::EXIT_DONE, worker.Run());
    EXPECT_EQ(row.asked ? 1 : 0, Shown(Text(464)));
    EXPECT_EQ(row.copied, std::filesystem::exists(CopyOf(1, "src/c.txt")));
    EXPECT_EQ(row.copied, worker.IsComplete() != FALSE);
    // Three files in two copies make six writes; after a No there must not be even one attempt.
    EXPECT_EQ(row.copied ? 6 : 0, worker.writes);
    EXPECT_TRUE(HasLine(worker, Text(458, static_cast<const TCHAR*>(m_lang.GetMessage(row.status)))));
  }
}

TEST_F(CopyThreadTest, ClearingEarlierCopiesAsksWithTheFoldersNamedAndTouchesNothingElse) {
  // No comes first, while the earlier folders must survive; the second round writes the same files
  // again and has them cleared.
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    for (const char* folder : {"out/Copy.0/old", "out/Copy.1/old", "out/Copy.7/old", "out/Copy.keep/old"})
      m_folder.Write(std::string(folder) + "/file", "earlier");
    m_folder.Write("out/notes.txt", "mine");
    m_job.bClearDrive = 1;
    m_boxes.clear();
    m_answer = [&](const std::u16string&, UINT) { return answer; };
    TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
    EXPECT_EQ(CCopyThread::EXIT_DONE, worker.Run());
    // Each folder is preceded by a line break, the first one too. Copy.7 is named although this
    // job writes only 0 and 1, and Copy.keep is left out because its ending is no number.
    const KString names = KString(_T("\r\n")) + m_folder.Path("out/Copy.0") + _T("\r\n") + m_folder.Path("out/Copy.1") +
                          _T("\r\n") + m_folder.Path("out/Copy.7");
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(Text(470, static_cast<const TCHAR*>(names)), m_boxes[0]);
    EXPECT_EQ(answer == IDNO, m_folder.Exists("out/Copy.7/old/file"));
    EXPECT_EQ(answer == IDNO, m_folder.Exists("out/Copy.0/old/file"));
    EXPECT_TRUE(m_folder.Exists("out/Copy.keep/old/file"));
    EXPECT_EQ("mine", m_folder.Read("out/notes.txt"));
    // Holds for both answers: No refuses the clearing, not the copying.
    EXPECT_TRUE(std::filesystem::exists(CopyOf(1, "src/c.txt")));
  }
}

TEST_F(CopyThreadTest, OldCopiesOfThisJobGoWithoutAQuestion) {
  m_folder.Write("out/Copy.0/stale", "x");
  m_folder.Write("out/Copy.5/kept", "x");
  // Unlike bClearDrive, this reaches only the folders the job is about to write. With two copies
  // these are Copy.0 and Copy.1, so Copy.5 stays.
  m_job.bClearOldCopies = 1;
  TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
  EXPECT_EQ(CCopyThread::EXIT_DONE, worker.Run());
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_FALSE(m_folder.Exists("out/Copy.0/stale"));
  EXPECT_TRUE(m_folder.Exists("out/Copy.5/kept"));
  // Nobody was asked, so the cleared folder is at least named in the lines.
  EXPECT_TRUE(HasLine(worker, Text(501, static_cast<const TCHAR*>(m_folder.Path("out/Copy.0")))));
}

TEST_F(CopyThreadTest, RetryWithAnotherMediumAsksAgainBeforeClearingIt) {
  m_job.bClearDrive = 1;
  m_job.nCopies = 1;
  m_folder.Write("out/Copy.0/first-disc", "x");
  TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
  worker.failWrites = true;
  int retries = 0;
  m_answer = [&](const std::u16string& text, UINT) {
    // Tells the clearing question from the write failure by its first 20 characters, since the
    // folder names follow later in the text.
    if (text.rfind(Text(470, u"").substr(0, 20), 0) == 0) return IDYES;
    // The first disc is full: "another disc" with an earlier copy of its own
    // goes in, and the write is tried again.
    ++retries;
    m_folder.Write("out/Copy.0/second-disc", "x");
    // The changed serial number is what marks the medium as another one; the path of the target is
    // the same as before.
    worker.serial = 2;
    worker.failWrites = false;
    return IDRETRY;
  };
  EXPECT_EQ(CCopyThread::EXIT_DONE, worker.Run());
  EXPECT_EQ(1, retries);
  const std::u16string question = Text(470, static_cast<const TCHAR*>(KString(_T("\r\n")) + m_folder.Path("out/Copy.0")));
  // Once for each disc. Both questions read alike, because the folder has the same path on either.
  EXPECT_EQ(2, Shown(question));
  EXPECT_FALSE(m_folder.Exists("out/Copy.0/first-disc"));
  EXPECT_FALSE(m_folder.Exists("out/Copy.0/second-disc"));
  EXPECT_TRUE(worker.IsComplete());
  EXPECT_TRUE(std::filesystem::exists(CopyOf(0, "src/c.txt")));
}

TEST_F(CopyThreadTest, ARetryOnTheSameMediumClearsNothing) {
  m_job.bClearDrive = 1;
  m_job.nCopies = 1;
  TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
  worker.failWrites = true;
  int asked = 0;
  m_answer = [&](const std::u16string& text, UINT) {
    // Only the write failure of the first file gets Retry. A clearing question would be answered
    // Yes and then be found by the count below.
    if (text != Text(466, static_cast<const TCHAR*>(ov::test::FromUtf8(CopyOf(0, "src/a.txt"))))) return IDYES;
    // The first retry fails again and the second succeeds, so the same medium is retried more than
    // once.
    if (++asked == 2) worker.failWrites = false;
    return IDRETRY;
  };
  EXPECT_EQ(CCopyThread::EXIT_DONE, worker.Run());
  EXPECT_EQ(2, asked);
  // Each attempt makes the folder once and tries twice before it asks.
  EXPECT_EQ(2 * 2 + 1 + 2, worker.writes);
  // The serial number never changed, so the folder the job itself made in a failed attempt must
  // not be taken for an earlier copy.
  EXPECT_EQ(0, Shown(Text(470, static_cast<const TCHAR*>(KString(_T("\r\n")) + m_folder.Path("out/Copy.0")))));
  EXPECT_TRUE(worker.IsComplete());
}

TEST_F(CopyThreadTest, CancelLetsTheCurrentFileFinishAndStopsBeforeTheNext) {
  TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
  worker.afterWrite = [&](const KString& source, const KString&) {
    // The cancel arrives while b.bin is still in WriteCopy, so the worker can notice it only after
    // that file.
    if (ov::test::ToUtf8(GetShortFileName(source)) == "b.bin") worker.Cancel();
  };
  EXPECT_EQ(CCopyThread::EXIT_STOPPED, worker.Run());
  EXPECT_FALSE(worker.IsComplete());
  EXPECT_TRUE(std::filesystem::exists(CopyOf(0, "src/sub/b.bin")));
  EXPECT_EQ(m_folder.Read("src/sub/b.bin"), ReadPath(CopyOf(0, "src/sub/b.bin")));
  EXPECT_FALSE(std::filesystem::exists(CopyOf(0, "src/c.txt")));
  // Copy 0 is finished before copy 1 begins, so a stop within copy 0 leaves nothing of copy 1.
  EXPECT_FALSE(std::filesystem::exists(CopyOf(1, "src/a.txt")));
}

TEST_F(CopyThreadTest, TheThreadOutlivesNothingItUses) {
  // Destroyed in the middle of its first file: the object asks its thread
  // to stop and waits for it, so the thread finishes that file and ends
  // before anything it uses is gone.
  std::atomic<int> written{0};
  {
    TestCopyThread worker(nullptr, nullptr, &m_job, nullptr);
    // Holds the worker inside its first file until it is cancelled. Nothing in the test cancels
    // it, so only the destructor at the end of the block can let it go.
    worker.afterWrite = [&](const KString&, const KString&) {
      ++written;
      while (!worker.IsCancelled()) std::this_thread::yield();
    };
    ASSERT_TRUE(worker.CreateThread());
    // The worker already counts as running before it is resumed.
    EXPECT_TRUE(worker.IsRunning());
    worker.ResumeThread();
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return written.load() > 0; }, 60000));
  }
  // A second count would mean that the thread had started another file after being told to stop.
  EXPECT_EQ(1, written.load());
  EXPECT_TRUE(std::filesystem::exists(CopyOf(0, "src/a.txt")));
  EXPECT_FALSE(std::filesystem::exists(CopyOf(0, "src/sub/b.bin")));
}

}  // namespace
