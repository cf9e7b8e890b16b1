#pragma once
// Process-wide case tables and the case-insensitive comparisons built on them.
// Both widths are always available: UTF-16 through a table of 65536 units,
// bytes through a table of 256.

#include "platform/win32/WinTypes.h"

// The upper-case table when `upper` is nonzero, else the lower-case table.
const WCHAR* GetCaseTable(int upper);
const unsigned char* GetAnsiCaseTable(int upper);

// -1, 0 or 1, comparing the upper-case mapping of each unit.
int CompareStringsNoCase(const WCHAR* a, const WCHAR* b);
int CompareStringsNoCase(const char* a, const char* b);
// Compares at most n units and returns the difference of the mapped units
// where it stopped (0 for n = 0).
int CompareStringsNoCaseLen(const WCHAR* a, const WCHAR* b, unsigned n);
int CompareStringsNoCaseLen(const char* a, const char* b, unsigned n);

// Maps the case of `length` units in place. The narrow form maps UTF-8
// characters whose other case has an encoding of the same length, and leaves
// bytes that are not valid UTF-8 as they are.
void MapCase(WCHAR* text, int length, BOOL upper);
void MapCase(char* text, int length, BOOL upper);
