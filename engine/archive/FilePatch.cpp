/*
 * Makes, checks and applies binary patches between two versions of a file. Make reads a file once
 * in mebibyte chunks and feeds the same bytes to a CRC, a delta job and a signature job; Apply
 * runs a delta against the base and checks what comes out by size and CRC. Both drive librsync
 * through FeedRsyncJob, which hands output to a callback that can stop the job. A fixed header in
 * front of the delta ties a patch to its base and its result, so Apply reads it before it runs the
 * delta.
 */
#include "engine/archive/FilePatch.h"

#include <librsync.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

const char PATCH_MAGIC[8] = {'O', 'V', 'P', 'A', 'T', 'C', 'H', 1};
constexpr size_t PATCH_CHUNK = size_t(1) << 20;

struct CStdioCloser {
  void operator()(FILE* file) const {
    // The result of fclose is dropped here, so a file whose last buffered bytes matter has to be
    // flushed or closed by hand first, as Make and the file form of Apply do.
    if (file) fclose(file);
  }
};
using CStdioFile = std::unique_ptr<FILE, CStdioCloser>;
struct CRsyncJobFree {
  void operator()(rs_job_t* job) const {
    if (job) rs_job_free(job);
  }
};
using CRsyncJob = std::unique_ptr<rs_job_t, CRsyncJobFree>;
struct CRsyncSumsetFree {
  void operator()(rs_signature_t* sums) const {
    if (sums) rs_free_sumset(sums);
  }
};
using CRsyncSumset = std::unique_ptr<rs_signature_t, CRsyncSumsetFree>;


// librsync writes its own errors to stderr; ours say what failed, in the
// run's log.
void QuietRsync() {
  // The static makes the handler get installed once, on the first call; later calls cost nothing.
  static const bool quiet = [] {
    rs_trace_to([](rs_loglevel, char const*) {});
    return true;
  }();
  (void)quiet;
}

// Reads errno, so call it before anything else can change that.
std::string PatchSystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Where a librsync job's output goes: false stops the job.
using CRsyncOutput = std::function<bool(const char* data, size_t size)>;

// Hands `size` bytes (and, with `last`, the end of the input) to a librsync
// job and gives what it puts out to `out`. Also called with no bytes and
// `last` until the job is done. RS_IO_ERROR when `out` refused its bytes.
rs_result FeedRsyncJob(rs_job_t* job, const char* data, size_t size, bool last, const CRsyncOutput& out) {
  std::vector<char> buffer(64 * 1024);
  rs_buffers_t buffers{};
  buffers.next_in = const_cast<char*>(data);
  buffers.avail_in = size;
  buffers.eof_in = last ? 1 : 0;
  // The loop ends in one of three ways: the job finishes or fails, the input is used up with more
  // to come (RS_BLOCKED, so the caller brings the next chunk), or the job stalls at the end of the
  // input.
  for (int idle = 0;;) {
    buffers.next_out = buffer.data();
    buffers.avail_out = buffer.size();
    const size_t before = buffers.avail_in;
    const rs_result result = rs_job_iter(job, &buffers);
    const size_t produced = buffer.size() - buffers.avail_out;
    // Output goes out before the result is looked at, because the round that returns RS_DONE or an
    // error may also have produced bytes.
    if (produced && !out(buffer.data(), produced)) return RS_IO_ERROR;
    if (result == RS_DONE) return RS_DONE;
    if (result != RS_BLOCKED) return result;
    if (buffers.avail_in == 0 && !last) return RS_BLOCKED;
    // A job that neither takes nor gives anything at the end of its input
    // would loop for ever: that is a fault of the input.
    idle = produced == 0 && before == buffers.avail_in ? idle + 1 : 0;
    // Any progress resets the count, so only the fifth fruitless round in a row gives up.
    if (idle > 4) return RS_INPUT_ENDED;
  }
}

// An output that writes to a stdio file and counts what it wrote.
CRsyncOutput WriteTo(FILE* file, size_t& written) {
  // The counter is held by reference and must outlive the returned function. A short write is not
  // counted and stops the job.
  return [file, &written](const char* data, size_t size) {
    if (fwrite(data, 1, size, file) != size) return false;
    written += size;
    return true;
  };
}

}  // namespace

void CFilePatch::PutLittleEndian(unsigned char* at, uint64_t value, int bytes) {
  // Lowest byte first, whatever the machine's own order: 0x1234 in 4 bytes becomes 34 12 00 00.
  // `bytes` may be at most 8, the width of the value.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t CFilePatch::GetLittleEndian(const unsigned char* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

// `version` is set only on success; an empty file gives size 0 and CRC 0.
bool CFilePatch::Measure(const std::string& file, CVersion& version) {
  CStdioFile in(fopen(file.c_str(), "rbe"));
  if (!in) return false;
  std::vector<unsigned char> buffer(PATCH_CHUNK);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  for (;;) {
    const size_t got = fread(buffer.data(), 1, buffer.size(), in.get());
    if (got == 0) break;
    crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
    size += got;
  }
  // fread returns 0 both at the end and on an error; only this tells them apart.
  if (ferror(in.get())) return false;
  version.Size = size;
  version.Crc = static_cast<uint32_t>(crc);
  return true;
}

bool CFilePatch::Make(const std::string& file, FILE* baseSignature, const CVersion& base, FILE* patchOut,
                      FILE* signatureOut, CVersion& made, bool& patchSmaller, std::string& error) {
  QuietRsync();
  patchSmaller = false;
  CStdioFile in(fopen(file.c_str(), "rbe"));
  struct stat state {};
  if (!in || fstat(fileno(in.get()), &state) != 0) {
    error = PatchSystemError(("The file cannot be read: " + file).c_str());
    return false;
  }
  CRsyncJob delta, signature;
  CRsyncSumset sums;
  // A delta needs both the old signature and somewhere to write; otherwise only the size, the CRC
  // and perhaps a new signature are made.
  if (baseSignature && patchOut) {
    rs_signature_t* loaded = nullptr;
    const rs_result read = rs_loadsig_file(baseSignature, &loaded, nullptr);
    // Ownership is taken before the result is checked, so a partly loaded signature is freed too.
    sums.reset(loaded);
    if (read != RS_DONE || rs_build_hash_table(sums.get()) != RS_DONE) {
      error = "The signature of the file's last backed-up version is damaged: " + file;
      return false;
    }
    // Holds the header's place: the result's size and CRC are known only after the whole file is
    // read, and the delta must start at byte 32. The real header is written over it at the end, at
    // offset 0, so `patchOut` has to start empty and be seekable.
    unsigned char header[HEADER_SIZE] = {};
    std::memcpy(header, PATCH_MAGIC, sizeof(PATCH_MAGIC));
    if (fwrite(header, 1, sizeof(header), patchOut) != sizeof(header)) {
      error = PatchSystemError("The patch cannot be written");
      return false;
    }
    delta.reset(rs_delta_begin(sums.get()));
  }
  if (signatureOut) {
    rs_magic_number magic = RS_RK_BLAKE2_SIG_MAGIC;
    size_t blockLength = 0, strongLength = 0;
    // Zero lengths leave the choice to librsync, which picks the block length by the file's size.
    rs_sig_args(static_cast<rs_long_t>(state.st_size), &magic, &blockLength, &strongLength);
    signature.reset(rs_sig_begin(blockLength, strongLength, magic));
  }
  std::vector<char> buffer(PATCH_CHUNK);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  size_t deltaBytes = 0, signatureBytes = 0;
  const uint64_t limit = static_cast<uint64_t>(state.st_size);
  for (bool last = false; !last;) {
    const size_t got = fread(buffer.data(), 1, buffer.size(), in.get());
    // A short read means an error or the end. A file of exactly one chunk takes a second read of 0
    // bytes, which then tells the jobs that the input is over.
    if (got < buffer.size()) {
      if (ferror(in.get())) {
        error = PatchSystemError(("The file cannot be read: " + file).c_str());
        return false;
      }
      last = true;
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
    size += got;
    if (delta) {
      const rs_result fed = FeedRsyncJob(delta.get(), buffer.data(), got, last, WriteTo(patchOut, deltaBytes));
      if (fed != RS_DONE && fed != RS_BLOCKED) {
        error = fed == RS_IO_ERROR ? PatchSystemError("The patch cannot be written") : "The patch could not be made: " + file;
        return false;
      }
      // Differences as large as the file: it is stored whole, so reading
      // on for them is wasted.
      if (HEADER_SIZE + deltaBytes >= limit) delta.reset();
    }
    if (signature) {
      const rs_result fed =
          FeedRsyncJob(signature.get(), buffer.data(), got, last, WriteTo(signatureOut, signatureBytes));
      if (fed != RS_DONE && fed != RS_BLOCKED) {
        error = PatchSystemError("The file's signature cannot be written");
        return false;
      }
    }
  }
  made.Size = size;
  made.Crc = static_cast<uint32_t>(crc);
  if (delta) {
    unsigned char header[HEADER_SIZE] = {};
    std::memcpy(header, PATCH_MAGIC, sizeof(PATCH_MAGIC));
    PutLittleEndian(header + 8, base.Size, 8);
    PutLittleEndian(header + 16, base.Crc, 4);
    PutLittleEndian(header + 20, made.Size, 8);
    PutLittleEndian(header + 28, made.Crc, 4);
    // The seek returns to the placeholder. Afterwards the position is just past the header, not at
    // the end of the patch.
    if (fflush(patchOut) != 0 || fseeko(patchOut, 0, SEEK_SET) != 0 ||
        fwrite(header, 1, sizeof(header), patchOut) != sizeof(header) || fflush(patchOut) != 0) {
      error = PatchSystemError("The patch cannot be written");
      return false;
    }
    // Compared with the bytes really read, not the size fstat gave, as the file may have changed
    // in between. Equal size does not count as smaller.
    patchSmaller = HEADER_SIZE + deltaBytes < made.Size;
  }
  if (signatureOut && fflush(signatureOut) != 0) {
    error = PatchSystemError("The file's signature cannot be written");
    return false;
  }
  return true;
}

bool CFilePatch::ReadHeader(FILE* patch, CHeader& header) {
  unsigned char bytes[HEADER_SIZE];
  // A file shorter than the header is refused just like a wrong magic. On success the position is
  // left at the first byte of the delta, where Apply reads on.
  if (fread(bytes, 1, sizeof(bytes), patch) != sizeof(bytes) || std::memcmp(bytes, PATCH_MAGIC, sizeof(PATCH_MAGIC)) != 0)
    return false;
  header.Base = {GetLittleEndian(bytes + 8, 8), static_cast<uint32_t>(GetLittleEndian(bytes + 16, 4))};
  header.Result = {GetLittleEndian(bytes + 20, 8), static_cast<uint32_t>(GetLittleEndian(bytes + 28, 4))};
  return true;
}

bool CFilePatch::Apply(const std::string& base, const CVersion& baseVersion, const std::string& patch,
                       const CSink& sink, CVersion& made, std::string& error) {
  QuietRsync();
  CStdioFile delta(fopen(patch.c_str(), "rbe"));
  CHeader header;
  if (!delta || !ReadHeader(delta.get(), header)) {
    error = "The patch is damaged or not a patch.";
    return false;
  }
  // Compares the header with what the caller says the base is; the base file itself is not
  // measured here. A wrong base that slips through shows up in the final size and CRC check.
  if (!(header.Base == baseVersion)) {
    error = "The patch was made from another version of the file than the one before it in the backups "
            "(a backup of the chain is missing or damaged).";
    return false;
  }
  CStdioFile basis(fopen(base.c_str(), "rbe"));
  if (!basis) {
    error = PatchSystemError("The file cannot be made again from its patch");
    return false;
  }
  // The job fetches the parts it copies from `basis` through the callback, so that file must stay
  // open as long as the job; declared later, the job is freed first.
  CRsyncJob job(rs_patch_begin(rs_file_copy_cb, basis.get()));
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  bool tooLong = false, refused = false;
  // The delta's commands may ask for far more than the version it names
  // (a few bytes of COPY each make a mebibyte): its output stops there.
  const CRsyncOutput out = [&](const char* data, size_t length) {
    // `size` never passes the named size, so the subtraction cannot wrap. With 100 named and 90
    // made, 10 more bytes pass and 11 stop the job before the sink sees them.
    if (length > header.Result.Size - size) {
      tooLong = true;
      return false;
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(length));
    size += length;
    refused = !sink(data, length);
    return !refused;
  };
  std::vector<char> buffer(PATCH_CHUNK);
  rs_result patched = RS_BLOCKED;
  for (bool last = false; patched == RS_BLOCKED;) {
    const size_t got = last ? 0 : fread(buffer.data(), 1, buffer.size(), delta.get());
    if (got < buffer.size()) {
      if (ferror(delta.get())) {
        error = PatchSystemError("The patch cannot be read");
        return false;
      }
      last = true;
    }
    patched = FeedRsyncJob(job.get(), buffer.data(), got, last, out);
  }
  // Both stops by the output function come back as the same RS_IO_ERROR, so the two flags are
  // checked before the general result to give the right message.
  if (tooLong) {
    error = "The patch makes more than the version backed up: the patch is damaged.";
    return false;
  }
  if (refused) {
    error = PatchSystemError("The file cannot be made again from its patch");
    return false;
  }
  if (patched != RS_DONE) {
    error = "The patch is damaged: " + std::string(rs_strerror(patched)) + ".";
    return false;
  }
  made.Size = size;
  made.Crc = static_cast<uint32_t>(crc);
  // The sink has had all the bytes by now, so its receiver must not treat them as good until Apply
  // returns true.
  if (!(made == header.Result)) {
    error = "The file made again from its patch is not the version backed up (its size or CRC differs): "
            "the patch is damaged.";
    return false;
  }
  return true;
}

bool CFilePatch::Apply(const std::string& base, const CVersion& baseVersion, const std::string& patch,
                       const std::string& result, CVersion& made, std::string& error) {
  // Opening empties an existing `result` at once, even if the patch is then refused.
  CStdioFile out(fopen(result.c_str(), "wbe"));
  if (!out) {
    error = PatchSystemError("The file cannot be made again from its patch");
    return false;
  }
  const bool applied = Apply(
      base, baseVersion, patch,
      [&out](const char* data, size_t size) { return fwrite(data, 1, size, out.get()) == size; }, made, error);
  // Closing writes out what is still buffered and can fail, for example on a full disk, so it
  // counts towards success. release() keeps the smart pointer from closing the file again.
  const bool closed = fclose(out.release()) == 0;
  if (applied && !closed) {
    error = PatchSystemError("The file cannot be made again from its patch");
    return false;
  }
  return applied;
}
