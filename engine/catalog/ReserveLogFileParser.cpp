#include "engine/catalog/ReserveLogFileParser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "util/FileAPI.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"

namespace {

constexpr char SECTION[] = "BEGIN\t";
constexpr size_t SECTION_LENGTH = 6;
constexpr size_t BLOCK = 1 << 16;

}  // namespace

int64_t CReserveLogFileParser::GetBeginOfLastLogSessions(CFileHandle& file, int n) {
  if (n < 1) n = 1;
  int found = 0;
  int64_t at = -1;
  ForEachSectionFromEnd(file, [&](int64_t offset) {
    if (++found < n) return true;
    at = offset;
    return false;
  });
  if (at >= 0) file.seek(at, SEEK_SET);
  return at;
}

int CReserveLogFileParser::ForEachSectionFromEnd(CFileHandle& file, const CSectionCallback& callback) {
  if (file.IsFailed()) return 0;
  int64_t length = file.length();
  if (length < 0) return 0;
  std::vector<char> buffer(BLOCK + SECTION_LENGTH);
  int64_t end = length;      // the part below `end` is still to be searched
  size_t carried = 0;        // bytes of the later block kept after this one
  while (end > 0) {
    int64_t start = end > static_cast<int64_t>(BLOCK) ? end - static_cast<int64_t>(BLOCK) : 0;
    size_t size = static_cast<size_t>(end - start);
    memmove(buffer.data() + size, buffer.data(), carried);
    if (file.seek(start, SEEK_SET) != start || file.read(buffer.data(), static_cast<unsigned>(size)) != static_cast<int>(size))
      return 0;
    size_t total = size + carried;
    // Occurrences that start in the carried bytes were counted already.
    for (size_t i = size; i-- > 0;) {
      if (i + SECTION_LENGTH > total || memcmp(buffer.data() + i, SECTION, SECTION_LENGTH) != 0) continue;
      bool lineStart;
      if (i > 0) {
        lineStart = buffer[i - 1] == '\n';
      } else if (start == 0) {
        lineStart = true;
      } else {
        char before = 0;
        lineStart = file.seek(start - 1, SEEK_SET) == start - 1 && file.read(&before, 1) == 1 && before == '\n';
      }
      if (lineStart && !callback(start + static_cast<int64_t>(i))) return 1;
    }
    carried = std::min(SECTION_LENGTH - 1, size);
    end = start;
  }
  return 1;
}

int CReserveLogFileParser::SaveLastLogSessions(const TCHAR* outFile, const TCHAR* logFile, int n) {
  CAutoCloseFileHandle log(CFileAPI::open_rb(logFile));
  if (log.IsFailed()) return 0;
  int64_t start = GetBeginOfLastLogSessions(log, n);
  if (start < 0) start = 0;
  if (log.seek(start, SEEK_SET) != start) return 0;
  CSafeFileWriter writer;
  if (!writer.Open(outFile)) return 0;
  std::vector<char> buffer(BLOCK);
  for (;;) {
    int got = log.read(buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) return 0;
    if (got == 0) break;
    if (!writer.Write(buffer.data(), static_cast<size_t>(got))) return 0;
  }
  return writer.Commit();
}

int CReserveLogFileParser::ReadLines(CFileHandle& file, const CLineCallback& callback) {
  if (file.IsFailed()) return 0;
  int64_t offset = file.tell();
  if (offset < 0) return 0;
  // The viewer reads at most this many bytes at a time; a longer line goes
  // on as the next one there, and so it does here.
  constexpr size_t MAX_LINE = 65535;
  std::vector<char> buffer(BLOCK);
  std::string carry;  // the start of a line that the last block cut off
  int64_t lineOffset = offset;
  // `line` holds the bytes of one line, its '\n' included when it has one.
  auto deliver = [&](const char* line, size_t bytes) -> bool {
    size_t length = bytes;
    if (length && line[length - 1] == '\n') --length;
    if (length && line[length - 1] == '\r') --length;
    const int64_t at = lineOffset;
    lineOffset += static_cast<int64_t>(bytes);
    if (bytes < 6 || line[0] == '#') return true;
    const char* tab = static_cast<const char*>(memchr(line, '\t', length));
    if (!tab) return callback(at, KString(_T("UNKNOWN")), FromNativeText(std::string_view(line, length)));
    const size_t name = static_cast<size_t>(tab - line);
    if (name == 0) return callback(at, KString(_T("UNKNOWN")), FromNativeText(std::string_view(line + 1, length - 1)));
    return callback(at, FromNativeText(std::string_view(line, name)), FromNativeText(std::string_view(tab + 1, length - name - 1)));
  };
  for (;;) {
    const int got = file.read(buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) return 0;
    if (got == 0) break;
    const char* p = buffer.data();
    const char* end = p + got;
    while (p < end) {
      // Room left before the line reaches its longest.
      const size_t room = MAX_LINE - carry.size();
      const size_t scan = std::min(room, static_cast<size_t>(end - p));
      const char* newline = static_cast<const char*>(memchr(p, '\n', scan));
      const size_t take = newline ? static_cast<size_t>(newline - p) + 1 : scan;
      if (!newline && take < room) {
        carry.append(p, take);  // the block ends inside the line
        break;
      }
      bool go;
      if (carry.empty()) {
        go = deliver(p, take);
      } else {
        carry.append(p, take);
        go = deliver(carry.data(), carry.size());
        carry.clear();
      }
      if (!go) return 1;
      p += take;
    }
  }
  if (!carry.empty()) deliver(carry.data(), carry.size());
  return 1;
}
