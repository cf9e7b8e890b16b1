/*
 * Finds where the last sessions of a tab-separated log begin, copies the log from there into
 * another file, and splits a log into lines for a callback. Saving asks the backward search for an
 * offset and copies from it to the end. Reading lines starts wherever the file position stands, so
 * a caller can search first and read on from the session found. The log passes through in blocks
 * of 64 KB and is not held in memory whole.
 */
#include "engine/ReserveLogFileParser.h"

#include <cstring>
#include <string>
#include <vector>

#include "util/FileAPI.h"
#include "util/SafeFileWriter.h"

namespace {

constexpr char SECTION[] = "BEGIN\t";
constexpr size_t SECTION_LENGTH = 6;
constexpr size_t BLOCK = 1 << 16;

KString FromUtf8(const char* text, size_t length) {
  return KString::GetStringFromANSI(std::string(text, length).c_str(), CP_UTF8);
}

}  // namespace

int64_t CReserveLogFileParser::GetBeginOfLastLogSessions(CFileHandle& file, int n) {
  if (file.IsFailed()) return -1;
  if (n < 1) n = 1;
  int64_t length = file.length();
  if (length <= 0) return -1;
  std::vector<char> buffer(BLOCK + SECTION_LENGTH);
  int64_t end = length;      // the part below `end` is still to be searched
  size_t carried = 0;        // bytes of the later block kept after this one
  int found = 0;
  while (end > 0) {
    int64_t start = end > static_cast<int64_t>(BLOCK) ? end - static_cast<int64_t>(BLOCK) : 0;
    size_t size = static_cast<size_t>(end - start);
    // Puts the first bytes of the later block behind this one, so that a marker cut by the block
    // border is seen whole. It has to come before the read, which overwrites the front of the
    // buffer. In a log of 65540 bytes the first round starts at 4; a marker at 2 is found in the
    // second, with 4 bytes read and 5 carried.
    memmove(buffer.data() + size, buffer.data(), carried);
    if (file.seek(start, SEEK_SET) != start || file.read(buffer.data(), static_cast<unsigned>(size)) != static_cast<int>(size))
      return -1;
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
        // The byte before the block is not in the buffer and is read by itself. The file position
        // this moves does not matter, as each block is read after its own seek.
        lineStart = file.seek(start - 1, SEEK_SET) == start - 1 && file.read(&before, 1) == 1 && before == '\n';
      }
      if (lineStart && ++found == n) {
        int64_t at = start + static_cast<int64_t>(i);
        file.seek(at, SEEK_SET);
        return at;
      }
    }
    carried = std::min(SECTION_LENGTH - 1, size);
    end = start;
  }
  // Fewer than n sessions give the same -1 as a failed read.
  return -1;
}

int CReserveLogFileParser::SaveLastLogSessions(const TCHAR* outFile, const TCHAR* logFile, int n) {
  CAutoCloseFileHandle log(CFileAPI::open_rb(logFile));
  if (log.IsFailed()) return 0;
  int64_t start = GetBeginOfLastLogSessions(log, n);
  // With fewer sessions than asked for, the whole log is saved.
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
  std::vector<char> buffer(BLOCK);
  std::string line;
  int64_t lineOffset = offset;
  auto deliver = [&]() -> bool {
    size_t bytes = line.size();
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line.clear();
    int64_t at = lineOffset;
    // Counts the line end and skipped lines too, so the offsets given to the callback stay true
    // file positions.
    lineOffset += static_cast<int64_t>(bytes);
    // The 6 bytes include the line end; at least 4 characters are left, so text[0] exists.
    if (bytes < 6 || text[0] == '#') return true;
    size_t tab = text.find('\t');
    if (tab == std::string::npos || tab == 0)
      return callback(at, KString(_T("UNKNOWN")),
                      tab == 0 ? FromUtf8(text.data() + 1, text.size() - 1) : FromUtf8(text.data(), text.size()));
    return callback(at, FromUtf8(text.data(), tab), FromUtf8(text.data() + tab + 1, text.size() - tab - 1));
  };
  for (;;) {
    int got = file.read(buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) return 0;
    if (got == 0) break;
    for (int i = 0; i < got; ++i) {
      line.push_back(buffer[i]);
      // The viewer reads at most 65535 bytes at a time; a longer line goes on
      // as the next one there, and so it does here.
      if (buffer[i] == '\n' || line.size() >= 65535) {
        // A callback that returns false ends the reading, which still counts as success.
        if (!deliver()) return 1;
      }
    }
  }
  // The last line may have no line end.
  if (!line.empty()) deliver();
  return 1;
}
