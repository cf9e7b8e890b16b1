#pragma once
// Text in the form the C library, file names, the libraries we call and our
// files take here (UTF-8), and back into a KString of this build's width.
// The one pair of these conversions: a file that needs them includes this
// header rather than keeping its own.

#include <string>
#include <string_view>

#include "util/KString.h"

// The UTF-8 form of `text`; null gives "".
std::string NativeText(const TCHAR* text);
// A KString from UTF-8: a byte that is not part of valid UTF-8 stands for
// the code point of its value. Like a C string, the text ends at a NUL.
KString FromNativeText(std::string_view text);
// Null gives "".
KString FromNativeText(const char* text);
