#include "util/LocalTimeZone.h"

#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Run by the test below in a new process, whose environment it chose: says
// which zone the process ended up with before main.
TEST(LocalTimeZone, ChildSaysItsZone) {
  if (!getenv("OV_SAY_ZONE")) return;
  const char* zone = getenv("TZ");
  printf("zone=[%s] once=%d\n", zone ? zone : "(none)", CLocalTimeZone::IsReadOnce() ? 1 : 0);
}

TEST(LocalTimeZone, SetBeforeMainUnlessTheUserChoseOne) {
  struct Row {
    const char* Environment;
    const char* Expected;
  } const rows[] = {
      {"-u TZ", "zone=[:/etc/localtime] once=1"},
      {"TZ=UTC-9", "zone=[UTC-9] once=1"},
      {"TZ=", "zone=[] once=1"},  // empty: the runtime's UTC, as the user asked
  };
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Environment);
    const std::string command = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ") + row.Environment +
                                " OV_SAY_ZONE=1 '" +
                                program + "' --gtest_filter=LocalTimeZone.ChildSaysItsZone 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, child);
    std::string output;
    char line[512];
    while (fgets(line, sizeof line, child))
      if (std::string(line).rfind("zone=", 0) == 0) output = std::string(line).substr(0, std::string(line).size() - 1);
    EXPECT_EQ(0, pclose(child));
    EXPECT_EQ(row.Expected, output);
  }
  EXPECT_TRUE(CLocalTimeZone::IsReadOnce());
}
