/*
 * Packs the records of a backup into a compressed catalog file and reads them back. Add appends
 * each record as varints to one buffer and notes its offset; Pack sorts the offsets, shortens each
 * path against the one before, compresses the body, and Write puts the bytes on disk. Read runs
 * the other way, checking the frame, inflating, parsing the header and rebuilding one record at a
 * time for the visitor, while Load collects those records through Add. ReadHeader inflates just
 * the beginning and shares ParseHeader with Read. The field order in Add, Unpack, Pack and Read
 * must stay the same.
 */
#include "engine/catalog/BackupCatalog.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "engine/base/PrivateFiles.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"
#include "util/SafeFileWriter.h"

namespace {

const char MAGIC[8] = {'O', 'V', 'C', 'A', 'T', 1, '\r', '\n'};
constexpr uint64_t VERSION = 1;
// That of a backup whose archive is in parts: its records name their part.
constexpr uint64_t VERSION_PARTS = 2;
// A catalog body larger than this is not one of ours (a million files take
// well under 100 MB).
constexpr uint64_t MAX_BODY = uint64_t(4) << 30;

// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes AC 02. A
// 64-bit value takes at most ten bytes.
void PutVar(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}
// The shift by 63 gives all ones for a negative value and zero otherwise, so small magnitudes stay
// short either way: -1 becomes 1, 1 becomes 2, -2 becomes 3.
void PutSigned(std::string& out, int64_t value) {
  PutVar(out, (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}
void PutBytes(std::string& out, const std::string& bytes) {
  PutVar(out, bytes.size());
  out += bytes;
}

// Reads varints and bytes between p and end. Once ok is false no later read sets it again, so a
// caller can read several fields in a row and test ok once.
struct CBodyReader {
  const unsigned char* p;
  const unsigned char* end;
  bool ok = true;

  uint64_t Var() {
    uint64_t value = 0;
    // Shifts 0 to 63 allow ten bytes; a value that still continues after them, or that runs into
    // the end, fails and reads as 0.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p >= end) break;
      const unsigned char byte = *p++;
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return value;
    }
    ok = false;
    return 0;
  }
  int64_t Signed() {
    const uint64_t raw = Var();
    // Adding 1 to the complement negates the low bit: 0 stays 0 and 1 becomes all ones, so 3 gives
    // 1 xor all ones, which is -2.
    return static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1));
  }
  bool Bytes(size_t count, std::string& out) {
    // Compares with the bytes left instead of forming p + count, which a huge count from a damaged
    // file would push far past the buffer.
    if (static_cast<size_t>(end - p) < count) return ok = false;
    out.append(reinterpret_cast<const char*>(p), count);
    p += count;
    return true;
  }
};


}  // namespace

uint64_t CBackupCatalog::GetFileSizeBound() { return sizeof(MAGIC) + 8 + compressBound(static_cast<uLong>(MAX_BODY)); }

// Returns 0 so that a caller can store the text and return its failure in one statement.
int CBackupCatalog::Fail(const KString& text) {
  m_strError = text;
  return 0;
}

// Pack copies the fields after the path as raw bytes, so they must be in the file's order, and
// Part must stay last because a version 1 catalog leaves it off.
void CBackupCatalog::Add(const CRecord& record) {
  m_packedAt.push_back(m_packed.size());
  PutBytes(m_packed, record.Path);
  PutVar(m_packed, record.Flags);
  PutVar(m_packed, record.Size);
  PutSigned(m_packed, record.ModificationTime);
  PutVar(m_packed, record.Mode);
  PutVar(m_packed, record.Attributes);
  PutVar(m_packed, record.Part);
}

// Swapping with empty temporaries gives the memory back, where clear() would keep the capacity.
// The header fields keep their values.
void CBackupCatalog::Clear() {
  std::string().swap(m_packed);
  std::vector<uint64_t>().swap(m_packedAt);
}

// The view points into m_packed, so it must not be used after an Add, which may move the buffer.
// `at` must be an offset from m_packedAt, as nothing is checked here.
std::string_view CBackupCatalog::PathAt(uint64_t at) const {
  CBodyReader reader{reinterpret_cast<const unsigned char*>(m_packed.data()) + at,
                     reinterpret_cast<const unsigned char*>(m_packed.data()) + m_packed.size()};
  const uint64_t length = reader.Var();
  return std::string_view(reinterpret_cast<const char*>(reader.p), static_cast<size_t>(length));
}

CBackupCatalog::CRecord CBackupCatalog::Unpack(uint64_t at) const {
  CBodyReader reader{reinterpret_cast<const unsigned char*>(m_packed.data()) + at,
                     reinterpret_cast<const unsigned char*>(m_packed.data()) + m_packed.size()};
  CRecord record;
  reader.Bytes(static_cast<size_t>(reader.Var()), record.Path);
  record.Flags = static_cast<uint32_t>(reader.Var());
  record.Size = reader.Var();
  record.ModificationTime = reader.Signed();
  record.Mode = static_cast<uint32_t>(reader.Var());
  record.Attributes = static_cast<uint32_t>(reader.Var());
  record.Part = static_cast<uint32_t>(reader.Var());
  return record;
}

std::vector<CBackupCatalog::CRecord> CBackupCatalog::GetRecords() const {
  std::vector<CRecord> records;
  records.reserve(m_packedAt.size());
  for (const uint64_t at : m_packedAt) records.push_back(Unpack(at));
  return records;
}

bool CBackupCatalog::Pack(std::string& file) {
  // Sorts the offsets and leaves the packed bytes where they are, so GetRecords gives path order
  // afterwards. Records with equal paths keep the order they were added in.
  std::stable_sort(m_packedAt.begin(), m_packedAt.end(),
                   [this](uint64_t a, uint64_t b) { return PathAt(a) < PathAt(b); });
  // The body: each record's path shares its beginning with the one before;
  // its fields are copied as they are packed.
  std::string body;
  body.reserve(64 + m_packed.size());
  // A backup of one archive keeps the first version's form, which every
  // earlier build reads.
  const bool parts = m_nArchiveParts > 1;
  PutVar(body, parts ? VERSION_PARTS : VERSION);
  PutSigned(body, m_nBackupTime);
  PutVar(body, static_cast<uint64_t>(m_nBackupType));
  PutBytes(body, NativeText(m_strArchiveName));
  PutBytes(body, NativeText(m_strSessionFolder));
  if (parts) PutVar(body, m_nArchiveParts);
  PutVar(body, m_packedAt.size());
  std::string_view previous;
  for (size_t i = 0; i < m_packedAt.size(); ++i) {
    const std::string_view path = PathAt(m_packedAt[i]);
    size_t shared = 0;
    const size_t limit = std::min(previous.size(), path.size());
    while (shared < limit && previous[shared] == path[shared]) ++shared;
    // After "/a/bc", the path "/a/bd/e" is written as 4 shared, 3 more, then "d/e". The first
    // record shares 0, since previous starts empty. Lengths count bytes, so a cut may fall inside
    // a UTF-8 character, which the reader joins again.
    PutVar(body, shared);
    PutVar(body, path.size() - shared);
    body.append(path.substr(shared));
    // The fields run from the path's end to the next record (or the end).
    const char* fields = path.data() + path.size();
    CBodyReader reader{reinterpret_cast<const unsigned char*>(fields),
                       reinterpret_cast<const unsigned char*>(m_packed.data()) + m_packed.size()};
    // The values are dropped; reading them just moves reader.p past flags, size, time, mode and
    // attributes to find where the copy ends.
    for (int field = 0; field < 5; ++field) reader.Var();
    const char* fieldsEnd = reinterpret_cast<const char*>(reader.p);
    if (parts) {
      reader.Var();
      fieldsEnd = reinterpret_cast<const char*>(reader.p);
    }
    body.append(fields, fieldsEnd);
    previous = path;
  }

  // With room for compressBound bytes the output cannot run out of space. compress2 then replaces
  // packedSize by the real size, to which the file is cut below.
  uLongf packedSize = compressBound(body.size());
  file.assign(sizeof(MAGIC) + 8 + packedSize, '\0');
  std::memcpy(file.data(), MAGIC, sizeof(MAGIC));
  uint64_t length = body.size();
  // Written byte by byte, so the length is little-endian whatever the machine's own order.
  for (int i = 0; i < 8; ++i) file[sizeof(MAGIC) + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  if (compress2(reinterpret_cast<Bytef*>(file.data() + sizeof(MAGIC) + 8), &packedSize,
                reinterpret_cast<const Bytef*>(body.data()), body.size(), 6) != Z_OK)
    return false;
  file.resize(sizeof(MAGIC) + 8 + packedSize);
  return true;
}

int CBackupCatalog::Write(const TCHAR* path, const std::string& file) {
  // Owner-only, and nothing under the catalog's name before it is whole: a
  // run killed half way must not leave an empty catalog behind.
  CSafeFileWriter writer;
  writer.SetPrivate(true);
  std::error_code error;
  // The steps stop at the first failure: an existing file has to pass NarrowToOwner before it is
  // opened for replacement, and Commit is reached only after the whole content was written.
  if ((std::filesystem::exists(NativeText(path), error) && !NarrowToOwner(path)) || !writer.Open(path) ||
      !writer.Write(file.data(), file.size()) || !writer.Commit())
    return Fail(KString(_T("The catalog could not be written: ")) + path);
  return 1;
}

int CBackupCatalog::Save(const TCHAR* path) {
  std::string file;
  if (!Pack(file)) return Fail(_T("The catalog could not be compressed."));
  return Write(path, file);
}

int CBackupCatalog::Save(const TCHAR* path, const TCHAR* copy) {
  std::string file;
  if (!Pack(file)) return Fail(_T("The catalog could not be compressed."));
  CBackupCatalog other;  // the copy's error text is its own
  const KString copyPath(copy);
  int copied = -1;  // not tried
  std::thread second;
  try {
    // The thread uses copied, other, copyPath and file by reference, so none of them may be read
    // or changed here until the join below.
    second = std::thread([&] { copied = other.Write(copyPath, file); });
  } catch (const std::system_error&) {
    // No thread to spare: one after the other.
  }
  const int written = Write(path, file);
  if (second.joinable()) second.join();
  // Still -1 means that no thread could be started. The copy is then written here, but only if the
  // first file succeeded, as one failure already fails the call.
  if (copied < 0) copied = written ? other.Write(copyPath, file) : 0;
  if (written && copied) return 1;
  std::error_code ignored;
  // At this point at least one write failed, so at most one of these removals runs.
  if (written) std::filesystem::remove(NativeText(path), ignored);
  if (copied) std::filesystem::remove(NativeText(copyPath), ignored);
  // When the first write failed its own text is already in m_strError and is kept, even if the
  // copy failed too.
  if (written) m_strError = other.m_strError;
  return 0;
}

// Records gather in a separate catalog and move over only on success, so a failed load leaves this
// one without records. Read fills the header fields of this object directly, so those may have
// changed even on failure.
int CBackupCatalog::Load(const TCHAR* path) {
  Clear();
  CBackupCatalog records;
  const int result = Read(path, [&records](const CRecord& record) {
    records.Add(record);
    return true;
  });
  if (result) {
    m_packed = std::move(records.m_packed);
    m_packedAt = std::move(records.m_packedAt);
  }
  return result;
}

namespace {

// The whole of a file in one read, without the stream buffers' copies
// (a set's listing reads a thousand catalogs). False when it cannot be read.
bool ReadCatalogFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Only a regular file has a size that tells how many bytes to read; a folder or a pipe is
  // refused.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (ok && done < out.size()) {
      const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
      if (got < 0 && errno == EINTR) continue;
      // A read of 0 before the expected size means the file became shorter meanwhile, which counts
      // as a failure.
      if (got <= 0) ok = false;
      else done += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  return ok;
}

// libdeflate inflates the zlib stream (and checks its Adler-32) about twice
// as fast as zlib; one decompressor serves a thread's reads.
bool InflateBody(const std::string& packed, size_t offset, std::string& body) {
  struct CDecompressor {
    libdeflate_decompressor* Handle = libdeflate_alloc_decompressor();
    ~CDecompressor() {
      if (Handle) libdeflate_free_decompressor(Handle);
    }
  };
  // A decompressor may not be used by two threads at once, so each thread keeps its own until it
  // ends.
  thread_local CDecompressor decompressor;
  if (!decompressor.Handle) return false;
  size_t produced = 0;
  // The caller must size body to the length the file claims. A stream that ends sooner still
  // counts as success when the produced size is asked for, hence the comparison with it.
  return libdeflate_zlib_decompress(decompressor.Handle, packed.data() + offset, packed.size() - offset, body.data(),
                                    body.size(), &produced) == LIBDEFLATE_SUCCESS &&
         produced == body.size();
}

}  // namespace

// One record is reused for every visit, so a visitor must copy what it keeps. Damage may be found
// after many records were visited, so a visitor's results count only when this returns nonzero.
int CBackupCatalog::Read(const TCHAR* path, const std::function<bool(const CRecord&)>& visit) {
  const KString damaged = KString(_T("The catalog is damaged or not a catalog: ")) + path;
  std::string file;
  if (!ReadCatalogFile(NativeText(path), file)) return Fail(KString(_T("The catalog cannot be read: ")) + path);
  if (file.size() < sizeof(MAGIC) + 8 || std::memcmp(file.data(), MAGIC, sizeof(MAGIC)) != 0) return Fail(damaged);
  uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= static_cast<uint64_t>(static_cast<unsigned char>(file[sizeof(MAGIC) + i])) << (8 * i);
  // Deflate packs at most about 1032:1; a larger claim is damage.
  if (length > MAX_BODY || length / 1032 > file.size()) return Fail(damaged);
  std::string body(length, '\0');
  if (!InflateBody(file, sizeof(MAGIC) + 8, body)) return Fail(damaged);
  // The compressed bytes are no longer needed, and freeing them lowers the memory in use while the
  // records are visited.
  file.clear();
  file.shrink_to_fit();

  const unsigned char* start = reinterpret_cast<const unsigned char*>(body.data());
  const unsigned char* end = start + body.size();
  uint64_t count = 0;
  // Moves start past the header, to the first record.
  if (!ParseHeader(start, end, count)) return Fail(damaged);
  CBodyReader reader{start, end};
  CRecord record;
  for (uint64_t i = 0; i < count && reader.ok; ++i) {
    const uint64_t shared = reader.Var();
    const uint64_t rest = reader.Var();
    if (!reader.ok || shared > record.Path.size()) return Fail(damaged);
    // record.Path still holds the path before, so cutting it to the shared length and appending
    // the rest rebuilds the new one: "/a/bc" cut to 4 plus "d/e" gives "/a/bd/e".
    record.Path.resize(shared);
    if (!reader.Bytes(rest, record.Path)) return Fail(damaged);
    record.Flags = static_cast<uint32_t>(reader.Var());
    record.Size = reader.Var();
    record.ModificationTime = reader.Signed();
    record.Mode = static_cast<uint32_t>(reader.Var());
    record.Attributes = static_cast<uint32_t>(reader.Var());
    const uint64_t part = m_nReadVersion == VERSION_PARTS ? reader.Var() : 0;
    // A part the header does not count is damage.
    if (!reader.ok || record.Path.empty() || part >= m_nArchiveParts) return Fail(damaged);
    record.Part = static_cast<uint32_t>(part);
    if (!visit(record)) return Fail(_T("Reading the catalog was stopped."));
  }
  // Bytes left after the last record mean that the count and the body disagree.
  if (!reader.ok || reader.p != reader.end) return Fail(damaged);
  return 1;
}

// Fills the members as it goes, so a false result can leave some of them changed. p moves to the
// first record once all the checks have passed.
bool CBackupCatalog::ParseHeader(const unsigned char*& p, const unsigned char* end, uint64_t& count) {
  CBodyReader reader{p, end};
  m_nReadVersion = reader.Var();
  if (m_nReadVersion != VERSION && m_nReadVersion != VERSION_PARTS) return false;
  m_nBackupTime = reader.Signed();
  m_nBackupType = static_cast<int>(reader.Var());
  std::string text;
  if (!reader.Bytes(reader.Var(), text)) return false;
  m_strArchiveName = FromNativeText(text);
  // Bytes appends, so without this the folder's name would begin with the archive's.
  text.clear();
  if (!reader.Bytes(reader.Var(), text)) return false;
  m_strSessionFolder = FromNativeText(text);
  // Both are names inside the set's storage folder: one that leads out of
  // it (another set's archive, any file of the computer) is damage.
  if ((!m_strArchiveName.IsEmpty() && !IsSafeFileName(m_strArchiveName)) ||
      (!m_strSessionFolder.IsEmpty() && !IsSafeFileName(m_strSessionFolder)))
    return false;
  m_nArchiveParts = 1;
  if (m_nReadVersion == VERSION_PARTS) {
    // Each part holds a file at least: more parts than records is damage
    // (and would have a reader make a list entry for each).
    const uint64_t parts = reader.Var();
    count = reader.Var();
    if (parts < 2 || parts > count || parts > MAX_ARCHIVE_PARTS || m_strArchiveName.IsEmpty()) return false;
    m_nArchiveParts = static_cast<uint32_t>(parts);
  } else {
    count = reader.Var();
  }
  m_nRecordCount = count;
  p = reader.p;
  return reader.ok;
}

int CBackupCatalog::ReadHeader(const TCHAR* path) {
  const KString damaged = KString(_T("The catalog is damaged or not a catalog: ")) + path;
  std::ifstream in(NativeText(path), std::ios::binary);
  if (!in) return Fail(KString(_T("The catalog cannot be read: ")) + path);
  // The header is a few hundred bytes at the start of the body: inflating
  // the first block of the file gives it.
  std::string file(64 * 1024, '\0');
  in.read(file.data(), static_cast<std::streamsize>(file.size()));
  // A file shorter than the buffer ends the read early; gcount tells how much really came.
  file.resize(static_cast<size_t>(in.gcount()));
  if (file.size() < sizeof(MAGIC) + 8 || std::memcmp(file.data(), MAGIC, sizeof(MAGIC)) != 0) return Fail(damaged);
  uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= static_cast<uint64_t>(static_cast<unsigned char>(file[sizeof(MAGIC) + i])) << (8 * i);
  // A small catalog needs no more than its own length; a larger one is cut at 8192 bytes, which
  // its header has to fit in.
  std::string body(static_cast<size_t>(std::min<uint64_t>(length, 8192)), '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Fail(damaged);
  stream.next_in = reinterpret_cast<Bytef*>(file.data() + sizeof(MAGIC) + 8);
  stream.avail_in = static_cast<uInt>(file.size() - sizeof(MAGIC) - 8);
  stream.next_out = reinterpret_cast<Bytef*>(body.data());
  stream.avail_out = static_cast<uInt>(body.size());
  const int status = inflate(&stream, Z_SYNC_FLUSH);
  const size_t produced = body.size() - stream.avail_out;
  inflateEnd(&stream);
  // Z_OK is the usual result when the output fills before the stream ends, and Z_STREAM_END that
  // of a small catalog. The checksum stands at the stream's end, so a longer body is not checked
  // against it here.
  if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return Fail(damaged);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(body.data());
  uint64_t count = 0;
  // Parsing is limited to the bytes really inflated, so the zeros filling the rest of body are not
  // taken for fields. The count reaches callers through m_nRecordCount.
  if (!ParseHeader(p, p + produced, count)) return Fail(damaged);
  return 1;
}
