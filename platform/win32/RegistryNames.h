#pragma once
// Registry names as the store keeps them: UTF-8 text, beside an upper-case
// form under which they are compared and ordered.

#include <string>
#include <string_view>

#include "platform/win32/WinTypes.h"

// The upper-case form of a name, as UTF-8.
std::string RegistryFoldName(std::u16string_view name);
// A stored name back in UTF-16. Lone surrogates survive the trip: they are
// stored in their three-byte form.
std::u16string RegistryNameFromText(const unsigned char* text, int bytes);
// The length in UTF-16 units of a stored name.
DWORD RegistryNameLength(const unsigned char* text, int bytes);
