#include "platform/win32/FileTapeDevice.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kTapeMagic[8] = {'O', 'V', 'T', 'A', 'P', 'E', '0', '1'};
constexpr size_t kTapeFlushAt = 1u << 20;
constexpr size_t kTapeEraseStep = 4u << 20;
// Records at least this long are written as they come.
constexpr uint32_t kTapeDirectWrite = 16 * 1024;

void TapePut32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
void TapePut64(unsigned char* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}
uint32_t TapeGet32(const unsigned char* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
uint64_t TapeGet64(const unsigned char* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

DWORD TapeFromErrno(int error) {
  switch (error) {
    case ENOSPC: return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_IO_DEVICE;
  }
}

bool TapeWriteAll(int fd, const void* data, size_t size, uint64_t at) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size) {
    const ssize_t n = pwrite(fd, bytes, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return true;
}

// Writes the parts at `at`, whole; false with errno.
bool TapeWriteParts(int fd, iovec* parts, uint64_t at, size_t total) {
  size_t done = 0;
  int count = 2;
  while (done < total) {
    const ssize_t n = pwritev(fd, parts, count, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
    // Cut short: what is left of the parts.
    size_t skip = static_cast<size_t>(n);
    while (count && skip >= parts[0].iov_len) {
      skip -= parts[0].iov_len;
      ++parts;
      --count;
    }
    if (count) {
      parts[0].iov_base = static_cast<char*>(parts[0].iov_base) + skip;
      parts[0].iov_len -= skip;
    }
  }
  return true;
}

bool TapeReadAll(int fd, void* buffer, size_t size, uint64_t at) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size) {
    const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file ends inside a block
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return true;
}

// Opens a unit file, made with an empty tape when `create` and it does not
// exist; -1 with `error`.
int TapeOpenUnitFile(const std::string& path, bool create, DWORD& error) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    error = CFileTapeDevice::Create(path);
    if (error) return -1;
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) {
    error = TapeFromErrno(errno);
    return -1;
  }
  error = 0;
  return fd;
}

// Whether the file begins as a tape image does.
bool TapeIsImage(int fd) {
  char magic[8];
  return TapeReadAll(fd, magic, sizeof magic, 0) && std::memcmp(magic, kTapeMagic, sizeof magic) == 0;
}

// Changes the header of a unit file that may be open elsewhere.
template <class F>
DWORD TapeChangeHeader(const std::string& path, F change) {
  DWORD error = 0;
  const int fd = TapeOpenUnitFile(path, false, error);
  if (fd < 0) return error;
  if (!TapeIsImage(fd)) {
    // A file that holds no tape yet has no settings to change, and stays
    // as it is.
    close(fd);
    return ERROR_UNRECOGNIZED_MEDIA;
  }
  unsigned char header[CFileTapeDevice::HEADER_SIZE];
  DWORD result = 0;
  if (!TapeReadAll(fd, header, sizeof header, 0)) {
    result = TapeFromErrno(errno);
  } else {
    change(header);
    if (!TapeWriteAll(fd, header, sizeof header, 0)) result = TapeFromErrno(errno);
  }
  close(fd);
  return result;
}

}  // namespace

CFileTapeDevice::~CFileTapeDevice() { Close(); }

DWORD CFileTapeDevice::Create(const std::string& path, uint64_t capacity) {
  // Made beside the target and renamed, so that a unit never shows half made.
  const std::string temporary = path + ".new";
  // Made anew and exclusively: a link under the work name goes, and the
  // write never reaches its target.
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return TapeFromErrno(errno);
  unsigned char header[HEADER_SIZE] = {};
  std::memcpy(header, kTapeMagic, sizeof kTapeMagic);
  TapePut64(header + 16, capacity);
  const bool written = TapeWriteAll(fd, header, sizeof header, 0) && fsync(fd) == 0;
  const int error = errno;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    const DWORD result = TapeFromErrno(written ? errno : error);
    unlink(temporary.c_str());
    return result;
  }
  return 0;
}

DWORD CFileTapeDevice::SetWriteProtected(const std::string& path, bool on) {
  return TapeChangeHeader(path, [on](unsigned char* header) {
    TapePut32(header + 8, on ? (TapeGet32(header + 8) | FLAG_PROTECTED) : (TapeGet32(header + 8) & ~uint32_t(FLAG_PROTECTED)));
  });
}

DWORD CFileTapeDevice::SetFault(const std::string& path, const CFault& fault) {
  return TapeChangeHeader(path, [&fault](unsigned char* header) {
    TapePut32(header + 24, fault.What);
    TapePut32(header + 28, fault.After);
    TapePut32(header + 32, fault.Error);
    TapePut32(header + 36, fault.Times);
  });
}

DWORD CFileTapeDevice::Insert(const std::string& path) {
  return TapeChangeHeader(path, [](unsigned char* header) { TapePut32(header + 8, TapeGet32(header + 8) & ~uint32_t(FLAG_UNLOADED)); });
}

DWORD CFileTapeDevice::Open(const std::string& path) {
  Close();
  DWORD error = 0;
  const int fd = TapeOpenUnitFile(path, true, error);
  if (fd < 0) return error;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return ERROR_BUSY;
  }
  // Looked at under the lock: a program that had the unit may have written
  // its first tape into the file meanwhile.
  unsigned char header[HEADER_SIZE] = {};
  struct stat info;
  m_bImage = TapeIsImage(fd);
  if ((m_bImage && !TapeReadAll(fd, header, sizeof header, 0)) || fstat(fd, &info) != 0) {
    error = TapeFromErrno(errno);
    close(fd);
    return error;
  }
  m_strPath = path;
  m_nFd = fd;
  std::fill(std::begin(m_nCounts), std::end(m_nCounts), 0u);
  m_nPosition = 0;
  m_nPrevious = 0;
  m_nFile = m_nBlock = 0;
  m_nBlockSize = 0;
  m_bWarned = false;
  m_Pending.clear();
  if (!m_bImage) {
    // Empty, a blank tape; anything else, a tape another program wrote.
    // Either is a new tape, with nothing of ours on it, until it is
    // written from its beginning.
    m_bOtherData = info.st_size > 0;
    m_nFlags = 0;
    m_bCompression = false;
    m_nCapacity = DEFAULT_CAPACITY;
    m_Fault = CFault();
    m_nFilemarks = 0;
    m_nLastBlock = 0;
    m_nEnd = 0;
    return 0;
  }
  m_bOtherData = false;
  m_nFlags = TapeGet32(header + 8);
  m_bCompression = TapeGet32(header + 12) != 0;
  m_nCapacity = TapeGet64(header + 16);
  m_Fault.What = TapeGet32(header + 24);
  m_Fault.After = TapeGet32(header + 28);
  m_Fault.Error = TapeGet32(header + 32);
  m_Fault.Times = TapeGet32(header + 36);
  m_nFilemarks = TapeGet64(header + 40);
  m_nLastBlock = TapeGet32(header + 48);
  m_nEnd = info.st_size > HEADER_SIZE ? static_cast<uint64_t>(info.st_size) - HEADER_SIZE : 0;
  if (DWORD fault = Fault(CFault::OPEN)) {
    close(m_nFd);
    m_nFd = -1;
    return fault;
  }
  return 0;
}

DWORD CFileTapeDevice::Close() {
  if (m_nFd < 0) return 0;
  const DWORD result = Flush();
  close(m_nFd);  // also lets the lock go
  m_nFd = -1;
  return result;
}

DWORD CFileTapeDevice::Fault(uint32_t operation) {
  if (m_Fault.What != operation || operation >= std::size(m_nCounts) || m_Fault.Times == 0) return 0;
  if (m_nCounts[operation]++ < m_Fault.After) return 0;
  const DWORD error = m_Fault.Error ? m_Fault.Error : ERROR_IO_DEVICE;
  if (--m_Fault.Times == 0) m_Fault = CFault();
  unsigned char fields[16];
  TapePut32(fields, m_Fault.What);
  TapePut32(fields + 4, m_Fault.After);
  TapePut32(fields + 8, m_Fault.Error);
  TapePut32(fields + 12, m_Fault.Times);
  TapeWriteAll(m_nFd, fields, sizeof fields, 24);
  // Like a unit after an error, it no longer knows where it stands.
  m_nFile = m_nBlock = -1;
  return error;
}

DWORD CFileTapeDevice::Ready() const {
  if (m_nFd < 0) return ERROR_INVALID_HANDLE;
  if (m_nFlags & FLAG_UNLOADED) return ERROR_NO_MEDIA_IN_DRIVE;
  return 0;
}

DWORD CFileTapeDevice::SaveTail() {
  m_bTailDirty = false;
  unsigned char fields[12];
  TapePut64(fields, m_nFilemarks);
  TapePut32(fields + 8, m_nLastBlock);
  return TapeWriteAll(m_nFd, fields, sizeof fields, 40) ? 0 : TapeFromErrno(errno);
}

DWORD CFileTapeDevice::SaveFlags() {
  unsigned char fields[8];
  TapePut32(fields, m_nFlags);
  TapePut32(fields + 4, m_bCompression ? 1 : 0);
  return TapeWriteAll(m_nFd, fields, sizeof fields, 8) ? 0 : TapeFromErrno(errno);
}

DWORD CFileTapeDevice::MakeImage() {
  if (m_bImage) return 0;
  // Whatever the file held is overwritten, as a tape written from its
  // beginning is. Emptied first: cut short, the file is a blank tape.
  unsigned char header[HEADER_SIZE] = {};
  std::memcpy(header, kTapeMagic, sizeof kTapeMagic);
  TapePut32(header + 8, m_nFlags);
  TapePut32(header + 12, m_bCompression ? 1 : 0);
  TapePut64(header + 16, m_nCapacity);
  if (ftruncate(m_nFd, 0) != 0 || !TapeWriteAll(m_nFd, header, sizeof header, 0)) return TapeFromErrno(errno);
  m_bImage = true;
  m_bOtherData = false;
  return 0;
}

DWORD CFileTapeDevice::Flush() {
  if (m_nFd < 0) return 0;
  if (DWORD error = WritePending()) return error;
  return m_bTailDirty ? SaveTail() : 0;
}

DWORD CFileTapeDevice::WritePending() {
  if (m_Pending.empty()) return 0;
  const bool written = TapeWriteAll(m_nFd, m_Pending.data(), m_Pending.size(), HEADER_SIZE + m_nPendingAt);
  const int error = errno;
  m_Pending.clear();
  if (!written) {
    // What did not reach the file is not on the tape: the data ends where
    // the file does.
    struct stat info;
    if (fstat(m_nFd, &info) == 0) m_nEnd = std::min<uint64_t>(m_nEnd, info.st_size > HEADER_SIZE ? info.st_size - HEADER_SIZE : 0);
    m_nFile = m_nBlock = -1;
    return error == ENOSPC ? ERROR_DISK_FULL : TapeFromErrno(error);
  }
  return 0;
}

DWORD CFileTapeDevice::ReadHead(uint64_t at, CBlockHead& head) {
  unsigned char bytes[BLOCK_HEAD];
  if (!TapeReadAll(m_nFd, bytes, sizeof bytes, HEADER_SIZE + at)) return ERROR_IO_DEVICE;
  head.Magic = TapeGet32(bytes);
  head.Kind = TapeGet32(bytes + 4);
  head.Length = TapeGet32(bytes + 8);
  head.Previous = TapeGet32(bytes + 12);
  const bool valid = head.Magic == BLOCK_MAGIC && (head.Kind == KIND_RECORD || head.Kind == KIND_FILEMARK) &&
                     head.Length <= MAX_RECORD && at + BLOCK_HEAD + head.Length <= m_nEnd;
  // A damaged tape: nothing after this point can be trusted.
  return valid ? 0 : ERROR_CRC;
}

DWORD CFileTapeDevice::Truncate(uint64_t at) {
  if (DWORD error = Flush()) return error;
  if (ftruncate(m_nFd, static_cast<off_t>(HEADER_SIZE + at)) != 0) return TapeFromErrno(errno);
  m_nEnd = at;
  m_nLastBlock = m_nPrevious;
  if (m_nFile < 0) {
    // Lost count after an error: counted again from the beginning.
    uint64_t marks = 0;
    CBlockHead head;
    for (uint64_t block = 0; block < at; block += BLOCK_HEAD + head.Length) {
      if (DWORD error = ReadHead(block, head)) return error;
      if (head.Kind == KIND_FILEMARK) ++marks;
    }
    m_nFile = static_cast<long>(marks);
  }
  m_nFilemarks = static_cast<uint64_t>(m_nFile);
  return SaveTail();
}

DWORD CFileTapeDevice::Append(uint32_t kind, const void* data, uint32_t length) {
  // Writing in the middle of the data makes everything after it unreadable,
  // as on a tape.
  if (m_nPosition != m_nEnd) {
    if (DWORD error = Truncate(m_nPosition)) return error;
  }
  const uint32_t total = BLOCK_HEAD + length;
  if (m_nPosition + total > m_nCapacity + TRAILER_RESERVE) return ERROR_END_OF_MEDIA;
  if (m_nPosition + total > m_nCapacity && kind == KIND_RECORD && !m_bWarned) {
    m_bWarned = true;
    return ERROR_END_OF_MEDIA;
  }
  unsigned char head[BLOCK_HEAD];
  TapePut32(head, BLOCK_MAGIC);
  TapePut32(head + 4, kind);
  TapePut32(head + 8, length);
  TapePut32(head + 12, m_nPrevious);
  if (length >= kTapeDirectWrite) {
    // A whole record goes to the file at once, head and data in one call,
    // as a unit writes one record per request: no copy on the way.
    if (DWORD error = WritePending()) return error;
    iovec parts[2] = {{head, BLOCK_HEAD}, {const_cast<void*>(data), length}};
    if (!TapeWriteParts(m_nFd, parts, HEADER_SIZE + m_nPosition, total)) {
      const int error = errno;
      m_nFile = m_nBlock = -1;
      return error == ENOSPC ? ERROR_DISK_FULL : TapeFromErrno(error);
    }
  } else {
    // Small blocks (headers, filemarks) are gathered and written together.
    if (m_Pending.empty()) m_nPendingAt = m_nPosition;
    m_Pending.insert(m_Pending.end(), head, head + BLOCK_HEAD);
    if (length)
      m_Pending.insert(m_Pending.end(), static_cast<const unsigned char*>(data),
                       static_cast<const unsigned char*>(data) + length);
  }
  m_nPosition += total;
  m_nEnd = m_nPosition;
  m_nPrevious = m_nLastBlock = total;
  if (kind == KIND_FILEMARK) {
    ++m_nFilemarks;
    if (m_nFile >= 0) ++m_nFile;
    m_nBlock = 0;
  } else if (m_nBlock >= 0) {
    ++m_nBlock;
  }
  // The header's note of the end is brought up to date with the next
  // flush (before any other operation, and at Close).
  m_bTailDirty = true;
  return m_Pending.size() >= kTapeFlushAt ? Flush() : 0;
}

DWORD CFileTapeDevice::GetStatus(CTapeStatus& status) {
  status = CTapeStatus();
  if (m_nFd < 0) return ERROR_INVALID_HANDLE;
  status.MediumPresent = !(m_nFlags & FLAG_UNLOADED);
  status.WriteProtected = (m_nFlags & FLAG_PROTECTED) != 0;
  if (!status.MediumPresent) return 0;
  status.BeginningOfTape = m_nPosition == 0;
  status.EndOfData = m_nPosition == m_nEnd && !m_bOtherData;
  status.EndOfMedium = m_nPosition >= m_nCapacity;
  status.FileNumber = m_nFile;
  status.BlockNumber = m_nBlock;
  status.BlockSize = m_nBlockSize;
  return 0;
}

DWORD CFileTapeDevice::Rewind() {
  if (DWORD error = Ready()) return error;
  if (DWORD error = Flush()) return error;
  if (DWORD fault = Fault(CFault::POSITION)) return fault;
  m_nPosition = 0;
  m_nPrevious = 0;
  m_nFile = m_nBlock = 0;
  m_bWarned = false;
  return 0;
}

DWORD CFileTapeDevice::SpaceFilemarks(int count) {
  if (DWORD error = Ready()) return error;
  if (DWORD error = Flush()) return error;
  if (DWORD fault = Fault(CFault::POSITION)) return fault;
  // Another program's data has no filemarks this unit could find.
  if (m_bOtherData && count > 0) return ERROR_UNRECOGNIZED_MEDIA;
  CBlockHead head;
  while (count > 0) {
    if (m_nPosition >= m_nEnd) {
      m_nBlock = -1;
      return ERROR_NO_DATA_DETECTED;
    }
    if (DWORD error = ReadHead(m_nPosition, head)) return error;
    m_nPosition += BLOCK_HEAD + head.Length;
    m_nPrevious = BLOCK_HEAD + head.Length;
    if (head.Kind == KIND_FILEMARK) {
      --count;
      if (m_nFile >= 0) ++m_nFile;
      m_nBlock = 0;
    } else if (m_nBlock >= 0) {
      ++m_nBlock;
    }
  }
  while (count < 0) {
    if (m_nPosition == 0) {
      m_nFile = m_nBlock = 0;
      return ERROR_BEGINNING_OF_MEDIA;
    }
    // Back over the block before the position; its head tells the size of
    // the one before it.
    const uint64_t at = m_nPosition - m_nPrevious;
    if (DWORD error = ReadHead(at, head)) return error;
    m_nPosition = at;
    m_nPrevious = head.Previous;
    if (head.Kind == KIND_FILEMARK) {
      ++count;
      if (m_nFile > 0) --m_nFile;
    }
    m_nBlock = -1;  // somewhere in the file before
  }
  return 0;
}

DWORD CFileTapeDevice::SpaceToEndOfData() {
  if (DWORD error = Ready()) return error;
  if (DWORD error = Flush()) return error;
  if (DWORD fault = Fault(CFault::POSITION)) return fault;
  // Nothing is written after another program's data.
  if (m_bOtherData) return ERROR_UNRECOGNIZED_MEDIA;
  m_nPosition = m_nEnd;
  m_nPrevious = m_nLastBlock;
  m_nFile = static_cast<long>(m_nFilemarks);
  m_nBlock = -1;
  return 0;
}

DWORD CFileTapeDevice::WriteFilemarks(int count) {
  if (DWORD error = Ready()) return error;
  if (m_nFlags & FLAG_PROTECTED) return ERROR_WRITE_PROTECT;
  if (DWORD fault = Fault(CFault::FILEMARK)) return fault;
  if (DWORD error = MakeImage()) return error;
  for (int i = 0; i < count; ++i)
    if (DWORD error = Append(KIND_FILEMARK, nullptr, 0)) return error;
  // A filemark closes a file: what was written is in the file now.
  return Flush();
}

DWORD CFileTapeDevice::SetBlockSize(uint32_t size) {
  if (DWORD error = Ready()) return error;
  if (size > MAX_RECORD) return ERROR_INVALID_PARAMETER;
  m_nBlockSize = size;
  return 0;
}

DWORD CFileTapeDevice::SetCompression(bool on) {
  if (DWORD error = Ready()) return error;
  m_bCompression = on;
  // A file without a tape image keeps it in mind for the image it gets.
  return m_bImage ? SaveFlags() : 0;
}

DWORD CFileTapeDevice::Read(void* buffer, DWORD size, DWORD& got) {
  got = 0;
  if (DWORD error = Ready()) return error;
  if (DWORD error = Flush()) return error;
  if (m_bOtherData) return ERROR_UNRECOGNIZED_MEDIA;
  if (m_nPosition >= m_nEnd) return ERROR_NO_DATA_DETECTED;
  if (DWORD fault = Fault(CFault::READ)) return fault;
  CBlockHead head;
  if (DWORD error = ReadHead(m_nPosition, head)) return error;
  const uint64_t at = m_nPosition;
  m_nPosition += BLOCK_HEAD + head.Length;
  m_nPrevious = BLOCK_HEAD + head.Length;
  if (head.Kind == KIND_FILEMARK) {
    if (m_nFile >= 0) ++m_nFile;
    m_nBlock = 0;
    return ERROR_FILEMARK_DETECTED;
  }
  if (m_nBlock >= 0) ++m_nBlock;
  // A fixed block size reads records of that size only.
  if (m_nBlockSize && head.Length != m_nBlockSize) return ERROR_INVALID_BLOCK_LENGTH;
  // Longer than the buffer: skipped, as the kernel's driver does.
  if (head.Length > size) return ERROR_MORE_DATA;
  if (!TapeReadAll(m_nFd, buffer, head.Length, HEADER_SIZE + at + BLOCK_HEAD)) return ERROR_IO_DEVICE;
  got = head.Length;
  return 0;
}

DWORD CFileTapeDevice::Write(const void* data, DWORD size) {
  if (DWORD error = Ready()) return error;
  if (m_nFlags & FLAG_PROTECTED) return ERROR_WRITE_PROTECT;
  if (size == 0 || size > MAX_RECORD || (m_nBlockSize && size != m_nBlockSize)) return ERROR_INVALID_PARAMETER;
  if (DWORD fault = Fault(CFault::WRITE)) return fault;
  if (DWORD error = MakeImage()) return error;
  return Append(KIND_RECORD, data, size);
}

DWORD CFileTapeDevice::Erase(const CEraseProgress& progress) {
  if (DWORD error = Ready()) return error;
  if (m_nFlags & FLAG_PROTECTED) return ERROR_WRITE_PROTECT;
  if (DWORD error = Flush()) return error;
  if (DWORD fault = Fault(CFault::ERASE)) return fault;
  if (DWORD error = MakeImage()) return error;
  // The old data is overwritten where it lay, step by step; a cancelled
  // erase leaves the data ending here all the same, as what it reached is
  // blank.
  std::vector<unsigned char> zeros(kTapeEraseStep, 0);
  DWORD result = 0;
  const uint64_t total = m_nEnd - m_nPosition;
  for (uint64_t at = m_nPosition; at < m_nEnd; at += kTapeEraseStep) {
    if (progress && progress(at - m_nPosition, total)) {
      result = ERROR_CANCELLED;
      break;
    }
    const size_t step = static_cast<size_t>(std::min<uint64_t>(kTapeEraseStep, m_nEnd - at));
    if (!TapeWriteAll(m_nFd, zeros.data(), step, HEADER_SIZE + at)) {
      result = TapeFromErrno(errno);
      break;
    }
  }
  if (!result && progress && total) progress(total, total);
  const DWORD cut = Truncate(m_nPosition);
  return result ? result : cut;
}

DWORD CFileTapeDevice::Retension() {
  if (DWORD error = Ready()) return error;
  if (DWORD error = Flush()) return error;
  if (DWORD fault = Fault(CFault::RETENSION)) return fault;
  // Wound to the end and back: the tape stands at its beginning.
  m_nPosition = 0;
  m_nPrevious = 0;
  m_nFile = m_nBlock = 0;
  return 0;
}

DWORD CFileTapeDevice::Load() {
  if (m_nFd < 0) return ERROR_INVALID_HANDLE;
  if (DWORD fault = Fault(CFault::LOAD)) return fault;
  if (m_nFlags & FLAG_UNLOADED) {
    m_nFlags &= ~uint32_t(FLAG_UNLOADED);
    if (DWORD error = SaveFlags()) return error;
  }
  m_nPosition = 0;
  m_nPrevious = 0;
  m_nFile = m_nBlock = 0;
  return 0;
}

DWORD CFileTapeDevice::Unload() {
  if (DWORD error = Ready()) return error;
  if (DWORD error = Flush()) return error;
  if (DWORD fault = Fault(CFault::UNLOAD)) return fault;
  // The unit keeps its state in the file: another program's data would
  // have to go for it.
  if (m_bOtherData) return ERROR_UNRECOGNIZED_MEDIA;
  if (DWORD error = MakeImage()) return error;
  m_nFlags |= FLAG_UNLOADED;
  m_nPosition = 0;
  m_nPrevious = 0;
  m_nFile = m_nBlock = 0;
  return SaveFlags();
}
