/*
 * Picks the errors and warnings of one run out of a set's log and shows them in a list. The caller
 * gives the byte offset where the run's section begins, and reading stops at the next section.
 */
#include "runs/RunLogProblems.h"

#include <fstream>
#include <string>

#include "engine/DirInfo.h"
#include "gui/LangManager.h"
#include "resources/runs.h"
#include "sets/TextMessageBox.h"
#include "util/CharSet.h"

namespace {
constexpr int kShownLines = 25;
}

KStringArray ReadRunLogProblems(const KString& logFile, int64_t start, int maxLines, int* more) {
  KStringArray lines;
  if (more) *more = 0;
  if (start < 0) return lines;
  std::ifstream in(std::string(CImmutableANSIString(static_cast<const WCHAR*>(logFile), CP_UTF8)), std::ios::binary);
  if (!in || !in.seekg(start)) return lines;
  std::string line;
  bool first = true;
  // The first line may be this section's own BEGIN, so it does not end the reading.
  while (std::getline(in, line)) {
    // The section ends where the next one begins.
    if (!first && line.rfind("BEGIN\t", 0) == 0) break;
    first = false;
    const bool error = line.rfind("ERROR\t", 0) == 0, warning = line.rfind("WARNING\t", 0) == 0;
    if (!error && !warning) continue;
    // Reading goes on past the limit to count the rest: 30 problems with a limit of 25 give more =
    // 5.
    if (lines.GetSize() >= maxLines) {
      if (more) ++*more;
      continue;
    }
    // "ERROR\tDisk full" becomes "Disk full".
    lines.Add(KString::GetStringFromANSI(line.substr(line.find('\t') + 1).c_str(), CP_UTF8));
  }
  return lines;
}

void ShowRunLogProblems(CDirInfo* set, int64_t start) {
  if (!set) return;
  int more = 0;
  KStringArray lines = ReadRunLogProblems(set->GetLogFileName(), start, kShownLines, &more);
  if (more > 0 && g_pLangManager) lines.Add(g_pLangManager->GetMessage(IDS_RUN_LOG_MORE_LINES, more));
  ShowMessageWithList(GetLangText(lines.GetSize() ? IDS_RUN_LOG_PROBLEMS : IDS_RUN_LOG_NO_PROBLEMS), lines);
}
