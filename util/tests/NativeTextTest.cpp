#include "util/NativeText.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "testing/TestText.h"

namespace {

// The units of a text, as numbers, in either build.
std::vector<unsigned> Units(const KString& text) {
  std::vector<unsigned> units;
  for (int i = 0; i < text.GetLength(); ++i) units.push_back(static_cast<std::make_unsigned_t<TCHAR>>(text[i]));
  return units;
}

struct Row {
  const char* name;
  std::string native;
};

const Row kRows[] = {
    {"empty", ""},
    {"ASCII path", "/home/a b/c.txt"},
    {"two- and three-byte forms", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
    {"beyond the basic plane", "\xf0\x9f\x98\x80.zip"},
};

TEST(NativeText, ConvertsBothWays) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const KString text = ov::test::FromUtf8(row.native);
    EXPECT_EQ(row.native, NativeText(text));
    EXPECT_EQ(text, FromNativeText(row.native));
    EXPECT_EQ(text, FromNativeText(row.native.c_str()));
  }
  if constexpr (sizeof(TCHAR) == 2) {
    EXPECT_EQ((std::vector<unsigned>{0xD83D, 0xDE00}), Units(FromNativeText("\xf0\x9f\x98\x80")));
  }
}

// Broken UTF-8 keeps every byte: each invalid byte becomes the unit U+DC00
// plus its value, and back (in the narrow build it is kept as it is).
TEST(NativeText, NullAndBrokenInputLoseNothing) {
  EXPECT_EQ("", NativeText(nullptr));
  EXPECT_TRUE(FromNativeText(static_cast<const char*>(nullptr)).IsEmpty());
  const unsigned kept = sizeof(TCHAR) == 1 ? 0 : 0xDC00;
  EXPECT_EQ((std::vector<unsigned>{'a', kept + 0xFF, 'b'}), Units(FromNativeText("a\xff" "b")));
  EXPECT_EQ((std::vector<unsigned>{'x', kept + 0xE2, kept + 0x82}), Units(FromNativeText("x\xe2\x82"))) << "cut short";
  EXPECT_EQ("x\xe2\x82", NativeText(FromNativeText("x\xe2\x82")));
  EXPECT_EQ((std::vector<unsigned>{'a', 'b'}), Units(FromNativeText(std::string("ab\0cd", 5))))
      << "the text ends at a NUL, as a C string does";
}

}  // namespace
