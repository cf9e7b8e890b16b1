#pragma once
// A count with its noun, as every window says it: "no warnings", "1 file",
// "1,234 files". The language file holds the three forms, so a language
// with other rules for its numbers words them its own way.
#include <cstdint>

#include "util/KString.h"

// `noneText` may be 0: nothing then reads as the many form with "0".
// `manyText` holds one %s for the number, with thousands separators.
KString CountText(uint64_t count, int noneText, int oneText, int manyText);

// The unit alone, for a label after a field where the user types the number
// ("Keep old versions for [1] day"): the one form after 1, else the many form.
KString CountUnit(uint64_t count, const KString& one, const KString& many);
