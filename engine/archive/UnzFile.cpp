#include "engine/archive/UnzFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/archive/ZipAesDecipher.h"
#include "engine/archive/ZipAesKeysAhead.h"
#include "engine/archive/ZipReadSource.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Security.h"
#include "platform/win32/FileHandle.h"
#include "util/LocalTimeZone.h"
#include "util/NativeText.h"
#include "util/SystemUtil.h"
#include "util/WorkFile.h"

namespace {



std::vector<std::string> SplitFolders(const std::string& folders) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < folders.size()) {
    size_t slash = folders.find('/', start);
    if (slash == std::string::npos) slash = folders.size();
    parts.push_back(folders.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// A name for a file written before it is renamed into place: random, from
// a generator seeded once per thread (a system random source read for each
// of many small files costs more than writing them). Creating it with
// O_EXCL (or linking to it) refuses a name that exists, whoever made it:
// the caller then tries another (a child forked from a restore draws the
// same numbers as its parent).
std::string TemporaryName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return ".ovrestore-" + std::to_string(random());
}
constexpr int TEMPORARY_TRIES = 16;

// The mode bits a restored file or folder keeps. Away from the original
// place nothing restored runs with the rights of its owner or group
// (setuid and setgid are dropped), and nothing is a shared place: write
// for everyone goes, and a folder's sticky bit with it (an archive could
// make any folder a drop box).
mode_t KeptModeBits(const CUnzFile::CExtractOptions& options) { return options.KeepSpecialModes ? 07777 : 0775; }

// How many folders deep an entry name lies: links are made deepest first.
size_t DepthOf(const std::string& name) { return static_cast<size_t>(std::count(name.begin(), name.end(), '/')); }

// Entries up to this size are inflated whole by libdeflate, two to three
// times as fast as the streaming inflate; bigger ones stream through libzip.
constexpr zip_uint64_t WHOLE_INFLATE_LIMIT = zip_uint64_t(32) << 20;

KString ZipErrorText(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  KString text = FromNativeText(zip_error_strerror(&ze));
  zip_error_fini(&ze);
  return text;
}

class CFd {
 public:
  explicit CFd(int fd = -1) : m_fd(fd) {}
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  ~CFd() { Reset(); }
  void Reset(int fd = -1) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }
  int Get() const { return m_fd; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

}  // namespace

// Each entry's time is converted to local time as the archive is read
// or written: the zone is read once, not at each entry.
CUnzFile::CUnzFile() { CLocalTimeZone::IsReadOnce(); }

CUnzFile::~CUnzFile() {
  Close();
  if (m_pInflater) libdeflate_free_decompressor(m_pInflater);
}

int CUnzFile::Fail(int code, const KString& text) {
  m_strError = text;
  return code;
}

CUnzFile::CReadShare::~CReadShare() {
  if (Fd >= 0) close(Fd);
}

std::unique_lock<std::mutex> CUnzFile::LockZip() const {
  return m_pShare ? std::unique_lock<std::mutex>(m_pShare->ZipLock) : std::unique_lock<std::mutex>();
}

void CUnzFile::ShareArchiveOf(const CUnzFile& owner) {
  Close();
  m_strArchive = owner.m_strArchive;
  m_pZip = owner.m_pZip;
  m_bOwnsZip = false;
  m_pShare = owner.m_pShare;
}

void CUnzFile::FindHeaderOffsets(int64_t count) {
  if (!m_pShare || m_pShare->Sought) return;
  m_pShare->Sought = true;
  std::vector<uint64_t> offsets;
  if (m_pShare->Fd >= 0 && count > 0 &&
      ReadLocalHeaderOffsets(m_pShare->Fd, m_pShare->FileSize, static_cast<uint64_t>(count), offsets))
    m_pShare->HeaderOffsets.swap(offsets);
  m_pShare->Ready.store(true, std::memory_order_release);
}

bool CUnzFile::FindDataOffset(int64_t index, uint64_t& offset) {
  if (!m_pShare || !m_pShare->Ready.load(std::memory_order_acquire) || index < 0 ||
      static_cast<uint64_t>(index) >= m_pShare->HeaderOffsets.size())
    return false;
  offset = m_pShare->HeaderOffsets[static_cast<size_t>(index)];
  return true;
}

ptrdiff_t CUnzFile::ReadCompressed(uint64_t headerOffset, size_t compressedSize) {
  // Room for a header with a name and extra fields of common length, read
  // with the data in one go.
  constexpr size_t HEADER_ROOM = LOCAL_HEADER_BYTES + 480;
  const uint64_t fileSize = m_pShare->FileSize;
  if (headerOffset >= fileSize || fileSize - headerOffset < LOCAL_HEADER_BYTES) return -1;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(HEADER_ROOM + compressedSize, fileSize - headerOffset));
  m_Compressed.resize(std::max(want, compressedSize) + 1);
  if (!ReadExactlyAt(m_pShare->Fd, m_Compressed.data(), want, headerOffset)) return -1;
  const size_t header = LocalHeaderSize(m_Compressed.data());
  if (!header) return -1;
  if (header + compressedSize <= want) return static_cast<ptrdiff_t>(header);
  if (header <= HEADER_ROOM || headerOffset + header > fileSize || fileSize - headerOffset - header < compressedSize)
    return -1;  // the file ends before the data do
  // A header longer than the room: the data are read on their own.
  return ReadExactlyAt(m_pShare->Fd, m_Compressed.data(), compressedSize, headerOffset + header) ? 0 : -1;
}

int CUnzFile::Open(const TCHAR* archive, bool checkHeaders) {
  Close();
  m_strArchive = archive;
  int error = 0;
  m_Duplicates.clear();
  m_bOwnsZip = true;
  m_pZip = OpenZipForReading(NativeText(archive), checkHeaders ? ZIP_RDONLY | ZIP_CHECKCONS : ZIP_RDONLY, &error);
  if (m_pZip && !checkHeaders) FindDuplicateNames();
  if (!m_pZip && checkHeaders && (error == ZIP_ER_EXISTS || error == ZIP_ER_INCONS)) {
    // An archive that names one entry twice fails the consistency check
    // (libzip says the name exists already),
    // yet its other entries are sound: it is opened, and the names that
    // occur twice are known, so that no one of them is taken for the other.
    int again = 0;
    m_pZip = OpenZipForReading(NativeText(archive), ZIP_RDONLY, &again);
    if (m_pZip && !FindDuplicateNames()) {
      zip_discard(m_pZip);
      m_pZip = nullptr;
    }
  }
  if (!m_pZip) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    m_strError = KString(archive) + _T(": ") + FromNativeText(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return 0;
  }
  m_pShare = std::make_shared<CReadShare>();
  // A descriptor of its own for the entries' data: libzip's is read
  // through its archive, one thread at a time.
  m_pShare->Fd = open(NativeText(archive).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (m_pShare->Fd >= 0 && fstat(m_pShare->Fd, &st) == 0) m_pShare->FileSize = static_cast<uint64_t>(st.st_size);
  return 1;
}

bool CUnzFile::FindDuplicateNames() {
  std::unordered_set<std::string> seen;
  const zip_int64_t count = zip_get_num_entries(m_pZip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(m_pZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name && !seen.insert(name).second) {
      const KString text = FromNativeText(name);
      m_Duplicates.insert(std::u16string(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength())));
    }
  }
  return !m_Duplicates.empty();
}

int CUnzFile::IsDuplicateName(const TCHAR* name) const {
  return !m_Duplicates.empty() && name && m_Duplicates.count(std::u16string(name)) != 0;
}

void CUnzFile::ForgetKeptFolder() {
  if (m_nKeptFolder >= 0) close(m_nKeptFolder);
  m_nKeptFolder = -1;
  m_nKeptFolderGroup = static_cast<gid_t>(-1);
  m_strKeptFolder.clear();
}

void CUnzFile::WaitForHelpers() {
  for (std::thread& opening : m_Opening) opening.join();
  m_Opening.clear();
}

void CUnzFile::PrepareHelpers(unsigned threads) {
  WaitForHelpers();
  if (!m_pZip || !m_bOwnsZip) return;
  if (!threads) threads = GetUsableProcessorCount();
  while (m_Helpers.size() + 1 < threads) m_Helpers.push_back(std::make_unique<CUnzFile>());
  if (m_pShare->Sought) return;
  try {
    m_Opening.emplace_back([this, count = GetEntryCount()] { FindHeaderOffsets(count); });
  } catch (const std::system_error&) {
    // ExtractEntries finds them itself.
  }
}

void CUnzFile::Close() {
  ForgetKeptFolder();
  WaitForHelpers();
  m_pKeysAhead.reset();
  m_Helpers.clear();
  if (m_pZip && m_bOwnsZip) zip_discard(m_pZip);
  m_pZip = nullptr;
  m_bOwnsZip = true;
  m_pShare.reset();
  m_nCurrent = -1;
  m_pFirstNames = std::make_shared<CFirstNames>();
}

void CUnzFile::SetPassword(const TCHAR* password) {
  std::string next = NativeText(password);
  // Keys derived from another password are of no use.
  if (next != m_password) m_pKeysAhead.reset();
  m_password = std::move(next);
}

namespace {

// The AES key size of an entry `st` describes; 0 for other entries.
int AesKeyBits(const zip_stat_t& st) {
  if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD)) return 0;
  return st.encryption_method == ZIP_EM_AES_128   ? 128
         : st.encryption_method == ZIP_EM_AES_192 ? 192
         : st.encryption_method == ZIP_EM_AES_256 ? 256
                                                  : 0;
}

}  // namespace

void CUnzFile::DeriveKeysAhead(int64_t index) {
  if (!m_pZip || m_password.empty() || index < 0) return;
  zip_stat_t st;
  {
    const std::unique_lock<std::mutex> lock = LockZip();
    if (zip_stat_index(m_pZip, static_cast<zip_uint64_t>(index), 0, &st) != 0) return;
  }
  const int keyBits = AesKeyBits(st);
  if (!keyBits || !CZipAesDecipher::IsAvailable()) return;
  if (!m_pKeysAhead) {
    const unsigned cores = GetUsableProcessorCount();
    // The threads read the salts as the restore's threads read the data,
    // through this handle's archive: no directory of their own.
    m_pKeysAhead = std::make_shared<CZipAesKeysAhead>(
        [this](int64_t other, int bits, uint8_t* header) { return ReadAesHeader(other, bits, header); }, m_password,
        cores > 1 ? cores - 1 : 1);
  }
  m_pKeysAhead->Queue(index, keyBits);
}

int CUnzFile::GetFileInfo(CZipFileInfo& info) {
  if (!m_pZip) return 0;
  info = CZipFileInfo();
  const std::unique_lock<std::mutex> lock = LockZip();
  int commentLength = 0;
  const char* comment = zip_get_archive_comment(m_pZip, &commentLength, ZIP_FL_ENC_GUESS);
  if (comment) info.Comment = FromNativeText(std::string(comment, static_cast<size_t>(commentLength)));
  zip_int64_t count = zip_get_num_entries(m_pZip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(m_pZip, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    // A folder's entry holds its owner, mode and times, not a file.
    const size_t length = (st.valid & ZIP_STAT_NAME) && st.name ? strlen(st.name) : 0;
    if (!length || st.name[length - 1] != '/') ++info.Entries;
    info.Uncompressed += st.size;
    info.Compressed += st.comp_size;
  }
  return 1;
}

int64_t CUnzFile::GetEntryCount() const { return m_pZip ? zip_get_num_entries(m_pZip, 0) : 0; }

int CUnzFile::GetEntryInfo(int64_t index, CZipEntryInfo& info) {
  if (!m_pZip || index < 0) return 0;
  zip_uint64_t at = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  const std::unique_lock<std::mutex> lock = LockZip();
  if (zip_stat_index(m_pZip, at, 0, &st) != 0) return 0;
  info = CZipEntryInfo();
  info.Size = st.size;
  info.CompressedSize = st.comp_size;
  info.Crc = st.crc;
  info.Encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  info.ModificationTime.Seconds = st.mtime;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(m_pZip, at, 0, &opsys, &attributes) == 0) {
    if (opsys == ZIP_OPSYS_UNIX) info.Mode = attributes >> 16;
    info.Attributes = attributes & 0xFF;
  }
  // An unflagged name that is not UTF-8 is code page 437 when DOS or Windows
  // made the entry, and the file name's own bytes when Unix did (as unzip
  // reads them): libzip's guess knows only the first. A Unicode path field
  // beside it is taken first either way.
  const char* name = zip_get_name(m_pZip, at, ZIP_FL_ENC_GUESS);
  if (opsys == ZIP_OPSYS_UNIX) {
    const char* raw = zip_get_name(m_pZip, at, ZIP_FL_ENC_RAW);
    zip_uint16_t length = 0;
    if (raw && !IsValidUtf8(raw) &&
        !zip_file_extra_field_get_by_id(m_pZip, at, ZipMeta::UNICODE_PATH_EXTRA, 0, &length, ZIP_FL_CENTRAL))
      name = raw;
  }
  info.Name = FromNativeText(name ? name : "");
  bool haveTimes = false;
  for (zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
    zip_uint16_t length = 0;
    const zip_uint8_t* ntfs = zip_file_extra_field_get_by_id(m_pZip, at, ZipMeta::NTFS_EXTRA, 0, &length, where);
    if (ntfs && ZipMeta::DecodeNtfsTimes(ntfs, length, info.ModificationTime, info.AccessTime)) {
      haveTimes = true;
      break;
    }
  }
  if (!haveTimes) {
    zip_uint16_t length = 0;
    const zip_uint8_t* unixTime =
        zip_file_extra_field_get_by_id(m_pZip, at, ZipMeta::UNIX_TIME_EXTRA, 0, &length, ZIP_FL_CENTRAL);
    if (unixTime) ZipMeta::DecodeUnixTime(unixTime, length, info.ModificationTime);
    info.AccessTime = info.ModificationTime;
  }
  return 1;
}

int CUnzFile::GoToFirstFile() {
  m_nCurrent = GetEntryCount() > 0 ? 0 : -1;
  return m_nCurrent >= 0;
}

int CUnzFile::GoToNextFile() {
  if (m_nCurrent < 0 || m_nCurrent + 1 >= GetEntryCount()) return 0;
  ++m_nCurrent;
  return 1;
}

int CUnzFile::LocateFile(const TCHAR* name, int caseSensitivity) {
  if (!m_pZip) return -1;
  const std::unique_lock<std::mutex> lock = LockZip();
  const zip_int64_t index = ZipMeta::LocateName(m_pZip, NativeText(name), caseSensitivity == 2);
  if (index < 0) return -1;
  m_nCurrent = index;
  return 0;
}

namespace {

// Writes all the bytes to `fd` (none when it is -1); errno on failure.
int WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0 && fd >= 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : ENOSPC;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return 0;
}

// Reads exactly `size` bytes of the entry; false at its end or on an error.
bool ReadExactly(zip_file_t* file, unsigned char* data, zip_uint64_t size) {
  while (size > 0) {
    const zip_int64_t got = zip_fread(file, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<zip_uint64_t>(got);
  }
  return true;
}

// An entry's bytes as they lie in the archive, read in order: with pread
// at the data's offset beside other threads, or where the offset is not
// known, through libzip's archive under its lock.
class CStoredBytes {
 public:
  CStoredBytes(int fd, uint64_t at) : m_fd(fd), m_at(at) {}
  CStoredBytes(zip_file_t* file, std::mutex* lock) : m_file(file), m_lock(lock) {}
  CStoredBytes(const CStoredBytes&) = delete;
  CStoredBytes& operator=(const CStoredBytes&) = delete;
  ~CStoredBytes() {
    if (!m_file) return;
    std::unique_lock<std::mutex> lock = Lock();
    zip_fclose(m_file);
  }
  bool Read(unsigned char* to, uint64_t size) {
    if (m_file) {
      std::unique_lock<std::mutex> lock = Lock();
      return ReadExactly(m_file, to, size);
    }
    if (!ReadExactlyAt(m_fd, to, static_cast<size_t>(size), m_at)) return false;
    m_at += size;
    return true;
  }

 private:
  std::unique_lock<std::mutex> Lock() { return m_lock ? std::unique_lock<std::mutex>(*m_lock) : std::unique_lock<std::mutex>(); }
  int m_fd = -1;
  uint64_t m_at = 0;
  zip_file_t* m_file = nullptr;
  std::mutex* m_lock = nullptr;
};

}  // namespace

int CUnzFile::WriteWholeEntryToFd(int64_t index, int fd) {
  const zip_uint64_t at = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  constexpr zip_uint64_t needed =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
  {
    const std::unique_lock<std::mutex> lock = LockZip();
    if (zip_stat_index(m_pZip, at, 0, &st) != 0) return -1;
  }
  if ((st.valid & needed) != needed || st.comp_method != ZIP_CM_DEFLATE || st.encryption_method != ZIP_EM_NONE ||
      st.size > WHOLE_INFLATE_LIMIT || st.comp_size > WHOLE_INFLATE_LIMIT)
    return -1;
  if (!m_pInflater && !(m_pInflater = libdeflate_alloc_decompressor())) return -1;
  const unsigned char* compressed = nullptr;
  uint64_t headerOffset = 0;
  if (FindDataOffset(index, headerOffset)) {
    // Straight from the archive's file, beside the other threads.
    const ptrdiff_t skip = ReadCompressed(headerOffset, static_cast<size_t>(st.comp_size));
    if (skip < 0) return Fail(0, ZipErrorText(ZIP_ER_EOF));
    compressed = m_Compressed.data() + skip;
  } else {
    const std::unique_lock<std::mutex> lock = LockZip();
    zip_file_t* file = zip_fopen_index(m_pZip, at, ZIP_FL_COMPRESSED);
    if (!file) return Fail(0, FromNativeText(zip_strerror(m_pZip)));
    m_Compressed.resize(static_cast<size_t>(st.comp_size) + 1);
    zip_uint64_t got = 0;
    while (got < st.comp_size) {
      const zip_int64_t n = zip_fread(file, m_Compressed.data() + got, st.comp_size - got);
      if (n < 0) {
        KString text = FromNativeText(zip_file_strerror(file));
        zip_fclose(file);
        return Fail(0, text);
      }
      if (n == 0) break;
      got += static_cast<zip_uint64_t>(n);
    }
    zip_fclose(file);
    if (got != st.comp_size) return Fail(0, ZipErrorText(ZIP_ER_EOF));
    compressed = m_Compressed.data();
  }
  // The stream must fill exactly the size the directory gives, and its
  // bytes must have the CRC it gives: anything else is a damaged entry.
  m_Inflated.resize(static_cast<size_t>(st.size) + 1);
  if (libdeflate_deflate_decompress(m_pInflater, compressed, static_cast<size_t>(st.comp_size),
                                    m_Inflated.data(), static_cast<size_t>(st.size), nullptr) != LIBDEFLATE_SUCCESS)
    return Fail(0, ZipErrorText(ZIP_ER_COMPRESSED_DATA));
  if (libdeflate_crc32(0, m_Inflated.data(), static_cast<size_t>(st.size)) != st.crc)
    return Fail(0, ZipErrorText(ZIP_ER_CRC));
  if (const int error = PutBytes(fd, m_Inflated.data(), static_cast<size_t>(st.size)))
    return Fail(0, FromNativeText(strerror(error)));
  // A large entry's memory goes back; a small one's stays for the next.
  if (m_Inflated.capacity() > (size_t(4) << 20)) CUninitializedBytes().swap(m_Inflated);
  if (m_Compressed.capacity() > (size_t(4) << 20)) CUninitializedBytes().swap(m_Compressed);
  return 1;
}

bool CUnzFile::ReadAesHeader(int64_t index, int keyBits, uint8_t* header) {
  const size_t headerSize = CZipAesDecipher::GetSaltSize(keyBits) + CZipAesDecipher::CHECK_SIZE;
  uint64_t headerOffset = 0, dataOffset = 0;
  if (FindDataOffset(index, headerOffset))
    return FindEntryData(m_pShare->Fd, m_pShare->FileSize, headerOffset, dataOffset) &&
           ReadExactlyAt(m_pShare->Fd, header, headerSize, dataOffset);
  const std::unique_lock<std::mutex> lock = LockZip();
  return CZipAesKeysAhead::ReadEntryHeader(m_pZip, index, keyBits, header);
}

int CUnzFile::WriteAesEntryToFd(int64_t index, int fd) {
  const zip_uint64_t at = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  constexpr zip_uint64_t needed =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
  {
    const std::unique_lock<std::mutex> lock = LockZip();
    if (zip_stat_index(m_pZip, at, 0, &st) != 0) return -1;
  }
  if ((st.valid & needed) != needed) return -1;
  const int keyBits = AesKeyBits(st);
  if (!keyBits || m_password.empty() || (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE) ||
      !CZipAesDecipher::IsAvailable())
    return -1;
  const size_t headerSize = CZipAesDecipher::GetSaltSize(keyBits) + CZipAesDecipher::CHECK_SIZE;
  if (st.comp_size < headerSize + CZipAesDecipher::CODE_SIZE) return Fail(0, ZipErrorText(ZIP_ER_INCONS));
  const zip_uint64_t dataSize = st.comp_size - headerSize - CZipAesDecipher::CODE_SIZE;
  // The stored bytes as they lie in the archive: salt, check, data, code.
  std::unique_ptr<CStoredBytes> file;
  uint64_t headerOffset = 0, dataOffset = 0;
  if (FindDataOffset(index, headerOffset)) {
    if (!FindEntryData(m_pShare->Fd, m_pShare->FileSize, headerOffset, dataOffset))
      return Fail(0, ZipErrorText(ZIP_ER_EOF));
    file = std::make_unique<CStoredBytes>(m_pShare->Fd, dataOffset);
  } else {
    const std::unique_lock<std::mutex> lock = LockZip();
    zip_file_t* opened = zip_fopen_index(m_pZip, at, ZIP_FL_ENCRYPTED);
    if (!opened) return Fail(0, FromNativeText(zip_strerror(m_pZip)));
    file = std::make_unique<CStoredBytes>(opened, m_pShare ? &m_pShare->ZipLock : nullptr);
  }
  unsigned char header[16 + CZipAesDecipher::CHECK_SIZE], code[CZipAesDecipher::CODE_SIZE];
  if (!file->Read(header, headerSize)) return Fail(0, ZipErrorText(ZIP_ER_EOF));
  CZipAesDecipher decipher;
  // The keys a thread derived ahead from this very salt, else derived here.
  uint8_t keys[CZipAesDecipher::MAX_DERIVED_SIZE];
  const bool ahead =
      m_pKeysAhead && m_pKeysAhead->Take(index, keyBits, header, keys, [&](int64_t other, uint8_t* otherHeader) {
        return ReadAesHeader(other, keyBits, otherHeader);
      });
  const bool begun = ahead ? decipher.Begin(keyBits, header, keys) : decipher.Begin(m_password, keyBits, header);
  if (ahead) explicit_bzero(keys, sizeof keys);
  if (!begun)
    return Fail(0, decipher.GetError() == "the password is wrong" ? ZipErrorText(ZIP_ER_WRONGPASSWD)
                                                                  : FromNativeText(decipher.GetError()));
  // AE-2 entries record no CRC (0): their code alone vouches for them.
  const bool checkCrc = st.crc != 0;
  const bool whole = dataSize <= WHOLE_INFLATE_LIMIT && st.size <= WHOLE_INFLATE_LIMIT;
  if (whole) {
    m_Compressed.resize(static_cast<size_t>(dataSize) + sizeof code + 1);
    if (!file->Read(m_Compressed.data(), dataSize + sizeof code)) return Fail(0, ZipErrorText(ZIP_ER_EOF));
    std::memcpy(code, m_Compressed.data() + dataSize, sizeof code);
    // Nothing deciphered is used before the code matched.
    if (!decipher.Decipher(m_Compressed.data(), static_cast<size_t>(dataSize)) || !decipher.Verify(code))
      return Fail(0, FromNativeText(decipher.GetError()));
    const unsigned char* content = m_Compressed.data();
    if (st.comp_method == ZIP_CM_DEFLATE) {
      if (!m_pInflater && !(m_pInflater = libdeflate_alloc_decompressor())) return Fail(0, ZipErrorText(ZIP_ER_MEMORY));
      m_Inflated.resize(static_cast<size_t>(st.size) + 1);
      if (libdeflate_deflate_decompress(m_pInflater, m_Compressed.data(), static_cast<size_t>(dataSize),
                                        m_Inflated.data(), static_cast<size_t>(st.size), nullptr) != LIBDEFLATE_SUCCESS)
        return Fail(0, ZipErrorText(ZIP_ER_COMPRESSED_DATA));
      content = m_Inflated.data();
    } else if (dataSize != st.size) {
      return Fail(0, ZipErrorText(ZIP_ER_INCONS));
    }
    if (checkCrc && libdeflate_crc32(0, content, static_cast<size_t>(st.size)) != st.crc)
      return Fail(0, ZipErrorText(ZIP_ER_CRC));
    if (const int error = PutBytes(fd, content, static_cast<size_t>(st.size)))
      return Fail(0, FromNativeText(strerror(error)));
    if (m_Inflated.capacity() > (size_t(4) << 20)) CUninitializedBytes().swap(m_Inflated);
    if (m_Compressed.capacity() > (size_t(4) << 20)) CUninitializedBytes().swap(m_Compressed);
    return 1;
  }
  // A large entry streams: what is written before the code was checked
  // lies under the caller's temporary name until it was.
  z_stream inflater{};
  if (st.comp_method == ZIP_CM_DEFLATE && inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
    return Fail(0, ZipErrorText(ZIP_ER_MEMORY));
  struct CInflateEnd {
    z_stream* Stream;
    bool Used;
    ~CInflateEnd() {
      if (Used) inflateEnd(Stream);
    }
  } ending{&inflater, st.comp_method == ZIP_CM_DEFLATE};
  std::vector<unsigned char> input(size_t(1) << 20), output(size_t(1) << 20);
  uint32_t crc = 0;
  zip_uint64_t left = dataSize, produced = 0;
  bool streamEnded = st.comp_method != ZIP_CM_DEFLATE;
  while (left > 0) {
    const size_t chunk = static_cast<size_t>(std::min<zip_uint64_t>(left, input.size()));
    if (!file->Read(input.data(), chunk)) return Fail(0, ZipErrorText(ZIP_ER_EOF));
    left -= chunk;
    if (!decipher.Decipher(input.data(), chunk)) return Fail(0, FromNativeText(decipher.GetError()));
    if (st.comp_method == ZIP_CM_STORE) {
      crc = libdeflate_crc32(crc, input.data(), chunk);
      produced += chunk;
      if (const int error = PutBytes(fd, input.data(), chunk)) return Fail(0, FromNativeText(strerror(error)));
      continue;
    }
    inflater.next_in = input.data();
    inflater.avail_in = static_cast<uInt>(chunk);
    while (inflater.avail_in > 0 && !streamEnded) {
      inflater.next_out = output.data();
      inflater.avail_out = static_cast<uInt>(output.size());
      const int status = inflate(&inflater, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        return Fail(0, ZipErrorText(ZIP_ER_COMPRESSED_DATA));
      const size_t made = output.size() - inflater.avail_out;
      crc = libdeflate_crc32(crc, output.data(), made);
      produced += made;
      if (const int error = PutBytes(fd, output.data(), made)) return Fail(0, FromNativeText(strerror(error)));
      if (status == Z_STREAM_END)
        streamEnded = true;
      else if (status == Z_BUF_ERROR && made == 0)
        return Fail(0, ZipErrorText(ZIP_ER_COMPRESSED_DATA));
    }
  }
  // Output still held back by the inflater.
  while (!streamEnded) {
    inflater.next_in = nullptr;
    inflater.avail_in = 0;
    inflater.next_out = output.data();
    inflater.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&inflater, Z_FINISH);
    const size_t made = output.size() - inflater.avail_out;
    crc = libdeflate_crc32(crc, output.data(), made);
    produced += made;
    if (const int error = PutBytes(fd, output.data(), made)) return Fail(0, FromNativeText(strerror(error)));
    if (status == Z_STREAM_END)
      streamEnded = true;
    else if (made == 0)
      return Fail(0, ZipErrorText(ZIP_ER_COMPRESSED_DATA));
  }
  if (!file->Read(code, sizeof code)) return Fail(0, ZipErrorText(ZIP_ER_EOF));
  if (!decipher.Verify(code)) return Fail(0, FromNativeText(decipher.GetError()));
  if (produced != st.size) return Fail(0, ZipErrorText(ZIP_ER_INCONS));
  if (checkCrc && crc != st.crc) return Fail(0, ZipErrorText(ZIP_ER_CRC));
  return 1;
}

int CUnzFile::WriteEntryToFd(int64_t index, int fd) {
  if (const int whole = WriteWholeEntryToFd(index, fd); whole >= 0) return whole;
  if (const int aes = WriteAesEntryToFd(index, fd); aes >= 0) return aes;
  zip_uint64_t at = static_cast<zip_uint64_t>(index);
  // The size the directory gives is what the entry must bring, to the
  // byte: libzip checks the CRC of what the stream holds, not its length,
  // so an entry that declares more (or less) would pass for whole.
  zip_stat_t st;
  std::unique_lock<std::mutex> lock = LockZip();
  const bool sized = zip_stat_index(m_pZip, at, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
  lock = {};
  auto wrongSize = [&](zip_uint64_t found) {
    KString text;
    text.Format(_T("the entry declares %I64u bytes but holds %s%I64u"), static_cast<uint64_t>(st.size),
                found > st.size ? _T("more than ") : _T(""), static_cast<uint64_t>(found > st.size ? st.size : found));
    return text;
  };
  // A stored entry holds its compressed size.
  constexpr zip_uint64_t stored = ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if (sized && (st.valid & stored) == stored && st.comp_method == ZIP_CM_STORE &&
      st.encryption_method == ZIP_EM_NONE && st.comp_size != st.size)
    return Fail(0, wrongSize(st.comp_size));
  uint64_t headerOffset = 0, dataOffset = 0;
  if (sized && (st.valid & (stored | ZIP_STAT_CRC)) == (stored | ZIP_STAT_CRC) && st.comp_method == ZIP_CM_STORE &&
      st.encryption_method == ZIP_EM_NONE && FindDataOffset(index, headerOffset)) {
    // Stored as it is: copied from the archive's file beside the other
    // threads, its CRC checked as libzip checks it.
    if (!FindEntryData(m_pShare->Fd, m_pShare->FileSize, headerOffset, dataOffset))
      return Fail(0, ZipErrorText(ZIP_ER_EOF));
    CStoredBytes bytes(m_pShare->Fd, dataOffset);
    m_Compressed.resize(static_cast<size_t>(std::min<zip_uint64_t>(st.size, zip_uint64_t(1) << 20)) + 1);
    uint32_t crc = 0;
    for (zip_uint64_t left = st.size; left > 0;) {
      const size_t chunk = static_cast<size_t>(std::min<zip_uint64_t>(left, m_Compressed.size() - 1));
      if (!bytes.Read(m_Compressed.data(), chunk)) return Fail(0, ZipErrorText(ZIP_ER_EOF));
      crc = libdeflate_crc32(crc, m_Compressed.data(), chunk);
      if (const int error = PutBytes(fd, m_Compressed.data(), chunk)) return Fail(0, FromNativeText(strerror(error)));
      left -= chunk;
    }
    if (m_Compressed.capacity() > (size_t(4) << 20)) CUninitializedBytes().swap(m_Compressed);
    return crc == st.crc ? 1 : Fail(0, ZipErrorText(ZIP_ER_CRC));
  }
  // Other entries (other methods, large ones, other ciphers) stream
  // through libzip, each call under the archive's lock.
  lock = LockZip();
  zip_file_t* file = m_password.empty() ? zip_fopen_index(m_pZip, at, 0)
                                        : zip_fopen_index_encrypted(m_pZip, at, 0, m_password.c_str());
  if (!file) return Fail(0, FromNativeText(zip_strerror(m_pZip)));
  lock = {};
  auto close = [&]() {
    const std::unique_lock<std::mutex> closing = LockZip();
    return zip_fclose(file);
  };
  std::vector<char> buffer(1 << 16);
  zip_uint64_t total = 0;
  for (;;) {
    lock = LockZip();
    zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) {
      KString text = FromNativeText(zip_file_strerror(file));
      zip_fclose(file);
      return Fail(0, text);
    }
    lock = {};
    if (got == 0) break;
    total += static_cast<zip_uint64_t>(got);
    if (sized && total > st.size) {
      close();
      return Fail(0, wrongSize(total));
    }
    if (const int error = PutBytes(fd, reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<size_t>(got))) {
      close();
      return Fail(0, FromNativeText(strerror(error)));
    }
  }
  if (int error = close()) return Fail(0, ZipErrorText(error));
  if (sized && total != st.size) return Fail(0, wrongSize(total));
  return 1;
}

int CUnzFile::PutBytes(int fd, const unsigned char* data, size_t size) {
  if (m_Holes.empty() || fd < 0) return WriteAll(fd, data, size);
  // Within a hole, zeros are passed over (the file is made its full size
  // at its end); bytes that are not zeros there (the file changed while it
  // was read) are written all the same.
  while (size > 0) {
    auto hole = std::upper_bound(m_Holes.begin(), m_Holes.end(), m_nPutAt,
                                 [](uint64_t at, const ZipMeta::CHole& h) { return at < h.Offset; });
    size_t piece = size;
    bool inHole = false;
    if (hole != m_Holes.begin() && m_nPutAt - std::prev(hole)->Offset < std::prev(hole)->Length) {
      inHole = true;
      piece = static_cast<size_t>(std::min<uint64_t>(size, std::prev(hole)->Offset + std::prev(hole)->Length - m_nPutAt));
    } else if (hole != m_Holes.end()) {
      piece = static_cast<size_t>(std::min<uint64_t>(size, hole->Offset - m_nPutAt));
    }
    const bool zeros = inHole && data[0] == 0 && memcmp(data, data + 1, piece - 1) == 0;
    for (size_t done = 0; !zeros && done < piece;) {
      const ssize_t put = pwrite(fd, data + done, piece - done, static_cast<off_t>(m_nPutAt + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return put < 0 ? errno : ENOSPC;
      done += static_cast<size_t>(put);
    }
    m_nPutAt += piece;
    data += piece;
    size -= piece;
  }
  return 0;
}

bool CUnzFile::GetEntryExtra(int64_t index, uint16_t id, std::string& data) {
  zip_uint16_t length = 0;
  const std::unique_lock<std::mutex> lock = LockZip();
  const zip_uint8_t* field =
      zip_file_extra_field_get_by_id(m_pZip, static_cast<zip_uint64_t>(index), id, 0, &length, ZIP_FL_CENTRAL);
  if (!field) return false;
  data.assign(reinterpret_cast<const char*>(field), length);
  return true;
}

void CUnzFile::CAclsLeftOut::Add(const CAclsLeftOut& other) {
  Files += other.Files;
  Folders.insert(other.Folders.begin(), other.Folders.end());
  Write = Write || other.Write;
  Defaults = Defaults || other.Defaults;
}

CUnzFile::CAclsLeftOut CUnzFile::GetAclsLeftOut() const {
  std::lock_guard<std::mutex> lock(m_pFirstNames->Lock);
  return m_pFirstNames->AclsLeftOut;
}

void CUnzFile::AddWarning(const KString& text) {
  if (!m_strWarning.IsEmpty()) m_strWarning += _T("; ");
  m_strWarning += text;
}

void CUnzFile::RestoreAttributes(int64_t index, int fd, const KString& name, bool keepSpecial, bool madeInKeptFolder) {
  const uid_t user = m_bKnowUser ? m_nUser : geteuid();
  const bool root = user == 0;
  std::string field;
  uint32_t uid = 0, gid = 0;
  if (GetEntryExtra(index, ZipMeta::UNIX_OWNER_EXTRA, field) &&
      ZipMeta::DecodeUnixOwner(reinterpret_cast<const uint8_t*>(field.data()), field.size(), uid, gid)) {
    // A file just made in the kept folder is this account's, of the group
    // files made there get: when that is what the entry asks, there is
    // nothing to change (a system call less for each of many files).
    const bool already = madeInKeptFolder && m_nKeptFolderGroup != static_cast<gid_t>(-1) &&
                         gid == m_nKeptFolderGroup && (!root || uid == user);
    // Root gives the file its owner and group back; another account keeps
    // the file its own and gives it its group where it belongs to it.
    if (already) {
    } else if (root && fchown(fd, uid, gid) != 0) {
      AddWarning(name + _T(": its owner was not restored (") + FromNativeText(strerror(errno)) + _T(")"));
    } else if (!root) {
      fchown(fd, static_cast<uid_t>(-1), gid);
    }
  }
  if (!GetEntryExtra(index, ZipMeta::SECURITY_EXTRA, field)) return;
  std::vector<std::pair<std::string, int>> refused;
  AttributesLeftOut leftOut;
  // Away from the original place an archive (anyone's) gives no system
  // attribute (file capabilities give a program rights as setuid does,
  // trusted.* and security.* steer the system), its ACLs let no other
  // account write where the mode would not, and a folder's default ACL
  // does not decide for the files made there later.
  if (!WriteExtendedAttributeStreams(fd, field.data(), field.size(), refused,
                                     keepSpecial ? AttributePlace::Original : AttributePlace::Elsewhere, &leftOut))
    AddWarning(name + _T(": its extended attributes are damaged in the archive"));
  if (!leftOut.Names.empty()) {
    KString names;
    for (const std::string& attribute : leftOut.Names)
      names += (names.IsEmpty() ? _T("") : _T(", ")) + FromNativeText(attribute);
    AddWarning(name + _T(": left out away from the original place: ") + names);
  }
  if (leftOut.AclWrite || leftOut.DefaultAcl) {
    // Said once for the whole restore, with the count of what it concerns.
    std::lock_guard<std::mutex> lock(m_pFirstNames->Lock);
    CAclsLeftOut& acls = m_pFirstNames->AclsLeftOut;
    const std::string entry = NativeText(name);
    if (!entry.empty() && entry.back() == '/') acls.Folders.insert(entry);
    else ++acls.Files;
    acls.Write = acls.Write || leftOut.AclWrite;
    acls.Defaults = acls.Defaults || leftOut.DefaultAcl;
  }
  for (const auto& [attribute, error] : refused) {
    // The trusted and security attributes are root's to write.
    const bool privileged = attribute.rfind("trusted.", 0) == 0 || attribute.rfind("security.", 0) == 0;
    if (!root && privileged && (error == EPERM || error == EACCES)) continue;
    AddWarning(name + _T(": the attribute ") + FromNativeText(attribute) + _T(" was not restored (") +
               FromNativeText(strerror(error)) + _T(")"));
  }
}

int CUnzFile::LinkToFirstName(int64_t first, int dirFd, const std::string& leaf, bool followLinks) {
  CFirstName where;
  {
    std::lock_guard<std::mutex> lock(m_pFirstNames->Lock);
    auto found = m_pFirstNames->ByEntry.find(first);
    if (found == m_pFirstNames->ByEntry.end()) return -1;
    where = found->second;
  }
  CFd folder(OpenFolderBelow(where.Folder, where.Folders, followLinks));
  struct stat status {};
  // Only the very file restored: not one put there since.
  if (folder.Get() < 0 || fstatat(folder.Get(), where.Leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode) || status.st_dev != where.Device || status.st_ino != where.Inode)
    return -1;
  std::string temporary;
  int linked = -1;
  for (int tries = 0; tries < TEMPORARY_TRIES && linked != 0; ++tries) {
    temporary = TemporaryName();
    linked = linkat(folder.Get(), where.Leaf.c_str(), dirFd, temporary.c_str(), 0);
    if (linked != 0 && errno != EEXIST) break;
  }
  if (linked != 0) return errno == EXDEV || errno == EMLINK || errno == EPERM ? -1 : errno;
  if (renameat(dirFd, temporary.c_str(), dirFd, leaf.c_str()) != 0) {
    const int error = errno;
    unlinkat(dirFd, temporary.c_str(), 0);
    return error;
  }
  return 0;
}

int CUnzFile::OpenFolderBelow(const std::string& base, const std::string& folders, bool followLinks) {
  CFd folder(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& part : SplitFolders(folders)) {
    if (folder.Get() < 0) break;
    folder.Reset(openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
  }
  return folder.Release();
}

void CUnzFile::FinishFolders(const CExtractOptions& options) {
  m_strWarning.Empty();
  if (!m_pZip) return;
  std::vector<CMadeFolder> folders;
  {
    std::lock_guard<std::mutex> lock(m_pFirstNames->Lock);
    folders.swap(m_pFirstNames->Folders);
  }
  // The deepest first: giving a folder its time does not move its
  // parent's, and a parent without write permission comes last.
  std::stable_sort(folders.begin(), folders.end(), [](const CMadeFolder& a, const CMadeFolder& b) {
    return DepthOf(a.Folders) > DepthOf(b.Folders);
  });
  const mode_t keepFolder = KeptModeBits(options);
  KString all;
  for (const CMadeFolder& made : folders) {
    CZipEntryInfo info;
    if (!GetEntryInfo(made.Entry, info) || !info.IsDirectory()) continue;
    CFd fd(OpenFolderBelow(made.Folder, made.Folders, options.FollowExistingLinks));
    if (fd.Get() < 0) continue;  // taken away since
    RestoreAttributes(made.Entry, fd.Get(), info.Name, options.KeepSpecialModes, false);
    if (!m_strWarning.IsEmpty()) {
      all += (all.IsEmpty() ? _T("") : _T("; ")) + m_strWarning;
      m_strWarning.Empty();
    }
    if (info.Mode) fchmod(fd.Get(), info.Mode & keepFolder);
    struct timespec times[2] = {{info.AccessTime.Seconds, info.AccessTime.Nanoseconds},
                                {info.ModificationTime.Seconds, info.ModificationTime.Nanoseconds}};
    futimens(fd.Get(), times);
  }
  m_strWarning = all;
}

int CUnzFile::TestEntry(int64_t index) {
  if (!m_pZip) return 0;
  return WriteEntryToFd(index, -1);
}

int CUnzFile::SaveCurrentFileOnDisk(const TCHAR* target, const TCHAR* password, int) {
  if (!m_pZip || m_nCurrent < 0) return 0;
  if (password && *password) SetPassword(password);
  CZipEntryInfo info;
  if (!GetEntryInfo(m_nCurrent, info)) return 0;
  std::string path = NativeText(target);
  std::string temporary = path + ".ovpart";
  CFd fd(CreateWorkFile(temporary, O_WRONLY));
  if (fd.Get() < 0) return Fail(0, KString(target) + _T(": ") + FromNativeText(strerror(errno)));
  bool written = WriteEntryToFd(m_nCurrent, fd.Get()) != 0;
  if (written) {
    // A copy at a place the caller chose: never setuid or setgid.
    if (info.Mode) fchmod(fd.Get(), info.Mode & 01777);
    struct timespec times[2] = {{info.AccessTime.Seconds, info.AccessTime.Nanoseconds},
                                {info.ModificationTime.Seconds, info.ModificationTime.Nanoseconds}};
    futimens(fd.Get(), times);
  }
  const bool ours = NamesWorkFile(fd.Get(), temporary);
  fd.Reset();
  if (!written || !ours || rename(temporary.c_str(), path.c_str()) != 0) {
    if (written && !ours) m_strError = KString(target) + _T(": something else took the extraction's work file");
    else if (written) m_strError = KString(target) + _T(": ") + FromNativeText(strerror(errno));
    unlink(temporary.c_str());
    return 0;
  }
  return 1;
}

int CUnzFile::ExtractEntry(int64_t index, const TCHAR* folder, const CExtractOptions& options,
                           const TCHAR* relativeName) {
  m_strWarning.Empty();
  CZipEntryInfo info;
  if (!GetEntryInfo(index, info)) return Fail(ENOENT, _T("no such entry"));
  std::string name = NativeText(relativeName ? relativeName : static_cast<const TCHAR*>(info.Name));
  if (info.IsDirectory() && (name.empty() || name.back() != '/')) name += '/';
  std::string folders, leaf;
  if (!ZipMeta::SplitSafeEntryName(name, folders, leaf))
    return Fail(EPERM, info.Name + _T(": the name leads outside the restore folder"));

  std::vector<std::string> parts = SplitFolders(folders);
  // Within one ExtractEntries call the folder opened for the last entry is
  // kept: entries of one folder follow each other, and walking the folders
  // again costs two system calls per level for every file.
  std::string key;
  if (m_bKeepFolder) key.append(NativeText(folder)).append(1, '\0').append(folders).append(options.FollowExistingLinks ? "1" : "0");
  const bool kept = m_bKeepFolder && m_nKeptFolder >= 0 && key == m_strKeptFolder;
  CFd dir(kept ? -1 : open(NativeText(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!kept && dir.Get() < 0) return Fail(errno, KString(folder) + _T(": ") + FromNativeText(strerror(errno)));
  std::string walked;
  for (const std::string& part : kept ? std::vector<std::string>() : parts) {
    walked += (walked.empty() ? "" : "/") + part;
    const bool made = mkdirat(dir.Get(), part.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
      // Named whole: the entry's own name says nothing of where it failed.
      const int error = errno;
      std::string whole = NativeText(folder);
      if (whole.empty() || whole.back() != '/') whole += '/';
      return Fail(error, _T("the folder ") + FromNativeText(whole + walked) + _T(" cannot be made: ") +
                             FromNativeText(strerror(error)));
    }
    if (made) {
      // Its own entry, when the archive has one, gives it its attributes
      // once the restore is done.
      std::unique_lock<std::mutex> lock = LockZip();
      const zip_int64_t own = ZipMeta::LocateName(m_pZip, walked + "/");
      lock = {};
      if (own >= 0) {
        std::lock_guard<std::mutex> lock(m_pFirstNames->Lock);
        m_pFirstNames->Folders.push_back({NativeText(folder), walked, own});
      }
    }
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!options.FollowExistingLinks) flags |= O_NOFOLLOW;
    int next = openat(dir.Get(), part.c_str(), flags);
    if (next < 0) {
      int error = errno == ELOOP || errno == ENOTDIR ? EPERM : errno;
      return Fail(error, info.Name + _T(": a link or a file stands where a folder of it belongs"));
    }
    dir.Reset(next);
  }
  if (m_bKeepFolder && !kept) {
    ForgetKeptFolder();
    m_nKeptFolder = dir.Release();
    m_strKeptFolder = key;
    // The group a file made in it gets: the folder's own where it passes it
    // on (setgid), else this account's.
    struct stat status {};
    if (m_bKnowUser && fstat(m_nKeptFolder, &status) == 0)
      m_nKeptFolderGroup = status.st_mode & S_ISGID ? status.st_gid : m_nGroup;
  }
  const int dirFd = kept || m_bKeepFolder ? m_nKeptFolder : dir.Get();
  const mode_t keep = KeptModeBits(options);
  if (leaf.empty()) {
    RestoreAttributes(index, dirFd, info.Name, options.KeepSpecialModes, false);
    if (info.Mode) fchmod(dirFd, (info.Mode & keep) | S_IRWXU);
    if (!folders.empty()) {
      std::lock_guard<std::mutex> lock(m_pFirstNames->Lock);
      m_pFirstNames->Folders.push_back({NativeText(folder), folders, index});
    }
    return 0;
  }

  // A file that replaces what is there finds a folder at its name when it
  // is renamed onto it: it is not looked for first.
  struct stat existing {};
  const bool look = !options.Overwrite || info.IsSymbolicLink();
  bool exists = look && fstatat(dirFd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !options.Overwrite) return Fail(EEXIST, info.Name + _T(": exists"));
  if (exists && S_ISDIR(existing.st_mode)) return Fail(EISDIR, info.Name + _T(": a folder has this name"));

  std::string firstName;
  if (info.IsSymbolicLink() && GetEntryExtra(index, ZipMeta::HARD_LINK_EXTRA, firstName) && !firstName.empty()) {
    // A second name of a file: linked to the file its first name was
    // restored to, else restored from that entry's contents (the other
    // name was not chosen, or has changed since).
    // The first name holds the contents: one that is a link again (a
    // damaged or made-up archive) is refused, never followed on.
    std::unique_lock<std::mutex> lock = LockZip();
    const zip_int64_t first = ZipMeta::LocateName(m_pZip, firstName);
    lock = {};
    CZipEntryInfo firstInfo;
    if (first < 0 || first == index || !GetEntryInfo(first, firstInfo) || firstInfo.IsSymbolicLink() ||
        firstInfo.IsDirectory())
      return Fail(EIO, info.Name + _T(": the file this name belongs to is not in the archive"));
    const int linked = LinkToFirstName(first, dirFd, leaf, options.FollowExistingLinks);
    if (linked > 0) return Fail(linked, info.Name + _T(": ") + FromNativeText(strerror(linked)));
    if (linked == 0) return 0;
    const KString ownName = FromNativeText(name);
    return ExtractEntry(first, folder, options, ownName);
  }
  if (info.IsSymbolicLink()) {
    std::vector<char> text(static_cast<size_t>(info.Size) + 1);
    std::unique_lock<std::mutex> lock = LockZip();
    zip_file_t* file = m_password.empty() ? zip_fopen_index(m_pZip, static_cast<zip_uint64_t>(index), 0)
                                          : zip_fopen_index_encrypted(m_pZip, static_cast<zip_uint64_t>(index), 0,
                                                                      m_password.c_str());
    if (!file || info.Size > 65536) {
      if (file) zip_fclose(file);
      return Fail(EIO, info.Name + _T(": the link cannot be read"));
    }
    zip_int64_t got = zip_fread(file, text.data(), info.Size);
    zip_fclose(file);
    lock = {};
    if (got != static_cast<zip_int64_t>(info.Size)) return Fail(EIO, info.Name + _T(": the link cannot be read"));
    // Made as it was, wherever it points: nothing is ever written through
    // it (the folders on the way are opened without following links, and
    // ExtractEntries makes links after every other entry).
    std::string target(text.data(), static_cast<size_t>(got));
    if (exists) unlinkat(dirFd, leaf.c_str(), 0);
    if (symlinkat(target.c_str(), dirFd, leaf.c_str()) != 0)
      return Fail(errno, info.Name + _T(": ") + FromNativeText(strerror(errno)));
    // The link's own times, as it had them (what it points at is not touched).
    struct timespec times[2] = {{info.AccessTime.Seconds, info.AccessTime.Nanoseconds},
                                {info.ModificationTime.Seconds, info.ModificationTime.Nanoseconds}};
    utimensat(dirFd, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    std::string owner;
    uint32_t uid = 0, gid = 0;
    if ((m_bKnowUser ? m_nUser : geteuid()) == 0 && GetEntryExtra(index, ZipMeta::UNIX_OWNER_EXTRA, owner) &&
        ZipMeta::DecodeUnixOwner(reinterpret_cast<const uint8_t*>(owner.data()), owner.size(), uid, gid) &&
        fchownat(dirFd, leaf.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0)
      AddWarning(info.Name + _T(": its owner was not restored (") + FromNativeText(strerror(errno)) + _T(")"));
    return 0;
  }

  // Written under a private name and renamed over the old file: a failure
  // leaves the old file as it was, and a link under the final name is
  // replaced, never followed.
  std::string temporary;
  CFd fd;
  for (int tries = 0; tries < TEMPORARY_TRIES && fd.Get() < 0; ++tries) {
    temporary = TemporaryName();
    fd.Reset(openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0 && errno != EEXIST) break;
  }
  if (fd.Get() < 0) return Fail(errno, info.Name + _T(": ") + FromNativeText(strerror(errno)));
  // A sparse file's holes stay holes: its zeros there are not written,
  // and the file is given its size at the end.
  std::string holes;
  m_Holes.clear();
  m_nPutAt = 0;
  if (GetEntryExtra(index, ZipMeta::HOLES_EXTRA, holes) &&
      !ZipMeta::DecodeHoles(reinterpret_cast<const uint8_t*>(holes.data()), holes.size(), m_Holes))
    m_Holes.clear();
  bool written = WriteEntryToFd(index, fd.Get()) != 0;
  if (written && !m_Holes.empty() && ftruncate(fd.Get(), static_cast<off_t>(m_nPutAt)) != 0) {
    m_strError = FromNativeText(strerror(errno));
    written = false;
  }
  m_Holes.clear();
  if (written) {
    RestoreAttributes(index, fd.Get(), info.Name, options.KeepSpecialModes, dirFd == m_nKeptFolder);
    fchmod(fd.Get(), info.Mode ? (info.Mode & keep) : 0644);
    struct timespec times[2] = {{info.AccessTime.Seconds, info.AccessTime.Nanoseconds},
                                {info.ModificationTime.Seconds, info.ModificationTime.Nanoseconds}};
    futimens(fd.Get(), times);
  }
  fd.Reset();
  if (!written) {
    unlinkat(dirFd, temporary.c_str(), 0);
    return Fail(EIO, info.Name + _T(": ") + m_strError);
  }
  if (renameat(dirFd, temporary.c_str(), dirFd, leaf.c_str()) != 0) {
    int error = errno;
    unlinkat(dirFd, temporary.c_str(), 0);
    if (error == EISDIR) return Fail(EISDIR, info.Name + _T(": a folder has this name"));
    return Fail(error, info.Name + _T(": ") + FromNativeText(strerror(error)));
  }
  std::string names;
  struct stat restored {};
  if (GetEntryExtra(index, ZipMeta::HARD_LINK_EXTRA, names) &&
      fstatat(dirFd, leaf.c_str(), &restored, AT_SYMLINK_NOFOLLOW) == 0) {
    // Its other names are made as links to this file.
    std::lock_guard<std::mutex> lock(m_pFirstNames->Lock);
    m_pFirstNames->ByEntry[index] = CFirstName{NativeText(folder), folders, leaf, restored.st_dev, restored.st_ino};
  }
  return 0;
}

bool CUnzFile::ExtractRange(std::vector<CExtractRequest>& requests, const std::vector<CPlace>& places, size_t from,
                            size_t to, const TCHAR* folder, const CExtractOptions& options,
                            const std::function<bool(size_t)>& keepGoing, unsigned threads, size_t& done) {
  // Every handle keeps its folder only for this range, and forgets it on
  // the way out: what a later range or a caller removes is never written
  // into.
  struct CKeepFolders {
    std::vector<CUnzFile*> Handles;
    ~CKeepFolders() {
      for (CUnzFile* handle : Handles) {
        handle->ForgetKeptFolder();
        handle->m_bKeepFolder = false;
        handle->m_bKnowUser = false;
      }
    }
  } keeping;
  // Who this process is does not change while the range is restored: asked
  // once, not for each file.
  const uid_t user = geteuid();
  const gid_t group = getegid();
  auto keepFolders = [&](CUnzFile& handle) {
    handle.m_bKeepFolder = true;
    handle.m_bKnowUser = true;
    handle.m_nUser = user;
    handle.m_nGroup = group;
    keeping.Handles.push_back(&handle);
  };
  auto extract = [&](CUnzFile& handle, CExtractRequest& request) {
    request.Result = handle.ExtractEntry(
        request.Index, folder, options,
        request.RelativeName.IsEmpty() ? nullptr : static_cast<const TCHAR*>(request.RelativeName));
    if (request.Result != 0) request.ErrorText = handle.GetLastErrorText();
    request.Warning = handle.GetLastWarningText();
  };
  // Threads cost more than they bring for a handful of entries.
  const size_t count = to - from;
  keepFolders(*this);
  if (threads <= 1 || count < 16) {
    for (size_t i = from; i < to; ++i) {
      if (keepGoing && !keepGoing(done)) return false;
      extract(*this, requests[i]);
      ++done;
    }
    return true;
  }
  // The threads take the entries in pieces of a few neighbours of one
  // folder, one piece of every folder before the second of any: creating
  // and renaming a file take its folder's lock, so threads that write into
  // one folder wait for each other, while threads in folders of their own
  // run side by side (and each keeps its folder open from file to file). A
  // piece holds a megabyte or so, so that big files are shared out one by
  // one.
  struct CPiece {
    size_t Rank, Begin, End;
  };
  constexpr size_t PIECE_FILES = 16;
  constexpr uint64_t PIECE_BYTES = uint64_t(1) << 20;
  std::vector<CPiece> pieces;
  for (size_t begin = from; begin < to;) {
    size_t rank = 0, at = begin;
    do {
      size_t end = at;
      uint64_t bytes = 0;
      while (end < to && places[end].Folder == places[begin].Folder && end - at < PIECE_FILES && bytes < PIECE_BYTES)
        bytes += places[end++].Size;
      pieces.push_back({rank++, at, end});
      at = end;
    } while (at < to && places[at].Folder == places[begin].Folder);
    begin = at;
  }
  std::stable_sort(pieces.begin(), pieces.end(), [](const CPiece& a, const CPiece& b) { return a.Rank < b.Rank; });
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::atomic<bool> stop{false};
  // Every thread asks before it takes an entry, so that a stop holds at
  // once for all of them (not only when the thread that happens to ask
  // finishes its current file); the callback is called one at a time.
  std::mutex asking;
  auto goOn = [&]() {
    if (stop.load()) return false;
    if (!keepGoing) return true;
    std::lock_guard<std::mutex> lock(asking);
    if (stop.load()) return false;
    if (!keepGoing(done + finished.load())) stop.store(true);
    return !stop.load();
  };
  auto takePieces = [&](CUnzFile& handle) {
    for (size_t p; (p = next.fetch_add(1)) < pieces.size();) {
      for (size_t i = pieces[p].Begin; i < pieces[p].End; ++i) {
        if (!goOn()) return;
        extract(handle, requests[i]);
        finished.fetch_add(1);
      }
    }
  };
  const unsigned helpers = static_cast<unsigned>(std::min<size_t>(threads - 1, count - 1));
  WaitForHelpers();
  // The threads read the entries' data by their offsets, not one after the
  // other through libzip.
  FindHeaderOffsets(GetEntryCount());
  while (m_Helpers.size() < helpers) m_Helpers.push_back(std::make_unique<CUnzFile>());
  for (unsigned w = 0; w < helpers; ++w) {
    if (m_Helpers[w]->m_pShare != m_pShare) m_Helpers[w]->ShareArchiveOf(*this);
    keepFolders(*m_Helpers[w]);
  }
  // Joined on the way out, also when an entry throws.
  std::vector<std::jthread> workers;
  for (unsigned w = 0; w < helpers; ++w) {
    try {
      workers.emplace_back([&, w] {
        CUnzFile& handle = *m_Helpers[w];
        handle.m_password = m_password;
        handle.m_pKeysAhead = m_pKeysAhead;
        handle.m_pFirstNames = m_pFirstNames;
        takePieces(handle);
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  takePieces(*this);
  const bool going = !stop.load();
  for (std::jthread& worker : workers) worker.join();
  done += finished.load();
  return going;
}

size_t CUnzFile::ExtractEntries(std::vector<CExtractRequest>& requests, const TCHAR* folder,
                                const CExtractOptions& options, const std::function<bool(size_t)>& keepGoing,
                                unsigned threads) {
  if (!m_pZip) {
    for (CExtractRequest& request : requests) {
      request.Result = EBADF;
      request.ErrorText = _T("no archive is open");
    }
    return 0;
  }
  if (!threads) threads = GetUsableProcessorCount();
  // The keys of enciphered entries are derived ahead while others are
  // written (entries queued before are not queued again).
  if (threads > 1 && requests.size() > 1)
    for (const CExtractRequest& request : requests) DeriveKeysAhead(request.Index);
  size_t done = 0;
  size_t start = 0;
  // Names of the current run of entries: the files, and the folders on
  // their way. An entry that meets one of them starts a new run.
  std::unordered_set<std::string> files, folders;
  // Each request's folder, numbered.
  std::vector<CPlace> places(requests.size());
  std::unordered_map<std::string, uint32_t> folderNumbers;
  // The links, made once every other entry is: an entry below a link's
  // name then meets a folder there, never the link (which may point
  // anywhere, and which a restore to the original place would follow).
  std::vector<std::pair<size_t, size_t>> links;  // depth, request
  for (size_t i = 0; i < requests.size(); ++i) {
    CZipEntryInfo info;
    bool link = false;
    std::string folderPart, leaf;
    if (GetEntryInfo(requests[i].Index, info)) {
      link = info.IsSymbolicLink();
      places[i].Size = info.Size;
      std::string name = NativeText(requests[i].RelativeName.IsEmpty() ? static_cast<const TCHAR*>(info.Name)
                                                                  : static_cast<const TCHAR*>(requests[i].RelativeName));
      if (info.IsDirectory() && (name.empty() || name.back() != '/')) name += '/';
      ZipMeta::SplitSafeEntryName(name, folderPart, leaf);
    }
    places[i].Folder = folderNumbers.emplace(folderPart, static_cast<uint32_t>(folderNumbers.size())).first->second;
    std::vector<std::string> prefixes;
    for (size_t slash = 0; slash != std::string::npos && !folderPart.empty();) {
      slash = folderPart.find('/', slash ? slash + 1 : 0);
      prefixes.push_back(folderPart.substr(0, slash));
    }
    const std::string own = leaf.empty() ? folderPart : folderPart.empty() ? leaf : folderPart + "/" + leaf;
    bool clash = !link && (files.count(own) || (!leaf.empty() && folders.count(own)));
    for (const std::string& prefix : prefixes) clash = clash || (!link && files.count(prefix));
    if (clash) {
      if (!ExtractRange(requests, places, start, i, folder, options, keepGoing, threads, done)) return done;
      start = i;
      files.clear();
      folders.clear();
    }
    if (link) {
      if (!ExtractRange(requests, places, start, i, folder, options, keepGoing, threads, done)) return done;
      links.emplace_back(DepthOf(own), i);
      start = i + 1;
      continue;
    }
    if (leaf.empty())
      folders.insert(own);
    else
      files.insert(own);
    for (const std::string& prefix : prefixes) folders.insert(prefix);
  }
  if (!ExtractRange(requests, places, start, requests.size(), folder, options, keepGoing, threads, done)) return done;
  // Deepest first: a link is never on the way to another one made after
  // it. Of one depth, in the archive's order.
  std::stable_sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [depth, i] : links)
    if (!ExtractRange(requests, places, i, i + 1, folder, options, keepGoing, 1, done)) return done;
  return done;
}
