#include "util/KFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/win32/CodePage.h"

// ---------------------------------------------------------------------------
// KFormatArg

namespace {

int64_t DoubleToSigned(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

}  // namespace

int64_t KFormatArg::asSigned() const {
  switch (kind_) {
    case Signed:
    case Unsigned:
      return i_;
    case Double:
      return DoubleToSigned(d_);
    case Pointer:
      return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p_));
    default:
      return 0;  // no argument, or a string where a number was expected
  }
}

uint64_t KFormatArg::asUnsigned() const {
  if (kind_ == Double && d_ >= 9223372036854775808.0) {
    return d_ >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(d_);
  }
  return static_cast<uint64_t>(asSigned());
}

double KFormatArg::asDouble() const {
  switch (kind_) {
    case Signed:
      return static_cast<double>(i_);
    case Unsigned:
      return static_cast<double>(static_cast<uint64_t>(i_));
    case Double:
      return d_;
    default:
      return 0;
  }
}

const void* KFormatArg::pointer() const {
  switch (kind_) {
    case Pointer:
      return p_;
    case NarrowText:
      return s_;
    case WideText:
      return w_;
    case Signed:
    case Unsigned:
      return reinterpret_cast<const void*>(static_cast<uintptr_t>(i_));
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Formatting

namespace {

// Widths and precisions beyond this are taken as this: a stray "%999999999d"
// in a language text must not ask for gigabytes.
constexpr int kMaxField = 1 << 24;

const KFormatArg kMissing{};

// Hands out the arguments in order; past the end it hands out "no argument".
class ArgCursor {
 public:
  explicit ArgCursor(KFormatArgs args) : args_(args) {}
  const KFormatArg& Next() { return index_ < args_.count && args_.data ? args_.data[index_++] : kMissing; }
  // A '*' width or precision: an int on Windows.
  int NextInt() { return static_cast<int32_t>(Next().asSigned()); }

 private:
  KFormatArgs args_;
  size_t index_ = 0;
};

size_t Length(const char* s) { return std::strlen(s); }
size_t Length(const char16_t* s) { return WideLength(s); }

// Length of s, but looking at no more than `max` units.
size_t BoundedLength(const char* s, size_t max) {
  const void* zero = memchr(s, 0, max);
  return zero ? static_cast<const char*>(zero) - s : max;
}
size_t BoundedLength(const char16_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

template <class C>
int ParseNumber(const C*& p) {
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = std::min<int64_t>(n * 10 + (*p - '0'), kMaxField);
  }
  return static_cast<int>(n);
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Bytes in the UTF-8 sequence a lead byte starts (0: not a lead byte).
size_t SequenceLength(unsigned char b) {
  return b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
}

// `n` bytes of text cut at a limit: drops a sequence left unfinished at the
// end, so that a cut does not leave half a character.
size_t DropUnfinished(const char* s, size_t n) {
  size_t k = n;
  while (k > 0 && n - k < 3 && IsContinuation(s[k - 1])) --k;
  if (k == 0) return n;
  size_t need = SequenceLength(static_cast<unsigned char>(s[k - 1]));
  return need > n - (k - 1) ? k - 1 : n;
}
size_t DropUnfinished(const char16_t* s, size_t n) { return n > 0 && IsHighSurrogate(s[n - 1]) ? n - 1 : n; }

// Bytes of the UTF-8 character at s, decoded as Utf8ToUtf16 decodes it (an
// invalid byte stands alone), and the UTF-16 units it becomes. Reads no
// further than the character's own continuation bytes.
size_t Utf8Char(const char* s, size_t& units) {
  units = 1;
  char32_t cp;
  // At most four bytes: a sequence never needs more.
  const size_t n = DecodeUtf8Sequence(reinterpret_cast<const unsigned char*>(s), 4, cp);
  if (n == 0) return 1;
  if (cp >= 0x10000) units = 2;
  return n;
}

// The part of a narrow text that makes at most `limit` UTF-16 units.
size_t NarrowPrefixFor(const char* s, size_t limit) {
  size_t i = 0;
  size_t units = 0;
  while (units < limit && s[i]) {
    size_t u;
    size_t n = Utf8Char(s + i, u);
    if (units + u > limit) break;
    units += u;
    i += n;
  }
  return i;
}

// The part of a wide text that makes at most `limit` UTF-8 bytes.
size_t WidePrefixFor(const char16_t* s, size_t limit) {
  size_t i = 0;
  size_t bytes = 0;
  while (bytes < limit && s[i]) {
    char16_t c = s[i];
    size_t units = 1;
    size_t b = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (IsHighSurrogate(c) && IsLowSurrogate(s[i + 1])) {
      units = 2;
      b = 4;
    }
    if (bytes + b > limit) break;
    bytes += b;
    i += units;
  }
  return i;
}

bool IsAscii(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}
bool IsAscii(const char16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] >= 0x80) return false;
  }
  return true;
}

// A string conversion is "(null)" for a null pointer; NULL arrives as the
// integer 0 (g++'s NULL is an integer), so that counts too.
bool IsNullText(const KFormatArg& a) {
  switch (a.kind()) {
    case KFormatArg::NarrowText:
    case KFormatArg::WideText:
    case KFormatArg::Pointer:
      return a.pointer() == nullptr;
    case KFormatArg::Signed:
    case KFormatArg::Unsigned:
      return a.asSigned() == 0;
    default:
      return false;
  }
}

struct Conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool alt = false;
  int width = 0;
  int precision = -1;  // -1: none
  int bits = 32;       // integer size
  int charWidth = 0;   // 'h': 1 (narrow), 'l'/'w': 2 (wide), else 0
};

template <class CharT>
class Formatter {
 public:
  using String = std::basic_string<CharT>;

  Formatter(String& out, KFormatArgs args) : out_(out), args_(args) {}

  void Run(const CharT* p) {
    if (!p) return;
    for (;;) {
      const CharT* run = p;
      while (*p && *p != '%') ++p;
      if (p != run) out_.append(run, p - run);
      if (!*p) return;
      ++p;
      if (*p == '%') {
        out_.push_back('%');
        ++p;
        continue;
      }
      Conversion s;
      ParseSpec(p, s);
      CharT conversion = *p;
      if (!conversion) return;  // a '%' at the very end prints nothing
      ++p;
      Convert(conversion, s);
    }
  }

 private:
  void ParseSpec(const CharT*& p, Conversion& s) {
    for (;; ++p) {
      switch (*p) {
        case '-': s.left = true; continue;
        case '+': s.plus = true; continue;
        case ' ': s.space = true; continue;
        case '0': s.zero = true; continue;
        case '#': s.alt = true; continue;
        default: break;
      }
      break;
    }
    if (*p == '*') {
      ++p;
      int64_t w = args_.NextInt();
      if (w < 0) {
        s.left = true;
        w = -w;
      }
      s.width = static_cast<int>(std::min<int64_t>(w, kMaxField));
    } else {
      s.width = ParseNumber(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        int v = args_.NextInt();
        s.precision = v < 0 ? -1 : std::min(v, kMaxField);
      } else {
        s.precision = ParseNumber(p);
      }
    }
    switch (*p) {
      case 'h':
        ++p;
        s.charWidth = 1;
        s.bits = 16;
        if (*p == 'h') {
          ++p;
          s.bits = 8;
        }
        break;
      case 'l':
        ++p;
        s.charWidth = 2;
        if (*p == 'l') {
          ++p;
          s.bits = 64;
        }
        break;
      case 'w':
        ++p;
        s.charWidth = 2;
        break;
      case 'L':
        ++p;
        break;
      case 'I':
        ++p;
        if (p[0] == '6' && p[1] == '4') {
          p += 2;
          s.bits = 64;
        } else if (p[0] == '3' && p[1] == '2') {
          p += 2;
        } else {
          s.bits = sizeof(void*) * 8;
        }
        break;
      case 'z':
      case 't':
        ++p;
        s.bits = sizeof(size_t) * 8;
        break;
      case 'j':
        ++p;
        s.bits = 64;
        break;
      default:
        break;
    }
  }

  void Convert(CharT c, Conversion& s) {
    switch (c) {
      case 'd':
      case 'i':
        Signed(s);
        break;
      case 'u':
        Unsigned(s, 10, false);
        break;
      case 'o':
        Unsigned(s, 8, false);
        break;
      case 'x':
        Unsigned(s, 16, false);
        break;
      case 'X':
        Unsigned(s, 16, true);
        break;
      case 'p':
        // As the Windows runtime: upper-case hex, all digits of a pointer.
        s.bits = sizeof(void*) * 8;
        s.precision = sizeof(void*) * 2;
        Emit(reinterpret_cast<uintptr_t>(args_.Next().pointer()), 0, s, 16, true);
        break;
      case 'c':
        Char(s, s.charWidth ? s.charWidth == 2 : sizeof(CharT) == 2);
        break;
      case 'C':
        Char(s, s.charWidth ? s.charWidth == 2 : sizeof(CharT) == 1);
        break;
      case 's':
      case 'S':
        Text(s);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        Double(s, static_cast<char>(c));
        break;
      case 'n':
        args_.Next();  // consumed; writing through it is an attack vector
        break;
      default:
        break;  // unknown: nothing printed, no argument taken
    }
  }

  void Signed(const Conversion& s) {
    int64_t v = args_.Next().asSigned();
    switch (s.bits) {
      case 8: v = static_cast<int8_t>(v); break;
      case 16: v = static_cast<int16_t>(v); break;
      case 32: v = static_cast<int32_t>(v); break;
      default: break;
    }
    bool negative = v < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    Emit(magnitude, negative ? '-' : s.plus ? '+' : s.space ? ' ' : 0, s, 10, false);
  }

  void Unsigned(const Conversion& s, int radix, bool upper) {
    uint64_t v = args_.Next().asUnsigned();
    if (s.bits < 64) v &= (uint64_t{1} << s.bits) - 1;
    Emit(v, 0, s, radix, upper);
  }

  void Emit(uint64_t v, CharT sign, const Conversion& s, int radix, bool upper) {
    CharT digits[24];
    CharT* end = digits + 24;
    CharT* d = end;
    if (!(v == 0 && s.precision == 0)) {
      if (radix == 10) {
        do {
          *--d = static_cast<CharT>('0' + v % 10);
          v /= 10;
        } while (v);
      } else {
        const char* hexits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        unsigned shift = radix == 16 ? 4 : 3;
        do {
          *--d = static_cast<CharT>(hexits[v & (radix - 1)]);
          v >>= shift;
        } while (v);
      }
    }
    size_t count = end - d;
    CharT prefix[2];
    size_t prefixLength = 0;
    if (sign) prefix[prefixLength++] = sign;
    if (s.alt && radix == 16 && count && !(count == 1 && *d == '0')) {
      prefix[prefixLength++] = '0';
      prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    size_t zeros = s.precision > 0 && static_cast<size_t>(s.precision) > count ? s.precision - count : 0;
    if (s.alt && radix == 8 && zeros == 0 && (count == 0 || *d != '0')) zeros = 1;
    size_t body = prefixLength + zeros + count;
    size_t width = static_cast<size_t>(s.width);
    if (s.zero && !s.left && s.precision < 0 && width > body) {
      zeros += width - body;
      body = width;
    }
    size_t pad = width > body ? width - body : 0;
    if (pad && !s.left) out_.append(pad, ' ');
    if (prefixLength) out_.append(prefix, prefixLength);
    if (zeros) out_.append(zeros, '0');
    out_.append(d, count);
    if (pad && s.left) out_.append(pad, ' ');
  }

  // Padding for texts and characters: the Windows runtime pads them with
  // zeros too when the '0' flag is given.
  void PadBefore(const Conversion& s, size_t length) {
    if (!s.left && static_cast<size_t>(s.width) > length) out_.append(s.width - length, s.zero ? '0' : ' ');
  }
  void PadAfter(const Conversion& s, size_t length) {
    if (s.left && static_cast<size_t>(s.width) > length) out_.append(s.width - length, ' ');
  }

  void Char(const Conversion& s, bool wideChar) {
    uint64_t v = args_.Next().asUnsigned();
    CharT unit[4];
    size_t n = 0;
    if (sizeof(CharT) == 1) {
      if (!wideChar) {
        unit[n++] = static_cast<CharT>(static_cast<unsigned char>(v));
      } else {
        char16_t w = static_cast<char16_t>(v);
        if (w < 0x80) {
          unit[n++] = static_cast<CharT>(w);
        } else {
          std::string utf8 = Utf16ToUtf8(std::u16string_view(&w, 1));
          for (char b : utf8)
            if (n < sizeof unit / sizeof unit[0]) unit[n++] = static_cast<CharT>(b);
        }
      }
    } else {
      // A narrow character alone is one byte: ASCII, or an invalid byte that
      // stands for the code point of its value.
      unit[n++] = static_cast<CharT>(wideChar ? static_cast<char16_t>(v) : static_cast<unsigned char>(v));
    }
    if (n == 1 && unit[0] == 0) n = 0;  // a NUL would cut the text
    PadBefore(s, n);
    out_.append(unit, n);
    PadAfter(s, n);
  }

  void Text(const Conversion& s) {
    // The argument tells its own width, so %s and %S (and %hs, %ls) take
    // whatever text was passed and convert it where needed.
    const KFormatArg& a = args_.Next();
    if (IsNullText(a)) {
      static const char kNull[] = "(null)";
      size_t n = s.precision >= 0 ? std::min<size_t>(6, s.precision) : 6;
      PadBefore(s, n);
      AppendUnits(kNull, n);
      PadAfter(s, n);
      return;
    }
    if constexpr (sizeof(CharT) == 1) {
      if (a.kind() == KFormatArg::NarrowText) return Own(s, reinterpret_cast<const CharT*>(a.narrow()));
      if (a.kind() == KFormatArg::WideText) return Other(s, a.wide());
    } else {
      if (a.kind() == KFormatArg::WideText) return Own(s, reinterpret_cast<const CharT*>(a.wide()));
      if (a.kind() == KFormatArg::NarrowText) return Other(s, a.narrow());
    }
    // No argument, or not a text: an empty text.
    PadBefore(s, 0);
    PadAfter(s, 0);
  }

  void Own(const Conversion& s, const CharT* text) {
    size_t n;
    if (s.precision < 0) {
      n = Length(text);
    } else {
      // No further than the precision: the text need not be terminated.
      n = BoundedLength(text, s.precision);
      if (n == static_cast<size_t>(s.precision)) n = DropUnfinished(text, n);
    }
    PadBefore(s, n);
    out_.append(text, n);
    PadAfter(s, n);
  }

  template <class SrcT>
  void Other(const Conversion& s, const SrcT* text) {
    size_t n;
    if (s.precision < 0) {
      n = Length(text);
    } else if constexpr (sizeof(SrcT) == 1) {
      n = NarrowPrefixFor(text, s.precision);
    } else {
      n = WidePrefixFor(text, s.precision);
    }
    if (IsAscii(text, n)) {
      PadBefore(s, n);
      AppendUnits(text, n);
      PadAfter(s, n);
      return;
    }
    String converted;
    if constexpr (sizeof(SrcT) == 1) {
      converted = Utf8ToUtf16(std::string_view(text, n));
    } else {
      converted = Utf16ToUtf8(std::u16string_view(text, n));
    }
    PadBefore(s, converted.size());
    out_ += converted;
    PadAfter(s, converted.size());
  }

  void Double(const Conversion& s, char conversion) {
    double v = args_.Next().asDouble();
    char cformat[16];
    char* f = cformat;
    *f++ = '%';
    if (s.left) *f++ = '-';
    if (s.plus) *f++ = '+';
    if (s.space) *f++ = ' ';
    if (s.zero) *f++ = '0';
    if (s.alt) *f++ = '#';
    *f++ = '*';
    *f++ = '.';
    *f++ = '*';
    *f++ = conversion;
    *f = 0;
    int precision = s.precision;
    // The Windows runtime prints all 13 hex digits of %a by default.
    if (precision < 0) precision = (conversion == 'a' || conversion == 'A') ? 13 : 6;
    char buffer[512];
    int n = snprintf(buffer, sizeof buffer, cformat, s.width, precision, v);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buffer) {
      AppendNarrowDigits(buffer, n);
    } else {
      std::string big(n + 1, '\0');
      snprintf(big.data(), big.size(), cformat, s.width, precision, v);
      AppendNarrowDigits(big.data(), n);
    }
  }

  // Appends units of another type, each taken as it is (ASCII only). The
  // library's append of foreign iterators would build a temporary string.
  template <class SrcT>
  void AppendUnits(const SrcT* text, size_t n) {
    size_t old = out_.size();
    out_.resize(old + n);
    CharT* d = out_.data() + old;
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<CharT>(text[i]);
  }

  void AppendNarrowDigits(const char* text, size_t n) {
    if constexpr (sizeof(CharT) == 1) {
      out_.append(text, n);
    } else if (IsAscii(text, n)) {
      AppendUnits(text, n);
    } else {
      out_ += Utf8ToUtf16(std::string_view(text, n));  // a locale's decimal point
    }
  }

  String& out_;
  ArgCursor args_;
};

// The classic up-front estimate of the formatted length.
template <class CharT>
int Estimate(const CharT* p, KFormatArgs args) {
  if (!p) return 0;
  ArgCursor cursor(args);
  int64_t total = 0;
  while (*p) {
    if (*p != '%') {
      ++total;
      ++p;
      continue;
    }
    ++p;
    if (*p == '%') {
      ++total;
      ++p;
      continue;
    }
    int64_t width = 0;
    for (;; ++p) {
      if (*p == '#') {
        total += 2;
      } else if (*p == '*') {
        width = std::min<int64_t>(std::abs(static_cast<int64_t>(cursor.NextInt())), kMaxField);
      } else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ') {
        break;
      }
    }
    if (width == 0) width = ParseNumber(p);
    int64_t precision = 0;
    bool hasPrecision = false;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        int v = cursor.NextInt();
        if (v >= 0) {
          precision = std::min(v, kMaxField);
          hasPrecision = true;
        }
      } else {
        precision = ParseNumber(p);
        hasPrecision = true;
      }
    }
    bool int64 = false;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      p += 3;
      int64 = true;
    } else if (*p == 'F' || *p == 'L' || *p == 'N' || *p == 'h') {
      ++p;
    }
    CharT c = *p;
    if (!c) break;
    ++p;
    if (!int64 && (c == 'c' || c == 'C' || c == 's')) {
      const KFormatArg& a = cursor.Next();
      int64_t item = 2;
      if (c == 's') {
        if (IsNullText(a)) {
          item = 6;
        } else {
          item = a.kind() == KFormatArg::NarrowText ? Length(a.narrow())
                 : a.kind() == KFormatArg::WideText ? Length(a.wide())
                                                    : 0;
          item = std::max<int64_t>(item, 1);
        }
      }
      if (hasPrecision && precision <= item) item = precision;
      total += std::max(width, item);
      continue;
    }
    int64_t w = width + precision;
    switch (c) {
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
        cursor.Next();
        total += std::max<int64_t>(32, w);
        break;
      case 'e': case 'g': case 'G':
        cursor.Next();
        total += std::max<int64_t>(128, w);
        break;
      case 'f':
        cursor.Next();
        total += std::max<int64_t>(128, precision + 312);
        break;
      case 'n':
        cursor.Next();
        break;
      default:
        break;  // among them 'E' and 'S': nothing, and no argument
    }
  }
  return static_cast<int>(std::min<int64_t>(total, INT_MAX));
}

}  // namespace

void KFormatAppend(std::string& out, const char* format, KFormatArgs args) {
  Formatter<char>(out, args).Run(format);
}

void KFormatAppend(std::u16string& out, const char16_t* format, KFormatArgs args) {
  Formatter<char16_t>(out, args).Run(format);
}

int KFormatEstimate(const char* format, KFormatArgs args) { return Estimate(format, args); }

int KFormatEstimate(const char16_t* format, KFormatArgs args) { return Estimate(format, args); }
