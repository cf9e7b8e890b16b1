#pragma once
// The errors and warnings one process wrote into a set's log, as the end of
// a run shows them.

#include <cstdint>

#include "util/KString.h"
#include "util/KStringArray.h"

class CDirInfo;

// The texts of the ERROR and WARNING entries of the log section that begins
// at `start`, at most `maxLines` of them; `more` receives how many were left
// out. A log that cannot be read gives none.
KStringArray ReadRunLogProblems(const KString& logFile, int64_t start, int maxLines, int* more = nullptr);

// Shows them after a run (the errors and warnings, or that there were none).
void ShowRunLogProblems(CDirInfo* set, int64_t start);
