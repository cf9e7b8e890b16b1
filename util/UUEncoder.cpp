#include "util/UUEncoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "util/DynamicMemoryBlock.h"
#include "util/FileAPI.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"

namespace {

// The one 128-character alphabet: 0..63 are UU (value 0 written as the grave
// accent, 1..63 as '!'..'_'), 64..127 the standard Base64 alphabet.
constexpr std::array<char, 128> MakeAlphabet() {
  std::array<char, 128> a{};
  a[0] = '`';
  for (int v = 1; v < 64; ++v)
    a[v] = static_cast<char>(32 + v);
  const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int v = 0; v < 64; ++v)
    a[64 + v] = base64[v];
  return a;
}
constexpr std::array<char, 128> kAlphabet = MakeAlphabet();

// Two output characters for every 12-bit value, so a group of three bytes
// becomes four characters with two lookups and no branch.
struct CPairTable {
  char pair[4096][2];
};

constexpr CPairTable MakePairs(int offset) {
  CPairTable t{};
  for (int v = 0; v < 4096; ++v) {
    t.pair[v][0] = kAlphabet[offset + (v >> 6)];
    t.pair[v][1] = kAlphabet[offset + (v & 63)];
  }
  return t;
}
constexpr CPairTable kUUPairs = MakePairs(0);
constexpr CPairTable kBase64Pairs = MakePairs(64);

// Base64 decoding: one table per position of a character in its group, the
// value already shifted into place. '=' and bytes outside the alphabet carry
// kSpecial, which sends the group to the careful path.
constexpr uint32_t kSpecial = 0x80000000u;

constexpr int DecodeValue(int c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  if (c == '=')
    return 0;
  return -1;
}

struct CDecodeTables {
  uint32_t shifted[4][256];
  int8_t value[256];
};

constexpr CDecodeTables MakeDecodeTables() {
  CDecodeTables t{};
  for (int c = 0; c < 256; ++c) {
    const int v = DecodeValue(c);
    t.value[c] = static_cast<int8_t>(v);
    for (int pos = 0; pos < 4; ++pos)
      t.shifted[pos][c] = (v < 0 || c == '=') ? kSpecial : uint32_t(v) << (18 - 6 * pos);
  }
  return t;
}
constexpr CDecodeTables kDecode = MakeDecodeTables();

}  // namespace

size_t CUUEncoder::EncodeRaw(CType type, const unsigned char* data, size_t length, char* out) {
  const CPairTable& pairs = type == BASE64 ? kBase64Pairs : kUUPairs;
  const char* alphabet = kAlphabet.data() + (type == BASE64 ? 64 : 0);
  const char pad = type == BASE64 ? '=' : '`';
  char* o = out;
  const unsigned char* p = data;
  const unsigned char* whole = data + length / 3 * 3;
  for (; p != whole; p += 3, o += 4) {
    const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    std::memcpy(o, pairs.pair[v >> 12], 2);
    std::memcpy(o + 2, pairs.pair[v & 0xFFF], 2);
  }
  switch (length - length / 3 * 3) {
    case 1:
      o[0] = alphabet[p[0] >> 2];
      o[1] = alphabet[(p[0] << 4) & 0x3F];
      o[2] = pad;
      o[3] = pad;
      o += 4;
      break;
    case 2:
      o[0] = alphabet[p[0] >> 2];
      o[1] = alphabet[((p[0] << 4) & 0x3F) | (p[1] >> 4)];
      o[2] = alphabet[(p[1] << 2) & 0x3F];
      o[3] = pad;
      o += 4;
      break;
  }
  return static_cast<size_t>(o - out);
}

int CUUEncoder::Decode64(const unsigned char* text, int length, unsigned char* out) {
  if (text == nullptr || out == nullptr || length <= 0)
    return 0;
  if (length % 4 != 0 && text[length - 1] != '=')
    return 0;
  const unsigned char* p = text;
  const unsigned char* const end = text + length;
  unsigned char* o = out;
  for (;;) {
    // Groups of four plain alphabet characters, the common case.
    while (end - p >= 4) {
      const uint32_t v = kDecode.shifted[0][p[0]] | kDecode.shifted[1][p[1]] |
                         kDecode.shifted[2][p[2]] | kDecode.shifted[3][p[3]];
      if (v & kSpecial)
        break;
      o[0] = static_cast<unsigned char>(v >> 16);
      o[1] = static_cast<unsigned char>(v >> 8);
      o[2] = static_cast<unsigned char>(v);
      o += 3;
      p += 4;
    }
    // One group collected character by character: bytes outside the
    // alphabet are skipped and '=' marks the padding.
    uint32_t c[4];
    int n = 0;
    bool thirdPad = false, fourthPad = false;
    while (n < 4 && p < end) {
      const unsigned char ch = *p++;
      const int v = kDecode.value[ch];
      if (v < 0)
        continue;
      if (ch == '=') {
        thirdPad |= n == 2;
        fourthPad |= n == 3;
      }
      c[n++] = static_cast<uint32_t>(v);
    }
    if (n < 4)
      break;  // an incomplete last group carries no whole byte
    *o++ = static_cast<unsigned char>(c[0] << 2 | c[1] >> 4);
    if (thirdPad)
      break;
    *o++ = static_cast<unsigned char>(c[1] << 4 | c[2] >> 2);
    if (fourthPad)
      break;
    *o++ = static_cast<unsigned char>(c[2] << 6 | c[3]);
  }
  return static_cast<int>(o - out);
}

namespace {

constexpr unsigned kLineBytes = 45;  // input bytes per line: 60 characters
constexpr unsigned kLinesPerChunk = 1024;

bool KnownType(CUUEncoder::CType type) { return type == CUUEncoder::UU || type == CUUEncoder::BASE64; }


// The file name of the header. Characters that would end the header line
// (or, in the Base64 header, its quoted string) early become '_', so that no
// file name can add header lines of its own.
std::string HeaderName(const TCHAR* source, CUUEncoder::CType type) {
  std::string name = NativeText(source);
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || (type == CUUEncoder::BASE64 && (c == '"' || c == '\\')))
      c = '_';
  }
  return name;
}

std::string Header(CUUEncoder::CType type, const std::string& name) {
  if (type == CUUEncoder::UU)
    return "\n_=_ \n_=_ Part 001 of 001 of file " + name + "\n_=_ \n\nbegin 666 " + name + "\n";
  return "Content-Type: application/octet-stream; name=\"" + name +
         "\"\nContent-Transfer-Encoding: base64\nContent-Disposition: inline; filename=\"" + name + "\"\n\n";
}

// Reads until the buffer is full or the file ends; -1 on a read error.
int ReadFull(CFileHandle& file, unsigned char* buffer, unsigned size) {
  unsigned done = 0;
  while (done < size) {
    const int got = file.read(buffer + done, size - done);
    if (got < 0)
      return -1;
    if (got == 0)
      break;
    done += static_cast<unsigned>(got);
  }
  return static_cast<int>(done);
}

// True when both paths name one existing file, however they are spelt.
bool SameFile(const TCHAR* a, const TCHAR* b) {
  std::error_code error;
  return std::filesystem::equivalent(NativeText(a), NativeText(b), error) && !error;
}

// The source to read and the target's replacement to write. A target that is
// the source itself is refused: its new contents would replace the data
// before they were read.
bool OpenSourceAndTarget(const TCHAR* source, const TCHAR* target, CAutoCloseFileHandle& input,
                         CSafeFileWriter& output) {
  if (SameFile(source, target))
    return false;
  input = CFileAPI::open_rb(source);
  return input.IsOK() && output.Open(target, _SH_DENYWR);
}

}  // namespace

BOOL CUUEncoder::EncodeBuffer(CType type, const unsigned char* data, unsigned length, CDynamicMemoryBlock& out) {
  if (data == nullptr && length != 0)
    return FALSE;
  // Text past 2 GiB fits neither a string nor, after rounding to the grow
  // step, every block.
  const uint64_t characters = 4 * ((uint64_t(length) + 2) / 3);
  if (characters + 1 > INT_MAX)
    return FALSE;
  const unsigned needed = static_cast<unsigned>(characters) + 1;  // with the '\n' behind the text
  // A block that is big enough already is reused: callers encode into one
  // block again and again.
  if (out.GetAllocatedSize() < needed && !out.Alloc(needed))
    return FALSE;
  char* text = reinterpret_cast<char*>(out.GetData());
  const size_t written = EncodeRaw(type, data, length, text);
  text[written] = '\n';
  out.SetSize(static_cast<unsigned>(written));
  return TRUE;
}

BOOL CUUEncoder::EncodeToString(CType type, const unsigned char* data, unsigned length, KString& out) {
  if (length == 0)
    return TRUE;
  CDynamicMemoryBlock block(0, 1024);
  if (!EncodeBuffer(type, data, length, block) || block.GetSize() > INT_MAX)
    return FALSE;
  // The alphabet is plain ASCII, the same characters in every code page.
  const int count = static_cast<int>(block.GetSize());
  TCHAR* chars = out.GetBufferSetLength(count);
  const unsigned char* text = block.GetData();
  for (int i = 0; i < count; ++i)
    chars[i] = static_cast<TCHAR>(text[i]);
  out.ReleaseBuffer(count);
  return TRUE;
}

BOOL CUUEncoder::EncodeFileEx(CType type, const TCHAR* source, const TCHAR* target, int withHeader) {
  if (!KnownType(type) || source == nullptr || target == nullptr)
    return FALSE;
  _stat64 st;
  if (CFileAPI::stat(source, &st) != 0)
    return FALSE;
  CAutoCloseFileHandle input;
  CSafeFileWriter output;
  if (!OpenSourceAndTarget(source, target, input, output))
    return FALSE;
  if (withHeader) {
    const std::string header = Header(type, HeaderName(source, type));
    output.Write(header.data(), header.size());
  }

  std::vector<unsigned char> chunk(kLineBytes * kLinesPerChunk);
  // Per line: "\r\n", the UU length character and 60 characters.
  std::vector<char> text(kLinesPerChunk * (2 + 1 + 4 * kLineBytes / 3));
  bool firstLine = true;
  for (;;) {
    const int got = ReadFull(input, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (got < 0) {
      output.Discard();
      return FALSE;
    }
    char* o = text.data();
    for (unsigned at = 0; at < static_cast<unsigned>(got); at += kLineBytes) {
      const unsigned piece = std::min(kLineBytes, static_cast<unsigned>(got) - at);
      // Lines are separated, not ended: the last line has no line end.
      if (!firstLine) {
        *o++ = '\r';
        *o++ = '\n';
      }
      firstLine = false;
      if (type == UU)
        *o++ = kAlphabet[piece];
      o += EncodeRaw(type, chunk.data() + at, piece, o);
    }
    if (!output.Write(text.data(), static_cast<size_t>(o - text.data())))
      return FALSE;
    if (static_cast<size_t>(got) < chunk.size())
      break;
  }
  if (withHeader && type == UU) {
    // The zero-length line stands on a line of its own, as decoders expect
    // it before "end".
    if (!firstLine)
      output.WriteText("\r\n");
    output.WriteText("`\nend\n");
  }
  return output.Commit();
}

BOOL CUUEncoder::EncodeFile(CType type, const TCHAR* source, KString& target) {
  if (!KnownType(type) || source == nullptr)
    return FALSE;
  KString path(source);
  // The extension is looked for in the file name only: a '.' in a folder
  // name, or the one that begins a hidden file's name, starts no extension.
  const int nameStart = path.ReverseFind(TCHAR('/')) + 1;
  const int dot = path.ReverseFind(TCHAR('.'));
  if (dot > nameStart)
    path = path.Left(dot);
  path += type == UU ? _T(".UUE") : _T(".B64");
  target = path;
  return EncodeFileEx(type, source, target, 1);
}

BOOL CUUEncoder::DecodeFile(CType type, const TCHAR* source, const TCHAR* target) {
  if (type != BASE64 || source == nullptr || target == nullptr)
    return FALSE;
  CAutoCloseFileHandle input;
  CSafeFileWriter output;
  if (!OpenSourceAndTarget(source, target, input, output))
    return FALSE;
  // Lines are read in pieces of at most 80 characters.
  char line[81];
  unsigned char bytes[sizeof(line) / 4 * 3];
  bool continued = false;  // the last piece did not reach its line's end
  while (input.get_string(line, sizeof(line))) {
    int length = static_cast<int>(std::strlen(line));
    const bool lineEnded = length > 0 && line[length - 1] == '\n';
    if (length > 0 && line[length - 1] == '\n')
      line[--length] = 0;
    if (length > 0 && line[length - 1] == '\r')
      line[--length] = 0;
    const bool wasContinued = continued;
    continued = !lineEnded;
    // The line end of a line that filled its last piece exactly arrives as
    // a piece of its own.
    if (length == 0 && wasContinued)
      continue;
    const int n = Decode64(reinterpret_cast<const unsigned char*>(line), length, bytes);
    if (n == 0 || !output.Write(bytes, static_cast<size_t>(n)))
      return FALSE;
  }
  if (input.GetError() != 0)
    return FALSE;
  return output.Commit();
}
