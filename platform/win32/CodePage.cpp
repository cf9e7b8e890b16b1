#include "platform/win32/CodePage.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Where the decoder keeps an invalid byte: U+DC80..U+DCFF.
constexpr char32_t ESCAPED_BYTE = 0xDC00;

}  // namespace

size_t DecodeUtf8Sequence(const unsigned char* p, size_t left, char32_t& cp) {
  unsigned char b = p[0];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t n;
  char32_t min;
  if ((b & 0xE0) == 0xC0) {
    n = 2; cp = b & 0x1F; min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3; cp = b & 0x0F; min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4; cp = b & 0x07; min = 0x10000;
  } else {
    return 0;
  }
  if (n > left) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool IsValidUtf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t left = text.size(); left;) {
    char32_t cp;
    const size_t n = DecodeUtf8Sequence(p, left, cp);
    if (!n) return false;
    p += n;
    left -= n;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t Utf8ToUtf16(std::string_view text, char16_t* out) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  char16_t* const start = out;
  size_t left = text.size();
  while (left) {
    // Plain ASCII, the most of every file here, needs no decoding.
    if (*p < 0x80) {
#if defined(__SSE2__)
      // Sixteen characters at a time while none has its high bit: a message
      // body is mostly such runs, and one unit at a time was some 3 % of the
      // mailbox dump's processor time.
      const __m128i zero = _mm_setzero_si128();
      while (left >= 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(chunk)) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chunk, zero));
        p += 16;
        out += 16;
        left -= 16;
      }
      if (!left) break;
      if (*p >= 0x80) continue;
#endif
      *out++ = *p++;
      --left;
      continue;
    }
    char32_t cp;
    size_t n = DecodeUtf8Sequence(p, left, cp);
    if (n == 0) {
      // An invalid byte is kept as an unpaired low surrogate of its own,
      // which the encoder turns back into that byte: a file name that is
      // not UTF-8 comes back to the same bytes.
      cp = ESCAPED_BYTE + *p;
      n = 1;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
    p += n;
    left -= n;
  }
  return static_cast<size_t>(out - start);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  out.resize(Utf8ToUtf16(text, out.data()));
  return out;
}

std::u16string Latin1FallbackToUtf16(std::string_view text) {
  std::u16string out = Utf8ToUtf16(text);
  // Decoding makes no other unpaired low surrogate: an encoded surrogate is
  // itself invalid, and so kept byte by byte.
  for (char16_t& unit : out)
    if (unit >= ESCAPED_BYTE + 0x80 && unit <= ESCAPED_BYTE + 0xFF) unit = static_cast<char16_t>(unit - ESCAPED_BYTE);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2 + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= ESCAPED_BYTE + 0x80 && c <= ESCAPED_BYTE + 0xFF) {
      out += static_cast<char>(c - ESCAPED_BYTE);
      continue;
    }
    AppendUtf8(out, c);
  }
  return out;
}

size_t WideLength(const WCHAR* text) {
  if (!text) return 0;
#if defined(__SSE2__) && !defined(OV_ADDRESS_SANITIZER)
  // Sixteen bytes at a time from an aligned address: an aligned load never
  // crosses into another page, so reading past the terminator is harmless.
  // (The sanitizer would still flag it, hence the plain loop there.)
  if ((reinterpret_cast<uintptr_t>(text) & 1) == 0) {
    const WCHAR* p = text;
    while (reinterpret_cast<uintptr_t>(p) & 15) {
      if (!*p) return static_cast<size_t>(p - text);
      ++p;
    }
    const __m128i zero = _mm_setzero_si128();
    for (;; p += 8) {
      __m128i units = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
      int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, zero));
      if (mask) return static_cast<size_t>(p - text) + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
  }
#endif
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

int MultiByteToWideChar(UINT, DWORD, const char* source, int sourceBytes, WCHAR* target, int targetUnits) {
  if (!source || sourceBytes == 0 || sourceBytes < -1 || targetUnits < 0 || (targetUnits && !target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceBytes);
  std::u16string wide = Utf8ToUtf16(std::string_view(source, n));
  if (targetUnits == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(targetUnits)) {
    std::memcpy(target, wide.data(), targetUnits * sizeof(WCHAR));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, wide.data(), wide.size() * sizeof(WCHAR));
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT, DWORD, const WCHAR* source, int sourceUnits, char* target, int targetBytes,
                        const char*, BOOL* usedDefaultChar) {
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  if (!source || sourceUnits == 0 || sourceUnits < -1 || targetBytes < 0 || (targetBytes && !target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = sourceUnits == -1 ? WideLength(source) + 1 : static_cast<size_t>(sourceUnits);
  std::string bytes = Utf16ToUtf8(std::u16string_view(source, n));
  if (targetBytes == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(targetBytes)) {
    std::memcpy(target, bytes.data(), targetBytes);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
