#include "engine/archive/ParallelDeflater.h"

#include <fcntl.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "engine/archive/DefaultInitAllocator.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"
#include "util/SystemUtil.h"

namespace {

bool SameContentsState(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

constexpr size_t READ_PIECE = 256 * 1024;

}  // namespace

int CParallelDeflater::LibdeflateLevel(int level) {
  // Measured on text by libdeflate 1.14 (MB/s on one core, compressed
  // share): 1: 190, 0.293; 2: 134, 0.286; 3: 107, 0.278; 4: 97, 0.274;
  // 6: 53, 0.258; 7: 23, 0.241. zlib's 6 gives 0.255 at about 20 MB/s.
  // A set's level keeps what it means in size: libdeflate's level of the
  // same number comes nearest zlib's share, at over twice its speed.
  static const int levels[10] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  return levels[std::min(9, std::max(0, level))];
}

// One libdeflate compressor, one inflate state (to make block streams
// joinable) and one read buffer per thread, reused between blocks: new ones
// per small file would cost more than deflating it. libdeflate deflates a
// whole buffer two to four times as fast as zlib's streaming deflate.
class CParallelDeflater::CCompressor {
 public:
  explicit CCompressor(int level)
      : m_pCompressor(libdeflate_alloc_compressor(LibdeflateLevel(level))), m_scratch(READ_PIECE) {
    m_bInflateReady = inflateInit2(&m_inflate, -MAX_WBITS) == Z_OK;
  }
  CCompressor(const CCompressor&) = delete;
  CCompressor& operator=(const CCompressor&) = delete;
  ~CCompressor() {
    if (m_pCompressor) libdeflate_free_compressor(m_pCompressor);
    if (m_bInflateReady) inflateEnd(&m_inflate);
  }

  // Reads the block through `readAt` (pread's contract) and deflates it
  // into the block's output.
  // With `readLock`, the whole block is read under it.
  // `output` is a buffer to deflate into (reused when it is big enough);
  // it becomes the block's output.
  template <typename ReadAt>
  void Run(const ReadAt& readAt, CBlock& block, COutput& output, std::mutex* readLock = nullptr) {
    if (!m_pCompressor || !m_bInflateReady) {
      block.Error = ENOMEM;
      return;
    }
    std::unique_lock<std::mutex> reading;
    if (readLock) reading = std::unique_lock<std::mutex>(*readLock);
    uint64_t offset = block.Offset;
    uint64_t left = block.Cap;
    size_t filled = 0;
    // Room for the whole block, and a piece past it for a file that grew,
    // before the first read: grown piece by piece, the buffer copied what
    // was read so far at each step, which cost a tenth of deflating.
    const size_t room = static_cast<size_t>(std::min<uint64_t>(block.Cap, block.Planned + READ_PIECE));
    if (m_buffer.capacity() < room) {
      m_buffer.clear();  // nothing to copy into the new room
      m_buffer.reserve(room);
    }
    for (;;) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(READ_PIECE, left));
      if (want == 0) break;
      if (m_buffer.size() < filled + want) m_buffer.resize(filled + want);
      ssize_t got = 0;
      do {
        got = readAt(m_buffer.data() + filled, want, offset);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        block.Error = errno ? errno : EIO;
        return;
      }
      // A file that shrank ends early; the last block reads on past the
      // listed size, up to its cap, when the file grew. Either way the file
      // is reported as changed.
      if (got == 0) break;
      filled += static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
      left -= std::min<uint64_t>(left, static_cast<uint64_t>(got));
    }
    if (reading.owns_lock()) reading.unlock();
    block.Read = filled;
    block.Crc = libdeflate_crc32(0, m_buffer.data(), filled);
    Deflate(block, filled, output);
  }

  // The empty final block: what stands for a file that could not be read.
  void Finish(CBlock& block, COutput& output) {
    if (m_pCompressor) Deflate(block, 0, output);
  }

 private:
  void Deflate(CBlock& block, size_t length, COutput& output) {
    // A block of a file that shrank before it adds nothing to the stream.
    if (length == 0 && !block.Last) return;
    // The buffer is not cleared before use: a zeroed buffer of the
    // bound's size for each block cost as much as a sixth of deflating it.
    const size_t room = libdeflate_deflate_compress_bound(m_pCompressor, length);
    if (output.Capacity < room + JOIN_TAIL) {
      output.Data.reset();
      output.Capacity = 0;
      output.Data.reset(new (std::nothrow) unsigned char[room + JOIN_TAIL]);
      if (!output.Data) {
        block.Error = ENOMEM;
        return;
      }
      output.Capacity = room + JOIN_TAIL;
    }
    size_t made = libdeflate_deflate_compress(m_pCompressor, m_buffer.data(), length, output.Data.get(), room);
    if (made == 0 || (!block.Last && !MakeJoinable(output.Data.get(), made))) {
      block.Error = EIO;
      return;
    }
    output.Size = made;
    block.Output = std::move(output);
  }

  // libdeflate ends every stream with a final block. A block that other
  // blocks follow gets that flag cleared and an empty stored block appended,
  // which ends it on a byte boundary as zlib's sync flush does, so the
  // blocks joined make one stream. The final block's header is found by
  // decoding the block's stream block by block.
  // `output` holds `size` bytes and has room for JOIN_TAIL more.
  bool MakeJoinable(unsigned char* output, size_t& size) {
    inflateReset(&m_inflate);
    const Bytef* start = output;
    m_inflate.next_in = const_cast<Bytef*>(start);
    m_inflate.avail_in = static_cast<uInt>(size);
    uint64_t lastHeader = 0;  // bit where the final block's header starts
    uint64_t end = 0;         // bit after the final block
    for (;;) {
      m_inflate.next_out = m_scratch.data();
      m_inflate.avail_out = static_cast<uInt>(m_scratch.size());
      int result = inflate(&m_inflate, Z_BLOCK);
      if (result != Z_OK && result != Z_BUF_ERROR) return false;
      if (result == Z_BUF_ERROR && m_inflate.avail_in == 0) return false;
      // Stopped on a block boundary: bit 128, and bit 64 when the block
      // just ended was the final one; the low bits are those not used yet
      // of the last byte taken.
      int type = m_inflate.data_type;
      if (type & 128) {
        uint64_t at = static_cast<uint64_t>(m_inflate.next_in - start) * 8 - static_cast<uint64_t>(type & 7);
        if (type & 64) {
          end = at;
          break;
        }
        lastHeader = at;
      }
    }
    if (end <= lastHeader || end > size * 8) return false;
    unsigned char* bytes = output;
    if (!(bytes[lastHeader / 8] & (1u << (lastHeader % 8)))) return false;
    bytes[lastHeader / 8] &= static_cast<unsigned char>(~(1u << (lastHeader % 8)));
    // Three zero bits (not final, stored), zeros to the byte boundary, then
    // the stored block's length 0 and its complement.
    size = (end + 7) / 8;
    if (end % 8) bytes[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
    const size_t padded = (end + 3 + 7) / 8;
    while (size < padded) bytes[size++] = 0;
    static const unsigned char stored[4] = {0x00, 0x00, 0xff, 0xff};
    memcpy(bytes + size, stored, sizeof stored);
    size += sizeof stored;
    return true;
  }

  // What MakeJoinable may add: a byte to end the stored block's header
  // bits, and its four length bytes.
  static constexpr size_t JOIN_TAIL = 8;

  libdeflate_compressor* m_pCompressor = nullptr;
  z_stream m_inflate{};
  bool m_bInflateReady = false;
  CUninitializedBytes m_buffer;
  std::vector<Bytef> m_scratch;
};

CParallelDeflater::CParallelDeflater(int level, const CLimits& limits) : m_nLevel(level), m_limits(limits) {
  if (m_limits.BlockBytes < 4096) m_limits.BlockBytes = 4096;
  if (m_limits.WindowBlocks < 1) m_limits.WindowBlocks = 1;
}

CParallelDeflater::~CParallelDeflater() { Stop(); }

size_t CParallelDeflater::AddPluginJob(const KString& path, const struct stat& listed) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return AddJobLocked(m_emptyPath, listed, &path);
}

size_t CParallelDeflater::AddJob(const std::string& path, const struct stat& listed) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return AddJobLocked(path, listed, nullptr);
}

size_t CParallelDeflater::AddJobLocked(const std::string& path, const struct stat& listed, const KString* pluginPath) {
  CJob job;
  job.Path = &path;
  job.Listed = &listed;
  if (pluginPath) {
    job.PluginPath = pluginPath;
    job.PluginLock = std::make_unique<std::mutex>();
  }
  job.Planned = listed.st_size > 0 ? static_cast<uint64_t>(listed.st_size) : 0;
  job.FirstBlock = BlockCount();
  job.Blocks = job.Planned ? static_cast<size_t>((job.Planned + m_limits.BlockBytes - 1) / m_limits.BlockBytes) : 1;
  job.Pending = job.Blocks;
  job.Cursor = job.FirstBlock;
  for (size_t i = 0; i < job.Blocks; ++i) {
    CBlock block;
    block.Job = JobCount();
    block.Offset = i * static_cast<uint64_t>(m_limits.BlockBytes);
    block.Planned = std::min<uint64_t>(m_limits.BlockBytes, job.Planned - std::min(job.Planned, block.Offset));
    block.Last = i + 1 == job.Blocks;
    // What a file grows by while it is read is kept in memory until it is
    // written: no more than a window's worth of it.
    block.Cap = block.Last ? block.Planned + m_limits.WindowBytes : block.Planned;
    m_blocks.push_back(std::move(block));
  }
  m_jobs.push_back(std::move(job));
  if (m_bStarted) {
    AddWorkers();
    if (m_nIdle && CanClaim()) m_workReady.notify_one();
  }
  return JobCount() - 1;
}

void CParallelDeflater::Start() {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_bStarted) return;
  m_bStarted = true;
  m_nThreadLimit = m_limits.Threads ? m_limits.Threads : GetUsableProcessorCount();
  AddWorkers();
}

void CParallelDeflater::AddWorkers() {
  // No more threads than blocks: a small archive gets no idle workers.
  while (!m_bStop && m_threads.size() < m_nThreadLimit && m_threads.size() < BlockCount()) {
    try {
      m_threads.emplace_back(&CParallelDeflater::WorkerMain, this);
    } catch (const std::system_error&) {
      m_nThreadLimit = static_cast<unsigned>(m_threads.size());  // fewer threads; the writer does the rest itself
    }
  }
}

size_t CParallelDeflater::GetJobCount() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return JobCount();
}

void CParallelDeflater::Forget(size_t job) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (job < m_nJobBase || job >= JobCount()) return;
  JobAt(job).Forgotten = true;
  // The oldest jobs go, with their blocks, once the writer is done with
  // each of them (their blocks all done and released).
  while (!m_jobs.empty() && m_jobs.front().Forgotten) {
    const CJob& front = m_jobs.front();
    bool released = true;
    for (size_t i = 0; i < front.Blocks && released; ++i)
      released = BlockAt(front.FirstBlock + i).Released && BlockAt(front.FirstBlock + i).Done;
    if (!released || front.Fd >= 0) break;
    for (size_t i = 0; i < front.Blocks; ++i) m_blocks.pop_front();
    m_nBlockBase += front.Blocks;
    m_jobs.pop_front();
    ++m_nJobBase;
  }
}

void CParallelDeflater::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bStop = true;
  }
  m_workReady.notify_all();
  m_blockDone.notify_all();
  for (std::thread& thread : m_threads)
    if (thread.joinable()) thread.join();
  m_threads.clear();
  for (CJob& job : m_jobs) {
    if (job.Fd >= 0) CloseJobFile(job, job.Fd);
    job.Fd = -1;
  }
}

bool CParallelDeflater::CanClaim() const {
  if (m_bStop || m_nextBlock >= BlockCount()) return false;
  // Nothing in flight always admits one block, so a block bigger than the
  // window cannot stall the work.
  return m_inflightBlocks == 0 || (m_inflightBlocks < m_limits.WindowBlocks &&
                                   m_inflightBytes + BlockAt(m_nextBlock).Planned <= m_limits.WindowBytes);
}

bool CParallelDeflater::ClaimNext(size_t& block) {
  if (!CanClaim()) return false;
  const CBlock& next = BlockAt(m_nextBlock);
  block = m_nextBlock++;
  BlockAt(block).Claimed = true;
  m_inflightBytes += next.Planned;
  ++m_inflightBlocks;
  return true;
}

void CParallelDeflater::WorkerMain() {
  CCompressor compressor(m_nLevel);
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    size_t block = 0;
    ++m_nIdle;
    m_workReady.wait(lock, [&] { return m_bStop || ClaimNext(block); });
    --m_nIdle;
    if (m_bStop) return;
    // One wake-up per block: the next idle worker is woken only when there
    // is more to claim.
    if (m_nIdle && CanClaim()) m_workReady.notify_one();
    Process(block, compressor, lock);
  }
}

void CParallelDeflater::Process(size_t index, CCompressor& compressor, std::unique_lock<std::mutex>& lock) {
  CBlock& block = BlockAt(index);
  CJob& job = JobAt(block.Job);
  const bool alone = job.Blocks == 1;
  int fd = -1;
  int openError = 0;
  COutput output = TakeSpare();
  if (alone) {
    lock.unlock();
    fd = OpenJobFile(job, openError);
  } else {
    // The first block's thread opens the file for all of them.
    if (!job.OpenTried && index == job.FirstBlock) {
      lock.unlock();
      int error = 0;
      int opened = OpenJobFile(job, error);
      lock.lock();
      job.Fd = opened;
      job.OpenError = error;
      job.OpenTried = true;
      m_blockDone.notify_all();
    }
    while (!job.OpenTried && !m_bStop) WaitForBlocks(lock);
    if (m_bStop) {
      ReturnSpare(std::move(output));
      return;
    }
    fd = job.Fd;
    openError = job.OpenError;
    lock.unlock();
  }

  if (!openError) {
    if (job.PluginPath)
      compressor.Run([&](void* data, size_t length, uint64_t offset) { return ReadPluginFile(job, fd, data, length, offset); },
                     block, output, job.PluginLock.get());
    else
      compressor.Run([&](void* data, size_t length, uint64_t offset) {
        return pread(fd, data, length, static_cast<off_t>(offset));
      }, block, output);
  } else if (block.Last) {
    compressor.Finish(block, output);  // an empty stream; the entry is dropped later
  }

  bool changed = false;
  if (alone && fd >= 0) changed = CloseJobFile(job, fd);
  lock.lock();
  if (output.Data) ReturnSpare(std::move(output));  // not taken by the block
  if (alone) {
    job.OpenTried = true;
    job.OpenError = openError;
    job.Changed = changed;
  }
  block.Done = true;
  block.Compressed = block.Output.Size;
  if (--job.Pending == 0 && !alone && job.Fd >= 0) {
    job.Changed = CloseJobFile(job, job.Fd);
    job.Fd = -1;
  }
  if (m_nBlockWaiters) m_blockDone.notify_all();
}

int CParallelDeflater::OpenJobFile(const CJob& job, int& error) {
  if (job.PluginPath) {
    CFileHandle file = CFileAPI::open_rb(*job.PluginPath);
    error = file.IsFailed() ? (file.GetError() ? file.GetError() : (errno ? errno : EIO)) : 0;
    return file.GetHandle();
  }
  const int fd = open(job.Path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  error = fd < 0 ? (errno ? errno : EIO) : 0;
  return fd;
}

bool CParallelDeflater::CloseJobFile(const CJob& job, int fd) {
  if (job.PluginPath) {
    CFileHandle file(fd, 0);
    CFileAPI::close(file);
    return false;  // the plug-in tells no state to compare
  }
  struct stat after {};
  const bool changed = fstat(fd, &after) != 0 || !SameContentsState(*job.Listed, after);
  close(fd);
  return changed;
}

ssize_t CParallelDeflater::ReadPluginFile(CJob& job, int fd, void* data, size_t length, uint64_t offset) {
  // Called under the job's read lock, a whole block at a time: the plug-in
  // reads ahead from where the last read ended, so blocks read whole and
  // mostly in order keep its link full.
  const CFileHandle file(fd, 0);
  if (job.PluginAt != offset) {
    if (CFileAPI::seek(file, static_cast<int64_t>(offset), SEEK_SET) != static_cast<int64_t>(offset)) {
      if (!errno) errno = EIO;
      return -1;
    }
    job.PluginAt = offset;
  }
  const int got = CFileAPI::read(file, data, static_cast<unsigned>(std::min<size_t>(length, 1u << 30)));
  if (got < 0) {
    if (!errno) errno = EIO;
    return -1;
  }
  job.PluginAt += static_cast<uint64_t>(got);
  return got;
}

void CParallelDeflater::WaitForBlocks(std::unique_lock<std::mutex>& lock) {
  ++m_nBlockWaiters;
  m_blockDone.wait(lock);
  --m_nBlockWaiters;
}

bool CParallelDeflater::WaitBlock(size_t index, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (m_bStop) return false;
    CBlock& block = BlockAt(index);
    if (block.Done) return true;
    size_t claimed = 0;
    if (!block.Claimed && m_nextBlock <= index && ClaimNext(claimed)) {
      if (!m_writerCompressor) m_writerCompressor = std::make_unique<CCompressor>(m_nLevel);
      Process(claimed, *m_writerCompressor, lock);
      continue;
    }
    WaitForBlocks(lock);
  }
}

void CParallelDeflater::Release(size_t index) {
  CBlock& block = BlockAt(index);
  if (block.Released) return;
  block.Released = true;
  ReturnSpare(std::move(block.Output));
  block.Output = COutput();
  m_inflightBytes -= block.Planned;
  --m_inflightBlocks;
  if (m_nIdle) m_workReady.notify_one();
}

CParallelDeflater::COutput CParallelDeflater::TakeSpare() {
  if (m_spare.empty()) return COutput();
  COutput spare = std::move(m_spare.back());
  m_spare.pop_back();
  m_nSpareBytes -= spare.Capacity;
  return spare;
}

void CParallelDeflater::ReturnSpare(COutput output) {
  if (!output.Data || m_nSpareBytes + output.Capacity > m_limits.WindowBytes / 2) return;  // freed here
  output.Size = 0;
  m_nSpareBytes += output.Capacity;
  m_spare.push_back(std::move(output));
}

bool CParallelDeflater::FitsWindow(size_t job) const {
  return JobAt(job).Planned <= m_limits.WindowBytes && JobAt(job).Blocks <= m_limits.WindowBlocks;
}

bool CParallelDeflater::WaitAll(size_t job, const std::function<void(uint64_t)>& read) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The deque keeps the job where it is while jobs are added behind it.
  const CJob& entry = JobAt(job);
  uint64_t done = 0;
  for (size_t i = 0; i < entry.Blocks; ++i) {
    if (!WaitBlock(entry.FirstBlock + i, lock)) return false;
    done += BlockAt(entry.FirstBlock + i).Read;
    if (read && i + 1 < entry.Blocks) {
      // The listener may wait (a run held by its window's question): the
      // workers go on meanwhile.
      lock.unlock();
      read(done);
      lock.lock();
    }
  }
  return true;
}

int CParallelDeflater::WaitOpened(size_t job) {
  std::unique_lock<std::mutex> lock(m_mutex);
  CJob& entry = JobAt(job);
  for (;;) {
    if (m_bStop) return -1;
    if (entry.OpenTried) return entry.OpenError;
    // Claiming the first block (here, if no worker has) opens the file.
    if (!BlockAt(entry.FirstBlock).Claimed) {
      if (!WaitBlock(entry.FirstBlock, lock)) return -1;
      continue;
    }
    WaitForBlocks(lock);
  }
}

int64_t CParallelDeflater::Read(size_t job, void* data, uint64_t length, int& error) {
  std::unique_lock<std::mutex> lock(m_mutex);
  CJob& entry = JobAt(job);
  uint64_t copied = 0;
  while (copied < length && entry.Cursor < entry.FirstBlock + entry.Blocks) {
    if (!WaitBlock(entry.Cursor, lock)) {
      error = ECANCELED;
      return -1;
    }
    CBlock& block = BlockAt(entry.Cursor);
    if (block.Error) {
      error = block.Error;
      return -1;
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(length - copied, block.Output.size() - entry.CursorOffset));
    if (take) memcpy(static_cast<char*>(data) + copied, block.Output.data() + entry.CursorOffset, take);
    copied += take;
    entry.CursorOffset += take;
    if (entry.CursorOffset == block.Output.size()) {
      entry.Taken += block.Read;
      Release(entry.Cursor);
      ++entry.Cursor;
      entry.CursorOffset = 0;
    }
  }
  return static_cast<int64_t>(copied);
}

uint64_t CParallelDeflater::GetTakenBytes(size_t job) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return JobAt(job).Taken;
}

void CParallelDeflater::Finish(size_t job) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const CJob& entry = JobAt(job);
  for (size_t i = 0; i < entry.Blocks; ++i) {
    if (!WaitBlock(entry.FirstBlock + i, lock)) return;
    Release(entry.FirstBlock + i);
  }
}

CParallelDeflater::CTotals CParallelDeflater::GetTotals(size_t job) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  const CJob& entry = JobAt(job);
  CTotals totals;
  uLong crc = crc32(0, nullptr, 0);
  for (size_t i = 0; i < entry.Blocks; ++i) {
    const CBlock& block = BlockAt(entry.FirstBlock + i);
    crc = crc32_combine(crc, block.Crc, static_cast<z_off_t>(block.Read));
    totals.Size += block.Read;
    totals.Compressed += block.Compressed;
  }
  totals.Crc = static_cast<uint32_t>(crc);
  return totals;
}

bool CParallelDeflater::HasChanged(size_t job) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return JobAt(job).Changed;
}

int CParallelDeflater::GetReadError(size_t job) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  const CJob& entry = JobAt(job);
  for (size_t i = 0; i < entry.Blocks; ++i)
    if (BlockAt(entry.FirstBlock + i).Error) return BlockAt(entry.FirstBlock + i).Error;
  return 0;
}
