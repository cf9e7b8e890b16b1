#pragma once
// The fields of the engine's own tab-separated list files: '%', TAB, CR and
// LF inside a field are written %25, %09, %0D and %0A, so that no text can
// shift the fields or lines. Any other '%' sequence reads as it stands.
#include "util/KString.h"

KString EscapeTabField(const KString& text);
KString UnescapeTabField(const KString& text);
