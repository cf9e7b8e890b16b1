#pragma once
// storeprobe's output: every line goes to standard output, formatted with the
// system's printf rules, and every step of the ESE and MAPI layers leaves one
// line through the report printer.

#include <cstdio>

#include "util/KString.h"

template <class... A>
void ProbePrint(const char* format, const A&... args) {
  KString text;
  text.Format(format, args...);
  fputs(text, stdout);
  fflush(stdout);
}

// "SUCCESS on <context>: <code>: <text>" for code 0, "ERROR   on ..." otherwise.
void ProbeReport(int code, const char* context, const char* text, void* user);
