/*
 * Splits the text of a tag once, in the constructor, into a name and two parallel arrays of
 * attribute names and values; the getters search those arrays at each call and convert what they
 * find. A repeated attribute is stored again, but lookups by name stop at the first one. A missing
 * attribute reads as empty text, which becomes 0 for sizes and margins, 1 for the alignment and
 * the caller's fallback for the background colour.
 */
#include "gui/HTMLTag.h"

#include <climits>
#include <string>

#include "util/CaseTables.h"

namespace {

// Takes the half-open range first .. last, clipped to the text; an empty or reversed range gives
// an empty string, so callers need not check for one.
KString Range(const std::u16string& text, size_t first, size_t last) {
  if (last > text.size()) last = text.size();
  if (first >= last) return KString();
  return KString(text.substr(first, last - first).c_str());
}

int HexPair(TCHAR high, TCHAR low) {
  auto digit = [](TCHAR c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int h = digit(high), l = digit(low);
  return h < 0 || l < 0 ? -1 : h * 16 + l;
}

}  // namespace

CHTMLTag::CHTMLTag(const TCHAR* text, int length) {
  std::u16string s(text ? text : u"", text && length > 0 ? static_cast<size_t>(length) : 0);
  const size_t end = s.size();
  size_t blank = s.find(u' ');
  if (blank == std::u16string::npos) {
    m_strName = KString(s.c_str());
    return;
  }
  m_strName = Range(s, 0, blank);
  size_t pos = blank + 1;
  while (pos < end) {
    size_t eq = s.find(u'=', pos);
    size_t sp = s.find(u' ', pos);
    if (eq == std::u16string::npos) eq = end;
    if (sp == std::u16string::npos) sp = end;
    // A blank before the next '=' ends an attribute without a value. In "TD NOWRAP WIDTH=5" the
    // first round has pos 3, sp 9 and eq 15: NOWRAP is added with an empty value and pos becomes
    // 10. In a run of blanks sp equals pos and nothing is added.
    if (sp < eq) {
      if (sp > pos) Add(Range(s, pos, sp), KString());
      pos = sp + 1;
      continue;
    }
    if (eq == end) {
      Add(Range(s, pos, end), KString());
      break;
    }
    KString name = Range(s, pos, eq);
    if (eq + 1 < end && s[eq + 1] == u'"') {
      size_t close = s.find(u'"', eq + 2);
      if (close == std::u16string::npos) {
        // An unclosed quote takes the rest of the tag, quote included.
        Add(name, Range(s, eq + 1, end));
        break;
      }
      Add(name, Range(s, eq + 2, close));
      // This is usually the blank after the quote; the next round skips it as an empty name.
      pos = close + 1;
      continue;
    }
    size_t valueEnd = s.find(u' ', eq + 1);
    if (valueEnd == std::u16string::npos) valueEnd = end;
    Add(name, Range(s, eq + 1, valueEnd));
    pos = valueEnd + 1;
  }
}

void CHTMLTag::Add(const KString& name, const KString& value) {
  m_names.Add(name);
  m_values.Add(value);
}

KString CHTMLTag::GetAttribute(const TCHAR* name) const {
  for (int i = 0; i < m_names.GetSize(); ++i)
    if (CompareStringsNoCase(m_names[i], name) == 0) return m_values[i];
  return KString();
}

BOOL CHTMLTag::HasAttribute(const TCHAR* name) const {
  for (int i = 0; i < m_names.GetSize(); ++i)
    if (CompareStringsNoCase(m_names[i], name) == 0) return TRUE;
  return FALSE;
}

BOOL CHTMLTag::GetColorAttribute(const TCHAR* name, COLORREF* color) const {
  KString value = GetAttribute(name);
  if (value.GetLength() != 7 || value[0] != '#') return FALSE;
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    // The pairs start at 1, 3 and 5: "#FF8000" gives 255, 128 and 0, packed with red in the low
    // byte as 0x0080FF. The colour is written only after all three pairs have passed.
    rgb[i] = HexPair(value[1 + 2 * i], value[2 + 2 * i]);
    if (rgb[i] < 0) return FALSE;
  }
  *color = static_cast<COLORREF>(rgb[0] | rgb[1] << 8 | rgb[2] << 16);
  return TRUE;
}

COLORREF CHTMLTag::GetBkColor(COLORREF fallback) const {
  COLORREF color = fallback;
  // The result needs no check, since a missing or malformed value leaves color at the fallback.
  GetColorAttribute(u"BGCOLOR", &color);
  return color;
}

int CHTMLTag::GetAlign() const {
  KString align = GetAttribute(u"ALIGN");
  if (CompareStringsNoCase(align, u"RIGHT") == 0) return 2;
  if (CompareStringsNoCase(align, u"CENTER") == 0) return 3;
  if (CompareStringsNoCase(align, u"JUSTIFY") == 0) return 4;
  return 1;
}

int CHTMLTag::GetMargin(const TCHAR* side) const {
  KString name(side);
  name += u"MARGIN";
  return Decimal(GetAttribute(name));
}

void CHTMLTag::GetSize(int* width, int* height) const {
  auto clamp = [](int v) { return v < 0 ? 0 : v > kMaxSize ? kMaxSize : v; };
  if (width) *width = clamp(Decimal(GetAttribute(u"WIDTH")));
  if (height) *height = clamp(Decimal(GetAttribute(u"HEIGHT")));
}

DWORD CHTMLTag::GetWindowStyle(DWORD fallback, const TCHAR*) const { return fallback; }

int CHTMLTag::Decimal(const TCHAR* text) {
  if (!text) return 0;
  while (*text == ' ' || (*text >= 9 && *text <= 13)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Capping at INT_MAX + 1 after each digit keeps the sum from overflowing however many digits
    // follow, and still leaves room for INT_MIN: "-2147483648" and anything lower give INT_MIN,
    // while "2147483648" is cut to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}
