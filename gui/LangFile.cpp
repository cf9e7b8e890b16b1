#include "gui/LangFile.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archive/CompressFile.h"
#include "gui/LangManager.h"
#include "platform/win32/CodePage.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"
#include "util/LockSemaphore.h"
#include "util/PathUtil.h"
#include "util/SafeFileWriter.h"
#include "util/TempFileName.h"
#include "util/UUEncoder.h"

LangFilePreprocessFunc g_pfnLangFilePreprocess = nullptr;

namespace {

// The additive key of the line scrambling. Each byte is below 0x12 and not
// 9, so that the scrambled form of tab and of every byte from 0x20 up is
// never NUL, LF or CR: a scrambled line stays one line.
constexpr unsigned char kScrambleKey[3] = {0x0B, 0x05, 0x11};
constexpr char kCryptMarker[] = "CRYPT LANG FILE";
// Includes nest at most this deep; the cycle check catches the usual
// mistake, the limit anything that names one file by many paths.
constexpr size_t kMaxIncludeDepth = 32;

// A language file is far smaller; a larger one is not read.
constexpr int64_t kMaxFileSize = 64 << 20;

// The whole file as bytes; false when it cannot be opened or read. Only a
// regular file is read: an INCLUDE line may name a device or a pipe, which
// would never end (or never open).
bool ReadWholeFile(const TCHAR* path, std::string& bytes) {
  _stat64 st;
  if (CFileAPI::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) return false;
  CAutoCloseFileHandle file(CFileAPI::open_rb(path));
  if (file.IsFailed()) return false;
  bytes.clear();
  char chunk[65536];
  for (;;) {
    int got = CFileAPI::read(file, chunk, sizeof(chunk));
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(chunk, static_cast<size_t>(got));
    if (static_cast<int64_t>(bytes.size()) > kMaxFileSize) return false;
  }
}

// Splits bytes into lines as a text-mode line reader delivers them: CR LF
// becomes LF, and a line longer than `maxLine` bytes arrives in pieces. Each
// line keeps its LF (the caller cuts it) and ends at an embedded NUL.
template <class F>
void ForEachLine(const std::string& raw, size_t maxLine, F&& line) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
  std::string buffer;
  for (size_t at = 0; at < text.size();) {
    size_t limit = std::min(maxLine, text.size() - at);
    const char* begin = text.data() + at;
    const void* newline = memchr(begin, '\n', limit);
    size_t length = newline ? static_cast<size_t>(static_cast<const char*>(newline) - begin) + 1 : limit;
    buffer.assign(begin, length);
    at += length;
    line(buffer.data());  // zero-terminated; stops at an embedded NUL
  }
}

// Language files of older versions are in a single-byte code page: a byte
// that is not UTF-8 reads as the Latin-1 letter of its value.
KString Wide(std::string_view bytes) {
  std::u16string wide = Latin1FallbackToUtf16(bytes);
  return KString(wide.c_str());
}

bool StartsWith(const KString& text, const TCHAR* prefix) {
  int n = KStrLen(prefix);
  return text.GetLength() >= n && std::char_traits<TCHAR>::compare(text, prefix, static_cast<size_t>(n)) == 0;
}

// The key read as a decimal number, as the C runtime's atoi reads it.
int32_t NumericKey(const TCHAR* key) {
  const TCHAR* p = key;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > 0x80000000ll) value = 0x80000000ll;  // saturate instead of overflowing
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

void CutLineEnd(char* line) {
  size_t n = strlen(line);
  if (n && line[n - 1] == '\n') line[--n] = 0;
  if (n && line[n - 1] == '\r') line[--n] = 0;
}

void DescrambleLangLine(char* line) {
  for (size_t i = 0; line[i]; ++i) line[i] = static_cast<char>(static_cast<unsigned char>(line[i]) + kScrambleKey[i % 3]);
}

void ScrambleLangLine(char* line) {
  for (size_t i = 0; line[i]; ++i) line[i] = static_cast<char>(static_cast<unsigned char>(line[i]) - kScrambleKey[i % 3]);
}

BOOL UnpackLanguageFile(const TCHAR* source, KString& target) {
  KString temporary = GenerateTempFileName(nullptr);
  if (temporary.IsEmpty()) return FALSE;
  if (!UnCompressFile(source, temporary, nullptr)) {
    RemoveFile(temporary);
    // Translators test their plain files with the marker file in place.
    if (IsFileExist(GetProgramFolderFileName(_T("dbglng")))) {
      target = source;
      return TRUE;
    }
    return FALSE;
  }
  std::string packed;
  bool ok = ReadWholeFile(temporary, packed);
  // The decoded bytes are written back as they are (not through a text
  // conversion), so that scrambled lines, which are not valid text, survive.
  std::string plain;
  plain.reserve(packed.size());
  std::vector<unsigned char> decoded;
  for (size_t at = 0; ok && at < packed.size();) {
    size_t end = packed.find('\n', at);
    if (end == std::string::npos) end = packed.size();
    size_t length = end - at;
    if (length && packed[at + length - 1] == '\r') --length;
    decoded.assign(length / 4 * 3 + 3, 0);
    int n = CUUEncoder::Decode64(reinterpret_cast<const unsigned char*>(packed.data() + at), static_cast<int>(length),
                                 decoded.data());
    if (n > LANG_FILE_MAX_LINE) ok = false;  // would be read as several lines
    size_t used = strnlen(reinterpret_cast<const char*>(decoded.data()), static_cast<size_t>(n));
    plain.append(reinterpret_cast<const char*>(decoded.data()), used);
    plain += "\r\n";
    at = end + 1;
  }
  CSafeFileWriter writer;
  if (!ok || !writer.Open(temporary) || !writer.Write(plain.data(), plain.size()) || !writer.Commit()) {
    writer.Discard();
    RemoveFile(temporary);
    return FALSE;
  }
  target = temporary;
  return TRUE;
}

BOOL PackLanguageFile(const TCHAR* source, const TCHAR* target, BOOL scramble, KString& error) {
  std::string plain;
  if (!ReadWholeFile(source, plain)) {
    error.Format(_T("cannot read %s"), source);
    return FALSE;
  }
  std::string packed;
  auto addLine = [&](std::string line) {
    if (scramble) ScrambleLangLine(line.data());
    std::string encoded(4 * ((line.size() + 2) / 3), '\0');
    CUUEncoder::EncodeRaw(CUUEncoder::BASE64, reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                          encoded.data());
    packed += encoded;
    packed += "\r\n";
  };
  if (scramble) addLine(kCryptMarker);
  int number = 0;
  for (size_t at = 0; at < plain.size();) {
    size_t end = plain.find('\n', at);
    if (end == std::string::npos) end = plain.size();
    std::string line = plain.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    ++number;
    if (line.size() > static_cast<size_t>(LANG_FILE_MAX_LINE)) {
      error.Format(_T("line %d is longer than %d bytes"), number, LANG_FILE_MAX_LINE);
      return FALSE;
    }
    for (unsigned char c : line)
      if (c < 0x20 && c != '\t') {
        error.Format(_T("line %d holds the control character 0x%02X"), number, c);
        return FALSE;
      }
    addLine(line);
  }
  KString temporary = GenerateTempFileName(nullptr);
  CSafeFileWriter writer;
  BOOL ok = !temporary.IsEmpty() && writer.Open(temporary) && writer.Write(packed.data(), packed.size()) &&
            writer.Commit() && CompressFile(temporary, target, nullptr);
  if (!temporary.IsEmpty()) RemoveFile(temporary);
  if (!ok) error.Format(_T("cannot write %s"), target);
  return ok;
}

// ---- The loader ----

BOOL CLangManager::Load(const TCHAR* fileName) {
  // The records, the message block and the locale change as the file is
  // read; an INCLUDE takes the lock again on the same thread.
  CLockGuard<CLockSemaphore> guard(MessageLock());
  if (m_blockNames.Find(_T("DEFAULT")) < 0) m_blockNames.Add(_T("DEFAULT"));
  if (m_loading.empty()) m_strLoadError.Empty();
  if (!fileName || !*fileName) {
    m_strLoadError = _T("No language file name given");
    return FALSE;
  }
  KString full = GetFullPath(fileName);
  for (const KString& open : m_loading)
    if (open == full) {
      m_strLoadError.Format(_T("Language file %s includes itself"), fileName);
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
  if (m_loading.size() >= kMaxIncludeDepth) {
    m_strLoadError.Format(_T("Language file %s: includes nest too deep"), fileName);
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  KString toRead = fileName;
  if (g_pfnLangFilePreprocess && !g_pfnLangFilePreprocess(fileName, toRead)) {
    m_strLoadError.Format(_T("Language file %s cannot be unpacked"), fileName);
    return FALSE;
  }
  m_loading.push_back(full);
  BOOL ok = LoadFile(fileName, toRead);
  m_loading.pop_back();
  if (toRead != fileName) RemoveFile(toRead);
  return ok;
}

BOOL CLangManager::LoadFile(const TCHAR* fileName, const KString& fileToRead) {
  std::string bytes;
  if (!ReadWholeFile(fileToRead, bytes)) {
    m_strLoadError.Format(_T("Cannot read language file %s"), fileName);
    return FALSE;
  }
  enum { Unknown, Plain, Scrambled } scrambling = Unknown;
  bool utf8 = false;
  BOOL ok = TRUE;
  ForEachLine(bytes, LANG_FILE_MAX_LINE, [&](char* line) {
    if (!ok) return;
    CutLineEnd(line);
    if (scrambling == Unknown) {
      std::string copy(line);
      DescrambleLangLine(copy.data());
      if (copy == kCryptMarker) {
        scrambling = Scrambled;
        return;
      }
      scrambling = Plain;
    } else if (scrambling == Scrambled) {
      DescrambleLangLine(line);
    }
    if (!utf8 && strcmp(line, "UTF8=TRUE") == 0) {
      utf8 = true;
      return;
    }
    // The ANSI code page is UTF-8 here, so both modes decode the same way.
    ok = ProcessLine(fileName, Wide(line));
  });
  return ok;
}

BOOL CLangManager::ProcessLine(const TCHAR* fileName, const KString& line) {
  if (line.IsEmpty() || line[0] == '#') return TRUE;
  if (StartsWith(line, _T("INCLUDE "))) {
    KString name = line.Mid(8);
    KString path = name;
    KString including = fileName;
    if (including.Find('/') >= 0 && name.Find('/') < 0) path = GetFileFolder(including) + name;
    return Load(path);
  }
  if (StartsWith(line, _T("BLOCK "))) {
    KString name = line.Mid(6);
    if (SelectBlock(name) < 0) {
      m_nCurrentBlock = m_blockNames.Add(name);
      if (name == _T("MessageStrings")) m_nMessageBlock = m_nCurrentBlock;
    }
    return TRUE;
  }
  if (StartsWith(line, _T("SET_LOCALE "))) {
    SetLocale(line.Mid(11));
    return TRUE;
  }
  if (StartsWith(line, _T("LANGUAGE="))) {
    SetLanguageName(line.Mid(9));
    return TRUE;
  }
  int equals = line.Find('=');
  if (equals < 0) return TRUE;
  auto* record = new CLangIdentInfo;
  record->m_strKey = line.Left(equals);
  record->m_strValue = line.Mid(equals + 1);
  record->m_strValue.Replace(_T("\\n"), _T("\n"));
  record->m_nBlock = m_nCurrentBlock;
  record->m_nNumericKey = NumericKey(record->m_strKey);
  record->m_bHasFormat = record->m_strValue.Find('%') >= 0 ? 1 : 0;
  AddRecord(record);
  return TRUE;
}
