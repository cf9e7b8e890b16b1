/*
 * Grows a byte block and fills it with raw bytes, encoded text, whole files and templates with
 * replaced placeholders. Most additions go through Append, which calls Realloc when the new bytes
 * do not fit; AppendFile reads straight into the block. The used count marks the valid bytes, and
 * appending raises it only once the bytes are in place, so a failed step leaves the earlier
 * contents valid.
 */
#include "util/DynamicMemoryBlock.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "util/CharSet.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"
#include "util/KStringArray.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"

namespace {

constexpr unsigned kDefaultGrowStep = 1024;
// Templates are read in chunks of this size; a "$(" this close to the end
// of a full chunk starts the next one instead, so short names never break.
constexpr size_t kChunk = 10240;
constexpr size_t kNameTail = 20;
constexpr std::string_view kFileBody = "FILE_BODY_";

// Reads until `count` bytes are in or the file ends (plug-in file systems
// may hand bytes out in pieces); the number read, -1 on an error.
int64_t ReadUpTo(CFileHandle& file, unsigned char* buffer, unsigned count) {
  unsigned done = 0;
  while (done < count) {
    // One read is limited to 1 GiB because its result is an int, where a larger count could not be
    // told from an error.
    unsigned piece = count - done < (1u << 30) ? count - done : (1u << 30);
    int got = file.read(buffer + done, piece);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<unsigned>(got);
  }
  return done;
}

// Text in the ANSI code page as a string of the build.

}  // namespace

CDynamicMemoryBlock::CDynamicMemoryBlock(unsigned initialSize, unsigned growStep) : m_nGrowStep(growStep) {
  // A failure is not reported here: the block just stays empty, with an allocated size of 0.
  if (initialSize) Alloc(initialSize);
}

CDynamicMemoryBlock::~CDynamicMemoryBlock() = default;

int CDynamicMemoryBlock::Alloc(unsigned size) {
  // The new bytes first, so that a failure leaves the old contents.
  std::unique_ptr<unsigned char[]> keep = std::move(m_pData);
  unsigned keepAllocated = m_nAllocated, keepUsed = m_nUsed;
  // With a used count of 0, Realloc copies nothing; it could not, as m_pData was just moved away.
  m_nAllocated = m_nUsed = 0;
  if (Realloc(size)) return 1;
  m_pData = std::move(keep);
  m_nAllocated = keepAllocated;
  m_nUsed = keepUsed;
  return 0;
}

int CDynamicMemoryBlock::Realloc(unsigned size) {
  const uint64_t step = m_nGrowStep ? m_nGrowStep : kDefaultGrowStep;
  // With a step of 1024, a size of 1000 gives 1024 and a size of 1024 gives 2048. The sum is
  // 64-bit so that a size near 4 GiB is refused below instead of wrapping to a small one.
  const uint64_t allocated = size + step - size % step;
  if (allocated > UINT32_MAX) return 0;
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[allocated]);
  if (!data) return 0;
  unsigned kept = m_nUsed < size ? m_nUsed : size;
  if (kept) std::memcpy(data.get(), m_pData.get(), kept);
  m_pData = std::move(data);
  m_nAllocated = static_cast<unsigned>(allocated);
  m_nUsed = kept;
  return 1;
}

void CDynamicMemoryBlock::Free() {
  m_pData.reset();
  m_nAllocated = m_nUsed = 0;
}

int CDynamicMemoryBlock::Copy(const CDynamicMemoryBlock& other) {
  // Alloc drops the contents, so copying a block to itself must stop before it.
  if (&other == this) return 1;
  if (!Alloc(other.m_nUsed)) return 0;
  if (other.m_nUsed) std::memcpy(m_pData.get(), other.m_pData.get(), other.m_nUsed);
  m_nUsed = other.m_nUsed;
  return 1;
}

int CDynamicMemoryBlock::Append(const unsigned char* bytes, unsigned count) {
  if (count == 0) return 1;
  // Written as a subtraction because m_nUsed + count could wrap: with 4294967290 bytes used only 5
  // more are accepted. The sums below rely on this check.
  if (!bytes || count > UINT32_MAX - m_nUsed) return 0;
  if (m_nAllocated < m_nUsed + count && !Realloc(m_nUsed + count)) return 0;
  std::memmove(m_pData.get() + m_nUsed, bytes, count);
  m_nUsed += count;
  return 1;
}

int CDynamicMemoryBlock::AppendANSIString(const char* text) {
  if (!text) return 1;
  return Append(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}

int CDynamicMemoryBlock::AppendANSIString(const KString& text) {
  CImmutableANSIString ansi(static_cast<const TCHAR*>(text));
  return Append(ansi.GetData(), static_cast<unsigned>(ansi.GetLength()));
}

int CDynamicMemoryBlock::AppendUNICODEString(const WCHAR* text) {
  if (!text) return 1;
  std::u16string_view units(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  // Each unit is split by hand, low byte first, so 0x20AC becomes AC 20 whatever the byte order of
  // the machine.
  for (char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return Append(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

int CDynamicMemoryBlock::AppendUNICODEString(const KString& text) {
#ifdef UNICODE
  return AppendUNICODEString(static_cast<const WCHAR*>(text));
#else
  CImmutableUNICODEString wide(static_cast<const char*>(text));
  return AppendUNICODEString(static_cast<const WCHAR*>(wide));
#endif
}

int CDynamicMemoryBlock::AppendNull() {
  static const unsigned char zeros[2] = {0, 0};
  return Append(zeros, 2);
}

int CDynamicMemoryBlock::AppendFile(const TCHAR* path) {
  if (!path) return 0;
  uint64_t length = GetFileLength(path);
  if (length == static_cast<uint64_t>(-1)) length = 0;
  CAutoCloseFileHandle file(CFileAPI::open_rb(path));
  if (file.IsFailed() || length >= UINT32_MAX - m_nUsed) return 0;
  const unsigned count = static_cast<unsigned>(length);
  // One byte more than the file is allocated but not counted as used. The `>=` in the check above
  // keeps this sum within 32 bits.
  if (m_nAllocated < m_nUsed + count + 1 && !Realloc(m_nUsed + count + 1)) return 0;
  // A file that became shorter since it was measured fails here. The bytes already read lie beyond
  // the used count, so they do not become part of the contents.
  if (ReadUpTo(file, m_pData.get() + m_nUsed, count) != count) return 0;
  m_nUsed += count;
  return 1;
}

// Each pass reads a chunk, handles it up to the end of its first placeholder and seeks back to
// just behind that, where the next pass starts. Inserted values go directly to the block and are
// not searched for placeholders themselves. The file must therefore allow seeking.
int CDynamicMemoryBlock::AppendFileWithVariables(const TCHAR* path, const KStringArray& names,
                                                 const KStringArray& values, int flags) {
  if (!path) return 0;
  CAutoCloseFileHandle file(CFileAPI::open_rb(path));
  if (file.IsFailed()) return 0;
  const unsigned before = m_nUsed;
  // Resetting the used count takes back everything appended so far; an allocation that has grown
  // stays grown.
  auto fail = [&] {
    m_nUsed = before;
    return 0;
  };
  auto append = [&](const char* bytes, size_t count) {
    return Append(reinterpret_cast<const unsigned char*>(bytes), static_cast<unsigned>(count));
  };
  // Goes back `count` bytes in the file, to read them again with the next chunk.
  auto unread = [&](size_t count) { return count == 0 || file.seek(-static_cast<int64_t>(count), SEEK_CUR) >= 0; };

  std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunk]);
  for (;;) {
    int64_t got = ReadUpTo(file, chunk.get(), kChunk);
    if (got < 0) return fail();
    if (got == 0) break;
    const size_t n = static_cast<size_t>(got);
    std::string_view bytes(reinterpret_cast<const char*>(chunk.get()), n);
    size_t start = bytes.find("$(");
    if (start == std::string_view::npos) {
      // A full chunk that ends in '$' may end in the middle of a "$(".
      size_t take = (n == kChunk && bytes.back() == '$') ? n - 1 : n;
      if (!append(bytes.data(), take) || !unread(n - take)) return fail();
      continue;
    }
    size_t close = bytes.find(')', start + 2);
    if (close == std::string_view::npos) {
      // In a full chunk, an open "$(" at offset 10220 or later is left for the next pass. There it
      // stands at offset 0, so it cannot be put off twice. An open "$(" further forward, or in the
      // last short chunk, is plain text.
      if (n == kChunk && start >= n - kNameTail) {
        if (!append(bytes.data(), start) || !unread(n - start)) return fail();
      } else if (!append(bytes.data(), n)) {
        return fail();
      }
      continue;
    }
    if (!append(bytes.data(), start)) return fail();
    std::string_view placeholder = bytes.substr(start, close + 1 - start);
    // The search text includes the "$(" and the ")", so the entries of `names` must be written
    // that way too.
    int index = names.Find(FromNativeText(placeholder));
    if (index < 0 || index >= values.GetSize()) {
      // Unknown names stay exactly as the template has them.
      if (!append(placeholder.data(), placeholder.size())) return fail();
    } else {
      CImmutableANSIString value(static_cast<const TCHAR*>(values[index]));
      std::string_view text(value, static_cast<size_t>(value.GetLength()));
      // The path is whatever follows the 10 characters of the prefix. The file goes in as it is,
      // without replacing placeholders in it.
      if (!(flags & VALUES_AS_TEXT) && text.starts_with(kFileBody)) {
        KString inserted = FromNativeText(text.substr(kFileBody.size()));
        if (!AppendFile(inserted)) return fail();
      } else if (!append(text.data(), text.size())) {
        return fail();
      }
    }
    // With 100 bytes read and the ")" at offset 40, this goes back 59 bytes, so the next pass
    // starts at offset 41.
    if (!unread(n - close - 1)) return fail();
  }
  if (!AppendNull()) return fail();
  return 1;
}

// Raising the size writes nothing, so the caller must already have filled those bytes through
// GetData.
void CDynamicMemoryBlock::SetSize(unsigned size) { m_nUsed = size < m_nAllocated ? size : m_nAllocated; }

int CDynamicMemoryBlock::GetLines(KStringArray& lines) {
  // Taken before AppendNull so that the new zeros do not count as text. The data pointer is
  // fetched after it, because appending may move the block.
  const unsigned textBytes = m_nUsed;
  if (!AppendNull()) return 0;
  // Units are read byte by byte (UTF-16LE), never past the valid bytes: an
  // odd last byte is a unit of its own.
  const unsigned char* data = m_pData.get();
  auto unitAt = [&](unsigned offset) -> char16_t {
    unsigned hi = offset + 1 < textBytes ? data[offset + 1] : 0;
    return static_cast<char16_t>(data[offset] | (hi << 8));
  };
  int added = 0;
  std::u16string line;
  unsigned offset = 0;
  while (offset < textBytes && unitAt(offset) != 0) {
    line.clear();
    char16_t unit = 0;
    while (offset < textBytes && (unit = unitAt(offset)) != 0 && unit != u'\n') {
      line += unit;
      offset += 2;
    }
    // "a\r\n\nb" gives the lines "a", "" and "b", while a '\n' at the very end adds no empty line
    // after it. A zero unit ends the text even when more bytes follow.
    if (unit == u'\n') offset += 2;
    if (!line.empty() && line.back() == u'\r') line.pop_back();
#ifdef UNICODE
    KString text;
    text.AssignCopy(static_cast<int>(line.size()), line.data());
#else
    KString text = KString::GetStringFromUNICODE(line.c_str());
#endif
    lines.Add(text);
    ++added;
  }
  return added;
}

int CDynamicMemoryBlock::Save(const TCHAR* path) const {
  if (!path) return 0;
  // The file is replaced as a whole: a failed write leaves it as it was.
  CSafeFileWriter writer;
  if (!writer.Open(path, _SH_DENYWR)) return 0;
  // An empty block skips the write but still commits, which leaves an empty file.
  if (m_nUsed && !writer.Write(m_pData.get(), m_nUsed)) return 0;
  return writer.Commit() ? 1 : 0;
}
