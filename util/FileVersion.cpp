/*
 * Reads the text record that lies beside a binary and answers Windows-style version queries from
 * it. Load parses into a fresh block and hands it to the object only at the end, so QueryValue
 * finds either a complete record or none. The pointers QueryValue gives out lead into that block:
 * they stay valid until the next Load or the end of the object, and the caller must not free them.
 */
#include "util/FileVersion.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/CodePage.h"
#include "util/KString.h"
#include "util/NativeText.h"

namespace {

using TString = std::basic_string<TCHAR>;

constexpr DWORD kTranslation = 0x04B00409;  // language 0x0409, code page 1200

TString ToText(const std::string& utf8) {
#ifdef UNICODE
  return Utf8ToUtf16(utf8);
#else
  return utf8;
#endif
}


// Folds ASCII letters only; other characters must match exactly. Both texts must end together, so
// a mere prefix is not equal.
bool EqualNoCase(const TString& a, const TCHAR* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    TCHAR x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<TCHAR>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<TCHAR>(y - 32);
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

// "1.2.3.4" as the two DWORDs of a Windows version; missing parts are 0.
bool ParseVersion(const std::string& text, DWORD& ms, DWORD& ls) {
  DWORD parts[4] = {};
  size_t count = 0, i = 0;
  while (count < 4) {
    size_t start = i;
    // Six digits at most keep value far from overflow. "65536" then fails the range check, and a
    // seventh digit fails below because it is not a dot.
    unsigned long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 6) value = value * 10 + (text[i++] - '0');
    if (i == start || value > 0xFFFF) return false;
    parts[count++] = static_cast<DWORD>(value);
    if (i == text.size()) break;
    if (text[i++] != '.') return false;
  }
  if (i != text.size()) return false;
  // "1.2" gives the parts 1, 2, 0, 0, so ms is 0x00010002 and ls is 0. Both stay untouched when
  // the text is refused.
  ms = parts[0] << 16 | parts[1];
  ls = parts[2] << 16 | parts[3];
  return true;
}

}  // namespace

struct CFileVersion::CBlock {
  VS_FIXEDFILEINFO fixed{};
  DWORD translation = kTranslation;
  std::vector<std::pair<TString, TString>> strings;
};

CFileVersion::CFileVersion() = default;

CFileVersion::~CFileVersion() = default;

int CFileVersion::Load(const TCHAR* fileName) {
  m_pBlock.reset();
  if (!fileName) return 0;
  std::ifstream file(NativeText(fileName) + ".version");
  if (!file) return 0;
  auto block = std::make_unique<CBlock>();
  VS_FIXEDFILEINFO& fixed = block->fixed;
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  fixed.dwFileType = VFT_UNKNOWN;
  bool haveFile = false, haveProduct = false;
  std::string line;
  while (std::getline(file, line)) {
    // In a record with CRLF line ends getline leaves the '\r', which would make ParseVersion
    // refuse the number.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first '=' splits the line, so a value may itself contain one. Nothing is trimmed: spaces
    // around the '=' become part of the name or value.
    size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    if (name == "FileVersion") {
      if (!ParseVersion(value, fixed.dwFileVersionMS, fixed.dwFileVersionLS)) return 0;
      haveFile = true;
    } else if (name == "ProductVersion") {
      if (!ParseVersion(value, fixed.dwProductVersionMS, fixed.dwProductVersionLS)) return 0;
      haveProduct = true;
    } else if (name == "FileType") {
      fixed.dwFileType = value == "APP" ? VFT_APP : value == "DLL" ? VFT_DLL : value == "STATIC_LIB" ? VFT_STATIC_LIB
                                                                                                    : VFT_UNKNOWN;
    }
    // The names handled above are stored too, so their original text can be asked for as a string.
    // A ProductVersion filled in from the file version below gets no string.
    block->strings.emplace_back(ToText(name), ToText(value));
  }
  if (!haveFile) return 0;  // a record without its version is no version information
  if (!haveProduct) {
    fixed.dwProductVersionMS = fixed.dwFileVersionMS;
    fixed.dwProductVersionLS = fixed.dwFileVersionLS;
  }
  m_pBlock = std::move(block);
  return 1;
}

int CFileVersion::QueryValue(const TCHAR* subBlock, LPVOID* value, UINT* length) {
  if (!m_pBlock || !subBlock || !value || !length) return 0;
  const TString path(subBlock);
  if (path == _T("\\")) {
    *value = &m_pBlock->fixed;
    *length = sizeof(VS_FIXEDFILEINFO);
    return 1;
  }
  if (EqualNoCase(path, _T("\\VarFileInfo\\Translation"))) {
    *value = &m_pBlock->translation;
    *length = sizeof(DWORD);
    return 1;
  }
  // "\StringFileInfo\" + eight hexadecimal digits + "\" + name
  const TString prefix = _T("\\StringFileInfo\\");
  // The prefix has 16 characters, so the second backslash is at index 24 and the name starts at
  // 25. The length test must come first: it keeps that index in range and demands a name of at
  // least one character. The eight digits are not looked at, so any language and code page finds
  // the same strings.
  if (path.size() <= prefix.size() + 9 || !EqualNoCase(path.substr(0, prefix.size()), prefix.c_str()) ||
      path[prefix.size() + 8] != '\\')
    return 0;
  const TCHAR* name = path.c_str() + prefix.size() + 9;
  // Searched in the order of the record: of two equal names the first one answers.
  for (auto& [key, text] : m_pBlock->strings) {
    if (EqualNoCase(key, name)) {
      *value = text.data();
      *length = static_cast<UINT>(text.size() + 1);
      return 1;
    }
  }
  return 0;
}
