#pragma once
// A case that CI must run, whose tool or permission may be missing on a
// developer's machine. There it is skipped with the reason; under CI
// (.ci/run exports CI=1), where the set-up script installed every tool, a
// skip would hide that the case never ran, so it fails with the same reason.

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace ov::test {
inline bool RunsUnderCI() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}
}  // namespace ov::test

// Use as GTEST_SKIP, with the reason: OV_SKIP_UNLESS_CI() << "no kernel";
#define OV_SKIP_UNLESS_CI()                                                          \
  return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                       \
                           ::ov::test::RunsUnderCI() ? "CI runs this case; it could not run: " : "", \
                           ::ov::test::RunsUnderCI() ? ::testing::TestPartResult::kFatalFailure \
                                                     : ::testing::TestPartResult::kSkip)
