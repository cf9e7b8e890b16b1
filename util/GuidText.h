#pragma once
// GUIDs as text: "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

KString GUIDToString(const GUID& guid);
// 1 when text is a GUID in the 36-character form, 0 otherwise (out untouched).
int StringToGUID(const TCHAR* text, GUID* out);
// A new unique identifier as lower-case text.
KString GenerateGUIDString();
