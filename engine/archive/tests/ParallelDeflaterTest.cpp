/*
 * Drives CParallelDeflater as an archive writer would and checks its output with zlib's own
 * inflate and crc32. The fixture writes files and records their stat; a test adds them as jobs,
 * usually calls Start, then for each job waits for the opening, reads the deflated bytes to their
 * end and finishes the job. Job numbers follow the order of adding, so one index serves the job,
 * its path, its contents and its stat. Files changed between listing and Start stand for a disk
 * that moves under a running backup.
 */
#include "engine/archive/ParallelDeflater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testing/TempFolder.h"

namespace {

// Negative window bits mean a raw deflate stream, without zlib header or checksum. A stream that
// is broken, cut short or followed by more bytes gives the marker text, which matches no expected
// contents; so does an empty input, since even an empty file needs a few bytes of deflate.
std::string Inflate(const std::string& deflated) {
  z_stream stream{};
  inflateInit2(&stream, -MAX_WBITS);
  std::string out;
  std::vector<char> buffer(1 << 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  int result;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&stream, Z_NO_FLUSH);
    // Only the filled part of the buffer counts: 100000 bytes of output arrive as 65536 and then
    // 34464.
    out.append(buffer.data(), buffer.size() - stream.avail_out);
  } while (result == Z_OK);
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;  // nothing left over after its end
  inflateEnd(&stream);
  return whole ? out : std::string("<not one complete deflate stream>");
}

std::string Words(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += "word" + std::to_string(random() % 300) + (random() % 9 ? " " : "\n");
  // The loop may overshoot by part of a word; the cut makes the size exact, as the tests around
  // block borders need.
  text.resize(size);
  return text;
}

class ParallelDeflaterTest : public ::testing::Test {
 protected:
  // Files of the given sizes, listed (stat) now.
  void Make(const std::vector<size_t>& sizes) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      paths.push_back(folder.Native("f" + std::to_string(i)));
      // The index is the seed, so files differ and a block delivered for the wrong job shows up.
      contents.push_back(Words(sizes[i], static_cast<unsigned>(i)));
      folder.Write("f" + std::to_string(i), contents.back());
    }
    listed.resize(sizes.size());
    // Taken after the writing, so the listing matches the disk until a test changes a file on
    // purpose.
    for (size_t i = 0; i < sizes.size(); ++i) stat(paths[i].c_str(), &listed[i]);
  }
  // The job's bytes as the writer takes them, `piece` at a time.
  static std::string Take(CParallelDeflater& deflater, size_t job, size_t piece, int& error) {
    std::string out;
    std::vector<char> buffer(piece);
    int64_t got;
    while ((got = deflater.Read(job, buffer.data(), buffer.size(), error)) > 0) out.append(buffer.data(), static_cast<size_t>(got));
    // Finish is called after a failed read too, so a job is closed on both ways out.
    deflater.Finish(job);
    // What was read before a failure is dropped; the empty string then becomes Inflate's marker,
    // so a failed read cannot pass for an empty file.
    return got < 0 ? std::string() : out;
  }

  ov::test::TempFolder folder;
  std::vector<std::string> paths;
  std::vector<std::string> contents;
  // Parallel to paths and contents; handed to AddJob as the state the file is expected to have.
  std::vector<struct stat> listed;
};

}  // namespace

// The sizes sit on and around a 4096-byte block (4095, 4096, 4097) and include an empty file and
// ones far larger than the small windows.
TEST_F(ParallelDeflaterTest, EveryJobIsOneDeflateStreamOfItsFileWhateverTheLimits) {
  Make({0, 1, 4095, 4096, 4097, 70000, 300001, 12, 1 << 20, 5});
  struct {
    unsigned threads;
    size_t block;
    uint64_t window;
    size_t windowBlocks;
    int level;
    bool waitAll;  // the writer waits for whole jobs that fit the window
    // 0: every job is added before Start; else Start comes first and each
    // job is added only this many jobs ahead of the one the writer takes
    // (the workers, idle or not yet started, must take up each new one).
    size_t ahead;
  } const rows[] = {
      {1, 4096, 8192, 1, 6, false, 0},        // one thread, one block in flight
      {4, 4096, 64 * 1024, 8, 1, true, 0},
      {8, 65536, 1 << 20, 64, 9, true, 0},
      {3, 1 << 20, 64ull << 20, 4096, 6, true, 0},  // the defaults' shape
      {6, 8192, 16384, 3, 6, false, 0},
      {4, 4096, 64 * 1024, 8, 6, false, 1},   // each job added just before it is taken
      {8, 65536, 1 << 20, 64, 6, true, 3},
      {2, 8192, 16384, 3, 6, false, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.threads << " threads, blocks of " << row.block << ", window " << row.window
                                      << ", added " << row.ahead << " ahead");
    CParallelDeflater::CLimits limits;
    limits.Threads = row.threads;
    limits.BlockBytes = row.block;
    limits.WindowBytes = row.window;
    limits.WindowBlocks = row.windowBlocks;
    CParallelDeflater deflater(row.level, limits);
    size_t added = 0;
    if (row.ahead == 0) {
      for (; added < paths.size(); ++added) ASSERT_EQ(added, deflater.AddJob(paths[added], listed[added]));
    }
    deflater.Start();
    for (size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(contents[i].size());
      // With ahead 3, jobs 0 to 2 are added before job 0 is taken, then one more at each step
      // until all ten are in. With ahead 0 all were added before Start and the loop does nothing.
      for (; added < paths.size() && added < i + row.ahead; ++added)
        ASSERT_EQ(added, deflater.AddJob(paths[added], listed[added]));
      // Only a job that fits the window is waited for as a whole; a larger one is read without
      // that wait.
      if (row.waitAll && deflater.FitsWindow(i)) {
        ASSERT_TRUE(deflater.WaitAll(i));
      }
      ASSERT_EQ(0, deflater.WaitOpened(i));
      int error = 0;
      // The piece size changes with the job, so reads do not line up with blocks: 1 byte for job
      // 0, 2992 for job 3, 8974 for job 9.
      const std::string deflated = Take(deflater, i, 1 + i * 997, error);
      ASSERT_EQ(0, error);
      EXPECT_TRUE(contents[i] == Inflate(deflated));
      CParallelDeflater::CTotals totals = deflater.GetTotals(i);
      EXPECT_EQ(contents[i].size(), totals.Size);
      EXPECT_EQ(deflated.size(), totals.Compressed);
      // The CRC is that of the file's contents, not of the deflated bytes.
      EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()), static_cast<uInt>(contents[i].size())),
                totals.Crc);
      EXPECT_FALSE(deflater.HasChanged(i));
    }
  }
}

TEST_F(ParallelDeflaterTest, ChangedAndMissingFilesAreToldAndTheStreamStaysWhole) {
  Make({100, 200000, 200000, 3000});
  CParallelDeflater::CLimits limits;
  limits.Threads = 2;
  limits.BlockBytes = 16384;
  CParallelDeflater deflater(6, limits);
  // Jobs carry the stat from before the changes below; making those changes before Start means the
  // workers find them without any race.
  for (size_t i = 0; i < paths.size(); ++i) deflater.AddJob(paths[i], listed[i]);
  std::filesystem::remove(paths[0]);
  folder.Write("f1", Words(50000, 99));   // shrank
  folder.Write("f2", Words(230000, 98));  // grew: the last block reads on to the end
  deflater.Start();

  EXPECT_EQ(ENOENT, deflater.WaitOpened(0));
  int error = 0;
  // Inflate gives "" only for a complete stream without contents, so this also proves that the
  // missing file's stream is properly ended.
  EXPECT_EQ("", Inflate(Take(deflater, 0, 4096, error))) << "an empty stream stands for a missing file";
  for (size_t i : {1u, 2u}) {
    ASSERT_EQ(0, deflater.WaitOpened(i));
    // Compared with what is on disk now, not with contents[i], which still holds the listed
    // version.
    EXPECT_TRUE(folder.Read("f" + std::to_string(i)) == Inflate(Take(deflater, i, 4096, error))) << i;
    EXPECT_TRUE(deflater.HasChanged(i)) << i;
  }
  ASSERT_EQ(0, deflater.WaitOpened(3));
  EXPECT_TRUE(contents[3] == Inflate(Take(deflater, 3, 4096, error)));
  EXPECT_FALSE(deflater.HasChanged(3));
}

TEST_F(ParallelDeflaterTest, ReadErrorsAreToldAndStopEndsEveryWait) {
  Make({5000, 90000, 5000});
  std::filesystem::remove(paths[1]);
  std::filesystem::create_directory(paths[1]);  // opens, but cannot be read
  CParallelDeflater::CLimits limits;
  limits.Threads = 3;
  limits.BlockBytes = 8192;
  CParallelDeflater deflater(6, limits);
  for (size_t i = 0; i < paths.size(); ++i) deflater.AddJob(paths[i], listed[i]);
  deflater.Start();
  int error = 0;
  EXPECT_TRUE(contents[0] == Inflate(Take(deflater, 0, 1000, error)));
  // Opening a directory for reading succeeds, so the failure appears only at Read, which returns
  // -1 and puts the cause in error.
  ASSERT_EQ(0, deflater.WaitOpened(1));
  std::vector<char> buffer(1000);
  EXPECT_EQ(-1, deflater.Read(1, buffer.data(), buffer.size(), error));
  EXPECT_EQ(EISDIR, error);
  // The cause can still be asked for after the Read that reported it.
  EXPECT_EQ(EISDIR, deflater.GetReadError(1));

  deflater.Stop();
  EXPECT_EQ(0u, deflater.GetThreadCount());
  // Job 2 was added but never taken. -1 is no errno value, which tells a stop from a file that
  // could not be opened.
  EXPECT_EQ(-1, deflater.WaitOpened(2)) << "a stopped deflater answers at once";
  EXPECT_FALSE(deflater.WaitAll(2));
  EXPECT_EQ(-1, deflater.Read(2, buffer.data(), buffer.size(), error));
}

TEST_F(ParallelDeflaterTest, WithoutWorkersTheWriterDoesTheWork) {
  Make({30000, 0, 100000});
  CParallelDeflater::CLimits limits;
  limits.Threads = 1;
  limits.BlockBytes = 4096;
  // The window holds just one block, while 30000 bytes need 8 blocks and 100000 need 25, so the
  // reading thread must do and release them in turn.
  limits.WindowBytes = 4096;
  CParallelDeflater deflater(6, limits);
  for (size_t i = 0; i < paths.size(); ++i) deflater.AddJob(paths[i], listed[i]);
  // Never started: every block is done by the thread that waits for it.
  for (size_t i = 0; i < paths.size(); ++i) {
    int error = 0;
    ASSERT_EQ(0, deflater.WaitOpened(i));
    EXPECT_TRUE(contents[i] == Inflate(Take(deflater, i, 777, error))) << i;
  }
}

TEST_F(ParallelDeflaterTest, AFileGrowingWhileReadIsKeptUpToAWindowBeyondItsListedSize) {
  Make({10000});
  CParallelDeflater::CLimits limits;
  limits.Threads = 2;
  limits.BlockBytes = 4096;
  limits.WindowBytes = 16384;
  CParallelDeflater deflater(6, limits);
  deflater.AddJob(paths[0], listed[0]);
  // Replaces the listed 10000 bytes with 100000 others before any worker runs.
  const std::string grown = Words(100000, 7);
  folder.Write("f0", grown);
  deflater.Start();
  int error = 0;
  ASSERT_EQ(0, deflater.WaitOpened(0));
  const std::string stored = Inflate(Take(deflater, 0, 5000, error));
  // The listed size plus one window, 10000 + 16384 = 26384 bytes, is kept of the 100000 on disk.
  EXPECT_EQ(10000u + 16384u, stored.size());
  EXPECT_TRUE(grown.substr(0, stored.size()) == stored);
  // The totals describe what was stored, so an archive header written from them agrees with its
  // stream.
  EXPECT_EQ(stored.size(), deflater.GetTotals(0).Size);
  EXPECT_TRUE(deflater.HasChanged(0));
}

// Blocks big enough to be deflated as several deflate blocks of their own,
// of contents that deflate to compressed, stored and run-length blocks: the
// blocks of a file still join into one stream that ends where it should.
TEST_F(ParallelDeflaterTest, BlocksOfAnyContentJoinIntoOneStream) {
  std::mt19937 random(5);
  std::string noise(1500000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string words = Words(2600000, 3);
  struct {
    const char* what;
    std::string content;
  } const rows[] = {
      {"text", words},
      {"random bytes", noise},
      {"zeros", std::string(2200000, '\0')},
      {"text, noise, zeros", words.substr(0, 700000) + noise.substr(0, 600000) + std::string(900000, '\0')},
  };
  // The 2600000 bytes of text make 3 blocks of 1 MiB or 9 of 300000. In the mixed row, with blocks
  // of 300000, the changes of content at 700000 and 1300000 fall inside a block.
  for (size_t blockBytes : {size_t(1) << 20, size_t(300000)}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(::testing::Message() << row.what << ", blocks of " << blockBytes);
      folder.Write("kind", row.content);
      const std::string path = folder.Native("kind");
      struct stat listedNow {};
      // The same file is rewritten each round, so its stat must be taken anew; an old one would
      // make the file look changed.
      ASSERT_EQ(0, stat(path.c_str(), &listedNow));
      CParallelDeflater::CLimits limits;
      limits.Threads = 3;
      limits.BlockBytes = blockBytes;
      CParallelDeflater deflater(6, limits);
      deflater.AddJob(path, listedNow);
      deflater.Start();
      int error = 0;
      ASSERT_EQ(0, deflater.WaitOpened(0));
      const std::string deflated = Take(deflater, 0, 65536, error);
      ASSERT_EQ(0, error);
      EXPECT_TRUE(row.content == Inflate(deflated));
      EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(row.content.data()), static_cast<uInt>(row.content.size())),
                deflater.GetTotals(0).Crc);
    }
  }
}
