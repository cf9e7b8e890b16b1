#pragma once
// The engine's settings hook: what the engine asks the program for by number.

#include "util/KString.h"

// Numbers -30 to -1 are branding values of g_pOEMInfo (integers as "1" or
// "0" unless a value says otherwise; numbers without a value give the empty
// text, and so do the retry settings -21 and -20 while the record does not
// give them); any other number is the language text of that number.
KString GetSettingById(int id);
