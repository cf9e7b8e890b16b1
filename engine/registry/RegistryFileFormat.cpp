/*
 * Turns registry keys and values into lines of text and back, keeping each value's type and bytes
 * exact. On the way out a value goes through TypedForm first, and AppendValueLine falls back to
 * raw hex bytes when that gives an empty string. On the way in, a CLineReader walks one line from
 * left to right while ParseKeyLine or ParseValueLine drives it and reports the first thing that
 * does not fit. Writer and reader mirror each other: an escape or type word changed on one side
 * must change on the other, or saved files no longer load.
 */
#include "engine/registry/RegistryFileFormat.h"

#include <cstdint>

#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

namespace {

const char kHex[] = "0123456789abcdef";

// Writes the lowest `digits` hex digits, highest first and padded with zeros. Higher bits are
// dropped, so the caller must pick a width that holds the value: 0x2a with 8 digits starts at
// shift 28 and gives 0000002a.
void AppendHex(std::string& out, unsigned value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15];
}

// The first half of a UTF-16 surrogate pair; IsLow tests for the second half. Either one without
// its partner has no valid UTF-8 form and needs an escape.
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes UTF-16 units as UTF-8; `escape` handles the units that need it
// (lone surrogates always do) and returns false for the others.
template <class Escape>
void AppendText(std::string& out, std::u16string_view text, Escape escape) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A pair is joined before `escape` is asked, so `escape` meets surrogates only when they are
    // lone. D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
      continue;
    }
    if (escape(out, c)) continue;
    AppendUtf8(out, c);
  }
}

// TakeQuoted undoes exactly these escapes. A raw line break would end the line early, and
// TakeQuoted refuses raw control characters.
void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  AppendText(out, text, [](std::string& o, char16_t c) {
    switch (c) {
      case '\\': o += "\\\\"; return true;
      case '"': o += "\\\""; return true;
      case '\n': o += "\\n"; return true;
      case '\r': o += "\\r"; return true;
      case '\t': o += "\\t"; return true;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      o += "\\x";
      AppendHex(o, c, 2);
      return true;
    }
    if (IsHigh(c) || IsLow(c)) {
      o += "\\u";
      AppendHex(o, c, 4);
      return true;
    }
    return false;
  });
  out += '"';
}

// Escapes what TakeKeyPath would take as syntax: ']' closes the path, '\' parts two names and '%'
// starts an escape. A key named a]b is written a%5db.
void AppendKeyName(std::string& out, std::u16string_view name) {
  AppendText(out, name, [](std::string& o, char16_t c) {
    if (c == '%' || c == ']' || c == '\\' || c < 0x20 || c == 0x7F) {
      o += '%';
      AppendHex(o, c, 2);
      return true;
    }
    if (IsHigh(c) || IsLow(c)) {
      o += "%u";
      AppendHex(o, c, 4);
      return true;
    }
    return false;
  });
}

// Joins each two bytes into a unit, low byte first. An odd last byte would be lost, so TypedForm
// turns odd sizes away before calling this.
std::u16string UnitsOf(const std::string& data) {
  std::u16string units(data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                     (static_cast<unsigned char>(data[2 * i + 1]) << 8));
  return units;
}

// The reverse of UnitsOf; the low byte goes first whatever the byte order of the machine.
std::string BytesOf(const std::u16string& units) {
  std::string data(units.size() * 2, '\0');
  for (size_t i = 0; i < units.size(); ++i) {
    data[2 * i] = static_cast<char>(units[i] & 0xFF);
    data[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return data;
}

// Runs from the last byte to the first, so the last one ends up highest: 2a 00 00 00 gives 42.
// Holds at most 8 bytes; TypedForm has checked for 4 or 8 before the result is used.
uint64_t LittleEndian(const std::string& data) {
  uint64_t value = 0;
  for (size_t i = data.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(data[i]);
  return value;
}

// --- Reading ---

class CLineReader {
 public:
  // The line is viewed, not copied, so its text must outlive the reader.
  explicit CLineReader(std::string_view line) : m_Line(line) {}
  bool AtEnd() const { return m_nPos >= m_Line.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_Line[m_nPos]; }
  bool Take(char c) {
    // Peek gives '\0' at the end as well as for a real zero byte, so only AtEnd can tell the two
    // apart.
    if (Peek() != c || AtEnd()) return false;
    ++m_nPos;
    return true;
  }
  bool TakeWord(std::string_view word) {
    if (m_Line.substr(m_nPos, word.size()) != word) return false;
    m_nPos += word.size();
    return true;
  }
  std::string_view Rest() const { return m_Line.substr(m_nPos); }

  // One character of UTF-8 text as UTF-16 units; false for bytes that are
  // not valid UTF-8 (the file was not written by us).
  bool TakeChar(std::u16string& out) {
    // There is no bounds check for this first byte; callers test AtEnd before they call.
    const unsigned char first = static_cast<unsigned char>(m_Line[m_nPos]);
    // The leading bits tell how many bytes follow: 110 means one, 1110 two, 11110 three. A stray
    // continuation byte gives -1.
    int extra = first < 0x80 ? 0 : (first >> 5) == 6 ? 1 : (first >> 4) == 14 ? 2 : (first >> 3) == 30 ? 3 : -1;
    if (extra < 0 || m_nPos + extra >= m_Line.size()) return false;
    // Keeps the payload bits of the first byte. For E2 82 AC that is 2; adding six bits from each
    // following byte gives 0x82 and then 0x20AC.
    char32_t c = extra == 0 ? first : first & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      const unsigned char next = static_cast<unsigned char>(m_Line[m_nPos + i]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static const char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (C0 80 has one extra byte, but its value 0 is below 0x80), values
    // beyond Unicode's range and encoded surrogates, which the writer gives as escapes.
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    m_nPos += extra + 1;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    return true;
  }

  // Takes exactly `digits` digits in either case. On failure the position stays where it was, but
  // `value` may have changed.
  bool TakeHex(int digits, unsigned& value) {
    if (m_nPos + digits > m_Line.size()) return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = m_Line[m_nPos + i];
      int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (v < 0) return false;
      value = value * 16 + static_cast<unsigned>(v);
    }
    m_nPos += digits;
    return true;
  }

  bool TakeQuoted(std::u16string& out) {
    if (!Take('"')) return false;
    while (!AtEnd()) {
      const char c = Peek();
      if (c == '"') {
        ++m_nPos;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
      if (c != '\\') {
        if (!TakeChar(out)) return false;
        continue;
      }
      // Steps past the backslash first. If the line ends there, Peek gives '\0' and the default
      // case refuses it.
      ++m_nPos;
      unsigned value = 0;
      switch (Peek()) {
        case '\\': out += u'\\'; ++m_nPos; break;
        case '"': out += u'"'; ++m_nPos; break;
        case 'n': out += u'\n'; ++m_nPos; break;
        case 'r': out += u'\r'; ++m_nPos; break;
        case 't': out += u'\t'; ++m_nPos; break;
        case 'x': ++m_nPos; if (!TakeHex(2, value)) return false; out += static_cast<char16_t>(value); break;
        // The unit goes in without a check for a partner. This is how a lone surrogate comes back,
        // since TakeChar refuses one.
        case 'u': ++m_nPos; if (!TakeHex(4, value)) return false; out += static_cast<char16_t>(value); break;
        default: return false;
      }
    }
    return false;
  }

  // A key path up to its closing ']', split into names.
  bool TakeKeyPath(std::vector<std::u16string>& names) {
    std::u16string name;
    while (!AtEnd()) {
      const char c = Peek();
      if (c == ']' || c == '\\') {
        // Refuses an empty name, so [], a doubled '\' and a '\' right before ']' all fail here.
        if (name.empty()) return false;
        names.push_back(name);
        name.clear();
        ++m_nPos;
        if (c == ']') return true;
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
      if (c != '%') {
        if (!TakeChar(name)) return false;
        continue;
      }
      ++m_nPos;
      unsigned value = 0;
      // Take('u') picks the width: four digits after %u, else two. As 'u' is no hex digit, the two
      // forms cannot be confused.
      if (Take('u') ? !TakeHex(4, value) : !TakeHex(2, value)) return false;
      name += static_cast<char16_t>(value);
    }
    return false;
  }

  bool TakeBytes(std::string& data) {
    // Nothing after the colon means a value of zero bytes. After a comma, however, another byte
    // must follow, because the loop goes straight back to TakeHex.
    if (AtEnd()) return true;
    while (true) {
      unsigned value = 0;
      if (!TakeHex(2, value)) return false;
      data += static_cast<char>(value);
      if (AtEnd()) return true;
      if (!Take(',')) return false;
    }
  }

  bool TakeDecimal(DWORD& value) {
    uint64_t v = 0;
    size_t start = m_nPos;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9' && m_nPos - start < 10) v = v * 10 + (m_Line[m_nPos++] - '0');
    // The loop stops after ten digits, so `v` cannot overflow 64 bits. 4294967295 passes and
    // 4294967296 does not; an eleventh digit stays unread, and ParseData then fails to find its
    // ')'.
    if (m_nPos == start || v > 0xFFFFFFFFu) return false;
    value = static_cast<DWORD>(v);
    return true;
  }

 private:
  std::string_view m_Line;
  // Never passes the end of the line. TakeWord and Rest depend on that, since substr throws for a
  // start beyond the end.
  size_t m_nPos = 0;
};

// The data of a value line after "=". False when it is not well formed.
bool ParseData(CLineReader& in, DWORD& type, std::string& data) {
  unsigned high = 0, low = 0;
  const bool plain = in.TakeWord("sz:");
  if (plain || in.TakeWord("expand:")) {
    type = plain ? REG_SZ : REG_EXPAND_SZ;
    std::u16string text;
    if (!in.TakeQuoted(text) || !in.AtEnd()) return false;
    // The terminator is not part of the text form and is put back here: sz:"A" gives the bytes 41
    // 00 00 00.
    data = BytesOf(text + u'\0');
    return true;
  }
  if (in.TakeWord("multi:")) {
    type = REG_MULTI_SZ;
    std::u16string units;
    while (!in.AtEnd()) {
      std::u16string text;
      if (!in.TakeQuoted(text)) return false;
      // Each string gets its terminator and the list one more at the end: "a","b" becomes a 0 b 0
      // 0, and an empty list is the final zero alone, 2 bytes.
      units += text + u'\0';
      if (!in.AtEnd() && !in.Take(',')) return false;
    }
    units += u'\0';
    data = BytesOf(units);
    return true;
  }
  if (in.TakeWord("dword:")) {
    if (!in.TakeHex(8, low) || !in.AtEnd()) return false;
    type = REG_DWORD;
    data.assign(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((low >> (8 * i)) & 0xFF);
    return true;
  }
  if (in.TakeWord("qword:")) {
    // Read in two halves because TakeHex collects into 32 bits.
    if (!in.TakeHex(8, high) || !in.TakeHex(8, low) || !in.AtEnd()) return false;
    type = REG_QWORD;
    const uint64_t value = (uint64_t(high) << 32) | low;
    data.assign(8, '\0');
    for (int i = 0; i < 8; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return true;
  }
  if (in.TakeWord("bin:")) {
    type = REG_BINARY;
    return in.TakeBytes(data);
  }
  if (in.TakeWord("hex(")) {
    return in.TakeDecimal(type) && in.Take(')') && in.Take(':') && in.TakeBytes(data);
  }
  return false;
}

// --- Writing ---

// The typed form of a value, or "" when only the raw form gives its data
// back exactly.
std::string TypedForm(DWORD type, const std::string& data) {
  std::string out;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      if (data.size() < 2 || data.size() % 2) return "";
      const std::u16string units = UnitsOf(data);
      // The one zero unit must be the last, as ParseData adds exactly one. Text without a
      // terminator, or with units after it, would come back changed and goes out raw.
      if (units.back() != 0 || units.find(u'\0') != units.size() - 1) return "";
      out = type == REG_SZ ? "sz:" : "expand:";
      AppendQuoted(out, std::u16string_view(units).substr(0, units.size() - 1));
      return out;
    }
    case REG_MULTI_SZ: {
      if (data.size() < 2 || data.size() % 2) return "";
      const std::u16string units = UnitsOf(data);
      if (units.back() != 0) return "";
      // Strings each with its terminator, then one more: rebuilt from the
      // pieces, that must give the data back.
      std::vector<std::u16string> strings;
      std::u16string rebuilt;
      size_t start = 0;
      // The index of the list's own terminator; each string must stop before it. For a 0 b 0 0 it
      // is 4 and the strings stop at 1 and 3. For a 0 it is 1, the first stop is 1 too, and the
      // data goes out raw.
      const size_t end = units.size() - 1;
      while (start < end) {
        const size_t stop = units.find(u'\0', start);
        if (stop >= end) return "";
        strings.emplace_back(units.substr(start, stop - start));
        start = stop + 1;
      }
      for (const std::u16string& s : strings) rebuilt += s + u'\0';
      rebuilt += u'\0';
      if (rebuilt != units) return "";
      out = "multi:";
      for (size_t i = 0; i < strings.size(); ++i) {
        if (i) out += ',';
        AppendQuoted(out, strings[i]);
      }
      return out;
    }
    case REG_DWORD:
      if (data.size() != 4) return "";
      out = "dword:";
      AppendHex(out, static_cast<unsigned>(LittleEndian(data)), 8);
      return out;
    case REG_QWORD: {
      if (data.size() != 8) return "";
      out = "qword:";
      const uint64_t value = LittleEndian(data);
      AppendHex(out, static_cast<unsigned>(value >> 32), 8);
      AppendHex(out, static_cast<unsigned>(value & 0xFFFFFFFFu), 8);
      return out;
    }
    default: return "";
  }
}

void AppendBytes(std::string& out, const std::string& data) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    AppendHex(out, static_cast<unsigned char>(data[i]), 2);
  }
}

}  // namespace

// `names` must hold no empty name, because TakeKeyPath would refuse the line on loading.
void CRegistryFileFormat::AppendKeyLine(std::string& out, const std::vector<std::u16string>& names, bool whole) {
  out += '[';
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += '\\';
    AppendKeyName(out, names[i]);
  }
  out += whole ? "] whole\n" : "]\n";
}

void CRegistryFileFormat::AppendValueLine(std::string& out, const std::u16string& name, DWORD type,
                                          const std::string& data) {
  if (name.empty())
    out += '@';
  else
    AppendQuoted(out, name);
  out += '=';
  const std::string typed = TypedForm(type, data);
  // Empty can only mean raw, as each typed form starts with its type word; even an empty list
  // gives "multi:".
  if (typed.empty()) {
    out += type == REG_BINARY ? std::string("bin:") : "hex(" + std::to_string(type) + "):";
    AppendBytes(out, data);
  } else {
    out += typed;
  }
  out += '\n';
}

const char16_t* CRegistryFileFormat::ParseKeyLine(std::string_view line, std::vector<std::u16string>& names,
                                                  bool& whole) {
  CLineReader in(line);
  // TakeKeyPath adds to `names`, so it must come in empty. It also consumes the ']', which leaves
  // either nothing or the mark in Rest.
  if (!in.Take('[') || !in.TakeKeyPath(names)) return u"the key name is not well formed.";
  const std::string_view rest = in.Rest();
  if (!rest.empty() && rest != " whole") return u"unexpected text after the key name.";
  whole = !rest.empty();
  return nullptr;
}

const char16_t* CRegistryFileFormat::ParseValueLine(std::string_view line, std::u16string& name, DWORD& type,
                                                    std::string& data) {
  CLineReader in(line);
  // After '@' `name` stays as it was passed, and the bin and hex forms append to `data`, so the
  // caller must hand in both empty.
  if (!in.Take('@') && !in.TakeQuoted(name)) return u"the value name is not well formed.";
  if (!in.Take('=')) return u"'=' is missing after the value name.";
  if (!ParseData(in, type, data)) return u"the value's data is not well formed.";
  return nullptr;
}

std::string CRegistryFileFormat::DisplayName(const std::u16string& name) {
  std::string text;
  AppendText(text, name, [](std::string& o, char16_t c) {
    if (c >= 0x20 && c != 0x7F && !IsHigh(c) && !IsLow(c)) return false;
    o += '?';
    return true;
  });
  return text;
}

std::string CRegistryFileFormat::DisplayData(DWORD type, const std::string& data, size_t shownBytes) {
  const std::string typed = TypedForm(type, data);
  if (!typed.empty()) {
    // Cuts at the first colon, the one after the type word; colons inside a text stay.
    const std::string value = typed.substr(typed.find(':') + 1);
    // A number as people read it: a count, a size, a day, not its bytes.
    if (type == REG_DWORD || type == REG_QWORD) return std::to_string(LittleEndian(data));
    return value;
  }
  std::string text;
  // `shownBytes` limits only this raw form; a typed text above is returned in full.
  AppendBytes(text, data.substr(0, shownBytes));
  if (data.size() > shownBytes) text += ",...";
  return text;
}
