#pragma once
// Notes that set operations leave in a set's log: what an unattended run
// answered in the user's place, a run that was skipped. A note goes into
// the section of the process that runs (the worker thread that writes the
// section writes the note), or, when no section is open, into a short
// section of its own.

#include "util/KString.h"

class CDirInfo;

// `kind`: CProcessLogger::LOG_INFO, LOG_WARNING or LOG_ERROR.
void WriteSetLogNote(CDirInfo* set, const TCHAR* text, int kind);
