#include "util/KStringArray.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileSystem.h"
#include "util/CaseTables.h"

namespace {

using View = std::basic_string_view<TCHAR>;

View ViewOf(const KString& text) { return View(text, static_cast<size_t>(text.GetLength())); }

// Code-unit order, unsigned in both widths, a prefix first.
int CompareUnits(const KString& a, const KString& b) { return ViewOf(a).compare(ViewOf(b)); }

KString* AllocSlots(int count) {
  return static_cast<KString*>(::operator new(sizeof(KString) * static_cast<size_t>(count)));
}

void FreeSlots(KString* slots) { ::operator delete(slots); }

void ConstructEmpty(KString* from, KString* to) {
  for (; from < to; ++from) new (from) KString();
}

void Destroy(KString* from, KString* to) {
  for (; from < to; ++from) from->~KString();
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr OpenFile(const TCHAR* path, const char* mode) {
  std::string native;
  if (!win32fs::NativePath(path, native)) return nullptr;
  FilePtr file(std::fopen(native.c_str(), mode));
  if (!file) SetLastError(win32fs::ErrorFromErrno(errno, native));
  return file;
}

// Cuts a file into lines as fgets would: a piece ends after a line end or
// at `limit` code units, whichever comes first, and the last piece may have
// no line end. Reads in blocks and finds line ends with a search, not unit by
// unit: the sets file of a thousand sets is read on every reload of the tree.
// Char16 units are read as UTF-16LE; an odd last byte is no unit.
template <typename Unit>
class LineReader {
 public:
  LineReader(FILE* file, size_t limit) : file_(file), limit_(limit), buffer_(kBlock) {}

  // The next piece, valid until the next call; false at the end of the file.
  bool Next(std::basic_string_view<Unit>& piece) {
    for (;;) {
      const size_t available = end_ - pos_;
      const size_t span = std::min(available, limit_);
      const Unit* begin = buffer_.data() + pos_;
      const Unit* newline = Find(begin, span);
      size_t length = 0;
      if (newline) {
        length = static_cast<size_t>(newline - begin) + 1;
      } else if (span == limit_ || (atEnd_ && available)) {
        length = span;
      } else if (atEnd_) {
        return false;
      } else {
        Fill();
        continue;
      }
      piece = std::basic_string_view<Unit>(begin, length);
      pos_ += length;
      return true;
    }
  }

 private:
  static constexpr size_t kBlock = 65536;

  static const Unit* Find(const Unit* from, size_t count) {
    if constexpr (sizeof(Unit) == 1) {
      return static_cast<const Unit*>(std::memchr(from, '\n', count));
    } else {
      const Unit* found = std::find(from, from + count, Unit('\n'));
      return found == from + count ? nullptr : found;
    }
  }

  // Keeps the unread units at the front and reads a block after them; a line
  // longer than the buffer makes it grow (to the limit at most).
  void Fill() {
    if (pos_) {
      std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
                buffer_.begin());
      end_ -= pos_;
      pos_ = 0;
    }
    if (buffer_.size() - end_ < kBlock) buffer_.resize(end_ + kBlock);
    // Whole units only: a short count is the end of the file or an error.
    const size_t wanted = buffer_.size() - end_;
    const size_t got = std::fread(buffer_.data() + end_, sizeof(Unit), wanted, file_);
    if constexpr (sizeof(Unit) == 2 && std::endian::native == std::endian::big) {
      for (size_t i = end_; i < end_ + got; ++i) buffer_[i] = static_cast<Unit>((buffer_[i] >> 8) | (buffer_[i] << 8));
    }
    end_ += got;
    if (got < wanted) atEnd_ = true;
  }

  FILE* file_;
  size_t limit_;
  std::vector<Unit> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
};

void AppendUnits(std::string& out, std::u16string_view units) {
  for (char16_t unit : units) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
}

}  // namespace

KStringArray::KStringArray(const KStringArray& other) { *this = other; }

void KStringArray::operator=(const KStringArray& other) {
  if (this == &other) return;
  SetSize(other.m_nSize);
  for (int i = 0; i < m_nSize; ++i) m_pData[i] = other.m_pData[i];
}

KStringArray::~KStringArray() { DestroyAll(); }

void KStringArray::DestroyAll() {
  Destroy(m_pData, m_pData + m_nSize);
  FreeSlots(m_pData);
  m_pData = nullptr;
  m_nSize = m_nMaxSize = 0;
}

int KStringArray::GetTotalLength() const {
  int total = 0;
  for (int i = 0; i < m_nSize; ++i) total += m_pData[i].GetLength();
  return total;
}

void KStringArray::SetSize(int newSize, int growBy) {
  if (growBy != -1) m_nGrowBy = growBy;
  if (newSize <= 0) {
    DestroyAll();
    return;
  }
  if (!m_pData) {
    m_pData = AllocSlots(newSize);
    ConstructEmpty(m_pData, m_pData + newSize);
    m_nSize = m_nMaxSize = newSize;
    return;
  }
  if (newSize <= m_nMaxSize) {
    if (newSize > m_nSize) {
      ConstructEmpty(m_pData + m_nSize, m_pData + newSize);
    } else {
      Destroy(m_pData + newSize, m_pData + m_nSize);
    }
    m_nSize = newSize;
    return;
  }
  Grow(newSize);
}

void KStringArray::Grow(int newSize) {
  int step = m_nGrowBy ? m_nGrowBy : std::clamp(m_nSize / 8, 4, 1024);
  long long wanted = std::max<long long>(static_cast<long long>(m_nMaxSize) + step, newSize);
  int newMax = static_cast<int>(std::min<long long>(wanted, INT32_MAX / static_cast<int>(sizeof(KString))));
  if (newMax < newSize) throw std::bad_alloc();
  KString* slots = AllocSlots(newMax);
  // Strings move by their one pointer; the moved-from slots are left empty.
  for (int i = 0; i < m_nSize; ++i) {
    new (slots + i) KString(std::move(m_pData[i]));
    m_pData[i].~KString();
  }
  ConstructEmpty(slots + m_nSize, slots + newSize);
  FreeSlots(m_pData);
  m_pData = slots;
  m_nSize = newSize;
  m_nMaxSize = newMax;
}

void KStringArray::FreeExtra() {
  if (m_nSize == m_nMaxSize) return;
  if (m_nSize == 0) {
    DestroyAll();
    return;
  }
  KString* slots = AllocSlots(m_nSize);
  for (int i = 0; i < m_nSize; ++i) {
    new (slots + i) KString(std::move(m_pData[i]));
    m_pData[i].~KString();
  }
  FreeSlots(m_pData);
  m_pData = slots;
  m_nMaxSize = m_nSize;
}

void KStringArray::SetAtGrow(int index, const KString& text) {
  if (index < 0) return;
  if (index >= m_nSize) {
    KString keep(text);  // text may be one of our slots, which may move
    SetSize(index + 1);
    m_pData[index] = keep;
    return;
  }
  m_pData[index] = text;
}

void KStringArray::SetAtGrow(int index, const TCHAR* text) { SetAtGrow(index, KString(text)); }

int KStringArray::Add(const KString& text) {
  int index = m_nSize;
  SetAtGrow(index, text);
  return index;
}

int KStringArray::Add(const TCHAR* text) { return Add(KString(text)); }

int KStringArray::Append(const KStringArray& other) {
  int oldSize = m_nSize;
  int count = other.m_nSize;
  SetSize(oldSize + count);
  // When other is this array, its first `count` slots are still the originals.
  for (int i = 0; i < count; ++i) m_pData[oldSize + i] = other.m_pData[i];
  return oldSize;
}

void KStringArray::InsertAt(int index, const KString& text, int count) {
  if (count <= 0 || index < 0) return;
  KString keep(text);
  if (index >= m_nSize) {
    SetSize(index + count);
  } else {
    int oldSize = m_nSize;
    SetSize(oldSize + count);
    std::move_backward(m_pData + index, m_pData + oldSize, m_pData + oldSize + count);
  }
  for (int i = index; i < index + count; ++i) m_pData[i] = keep;
}

void KStringArray::InsertAt(int index, const TCHAR* text, int count) { InsertAt(index, KString(text), count); }

void KStringArray::InsertAt(int index, const KStringArray* other) {
  if (!other || other->m_nSize == 0 || index < 0) return;
  if (other == this) {
    KStringArray copy(*other);
    InsertAt(index, &copy);
    return;
  }
  int count = other->m_nSize;
  InsertAt(index, KString(), count);
  for (int i = 0; i < count; ++i) m_pData[index + i] = other->m_pData[i];
}

void KStringArray::RemoveAt(int index, int count) {
  if (index < 0 || count <= 0 || index >= m_nSize) return;
  count = std::min(count, m_nSize - index);
  std::move(m_pData + index + count, m_pData + m_nSize, m_pData + index);
  Destroy(m_pData + m_nSize - count, m_pData + m_nSize);
  m_nSize -= count;
}

int KStringArray::Find(const TCHAR* text, int start) const {
  const View wanted(text ? text : _T(""));
  for (int i = std::max(start, 0); i < m_nSize; ++i) {
    if (ViewOf(m_pData[i]) == wanted) return i;
  }
  return -1;
}

int KStringArray::FindNoCase(const TCHAR* text, int start) const {
  for (int i = std::max(start, 0); i < m_nSize; ++i) {
    if (CompareStringsNoCase(m_pData[i], text) == 0) return i;
  }
  return -1;
}

int KStringArray::FindSubstring(const TCHAR* text, int start) const {
  for (int i = std::max(start, 0); i < m_nSize; ++i) {
    if (m_pData[i].Find(text) >= 0) return i;
  }
  return -1;
}

BOOL KStringArray::operator==(const KStringArray& other) const {
  if (m_nSize != other.m_nSize) return FALSE;
  for (int i = 0; i < m_nSize; ++i) {
    if (ViewOf(m_pData[i]) != ViewOf(other.m_pData[i])) return FALSE;
  }
  return TRUE;
}

int KStringArray::RemoveDuplicates(int caseSensitive) {
  if (m_nSize < 2) return 0;
  // Equal strings meet in a sorted index; the lowest index of each run stays.
  // Equality under either comparison is an equivalence, so this keeps what a
  // pairwise scan keeps, in O(n log n).
  std::vector<int> order(static_cast<size_t>(m_nSize));
  std::iota(order.begin(), order.end(), 0);
  auto compare = [this, caseSensitive](int a, int b) {
    return caseSensitive ? CompareUnits(m_pData[a], m_pData[b]) : CompareStringsNoCase(m_pData[a], m_pData[b]);
  };
  std::sort(order.begin(), order.end(), [&compare](int a, int b) {
    int c = compare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<bool> drop(static_cast<size_t>(m_nSize), false);
  for (size_t i = 1; i < order.size(); ++i) {
    if (compare(order[i - 1], order[i]) == 0) drop[static_cast<size_t>(order[i])] = true;
  }
  int kept = 0;
  for (int i = 0; i < m_nSize; ++i) {
    if (drop[static_cast<size_t>(i)]) continue;
    if (kept != i) m_pData[kept] = std::move(m_pData[i]);
    ++kept;
  }
  int removed = m_nSize - kept;
  Destroy(m_pData + kept, m_pData + m_nSize);
  m_nSize = kept;
  return removed;
}

void KStringArray::RemoveFiles(int deleteFiles, int dropDeleted) {
  if (!deleteFiles) return;
  std::vector<bool> deleted(static_cast<size_t>(m_nSize), false);
  for (int i = m_nSize - 1; i >= 0; --i) {
    deleted[static_cast<size_t>(i)] = !m_pData[i].IsEmpty() && DeleteFile(static_cast<const TCHAR*>(m_pData[i]));
  }
  if (!dropDeleted) return;
  int kept = 0;
  for (int i = 0; i < m_nSize; ++i) {
    if (deleted[static_cast<size_t>(i)]) continue;
    if (kept != i) m_pData[kept] = std::move(m_pData[i]);
    ++kept;
  }
  Destroy(m_pData + kept, m_pData + m_nSize);
  m_nSize = kept;
}

void KStringArray::SortLines(int caseSensitive) {
  if (m_nSize < 2) return;
  // Sorting plain records of text and length, and moving each string once at
  // the end, keeps the sort from reaching into every string's header on each
  // swap, which is what made it slower than sorting standard strings.
  struct Entry {
    const TCHAR* text;
    size_t length;
    int index;
  };
  std::vector<Entry> entries(static_cast<size_t>(m_nSize));
  for (int i = 0; i < m_nSize; ++i) {
    entries[static_cast<size_t>(i)] = {m_pData[i], static_cast<size_t>(m_pData[i].GetLength()), i};
  }
  if (caseSensitive) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return View(a.text, a.length).compare(View(b.text, b.length)) < 0;
    });
  } else {
    // CompareStringsNoCase's order, with its case table fetched once.
    using Unit = std::make_unsigned_t<TCHAR>;
#ifdef UNICODE
    const WCHAR* upper = GetCaseTable(1);
#else
    const unsigned char* upper = GetAnsiCaseTable(1);
#endif
    std::sort(entries.begin(), entries.end(), [upper](const Entry& a, const Entry& b) {
      for (const TCHAR *x = a.text, *y = b.text;; ++x, ++y) {
        unsigned ux = upper[static_cast<Unit>(*x)];
        unsigned uy = upper[static_cast<Unit>(*y)];
        if (ux != uy) return ux < uy;
        if (!*x) return false;
      }
    });
  }
  KString* slots = AllocSlots(m_nMaxSize);
  for (int i = 0; i < m_nSize; ++i) new (slots + i) KString(std::move(m_pData[entries[static_cast<size_t>(i)].index]));
  Destroy(m_pData, m_pData + m_nSize);
  FreeSlots(m_pData);
  m_pData = slots;
}

BOOL KStringArray::ReadFromFile(const TCHAR* path, int maxLine, int clearFirst, CStringCharSetMode mode) {
  if (clearFirst) RemoveAll();
  if (!path || !*path) return FALSE;
  if (mode != CHARSET_ANSI && mode != CHARSET_UTF8 && mode != CHARSET_UNICODE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A line limit below 2 would read nothing, forever.
  maxLine = std::max(maxLine, 2);
  FilePtr file = OpenFile(path, "rbe");
  if (!file) return FALSE;

  // The lines join the array at once at the end: added one by one, a file
  // of a hundred thousand lines would move the array a hundred times.
  std::vector<KString> lines;
  const size_t limit = static_cast<size_t>(maxLine - 1);
  if (mode == CHARSET_UNICODE) {
    LineReader<char16_t> reader(file.get(), limit);
    std::u16string_view text;
    while (reader.Next(text)) {
      if (text.front() == 0xFEFF) text.remove_prefix(1);
      if (!text.empty() && text.front() == 0xFFFE) text.remove_prefix(1);
      if (!text.empty() && text.back() == u'\n') text.remove_suffix(1);
      if (!text.empty() && text.back() == u'\r') text.remove_suffix(1);
      // As a C string: a zero unit ends the line's text.
      text = text.substr(0, text.find(u'\0'));
      KString& entry = lines.emplace_back();
#ifdef UNICODE
      entry.AssignCopy(static_cast<int>(text.size()), text.data());
#else
      std::string bytes = Utf16ToUtf8(text);
      entry.AssignCopy(static_cast<int>(bytes.size()), bytes.data());
#endif
    }
  } else {
    // ANSI and UTF-8 are both UTF-8 here; the narrow build keeps the bytes.
    LineReader<char> reader(file.get(), limit);
    std::string_view text;
    while (reader.Next(text)) {
      // As a C string: a zero byte ends the line's text, line end and all.
      if (const void* zero = std::memchr(text.data(), 0, text.size())) {
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
      } else {
        if (text.back() == '\n') text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      }
      KString& entry = lines.emplace_back();
#ifdef UNICODE
      // Converted straight into the string: at most one unit per byte.
      if (!text.empty()) entry.ReleaseBuffer(static_cast<int>(Utf8ToUtf16(text, entry.GetBuffer(static_cast<int>(text.size())))));
#else
      entry.AssignCopy(static_cast<int>(text.size()), text.data());
#endif
    }
  }
  const int first = m_nSize;
  SetSize(first + static_cast<int>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) m_pData[first + static_cast<int>(i)] = std::move(lines[i]);
  // A read error is a failure, not the end of the file; the lines read stay.
  if (std::ferror(file.get())) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  return TRUE;
}

BOOL KStringArray::SaveToFile(const TCHAR* path, int append, CStringCharSetMode mode) const {
  if (!path || !*path) return FALSE;
  if (mode != CHARSET_ANSI && mode != CHARSET_UTF8 && mode != CHARSET_UNICODE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FilePtr file = OpenFile(path, append ? "ab+e" : "wbe");
  if (!file) return FALSE;
  std::string out;
  bool ok = true;
  for (int i = 0; i < m_nSize && ok; ++i) {
    const View text = ViewOf(m_pData[i]);
    if (mode == CHARSET_UNICODE) {
#ifdef UNICODE
      AppendUnits(out, text);
#else
      AppendUnits(out, Utf8ToUtf16(text));
#endif
      AppendUnits(out, u"\r\n");
    } else {
#ifdef UNICODE
      out += Utf16ToUtf8(text);
#else
      out += text;
#endif
      out += "\r\n";
    }
    if (out.size() >= 65536) {
      ok = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
      out.clear();
    }
  }
  if (ok && !out.empty()) ok = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
  int writeError = ok ? 0 : errno;
  // A full disk may show only when the buffered rest is written out.
  if (std::fclose(file.release()) != 0 && ok) {
    ok = false;
    writeError = errno;
  }
  if (!ok) SetLastError(writeError == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
  return ok;
}

int KString::DivideOnParts(KStringArray& parts, TCHAR separator) const {
  const int length = GetLength();
  if (length == 0) return 0;
  int start = 0;
  for (int i = 0; i <= length; ++i) {
    if (i == length || m_pchData[i] == separator) {
      parts.Add(Mid(start, i - start));
      start = i + 1;
    }
  }
  return parts.GetSize();
}

#ifdef UNICODE
// In the narrow build the line-end cutter of the build's own width, beside
// the file handles, is this very function.
void RemoveLineEnd(char* text) {
  if (!text) return;
  size_t length = std::strlen(text);
  if (length && text[length - 1] == '\n') text[--length] = 0;
  if (length && text[length - 1] == '\r') text[--length] = 0;
}
#endif
