#pragma once
// Makes a failing comparison of the layer's CString show both texts.

#include <ostream>

#include "platform/ui/String.h"
#include "platform/win32/CodePage.h"

inline void PrintTo(const CString& text, std::ostream* out) { *out << "u\"" << Utf16ToUtf8(text.GetString()) << '"'; }
