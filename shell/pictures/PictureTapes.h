#pragma once
// The office's two tape units, where the kernel's tape driver would name
// them (/dev/nst0 and /dev/nst1; the script stages the nodes, the units are
// files the driver's stand-in plays): an LTO-6 unit with a tape in it and
// an older LTO-5 unit whose tape was taken out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/TapeTestSupport.h"

namespace pictures {

struct OfficeTapeUnits {
  KString First, Second;
};

// Makes them in `fixture` (which keeps the driver's stand-in in place for
// its lifetime).
OfficeTapeUnits MakeOfficeTapeUnits(tapetest::CTapeUnitFixture& fixture);

// Labels the tape in the unit of `file` `label` and writes a file of
// `bytes` onto it under each of `names`, as a week's backups are. False
// when the tape cannot be written.
bool WriteTapeArchives(const std::string& file, const KString& label, const std::vector<KString>& names,
                       const std::string& bytes);

}  // namespace pictures
