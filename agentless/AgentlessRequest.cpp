#include "agentless/AgentlessRequest.h"

#include <cstring>
#include <memory>
#include <new>

#include "util/BlowFish.h"

bool ParseRequestLength(const unsigned char bytes[4], unsigned& length) {
  length = static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8 |
           static_cast<unsigned>(bytes[2]) << 16 | static_cast<unsigned>(bytes[3]) << 24;
  return length <= MAX_REQUEST_SIZE;
}

bool DecodeRequest(CBlowFish& cipher, const unsigned char* data, unsigned length, KString& command,
                   KString& arguments) {
  command.Empty();
  arguments.Empty();
  if (length > MAX_REQUEST_SIZE) return false;
  // A length that is no multiple of 8 is deciphered as its zero-padded whole blocks.
  unsigned padded = (length + 7) & ~7u;
  std::unique_ptr<unsigned char[]> plain(new (std::nothrow) unsigned char[padded + 2]());
  if (!plain) return false;
  if (length) memcpy(plain.get(), data, length);
  if (padded) cipher.DecryptBuffer(plain.get(), plain.get(), static_cast<int>(padded));

  unsigned units = padded / 2;
  unsigned end = 0;
  while (end < units && (plain[2 * end] | plain[2 * end + 1]) != 0) ++end;
  // Only zero padding may follow the line: a zero inside it would cut off
  // what comes after it unseen.
  for (unsigned i = 2 * end; i < padded; ++i)
    if (plain[i]) return true;
  KString line;
  TCHAR* text = line.GetBuffer(static_cast<int>(end) + 1);
  for (unsigned i = 0; i < end; ++i)
    text[i] = static_cast<TCHAR>(plain[2 * i] | plain[2 * i + 1] << 8);
  line.ReleaseBuffer(static_cast<int>(end));

  int blank = line.Find(TCHAR(' '));
  if (blank < 0) {
    command = line;
  } else {
    command = line.Left(blank);
    arguments = line.Mid(blank + 1);
  }
  return true;
}

bool SplitArguments(const KString& text, int count, KString* parts) {
  if (count <= 0) return false;
  int start = 0;
  for (int i = 0; i < count - 1; ++i) {
    int blank = text.Find(TCHAR(' '), start);
    if (blank < 0) return false;
    parts[i] = text.Mid(start, blank - start);
    start = blank + 1;
  }
  if (start >= text.GetLength()) return false;
  parts[count - 1] = text.Mid(start);
  return true;
}

bool MapAgentPath(const KString& argument, const KString& computerName, KString& localPath, bool& driveLevel) {
  localPath.Empty();
  driveLevel = false;
  // The name stands right after the two leading backslashes: found anywhere
  // else, "x\\NAME/etc" or "\\OTHER\NAME/etc" would pass for this computer.
  const int prefix = 2 + computerName.GetLength();
  if (argument.GetLength() < prefix || argument[0] != '\\' || argument[1] != '\\' ||
      argument.Mid(2, computerName.GetLength()) != computerName)
    return false;
  int rest = prefix;
  while (rest < argument.GetLength() && argument[rest] == '\\') ++rest;
  if (rest == argument.GetLength()) {
    driveLevel = true;
    return true;
  }
  if (argument[rest] != '/') return false;
  KString path = argument.Mid(rest);
  // Every component must be a name: no "." or "..", and no embedded zero.
  int length = path.GetLength();
  for (int i = 0; i < length;) {
    int end = i;
    while (end < length && path[end] != '/') ++end;
    int size = end - i;
    if ((size == 1 && path[i] == '.') || (size == 2 && path[i] == '.' && path[i + 1] == '.')) return false;
    i = end + 1;
  }
  localPath = path;
  return true;
}
