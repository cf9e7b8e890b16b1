#pragma once
// CParallelDeflater: reads and deflates the files of an archive on a pool of
// worker threads while the archive writer takes the results one entry after
// the other, in the order the jobs were given.
//
// A file is cut into blocks that are deflated independently (each block ends
// on a byte boundary with a sync flush, the last one with the final block),
// so one big file keeps several cores busy and the blocks joined make one
// ordinary raw deflate stream. No block refers back to the one before it:
// a file written while it is read can never yield a stream that decodes to
// something other than what was read.
//
// Memory stays bounded: workers claim blocks in order, and only while the
// blocks claimed but not yet taken by the writer stay within a window of
// bytes and of blocks. The writer helps with the block it waits for when no
// worker has claimed it yet, so the work goes on even without threads.
//
// Each file is opened once, read with pread by whichever threads take its
// blocks, and compared with its state at listing time when its last block
// is done (size, time, inode): a change is reported, never hidden.
//
// Jobs may be added before or after Start: a writer that starts the workers
// with its first file has them deflating while it is still adding the rest.
// Threads are started as jobs come, one per processor at most.

#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/KString.h"

class CParallelDeflater {
 public:
  struct CLimits {
    unsigned Threads = 0;                   // 0: one per processor this process may use
    uint64_t WindowBytes = 128ull << 20;    // file bytes claimed and not yet written
    size_t WindowBlocks = 4096;
    // A file is split into blocks of this size. Joining a block to the next
    // costs an inflate of it (a third of deflating it at the default
    // level), so files up to this size stay whole and keep the work in
    // parallel across files; bigger ones are split to keep every core busy.
    size_t BlockBytes = 16u << 20;
  };

  // The libdeflate level for a zlib-style level 1-9: the one that keeps
  // zlib's ratio at that level (within about 1% on text), at two to three
  // times zlib's speed.
  static int LibdeflateLevel(int level);

  // What the writer learns of a job once its blocks are done.
  struct CTotals {
    uint64_t Size = 0;        // bytes read
    uint64_t Compressed = 0;  // deflated bytes
    uint32_t Crc = 0;
  };

  CParallelDeflater(int level, const CLimits& limits);
  CParallelDeflater(const CParallelDeflater&) = delete;
  CParallelDeflater& operator=(const CParallelDeflater&) = delete;
  // Stops the workers and waits for them.
  ~CParallelDeflater();

  // Returns the job's number; jobs are written in this order. Called by the
  // writer's thread only, before or after Start. `path` and `listed` are
  // kept by reference (a backup may hold a million of them): they must
  // outlive the deflater.
  size_t AddJob(const std::string& path, const struct stat& listed);
  // A file of another computer, read through its file system plug-in
  // (CFileAPI); `path` is kept by reference as AddJob's. Its blocks are read
  // one at a time in order, and it is not compared with its listed state
  // (the plug-in has no descriptor to ask).
  size_t AddPluginJob(const KString& path, const struct stat& listed);
  void Start();
  // Stops the workers and waits for them; the waits of the writer return
  // failure afterwards.
  void Stop();

  // Whether the writer may wait for the whole job before writing it (its
  // size is then known up front): true when the job fits in the window.
  bool FitsWindow(size_t job) const;
  // Waits until every block of the job is done; false when stopped. With
  // `read`, it is told the file's bytes done so far, in order, after each
  // block but the last, without the deflater's lock held.
  bool WaitAll(size_t job, const std::function<void(uint64_t)>& read = {});
  // Waits until the file was opened; its errno when it could not be, else 0.
  // -1 when stopped.
  int WaitOpened(size_t job);
  // Copies the next deflated bytes of the job: the count, 0 at its end, -1
  // on a read error (errno in `error`) or when stopped.
  int64_t Read(size_t job, void* data, uint64_t length, int& error);
  // The file's bytes whose deflated blocks Read has handed on whole.
  uint64_t GetTakenBytes(size_t job) const;
  // Waits for the rest of the job and frees what the writer did not take.
  void Finish(size_t job);
  // Valid once every block of the job is done.
  CTotals GetTotals(size_t job) const;
  bool HasChanged(size_t job) const;
  int GetReadError(size_t job) const;

  unsigned GetThreadCount() const { return static_cast<unsigned>(m_threads.size()); }
  size_t GetJobCount() const;
  // The writer is done with the job (its totals and state read): what it
  // holds of it may go. A writer of a million small files keeps only the
  // jobs it has not finished.
  void Forget(size_t job);
  int GetLevel() const { return m_nLevel; }

 private:
  // Deflated bytes: the buffer is reused from block to block (see
  // m_spare), so its bytes past `Size` are never cleared.
  struct COutput {
    std::unique_ptr<unsigned char[]> Data;
    size_t Capacity = 0;
    size_t Size = 0;
    const unsigned char* data() const { return Data.get(); }
    size_t size() const { return Size; }
  };
  struct CBlock {
    size_t Job = 0;
    uint64_t Offset = 0;
    uint64_t Planned = 0;  // bytes planned
    uint64_t Cap = 0;      // bytes read at most: the last block reads on to the end, up to this
    bool Last = false;
    bool Claimed = false;
    bool Done = false;
    bool Released = false;
    COutput Output;
    uint64_t Read = 0;
    uint64_t Compressed = 0;  // kept after the output was freed
    uint32_t Crc = 0;
    int Error = 0;
  };
  struct CJob {
    const std::string* Path = nullptr;
    const KString* PluginPath = nullptr;  // set: read through the plug-in
    std::unique_ptr<std::mutex> PluginLock;
    uint64_t PluginAt = 0;  // where the plug-in's file stands; under PluginLock
    const struct stat* Listed = nullptr;
    size_t FirstBlock = 0;
    size_t Blocks = 0;
    uint64_t Planned = 0;
    // Guarded by m_mutex.
    int Fd = -1;
    bool OpenTried = false;
    int OpenError = 0;
    size_t Pending = 0;  // blocks not done yet
    bool Changed = false;
    size_t Cursor = 0;       // block the writer reads from
    size_t CursorOffset = 0;
    uint64_t Taken = 0;      // file bytes of the blocks before the cursor
    bool Forgotten = false;  // the writer is done with it
  };
  class CCompressor;

  size_t AddJobLocked(const std::string& path, const struct stat& listed, const KString* pluginPath);
  // With the lock held, after Start: one more worker while there are more
  // blocks than workers, up to the thread limit.
  void AddWorkers();
  void WorkerMain();
  // With the lock held: whether the window admits the next block, and
  // claiming it.
  bool CanClaim() const;
  bool ClaimNext(size_t& block);
  // With the lock held: waits for any block to be done.
  void WaitForBlocks(std::unique_lock<std::mutex>& lock);
  void Process(size_t block, CCompressor& compressor, std::unique_lock<std::mutex>& lock);
  // With the lock held: waits until the block is done, doing it in this
  // thread when nobody claimed it yet. False when stopped.
  bool WaitBlock(size_t block, std::unique_lock<std::mutex>& lock);
  void Release(size_t block);
  // With the lock held: a spare output buffer, or an empty one; and one
  // handed back (kept, or freed when enough are kept).
  COutput TakeSpare();
  void ReturnSpare(COutput output);
  // The job's file: a descriptor or a plug-in's handle number, -1 with
  // `error` set when it cannot be opened.
  static int OpenJobFile(const CJob& job, int& error);
  // Closes it; true when a local file changed since it was listed.
  static bool CloseJobFile(const CJob& job, int fd);
  static ssize_t ReadPluginFile(CJob& job, int fd, void* data, size_t length, uint64_t offset);

  int m_nLevel;
  CLimits m_limits;
  const std::string m_emptyPath;  // the local path of plug-in jobs
  std::deque<CJob> m_jobs;  // stable addresses: jobs are added while workers read them
  std::deque<CBlock> m_blocks;  // stable addresses while workers write into them
  // Jobs and blocks keep their numbers when the oldest go (Forget): these
  // many went before the deques' first.
  size_t m_nJobBase = 0;
  size_t m_nBlockBase = 0;
  CJob& JobAt(size_t job) { return m_jobs[job - m_nJobBase]; }
  const CJob& JobAt(size_t job) const { return m_jobs[job - m_nJobBase]; }
  CBlock& BlockAt(size_t block) { return m_blocks[block - m_nBlockBase]; }
  const CBlock& BlockAt(size_t block) const { return m_blocks[block - m_nBlockBase]; }
  size_t JobCount() const { return m_nJobBase + m_jobs.size(); }
  size_t BlockCount() const { return m_nBlockBase + m_blocks.size(); }
  // Output buffers the writer is done with, handed to the next blocks: a
  // new buffer for each block had its pages faulted in afresh, which cost
  // a tenth of deflating. At most half a window's bytes are kept.
  std::vector<COutput> m_spare;
  uint64_t m_nSpareBytes = 0;
  mutable std::mutex m_mutex;
  std::condition_variable m_workReady;  // a block may be claimed, or stop
  std::condition_variable m_blockDone;
  size_t m_nextBlock = 0;
  uint64_t m_inflightBytes = 0;
  size_t m_inflightBlocks = 0;
  unsigned m_nIdle = 0;          // workers waiting for a block to claim
  unsigned m_nBlockWaiters = 0;  // threads waiting for a block to be done
  bool m_bStop = false;
  bool m_bStarted = false;
  unsigned m_nThreadLimit = 0;  // set by Start
  std::vector<std::thread> m_threads;
  std::unique_ptr<CCompressor> m_writerCompressor;
};
