#pragma once
// The size of a file or archive as a window shows it. KString::FormatSize
// counts in whole KB, so a file of 335 bytes would read "0 KB", as if it were
// empty: below 1 KB a window says the bytes ("335 bytes", "1 byte"). Nothing
// at all stays "0 KB", and from 1 KB on the size reads as FormatSize gives it.
#include <cstdint>

#include "util/KString.h"

KString SizeText(uint64_t bytes);
