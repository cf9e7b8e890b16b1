/*
 * Implements a UTF-16 string on top of std::u16string, going through Qt for case mapping,
 * case-blind comparison and white space. Positions and lengths count UTF-16 units, and searches
 * answer -1 when nothing is found. Left, Right, Mid and Insert clamp their numbers to the text
 * instead of failing. Code that writes through GetBuffer must call ReleaseBuffer afterwards,
 * because until then the length is that of the buffer and not of the text.
 */
#include "platform/ui/String.h"

#include <QString>

#include "platform/ui/Resources.h"

namespace {
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string U(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}
int Clamp(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }
}  // namespace

// A pointer value small enough for IS_INTRESOURCE is a string resource id, not an address, and
// must not be read as text. If the load fails the new string is empty.
CString::CString(const WCHAR* text) {
  if (text && IS_INTRESOURCE(text)) LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
  else if (text) s_ = text;
}

// Unlike the constructor, a failed load here keeps the old text, since LoadString changes nothing
// on failure. Null empties the string.
CString& CString::operator=(const WCHAR* text) {
  if (text && IS_INTRESOURCE(text)) LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
  else s_ = text ? text : u"";
  return *this;
}

int CString::Compare(const WCHAR* o) const { return s_.compare(o ? o : u""); }
int CString::CompareNoCase(const WCHAR* o) const {
  return Q(s_).compare(QString::fromUtf16(o ? o : u""), Qt::CaseInsensitive);
}
int CString::Find(WCHAR ch, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  auto p = s_.find(ch, static_cast<size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}
int CString::Find(const WCHAR* sub, int start) const {
  // A start equal to the length is accepted; an empty sub is then found there.
  if (!sub || start < 0 || start > GetLength()) return -1;
  auto p = s_.find(sub, static_cast<size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}
int CString::ReverseFind(WCHAR ch) const {
  auto p = s_.rfind(ch);
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}
int CString::FindOneOf(const WCHAR* set) const {
  if (!set) return -1;
  auto p = s_.find_first_of(set);
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}
CString CString::Left(int count) const { return CString(s_.substr(0, static_cast<size_t>(Clamp(count, GetLength())))); }
CString CString::Right(int count) const {
  int n = Clamp(count, GetLength());
  return CString(s_.substr(s_.size() - static_cast<size_t>(n)));
}
CString CString::Mid(int first) const { return Mid(first, GetLength()); }
CString CString::Mid(int first, int count) const {
  // first is clamped before count, which depends on it: for "abcde", Mid(3, 10) becomes 3 and 2
  // and gives "de", while Mid(7, 1) becomes 5 and 0 and gives an empty string.
  first = Clamp(first, GetLength());
  count = Clamp(count, GetLength() - first);
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}
// The length may change, as Qt turns "ß" into "SS".
CString& CString::MakeUpper() { return s_ = U(Q(s_).toUpper()), *this; }
CString& CString::MakeLower() { return s_ = U(Q(s_).toLower()), *this; }
CString& CString::Trim() { return TrimLeft(), TrimRight(); }
CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && QChar(s_[i]).isSpace()) ++i;
  s_.erase(0, i);
  return *this;
}
CString& CString::TrimRight() {
  while (!s_.empty() && QChar(s_.back()).isSpace()) s_.pop_back();
  return *this;
}
CString& CString::TrimRight(WCHAR ch) {
  while (!s_.empty() && s_.back() == ch) s_.pop_back();
  return *this;
}
int CString::Replace(const WCHAR* from, const WCHAR* to) {
  // An empty pattern matches everywhere, and the loop below would not end.
  if (!from || !*from) return 0;
  // Copied first because from or to may point into this very string, which the loop rewrites.
  std::u16string f = from, t = to ? to : u"";
  int n = 0;
  // The search goes on after the inserted text, so replacing "a" with "aa" ends: "aba" becomes
  // "aabaa" and 2 is returned.
  for (size_t p = s_.find(f); p != std::u16string::npos; p = s_.find(f, p + t.size())) {
    s_.replace(p, f.size(), t);
    ++n;
  }
  return n;
}
int CString::Replace(WCHAR from, WCHAR to) {
  int n = 0;
  for (auto& c : s_)
    if (c == from) c = to, ++n;
  return n;
}
// An index outside the text changes nothing, and a count past the end stops there: Delete(4, 10)
// on "abcdef" leaves "abcd" and returns 4.
int CString::Delete(int index, int count) {
  if (index >= 0 && index < GetLength() && count > 0)
    s_.erase(static_cast<size_t>(index), static_cast<size_t>(Clamp(count, GetLength() - index)));
  return GetLength();
}
int CString::Insert(int index, const WCHAR* text) {
  if (text) s_.insert(static_cast<size_t>(Clamp(index, GetLength())), text);
  return GetLength();
}
// Runs of separators yield no empty tokens. For "a,,b" and "," from 0, the calls give "a" with
// start 2, "b" with start 4, then an empty string with start -1. The last token does not set -1
// itself; only the call after it does.
CString CString::Tokenize(const WCHAR* separators, int& start) const {
  if (start < 0 || !separators) return start = -1, CString();
  std::u16string sep = separators;
  size_t b = s_.find_first_not_of(sep, static_cast<size_t>(start));
  if (b == std::u16string::npos) return start = -1, CString();
  size_t e = s_.find_first_of(sep, b);
  if (e == std::u16string::npos) e = s_.size();
  start = static_cast<int>(e == s_.size() ? e : e + 1);
  return CString(s_.substr(b, e - b));
}
// Grows the string to minLength but does not shrink it. The pointer holds only until the string is
// next resized or reassigned.
WCHAR* CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) {
    size_t len = s_.size();
    s_.resize(static_cast<size_t>(minLength));
    std::fill(s_.begin() + static_cast<long>(len), s_.end(), u'\0');
  }
  return s_.data();
}
WCHAR* CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(length < 0 ? 0 : length));
  return s_.data();
}
void CString::ReleaseBuffer(int newLength) {
  // A negative length means the text ends at the first zero: after GetBuffer(10) and writing
  // "hello" with its terminator, the length becomes 5. With no zero the full length stays.
  if (newLength < 0) {
    size_t n = 0;
    while (n < s_.size() && s_[n]) ++n;
    s_.resize(n);
  } else {
    s_.resize(static_cast<size_t>(newLength));
  }
}
BOOL CString::LoadString(UINT id) {
  // Loaded into a temporary so that a missing id leaves the current text alone, which assignment
  // relies on.
  std::u16string text;
  if (!ui::FindResourceString(id, &text)) return FALSE;
  s_ = std::move(text);
  return TRUE;
}
