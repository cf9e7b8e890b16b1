// The make of a device as the kernel's sysfs attributes give it: fixed-width
// fields padded with spaces, a line end after them.
#include "platform/win32/DeviceIdentity.h"

#include <gtest/gtest.h>

#include "testing/TempFolder.h"

namespace {

TEST(DeviceIdentityTest, AttributesLoseTheirPaddingAndJoinIntoOneName) {
  ov::test::TempFolder folder;
  const struct {
    const char* name;
    const char* vendor;  // null: no such attribute
    const char* model;
    const char* joined;
  } rows[] = {
      {"padded as the kernel pads them", "TERNWAY \n", "LTO-6 TW6H      \n", "TERNWAY LTO-6 TW6H"},
      {"runs of spaces inside a field", "HL  DT  \n", "DVD-RW   GH24N  \n", "HL DT DVD-RW GH24N"},
      {"a model without a vendor", "        \n", "Virtual Tape    \n", "Virtual Tape"},
      {"no attributes at all", nullptr, nullptr, ""},
      {"empty attributes", "", "\n", ""},
  };
  int i = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string device = "device" + std::to_string(i++);
    folder.MakeFolder(device);
    if (row.vendor) folder.Write(device + "/vendor", row.vendor);
    if (row.model) folder.Write(device + "/model", row.model);
    EXPECT_EQ(row.joined, ReadDeviceModel(folder.Native(device)));
  }
  EXPECT_EQ("TERNWAY", ReadDeviceAttribute(folder.Native("device0/vendor")));
  EXPECT_EQ("", ReadDeviceAttribute(folder.Native("device3/vendor")));
}

}  // namespace
