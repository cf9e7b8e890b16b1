// libFuzzer target: a set's log as the status page, the log viewer and the
// exports read it: the last sections found from the end, each section's
// summary, the walk back to the last backup session, every line with its
// block, and the last sections copied out.

#include <cstddef>
#include <cstdint>

#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/ReserveLogFileParser.h"
#include "testing/fuzz/FuzzFile.h"
#include "util/FileAPI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ov::fuzz::FuzzFolder& folder = ov::fuzz::FuzzFolder::Get();
  KString path = folder.Write("set.log", data, size);
  CAutoCloseFileHandle file(CFileAPI::open_rb(path));
  if (!file.IsOK()) return 0;
  for (int n = 1; n <= 3; ++n) {
    if (CReserveLogFileParser::GetBeginOfLastLogSessions(file, n) < 0) break;
    CLogSessionInformation session;
    session.ParseLogFile(file, [](int id) { return KString().Format(_T("text %d"), id); });
  }
  // The status page's walk: every section from the end until one is a
  // finished backup session.
  CLogSessionInformation last;
  CReserveLogFileParser::ForEachSectionFromEnd(file, [&](int64_t start) {
    return !(file.seek(start, SEEK_SET) == start &&
             last.ParseLogFile(file, [](int id) { return KString().Format(_T("text %d"), id); }));
  });
  CFileAPI::seek(file, 0, SEEK_SET);
  int lines = 0;
  CReserveLogFileParser::ReadLines(file, [&lines](int64_t, const KString&, const KString&) { return ++lines < 100000; });
  CReserveLogFileParser::SaveLastLogSessions(folder.Path("last.log"), path, 2);
  return 0;
}
