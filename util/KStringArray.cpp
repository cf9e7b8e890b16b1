#include "util/KStringArray.h"

#include <algorithm>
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

// UTF-16LE code units from a byte stream; an odd last byte is no unit.
class UnitReader {
 public:
  explicit UnitReader(FILE* file) : file_(file) {}
  bool Next(char16_t& unit) {
    if (end_ - pos_ < 2) {
      size_t left = end_ - pos_;
      std::memmove(buffer_, buffer_ + pos_, left);
      pos_ = 0;
      end_ = left + std::fread(buffer_ + left, 1, sizeof buffer_ - left, file_);
      if (end_ < 2) return false;
    }
    unit = static_cast<char16_t>(buffer_[pos_] | (buffer_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }

 private:
  FILE* file_;
  unsigned char buffer_[65536];
  size_t pos_ = 0;
  size_t end_ = 0;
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

  if (mode == CHARSET_UNICODE) {
    UnitReader reader(file.get());
    std::u16string line;
    for (;;) {
      line.clear();
      char16_t unit;
      while (line.size() < static_cast<size_t>(maxLine - 1) && reader.Next(unit)) {
        line += unit;
        if (unit == u'\n') break;
      }
      if (line.empty()) break;
      size_t skip = 0;
      if (line[skip] == 0xFEFF) ++skip;
      if (skip < line.size() && line[skip] == 0xFFFE) ++skip;
      size_t end = line.size();
      if (end > skip && line[end - 1] == u'\n') --end;
      if (end > skip && line[end - 1] == u'\r') --end;
      // As a C string: a zero unit ends the line's text.
      std::u16string_view text(line.data() + skip, end - skip);
      text = text.substr(0, text.find(u'\0'));
#ifdef UNICODE
      KString entry;
      entry.AssignCopy(static_cast<int>(text.size()), text.data());
#else
      std::string bytes = Utf16ToUtf8(text);
      KString entry;
      entry.AssignCopy(static_cast<int>(bytes.size()), bytes.data());
#endif
      Add(entry);
    }
  } else {
    // Lines as fgets would cut them, without a buffer of the limit's size:
    // callers pass limits of megabytes for files of a few short lines.
    // The lines join the array at once at the end: added one by one, a file
    // of a hundred thousand lines would move the array a hundred times.
    std::vector<KString> lines;
    std::string line;
    for (;;) {
      line.clear();
      int c;
      while (line.size() < static_cast<size_t>(maxLine - 1) && (c = getc_unlocked(file.get())) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
      }
      if (line.empty()) break;
      RemoveLineEnd(line.data());
      // ANSI and UTF-8 are both UTF-8 here; the narrow build keeps the bytes.
      lines.push_back(KString::GetStringFromANSI(line.c_str(), mode == CHARSET_UTF8 ? CP_UTF8 : CP_ACP));
    }
    const int first = m_nSize;
    SetSize(first + static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) m_pData[first + static_cast<int>(i)] = lines[i];
  }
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
