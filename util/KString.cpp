/*
 * Implements a copy-on-write string whose characters sit behind a header with a reference count, a
 * text length and a capacity. Copying usually just raises the count, and a method that changes
 * characters first gets an unshared buffer through CopyBeforeWrite, AllocBeforeWrite or GetBuffer.
 * A positive count means a countable buffer and -1 a locked one; the static empty buffer also
 * carries -1, so it is told apart by its address. Insert and both text replacements build the new
 * text aside and assign it at the end, and formatting does the same through KFormat. After writing
 * through GetBuffer, call ReleaseBuffer so that the stored length matches the text again.
 */
#include "util/KString.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "util/CaseTables.h"

namespace {

// The shared empty buffer: never counted, never written, never freed.
struct EmptyBuffer {
  // The capacity of 0 sends any write of one or more characters to a fresh allocation, which keeps
  // this shared buffer unchanged.
  KStringData header{-1, 0, 0};
  // Must directly follow the header, because EmptyChars reaches it through header.data() just as
  // it would the characters of a heap buffer.
  TCHAR terminator[2]{0, 0};
};
EmptyBuffer g_empty;

TCHAR* EmptyChars() { return g_empty.header.data(); }

// Up to this length appends allocate exactly what the text needs.
constexpr int kExactGrowthLimit = 64;

// Returns the new count, not the old one, so a result of 0 after adding -1 tells the caller that
// it dropped the last reference.
int AtomicAdd(int32_t& value, int32_t delta) {
  return std::atomic_ref<int32_t>(value).fetch_add(delta, std::memory_order_acq_rel) + delta;
}

// Uses memmove because TrimLeft shifts text within one buffer. A count of 0 or less copies
// nothing, and the pointers are then not touched.
void CopyChars(TCHAR* to, const TCHAR* from, int count) {
  if (count > 0) std::memmove(to, from, static_cast<size_t>(count) * sizeof(TCHAR));
}

// Position of `sub` in `text` (both terminated), or null.
const TCHAR* FindText(const TCHAR* text, int length, const TCHAR* sub, int subLength) {
  // An empty search text matches at once, so Find returns its start index for it, provided that
  // start lies inside the string.
  if (subLength == 0) return text;
  const std::basic_string_view<TCHAR> hay(text, static_cast<size_t>(length));
  size_t at = hay.find(std::basic_string_view<TCHAR>(sub, static_cast<size_t>(subLength)));
  return at == std::basic_string_view<TCHAR>::npos ? nullptr : text + at;
}

#ifndef UNICODE
// Length of the UTF-8 sequence starting at a lead byte, so that character
// searches never stop inside a multibyte character.
int MultibyteLength(unsigned char lead) {
  // Continuation and invalid lead bytes advance by one, so a walk over malformed text still moves
  // forward and ends.
  if (lead < 0xC0 || lead >= 0xF8) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}
#endif

}  // namespace

int KStrLen(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

int KStrLenLong(const char16_t* text) { return static_cast<int>(WideLength(text)); }

void KString::Init() { m_pchData = EmptyChars(); }

// The three spare characters are the standard slack. FreeExtra tests for exactly this amount and
// the empty case of the other overload relies on it too, so all three places must change together.
void KString::AllocBuffer(int length) { AllocBuffer(length, length + 3); }

// Overwrites m_pchData without releasing the old buffer. Callers either release it first or keep a
// pointer to its header and release it after copying.
void KString::AllocBuffer(int length, int capacity) {
  // A request for no text and no more than the slack gets the shared empty buffer, so callers must
  // expect a result they may not write into.
  if (length <= 0 && capacity <= 3) {
    Init();
    return;
  }
  length = std::max(length, 0);
  // The extra character holds the terminator, which capacity does not count: a text of 10 gets
  // capacity 13 and room for 14.
  auto* data = static_cast<KStringData*>(
      ::operator new(sizeof(KStringData) + (static_cast<size_t>(capacity) + 1) * sizeof(TCHAR)));
  data->nRefs = 1;
  data->nDataLength = length;
  data->nAllocLength = capacity;
  data->data()[length] = 0;
  m_pchData = data->data();
}

// Drops one reference to a buffer; a locked buffer (-1) belongs to one string alone.
static void ReleaseData(KStringData* data) {
  // The empty buffer is static and must not reach operator delete. Its count cannot identify it,
  // since a locked heap buffer has -1 as well.
  if (data == &g_empty.header) return;
  if (data->nRefs < 0 || AtomicAdd(data->nRefs, -1) <= 0) ::operator delete(data);
}

void KString::Release() {
  ReleaseData(GetStringData());
  Init();
}

KString::KString() { Init(); }

KString::KString(const TCHAR* text) {
  Init();
  int n = KStrLen(text);
  if (n) {
    AllocBuffer(n);
    CopyChars(m_pchData, text, n);
  }
}

// Shares a countable buffer. A locked or empty source goes through the assignment from characters
// instead, which gives this string its own copy up to the first terminator.
KString::KString(const KString& other) {
  KStringData* data = other.GetStringData();
  if (data->nRefs >= 0) {
    m_pchData = other.m_pchData;
    AtomicAdd(data->nRefs, 1);
  } else {
    Init();
    *this = other.m_pchData;
  }
}

// Takes over a countable buffer without touching the count and leaves the source empty. A locked
// buffer must stay with its owner, so its text is copied and the source keeps it.
KString::KString(KString&& other) noexcept {
  if (other.GetStringData()->nRefs >= 0) {
    m_pchData = other.m_pchData;
    other.Init();
  } else {
    Init();
    AssignCopy(other.GetLength(), other.m_pchData);
  }
}

KString::KString(TCHAR ch, int count) {
  Init();
  if (count > 0) {
    AllocBuffer(count);
    std::fill(m_pchData, m_pchData + count, ch);
  }
}

KString::KString(double value, int decimals) {
  Init();
  KString format;
  // Builds the format in a first step: 2 decimals give "%.02f", whose precision digits "02" are
  // read as 2.
  format.Format(_T("%%.0%df"), decimals);
  Format(format, value);
}

KString::~KString() { Release(); }

// Strings already on the same buffer, including self-assignment, need no work. Sharing is ruled
// out when either side is locked: a locked target keeps its buffer if the text fits, and a locked
// source must not gain a second owner. An empty source also takes the copying path, so an unshared
// target keeps its capacity.
KString& KString::operator=(const KString& other) {
  if (m_pchData == other.m_pchData) return *this;
  KStringData* mine = GetStringData();
  KStringData* theirs = other.GetStringData();
  if ((mine->nRefs < 0 && mine != &g_empty.header) || theirs->nRefs < 0) {
    AssignCopy(theirs->nDataLength, other.m_pchData);
  } else {
    Release();
    m_pchData = other.m_pchData;
    AtomicAdd(theirs->nRefs, 1);
  }
  return *this;
}

KString& KString::operator=(KString&& other) noexcept {
  if (this == &other) return *this;
  KStringData* mine = GetStringData();
  if ((mine->nRefs < 0 && mine != &g_empty.header) || other.GetStringData()->nRefs < 0) {
    AssignCopy(other.GetLength(), other.m_pchData);
  } else {
    Release();
    m_pchData = other.m_pchData;
    other.Init();
  }
  return *this;
}

KString& KString::operator=(const TCHAR* text) {
  int n = KStrLen(text);
  // The text may point into our own buffer: copy it before the buffer changes.
  if (text >= m_pchData && text <= m_pchData + GetLength()) {
    KString copy(text);
    AssignCopy(n, copy.m_pchData);
  } else {
    AssignCopy(n, text);
  }
  return *this;
}

// Provides an unshared buffer of enough capacity but does not keep the old text, so it suits full
// overwrites. Use CopyBeforeWrite or GetBuffer where the text must survive.
void KString::AllocBeforeWrite(int length) {
  KStringData* data = GetStringData();
  if (data->nRefs > 1 || length > data->nAllocLength) {
    Release();
    AllocBuffer(length);
  }
}

// The characters must not lie in this string's own buffer, which may be released before the copy.
// The assignment from a character pointer makes a temporary copy for that reason.
void KString::AssignCopy(int count, const TCHAR* chars) {
  count = std::max(count, 0);
  AllocBeforeWrite(count);
  if (GetStringData() == &g_empty.header) return;  // nothing to write into
  CopyChars(m_pchData, chars, count);
  GetStringData()->nDataLength = count;
  m_pchData[count] = 0;
}

// Detaches from other owners and keeps the text; a buffer with one owner, a locked one and the
// empty one stay as they are.
void KString::CopyBeforeWrite() {
  KStringData* data = GetStringData();
  if (data->nRefs > 1) {
    Release();
    AllocBuffer(data->nDataLength);
    CopyChars(m_pchData, data->data(), data->nDataLength);
  }
}

BOOL KString::operator==(const TCHAR* text) const {
  int n = KStrLen(text);
  return n == GetLength() && std::equal(m_pchData, m_pchData + n, text);
}

BOOL KString::operator==(const KString& other) const {
  return GetLength() == other.GetLength() && std::equal(m_pchData, m_pchData + GetLength(), other.m_pchData);
}

// The index is not checked and must lie inside the text. Writing a terminator shortens the string,
// so the length is then measured again.
void KString::SetAt(int index, TCHAR ch) {
  CopyBeforeWrite();
  m_pchData[index] = ch;
  if (ch == 0) ReleaseBuffer(-1);
}

// Returns an unshared buffer for at least minLength characters with the present text kept. An
// empty string asked for 0 may return the shared empty buffer, which must not be written.
TCHAR* KString::GetBuffer(int minLength) {
  KStringData* data = GetStringData();
  if (data->nRefs > 1 || minLength > data->nAllocLength) {
    int length = data->nDataLength;
    AllocBuffer(std::max(minLength, length));
    if (GetStringData() != &g_empty.header) {
      // The extra character takes the terminator along. The length is then set back, because
      // AllocBuffer recorded the requested size as the text length.
      CopyChars(m_pchData, data->data(), length + 1);
      GetStringData()->nDataLength = length;
    }
    ReleaseData(data);
  }
  return m_pchData;
}

// A negative length means that the text ends at its first terminator, searched no further than the
// capacity. Larger values are cut to the capacity, so the closing terminator stays inside the
// allocation.
void KString::ReleaseBuffer(int newLength) {
  CopyBeforeWrite();
  KStringData* data = GetStringData();
  if (data == &g_empty.header) return;
  if (newLength < 0) {
    newLength = 0;
    while (newLength < data->nAllocLength && m_pchData[newLength]) ++newLength;
  }
  newLength = std::min(newLength, data->nAllocLength);
  data->nDataLength = newLength;
  m_pchData[newLength] = 0;
}

// Expects a length of 0 or more. Characters beyond the old text are not initialized; the caller
// has to fill them.
TCHAR* KString::GetBufferSetLength(int newLength) {
  GetBuffer(newLength);
  if (GetStringData() != &g_empty.header) {
    GetStringData()->nDataLength = newLength;
    m_pchData[newLength] = 0;
  }
  return m_pchData;
}

// GetBuffer(0) first separates the string from other owners. With the count at -1, later copies
// duplicate the text instead of sharing it, until UnlockBuffer. An empty string on the static
// buffer is not locked.
TCHAR* KString::LockBuffer() {
  TCHAR* chars = GetBuffer(0);
  if (GetStringData() != &g_empty.header) GetStringData()->nRefs = -1;
  return chars;
}

void KString::UnlockBuffer() {
  if (GetStringData() != &g_empty.header) GetStringData()->nRefs = 1;
}

void KString::FreeExtra() {
  KStringData* data = GetStringData();
  // A buffer made for exactly its length already has just the standard slack.
  if (data != &g_empty.header && data->nAllocLength != data->nDataLength + 3) {
    // The old header stays reachable through data until its text is copied. For a length of 0 this
    // ends on the shared empty buffer.
    AllocBuffer(data->nDataLength);
    CopyChars(m_pchData, data->data(), data->nDataLength);
    ReleaseData(data);
  }
}

void KString::Empty() {
  KStringData* data = GetStringData();
  if (data->nDataLength == 0 && data == &g_empty.header) return;
  // A locked string keeps its buffer and lock and just loses its text; otherwise the reference is
  // dropped.
  if (data->nRefs < 0 && data != &g_empty.header) {
    data->nDataLength = 0;
    m_pchData[0] = 0;
  } else {
    Release();
  }
}

// Does not release the previous buffer: the operators call it on a fresh empty result, and
// ConcatInPlace releases the old one itself afterwards.
void KString::ConcatCopy(int count1, const TCHAR* chars1, int count2, const TCHAR* chars2) {
  int total = count1 + count2;
  if (total == 0) {
    Init();
    return;
  }
  AllocBuffer(total);
  CopyChars(m_pchData, chars1, count1);
  CopyChars(m_pchData + count1, chars2, count2);
}

void KString::ConcatInPlace(int count, const TCHAR* chars) {
  if (count <= 0) return;
  KStringData* data = GetStringData();
  // A locked buffer passes this test as well, since its -1 is below 1, which is why the empty
  // buffer has to be excluded by address.
  if (data->nRefs <= 1 && data != &g_empty.header && data->nDataLength + count <= data->nAllocLength) {
    // The free space behind the text never overlaps the appended characters.
    std::memcpy(m_pchData + data->nDataLength, chars, static_cast<size_t>(count) * sizeof(TCHAR));
    data->nDataLength += count;
    m_pchData[data->nDataLength] = 0;
    return;
  }
  // The old buffer is released only after both parts are copied: chars may point into it.
  bool locked = data->nRefs < 0 && data != &g_empty.header;
  int length = data->nDataLength;
  int total = length + count;
  // For example, a full buffer of 103 characters that gets one more grows to max(107, 206) = 206,
  // while 20 characters plus 10 get just 33. A shared text always gets the standard slack.
  if (data->nRefs <= 1 && data != &g_empty.header && total > kExactGrowthLimit) {
    // A text built by repeated appends doubles its buffer at a time, so that
    // building it costs linear time; short texts get buffers of exact size.
    AllocBuffer(total, std::max(total + 3, 2 * length));
    CopyChars(m_pchData, data->data(), length);
    CopyChars(m_pchData + length, chars, count);
  } else {
    ConcatCopy(length, data->data(), count, chars);
  }
  if (locked) GetStringData()->nRefs = -1;  // a locked string stays unshared
  ReleaseData(data);
}

KString& KString::operator+=(const KString& text) {
  ConcatInPlace(text.GetLength(), text.m_pchData);
  return *this;
}

KString& KString::operator+=(TCHAR ch) {
  ConcatInPlace(1, &ch);
  return *this;
}

KString KString::operator+(TCHAR ch) const {
  KString result;
  result.ConcatCopy(GetLength(), m_pchData, 1, &ch);
  return result;
}

KString operator+(const KString& a, const TCHAR* b) {
  KString result;
  result.ConcatCopy(a.GetLength(), a.m_pchData, KStrLen(b), b);
  return result;
}

KString operator+(const KString& a, const KString& b) {
  KString result;
  result.ConcatCopy(a.GetLength(), a.m_pchData, b.GetLength(), b.m_pchData);
  return result;
}

KString operator+(const TCHAR* a, const KString& b) {
  KString result;
  result.ConcatCopy(KStrLen(a), a, b.GetLength(), b.m_pchData);
  return result;
}

int KString::Find(TCHAR ch, int start) const {
  int length = GetLength();
  if (start < 0) start = 0;
  if (start >= length) return -1;
#ifdef UNICODE
  const TCHAR* at = std::char_traits<TCHAR>::find(m_pchData + start, static_cast<size_t>(length - start), ch);
  return at ? static_cast<int>(at - m_pchData) : -1;
#else
  // Steps by whole characters, so start should be the first byte of one.
  for (int i = start; i < length; i += MultibyteLength(static_cast<unsigned char>(m_pchData[i])))
    if (m_pchData[i] == ch) return i;
  return -1;
#endif
}

int KString::Find(const TCHAR* sub, int start) const {
  int length = GetLength();
  if (start < 0) start = 0;
  if (start >= length || !sub) return -1;
  const TCHAR* at = FindText(m_pchData + start, length - start, sub, KStrLen(sub));
  return at ? static_cast<int>(at - m_pchData) : -1;
}

int KString::ReverseFind(TCHAR ch) const {
#ifdef UNICODE
  for (int i = GetLength() - 1; i >= 0; --i)
    if (m_pchData[i] == ch) return i;
  return -1;
#else
  int last = -1;
  // Walks forward from the beginning to step by whole characters, and remembers the latest hit.
  for (int i = 0; i < GetLength(); i += MultibyteLength(static_cast<unsigned char>(m_pchData[i])))
    if (m_pchData[i] == ch) last = i;
  return last;
#endif
}

BOOL KString::IsPrefixOf(const TCHAR* path) const {
  // Paths are case-sensitive on this platform: a folder is a prefix of a path
  // only when the characters match exactly.
  int n = GetLength();
  // The path must be longer, so equal texts do not count. Separators are not considered: "/a/b"
  // also matches "/a/bc", whereas "/a/b/", as CheckCorrectPath leaves it, does not.
  return n < KStrLen(path) && std::equal(m_pchData, m_pchData + n, path);
}

KString KString::Extract(int first, int count) const {
  // The whole text is returned as a copy of this string, which can share the buffer. Any other
  // range must already be limited to the text, as Left, Mid and Right do.
  if (first == 0 && count == GetLength()) return *this;
  KString result;
  if (count > 0) {
    result.AllocBuffer(count);
    CopyChars(result.m_pchData, m_pchData + first, count);
  }
  return result;
}

KString KString::Left(int count) const {
  count = std::clamp(count, 0, GetLength());
  return Extract(0, count);
}

KString KString::Mid(int first) const { return Mid(first, GetLength()); }

KString KString::Mid(int first, int count) const {
  first = std::max(first, 0);
  count = std::max(count, 0);
  int length = GetLength();
  if (first >= length) return KString();
  // Comparing with the remaining length avoids the sum first + count, which could overflow for a
  // large count. Mid(2, 100) of five characters gives the last three.
  count = std::min(count, length - first);
  return Extract(first, count);
}

KString KString::Right(int count) const {
  int length = GetLength();
  count = std::clamp(count, 0, length);
  return Extract(length - count, count);
}

KString KString::GetField(int index, const KString& separator) const {
  // Fields begin behind the whole separator, so a separator of several
  // characters never leaves its tail in the next field.
  int sepLength = separator.GetLength();
  int start = 0;
  for (int field = 0;; ++field) {
    // In "a;b;c" with index 1, the first pass ends at 1 and moves start to 2; the second ends at 3
    // and returns "b". An empty separator makes the whole text field 0, and an index past the last
    // field gives an empty string.
    int end = sepLength ? Find(separator, start) : -1;
    if (field == index) return end < 0 ? Mid(start) : Mid(start, end - start);
    if (end < 0) return KString();
    start = end + sepLength;
  }
}

void KString::AssignRange(const TCHAR* text, int first, int last) {
  // From index first - 1 through last; a first of 0 starts at the beginning
  // rather than one character before the text.
  Empty();
  if (!text) return;
  // The first position counts from 1 and the last from 0: for "abcdef", 2 and 3 copy indexes 1
  // through 3, "bcd". Since the string is emptied beforehand, text must not point into it.
  int from = std::max(first - 1, 0);
  int length = KStrLen(text);
  int to = std::min(last, length - 1);
  if (to >= from) {
    KString part;
    part.AllocBuffer(to - from + 1);
    CopyChars(part.m_pchData, text + from, to - from + 1);
    *this = part;
  }
}

int KString::Insert(int index, const TCHAR* text) {
  int length = GetLength();
  index = std::clamp(index, 0, length);
  int n = KStrLen(text);
  if (n == 0) return length;
  // Building the result aside lets text point into this very string.
  KString result;
  result.AllocBuffer(length + n);
  CopyChars(result.m_pchData, m_pchData, index);
  CopyChars(result.m_pchData + index, text, n);
  CopyChars(result.m_pchData + index + n, m_pchData + index, length - index);
  *this = result;
  return GetLength();
}

int KString::Insert(int index, TCHAR ch) {
  const TCHAR text[2] = {ch, 0};
  if (ch == 0) return GetLength();
  return Insert(index, text);
}

int KString::Replace(TCHAR oldCh, TCHAR newCh) {
  if (oldCh == newCh) return 0;
  // A terminator cannot be stored as an ordinary character, so this case cuts the text and reports
  // one replacement.
  if (newCh == 0) {
    // Replacing by the terminator ends the text at the first occurrence.
    int at = Find(oldCh);
    if (at < 0) return 0;
    SetAt(at, 0);
    return 1;
  }
  int count = 0;
  for (int i = 0; i < GetLength(); ++i) {
    if (m_pchData[i] == oldCh) {
      // Detaches at the first hit, so a string without the character goes on sharing its buffer.
      if (count == 0) CopyBeforeWrite();
      m_pchData[i] = newCh;
      ++count;
    }
  }
  return count;
}

int KString::Replace(const TCHAR* oldText, const TCHAR* newText) {
  int oldLength = KStrLen(oldText);
  if (oldLength == 0) return 0;
  int newLength = KStrLen(newText);
  int length = GetLength();
  // Find every occurrence first, so that the result is written once into a
  // buffer of its final size.
  std::vector<int> found;
  for (const TCHAR* at = m_pchData; (at = FindText(at, length - static_cast<int>(at - m_pchData), oldText,
                                                   oldLength)) != nullptr;
       at += oldLength)
    found.push_back(static_cast<int>(at - m_pchData));
  int count = static_cast<int>(found.size());
  if (count == 0) return 0;
  KString result;
  // Replacing "--" by "+" in "a--b--c" gives 7 + 2 * (1 - 2) = 5 characters. Matches do not
  // overlap, because the search resumes behind each one.
  result.AllocBuffer(length + count * (newLength - oldLength));
  TCHAR* to = result.m_pchData;
  int from = 0;
  for (int at : found) {
    CopyChars(to, m_pchData + from, at - from);
    to += at - from;
    CopyChars(to, newText, newLength);
    to += newLength;
    from = at + oldLength;
  }
  CopyChars(to, m_pchData + from, length - from);
  *this = std::move(result);
  return count;
}

void KString::ReplaceNoCase(const TCHAR* oldText, const TCHAR* newText) {
  int oldLength = KStrLen(oldText);
  if (oldLength == 0) return;
  int length = GetLength();
  std::basic_string<TCHAR> out;
  bool found = false;
  int i = 0;
  while (i < length) {
    // The length test comes first so that the comparison stays inside the text. Inserted text is
    // not searched again, since i moves through the source alone.
    if (i + oldLength <= length && CompareStringsNoCaseLen(m_pchData + i, oldText, oldLength) == 0) {
      out.append(newText ? newText : _T(""));
      i += oldLength;
      found = true;
    } else {
      out += m_pchData[i++];
    }
  }
  if (found) AssignCopy(static_cast<int>(out.size()), out.data());
}

KString& KString::MakeLower() {
  CopyBeforeWrite();
  MapCase(m_pchData, GetLength(), FALSE);
  return *this;
}

KString& KString::MakeUpper() {
  CopyBeforeWrite();
  MapCase(m_pchData, GetLength(), TRUE);
  return *this;
}

void KString::TrimLeft(TCHAR ch) {
  int n = 0;
  while (n < GetLength() && m_pchData[n] == ch) ++n;
  if (n) {
    CopyBeforeWrite();
    // Source and target overlap here, which CopyChars allows. The new length is worked out from
    // the old one, still stored until ReleaseBuffer.
    CopyChars(m_pchData, m_pchData + n, GetLength() - n);
    ReleaseBuffer(GetLength() - n);
  }
}

void KString::TrimRight(TCHAR ch) {
  int n = GetLength();
  while (n > 0 && m_pchData[n - 1] == ch) --n;
  if (n != GetLength()) {
    CopyBeforeWrite();
    ReleaseBuffer(n);
  }
}

void KString::TrimRight(const TCHAR* set) {
  if (!set) return;
  int n = GetLength();
  while (n > 0 && std::char_traits<TCHAR>::find(set, KStrLen(set), m_pchData[n - 1])) --n;
  if (n != GetLength()) {
    CopyBeforeWrite();
    ReleaseBuffer(n);
  }
}

// Folder paths end with the native separator.
void KString::CheckCorrectPath() {
  // An empty path stays empty; a separator added to it would name the root folder.
  if (!IsEmpty() && m_pchData[GetLength() - 1] != '/') *this += TCHAR('/');
}

void KString::RemoveLastSymbol(TCHAR ch) {
  // Removes one character at most: "a//" becomes "a/".
  if (!IsEmpty() && m_pchData[GetLength() - 1] == ch) {
    CopyBeforeWrite();
    ReleaseBuffer(GetLength() - 1);
  }
}

void KString::RemoveLastSymbol() { RemoveLastSymbol(TCHAR('/')); }

KString& KString::FormatV(const TCHAR* format, KFormatArgs args) {
  if (!format) {
    Empty();
    return *this;
  }
  // One scratch buffer per thread keeps its capacity between calls.
  thread_local std::basic_string<TCHAR> out;
  out.clear();
  out.reserve(static_cast<size_t>(KFormatEstimate(format, args)));
  // The text is complete before this string changes, so arguments may point into its own buffer.
  KFormatAppend(out, format, args);
  AssignCopy(static_cast<int>(out.size()), out.data());
  // Gives back an unusually large scratch buffer, which the thread would otherwise hold until it
  // ends.
  if (out.capacity() > 65536) std::basic_string<TCHAR>().swap(out);
  return *this;
}

KString& KString::FormatBigNumber(uint64_t number) {
  Format(_T("%I64u"), number);
  AddThousandSeparators(',');
  return *this;
}

KString& KString::FormatStrSum(double value, int decimals) {
  *this = KString(value, decimals);
  AddThousandSeparators(',');
  return *this;
}

KString KString::FormatSize(uint64_t bytes) {
  KString number, result;
  // Both units round down: 5,000,000,000 bytes show as "4,768 MB" and 1,023 bytes as "0 KB".
  if (bytes >= 1048576) {
    number.FormatBigNumber(bytes >> 20);
    result.Format(_T("%s MB"), static_cast<const TCHAR*>(number));
  } else {
    number.FormatBigNumber(bytes >> 10);
    result.Format(_T("%s KB"), static_cast<const TCHAR*>(number));
  }
  return result;
}

void KString::AddThousandSeparators(TCHAR separator) {
  if (IsEmpty()) return;
  // Floating-point output uses the C locale's decimal point, so the same source tells where the
  // whole part ends.
  TCHAR point = static_cast<TCHAR>(static_cast<unsigned char>(*localeconv()->decimal_point));
  int position = Find(point);
  if (position < 0) position = GetLength();
  // Works from right to left, so an insertion does not shift the positions still to come.
  // "1234567" gets separators at 4 and then 1, giving "1,234,567"; "1234.50" starts from its point
  // at 4 and becomes "1,234.50".
  for (position -= 3; position > 0; position -= 3) Insert(position, separator);
}

// Drops the commas, so "1,234.50" is parsed as "1234.50". Characters outside ASCII become '?',
// where strtod stops, and text that does not start with a number gives 0.
double KString::GetDoubleSum() const {
  std::string narrow;
  for (int i = 0; i < GetLength(); ++i)
    if (m_pchData[i] != ',') narrow += static_cast<unsigned>(m_pchData[i]) < 0x80 ? static_cast<char>(m_pchData[i]) : '?';
  return std::strtod(narrow.c_str(), nullptr);
}

// Checks characters, not syntax: an empty string and "1-2" pass, while a decimal point, a plus
// sign or a thousand separator fails.
BOOL KString::IsNumber() const {
  for (int i = 0; i < GetLength(); ++i)
    if (!((m_pchData[i] >= '0' && m_pchData[i] <= '9') || m_pchData[i] == '-')) return FALSE;
  return TRUE;
}
