#pragma once
// CReserveLogFileParser: finds the sections of a set's log (see
// engine/catalog/ProcessLogger.h for the format) from its end, so that the status
// page and the exports read only the last few processes of a long log.

#include <cstdint>
#include <functional>

#include "util/FileHandle.h"
#include "util/KString.h"

class CReserveLogFileParser {
 public:
  // The offset of the n-th section line counted from the end, and the file
  // positioned there; -1 (all bits set) when the log holds fewer than n
  // sections or cannot be read. n < 1 counts as 1.
  static int64_t GetBeginOfLastLogSessions(CFileHandle& file, int n);
  // Calls `callback` with the offset of each section line, the last first,
  // reading the file backwards once, until the callback returns false or
  // the first section was given. The callback may move the file's position.
  // Nonzero unless the file could not be read.
  using CSectionCallback = std::function<bool(int64_t offset)>;
  static int ForEachSectionFromEnd(CFileHandle& file, const CSectionCallback& callback);
  // Writes the last n sections of the log (all of it when it holds fewer)
  // into `outFile`, which is replaced as a whole. Nonzero on success.
  static int SaveLastLogSessions(const TCHAR* outFile, const TCHAR* logFile, int n);

  // Reads the log from the file's position on, line by line as the viewer
  // does (line end and a CR before it removed, lines under 6 bytes and
  // '#' lines skipped). The callback gets the byte offset of each line, its
  // block name and its text (the block is "UNKNOWN" without a TAB); it
  // returns false to stop.
  using CLineCallback = std::function<bool(int64_t offset, const KString& block, const KString& text)>;
  static int ReadLines(CFileHandle& file, const CLineCallback& callback);
};
