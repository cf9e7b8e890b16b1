#include "engine/archive/ZipArchiveWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileSystem.h"
#include "util/NativeText.h"
#include "util/TempFileName.h"

namespace {

// Written a quarter of a megabyte at a time: the bytes just copied in are
// still in the processor's cache when the kernel copies them out. Writes of
// a megabyte or more took three to four times as long here.
constexpr size_t BUFFER_SIZE = 256u << 10;
// What follows an archive's name in the name of the file it is built in.
constexpr const char* WORK_MARK = ".ovwork-";
// The disk is set to writing the archive in steps of this size as it is
// written: left to the final fsync, the whole archive was written back
// while the run waited (0.3 s for an archive of 260 MB, against 0.01 s).
constexpr uint64_t WRITE_BEHIND_STEP = uint64_t(8) << 20;
// The central directory's records are held up to this many bytes, then
// written to their temporary file.
constexpr size_t CENTRAL_SPILL = 1u << 20;
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t END_SIGNATURE = 0x06054b50;
constexpr uint32_t END64_SIGNATURE = 0x06064b50;
constexpr uint32_t LOCATOR_SIGNATURE = 0x07064b50;
constexpr uint16_t ZIP64_EXTRA = 0x0001;
constexpr uint16_t AES_EXTRA = 0x9901;
constexpr uint16_t METHOD_AES = 99;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_UTF8 = 0x0800;
// Made on Unix (the attributes' high half is a st_mode) by a writer of
// format version 6.3.
constexpr uint16_t VERSION_MADE_BY = (3 << 8) | 63;
constexpr uint32_t MAX32 = 0xFFFFFFFFu;
constexpr uint16_t MAX16 = 0xFFFFu;
// The local header's fixed part: where its CRC and sizes are.
constexpr size_t LOCAL_FIXED = 30;
constexpr size_t LOCAL_CRC_AT = 14;

void Put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}
void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void Put64(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

CZipArchiveWriter::CZipArchiveWriter() = default;

bool CZipArchiveWriter::IsWorkFileName(const std::string& name, const std::string& archive) {
  const std::string mark = WORK_MARK;
  const bool sized = archive.empty() ? name.size() > mark.size() + 6 : name.size() == archive.size() + mark.size() + 6;
  if (!sized) return false;
  const size_t at = name.size() - 6 - mark.size();
  if (name.compare(at, mark.size(), mark) != 0 || (!archive.empty() && name.compare(0, at, archive) != 0)) return false;
  return std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool CZipArchiveWriter::IsAbandonedWorkFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status {};
  const bool abandoned = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);  // and the lock with it
  return abandoned;
}

CZipArchiveWriter::~CZipArchiveWriter() { Abandon(); }

bool CZipArchiveWriter::Fail(const std::string& text) {
  if (m_strError.empty()) m_strError = text;
  return false;
}

bool CZipArchiveWriter::Fail(const std::string& text, int error) {
  if (m_strError.empty()) m_nErrorNumber = error;
  return Fail(text + strerror(error));
}

bool CZipArchiveWriter::Open(const std::string& target) {
  Abandon();
  m_strError.clear();
  m_nErrorNumber = 0;
  m_strTarget = target;
  m_strTemporary = target + WORK_MARK + "XXXXXX";
  // mkostemp makes the file owner-only: an archive holds files of any mode.
  m_fd = mkostemp(m_strTemporary.data(), O_CLOEXEC);
  if (m_fd < 0) {
    const int error = errno;
    m_strTemporary.clear();
    return Fail("cannot make a file beside the archive: ", error);
  }
  // Held until the file is closed, or by the kernel until the process ends:
  // a later run tells a killed writer's work file from a live one by it.
  // (A file system without locks leaves the file unlocked: a later run
  // then takes it for abandoned only when no writer holds it either way.)
  flock(m_fd, LOCK_EX | LOCK_NB);
  fchmod(m_fd, S_IRUSR | S_IWUSR);
  if (!m_buffer) m_buffer.reset(new uint8_t[BUFFER_SIZE]);
  m_nBuffered = 0;
  m_nFlushed = 0;
  m_nWriteStarted = 0;
  m_bFinished = false;
  m_bInEntry = false;
  DropCentral();
  m_nEntries = 0;
  return true;
}

void CZipArchiveWriter::DropCentral() {
  if (m_centralFd >= 0) close(m_centralFd);
  m_centralFd = -1;
  m_nCentralSpilled = 0;
  std::string().swap(m_centralBytes);
}

bool CZipArchiveWriter::SpillCentral() {
  if (m_centralFd < 0) {
    // Nameless where the system has that, else named and removed at once:
    // nothing is left behind however the run ends. Owner-only, as the
    // archive: the records name every file.
    const char* folder = getenv("TMPDIR");
    m_centralFd = open(folder && *folder ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (m_centralFd < 0) {
      const std::string path = NativeText(GenerateTempFileName(nullptr));
      if (!path.empty()) {
        m_centralFd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        unlink(path.c_str());
      }
    }
    // Not the storage's error: the number is not kept.
    if (m_centralFd < 0) return Fail(std::string("cannot make a temporary file for the archive's directory: ") + strerror(errno ? errno : EIO));
  }
  size_t done = 0;
  while (done < m_centralBytes.size()) {
    const ssize_t wrote = pwrite(m_centralFd, m_centralBytes.data() + done, m_centralBytes.size() - done,
                                 static_cast<off_t>(m_nCentralSpilled + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0)
      return Fail(std::string("cannot write the archive's directory to a temporary file: ") + strerror(wrote < 0 ? errno : ENOSPC));
    done += static_cast<size_t>(wrote);
  }
  m_nCentralSpilled += m_centralBytes.size();
  m_centralBytes.clear();
  return true;
}

bool CZipArchiveWriter::AddCentralRecord(const CWritten& entry) {
  std::string zip64;
  if (entry.Size >= MAX32) Put64(zip64, entry.Size);
  if (entry.Stored >= MAX32) Put64(zip64, entry.Stored);
  if (entry.Offset >= MAX32) Put64(zip64, entry.Offset);
  std::string extra;
  if (!zip64.empty()) {
    Put16(extra, ZIP64_EXTRA);
    Put16(extra, static_cast<uint16_t>(zip64.size()));
    extra += zip64;
  }
  extra += entry.Extra;
  if (extra.size() > MAX16) return Fail(entry.Name + ": the entry's extra fields are too long");
  std::string& header = m_centralBytes;
  Put32(header, CENTRAL_SIGNATURE);
  Put16(header, VERSION_MADE_BY);
  Put16(header, VersionNeeded(entry, !zip64.empty()));
  Put16(header, Flags(entry, true));
  Put16(header, entry.Encrypted ? METHOD_AES : entry.Method);
  Put32(header, entry.DosTime);
  Put32(header, entry.Encrypted && entry.Size < 20 ? 0 : entry.Crc);
  Put32(header, static_cast<uint32_t>(std::min<uint64_t>(entry.Stored, MAX32)));
  Put32(header, static_cast<uint32_t>(std::min<uint64_t>(entry.Size, MAX32)));
  Put16(header, static_cast<uint16_t>(entry.Name.size()));
  Put16(header, static_cast<uint16_t>(extra.size()));
  Put16(header, 0);  // comment
  Put16(header, 0);  // disk
  Put16(header, 0);  // internal attributes
  Put32(header, entry.ExternalAttributes);
  Put32(header, static_cast<uint32_t>(std::min<uint64_t>(entry.Offset, MAX32)));
  header += entry.Name;
  header += extra;
  ++m_nEntries;
  return m_centralBytes.size() < CENTRAL_SPILL || SpillCentral();
}

void CZipArchiveWriter::Abandon() {
  DropCentral();
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_strTemporary.empty()) unlink(m_strTemporary.c_str());
  m_strTemporary.clear();
}

bool CZipArchiveWriter::Flush() {
  size_t done = 0;
  while (done < m_nBuffered) {
    const ssize_t wrote = write(m_fd, m_buffer.get() + done, m_nBuffered - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Fail("cannot write the archive: ", wrote < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(wrote);
  }
  m_nFlushed += m_nBuffered;
  m_nBuffered = 0;
  if (m_nFlushed - m_nWriteStarted >= WRITE_BEHIND_STEP) {
    // Only starts the writing: Finish's fsync waits for it and reports what
    // failed. A file system without it writes everything at that fsync, as
    // before.
    const uint64_t length = (m_nFlushed - m_nWriteStarted) / WRITE_BEHIND_STEP * WRITE_BEHIND_STEP;
    sync_file_range(m_fd, static_cast<off64_t>(m_nWriteStarted), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
    m_nWriteStarted += length;
  }
  return true;
}

bool CZipArchiveWriter::Patch(uint64_t offset, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The part already in the file (a header the buffer has gone past).
  while (size && offset < m_nFlushed) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(size, m_nFlushed - offset));
    const ssize_t wrote = pwrite(m_fd, bytes, part, static_cast<off_t>(offset));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Fail("cannot write the archive: ", wrote < 0 ? errno : ENOSPC);
    bytes += wrote;
    offset += static_cast<uint64_t>(wrote);
    size -= static_cast<size_t>(wrote);
  }
  if (size) std::memcpy(m_buffer.get() + (offset - m_nFlushed), bytes, size);
  return true;
}

bool CZipArchiveWriter::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size) {
    size_t room = 0;
    uint8_t* space = Space(1, room);
    if (!space) return false;
    const size_t take = std::min(room, size);
    std::memcpy(space, bytes, take);
    if (!Advance(take)) return false;
    bytes += take;
    size -= take;
  }
  return true;
}

uint8_t* CZipArchiveWriter::Space(size_t least, size_t& room) {
  if (m_fd < 0) {
    Fail("the archive is not open");
    return nullptr;
  }
  least = std::min(least, BUFFER_SIZE);
  if (BUFFER_SIZE - m_nBuffered < std::max<size_t>(least, 1) && !Flush()) return nullptr;
  room = BUFFER_SIZE - m_nBuffered;
  return m_buffer.get() + m_nBuffered;
}

bool CZipArchiveWriter::Advance(size_t size) {
  uint8_t* data = m_buffer.get() + m_nBuffered;
  if (m_bInEntry) {
    m_nDataBytes += size;
    if (m_current.Encrypted && !m_cipher.Encipher(data, size)) return Fail(m_cipher.GetError());
  }
  m_nBuffered += size;
  return true;
}

uint32_t CZipArchiveWriter::DosTime(int64_t time) {
  // Local time, two-second steps, years 1980 to 2107: an earlier year is
  // taken as 1980 (the rest kept, as other writers do), a later time as the
  // last the format holds. The exact times travel in the extra fields.
  struct tm parts {};
  const time_t seconds = static_cast<time_t>(time);
  if (!localtime_r(&seconds, &parts)) return (1u << 5 | 1u) << 16;
  if (parts.tm_year < 80) parts.tm_year = 80;
  if (parts.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  const uint32_t date = static_cast<uint32_t>((parts.tm_year - 80) << 9 | (parts.tm_mon + 1) << 5 | parts.tm_mday);
  const uint32_t clock = static_cast<uint32_t>(parts.tm_hour << 11 | parts.tm_min << 5 | parts.tm_sec / 2);
  return date << 16 | clock;
}

uint16_t CZipArchiveWriter::Flags(const CWritten& entry, bool) {
  uint16_t flags = 0;
  if (entry.Encrypted) flags |= FLAG_ENCRYPTED;
  // Names are UTF-8; plain ASCII ones read the same either way. A file
  // name that is not UTF-8 is kept as its bytes, unflagged, as zip tools on
  // Unix keep it (readers take such a name of a Unix-made entry as it is).
  if (!IsAscii(entry.Name) && IsValidUtf8(entry.Name)) flags |= FLAG_UTF8;
  return flags;
}

uint16_t CZipArchiveWriter::VersionNeeded(const CWritten& entry, bool zip64) {
  if (entry.Encrypted) return 51;
  return zip64 ? 45 : 20;
}

std::string CZipArchiveWriter::AesExtra(uint16_t method) {
  // Vendor version 2, vendor "AE", AES-256, the method of the bytes inside.
  std::string extra;
  Put16(extra, AES_EXTRA);
  Put16(extra, 7);
  Put16(extra, 2);
  extra += "AE";
  extra += static_cast<char>(3);
  Put16(extra, method);
  return extra;
}

bool CZipArchiveWriter::BeginEntry(const CEntry& entry, bool known, uint64_t mostStored) {
  if (m_fd < 0) return Fail("the archive is not open");
  if (m_bInEntry) return Fail("an entry is still open");
  if (entry.Name.empty() || entry.Name.size() > MAX16) return Fail("an entry's name is empty or too long");
  const bool encrypted = entry.Password && !entry.Password->empty();
  m_current = CWritten{entry.Name, entry.Method, encrypted, entry.Crc, entry.Size,
                       entry.Compressed, DosTime(entry.ModificationTime), entry.ExternalAttributes, entry.Extra,
                       Position()};
  if (m_current.Encrypted) m_current.Extra.insert(0, AesExtra(entry.Method));
  const uint64_t overhead = m_current.Encrypted ? CZipAesEncipher::OVERHEAD : 0;
  m_current.Stored = entry.Compressed + overhead;
  m_bKnown = known;
  // A streamed entry's sizes go in ZIP64 form when they might pass 4 GiB:
  // the room for them must be in the header before they are known.
  m_bLocalZip64 = known ? (m_current.Size >= MAX32 || m_current.Stored >= MAX32)
                        : (mostStored + overhead >= MAX32 || entry.Size >= MAX32);
  if (m_current.Extra.size() + (m_bLocalZip64 ? 20 : 0) > MAX16) return Fail("an entry's extra fields are too long");

  std::string header;
  header.reserve(LOCAL_FIXED + m_current.Name.size() + m_current.Extra.size() + 20);
  Put32(header, LOCAL_SIGNATURE);
  Put16(header, VersionNeeded(m_current, m_bLocalZip64));
  Put16(header, Flags(m_current, known));
  Put16(header, m_current.Encrypted ? METHOD_AES : m_current.Method);
  Put32(header, m_current.DosTime);
  const uint32_t crc = m_current.Encrypted && m_current.Size < 20 ? 0 : m_current.Crc;
  Put32(header, known ? crc : 0);
  Put32(header, m_bLocalZip64 ? MAX32 : static_cast<uint32_t>(known ? m_current.Stored : 0));
  Put32(header, m_bLocalZip64 ? MAX32 : static_cast<uint32_t>(known ? m_current.Size : 0));
  Put16(header, static_cast<uint16_t>(m_current.Name.size()));
  Put16(header, static_cast<uint16_t>(m_current.Extra.size() + (m_bLocalZip64 ? 20 : 0)));
  header += m_current.Name;
  if (m_bLocalZip64) {
    Put16(header, ZIP64_EXTRA);
    Put16(header, 16);
    Put64(header, known ? m_current.Size : 0);
    Put64(header, known ? m_current.Stored : 0);
  }
  header += m_current.Extra;
  if (!Write(header.data(), header.size())) return false;

  m_bInEntry = true;
  m_nDataBytes = 0;
  m_nDataStart = Position();
  if (m_current.Encrypted) {
    uint8_t aes[CZipAesEncipher::HEADER_SIZE];
    if (!m_cipher.Begin(*entry.Password, aes)) return Fail(m_cipher.GetError());
    m_bInEntry = false;  // the salt and check are not enciphered
    const bool wrote = Write(aes, sizeof aes);
    m_bInEntry = true;
    if (!wrote) return false;
  }
  return true;
}

bool CZipArchiveWriter::EndEntry(const CEntry& entry) {
  if (!m_bInEntry) return Fail("no entry is open");
  m_bInEntry = false;
  if (m_current.Encrypted) {
    uint8_t code[CZipAesEncipher::CODE_SIZE];
    if (!m_cipher.End(code) || !Write(code, sizeof code)) return Fail(m_cipher.GetError());
  }
  const uint64_t overhead = m_current.Encrypted ? CZipAesEncipher::OVERHEAD : 0;
  const uint64_t stored = m_nDataBytes + overhead;
  if (m_bKnown) {
    // The header promised these sizes: an entry that holds other bytes
    // would be read wrong by every tool.
    if (m_nDataBytes != entry.Compressed || entry.Size != m_current.Size || entry.Crc != m_current.Crc)
      return Fail(m_current.Name + ": the entry's bytes differ from its header");
  } else {
    m_current.Crc = entry.Crc;
    m_current.Size = entry.Size;
    m_current.Stored = stored;
    if (!m_bLocalZip64 && (stored >= MAX32 || entry.Size >= MAX32))
      return Fail(m_current.Name + ": the file grew past 4 GiB while it was read");
    std::string sizes;
    Put32(sizes, m_current.Encrypted && m_current.Size < 20 ? 0 : m_current.Crc);
    Put32(sizes, m_bLocalZip64 ? MAX32 : static_cast<uint32_t>(stored));
    Put32(sizes, m_bLocalZip64 ? MAX32 : static_cast<uint32_t>(m_current.Size));
    if (!Patch(m_current.Offset + LOCAL_CRC_AT, sizes.data(), sizes.size())) return false;
    if (m_bLocalZip64) {
      std::string wide;
      Put64(wide, m_current.Size);
      Put64(wide, stored);
      if (!Patch(m_current.Offset + LOCAL_FIXED + m_current.Name.size() + 4, wide.data(), wide.size())) return false;
    }
  }
  const bool added = AddCentralRecord(m_current);
  m_current = CWritten{};
  return added;
}

bool CZipArchiveWriter::Finish(const std::string& comment) {
  if (m_fd < 0) return Fail("the archive is not open");
  if (m_bInEntry) return Fail("an entry is still open");
  const uint64_t start = Position();
  // The records spilled first, then those still held.
  for (uint64_t at = 0; at < m_nCentralSpilled;) {
    size_t room = 0;
    uint8_t* space = Space(1, room);
    if (!space) return false;
    room = static_cast<size_t>(std::min<uint64_t>(room, m_nCentralSpilled - at));
    const ssize_t got = pread(m_centralFd, space, room, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Fail(std::string("cannot read the archive's directory back: ") + strerror(got < 0 ? errno : EIO));
    if (!Advance(static_cast<size_t>(got))) return false;
    at += static_cast<uint64_t>(got);
  }
  if (!Write(m_centralBytes.data(), m_centralBytes.size())) return false;
  const uint64_t end = Position();
  const uint64_t count = m_nEntries, size = end - start;
  std::string records;
  if (count >= MAX16 || size >= MAX32 || start >= MAX32) {
    Put32(records, END64_SIGNATURE);
    Put64(records, 44);
    Put16(records, VERSION_MADE_BY);
    Put16(records, 45);
    Put32(records, 0);
    Put32(records, 0);
    Put64(records, count);
    Put64(records, count);
    Put64(records, size);
    Put64(records, start);
    Put32(records, LOCATOR_SIGNATURE);
    Put32(records, 0);
    Put64(records, end);
    Put32(records, 1);
  }
  const std::string text = comment.substr(0, MAX16);
  Put32(records, END_SIGNATURE);
  Put16(records, 0);
  Put16(records, 0);
  Put16(records, static_cast<uint16_t>(std::min<uint64_t>(count, MAX16)));
  Put16(records, static_cast<uint16_t>(std::min<uint64_t>(count, MAX16)));
  Put32(records, static_cast<uint32_t>(std::min<uint64_t>(size, MAX32)));
  Put32(records, static_cast<uint32_t>(std::min<uint64_t>(start, MAX32)));
  Put16(records, static_cast<uint16_t>(text.size()));
  records += text;
  if (!Write(records.data(), records.size()) || !Flush()) return false;
  DropCentral();
  // On the disk before Commit gives it the archive's name: after a power
  // loss the name must not point at bytes that never got there.
  if (fsync(m_fd) != 0 && errno != EINVAL) {
    const int error = errno;
    close(m_fd);
    m_fd = -1;
    return Fail("cannot write the archive: ", error);
  }
  if (close(m_fd) != 0) {
    const int error = errno;
    m_fd = -1;
    return Fail("cannot write the archive: ", error);
  }
  m_fd = -1;
  m_bFinished = true;
  return true;
}

bool CZipArchiveWriter::Commit() {
  if (!m_bFinished || m_strTemporary.empty()) return Fail("the archive is not finished");
  // Written through: the new name reaches the disk before anything that
  // names the archive (its catalog, written next) can.
  if (!MoveFileExA(m_strTemporary.c_str(), m_strTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const int error = errno;
    if (access(m_strTemporary.c_str(), F_OK) != 0) m_strTemporary.clear();  // moved, but not synced
    return Fail("cannot put the archive in place: ", error);
  }
  m_strTemporary.clear();
  return true;
}
