/*
 * Pins the text form of a GUID: 36 characters without braces, written in capitals, read in either
 * case and generated in lower case. Reading returns 1 or 0, and the generated texts are fed back
 * through the reader to prove them well formed.
 */
#include "util/GuidText.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(GuidText, RoundTrip) {
  GUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  KString text = GUIDToString(g);
  EXPECT_TRUE(text == _T("01234567-89AB-CDEF-0123-456789ABCDEF"));
  GUID back{};
  ASSERT_EQ(1, StringToGUID(_T("01234567-89ab-cdef-0123-456789abcdef"), &back));
  EXPECT_EQ(0, memcmp(&g, &back, sizeof g));
  GUID zero{};
  EXPECT_TRUE(GUIDToString(zero) == _T("00000000-0000-0000-0000-000000000000"));
}

TEST(GuidText, RejectsMalformedText) {
  const TCHAR* bad[] = {
      _T("01234567 89AB-CDEF-0123-456789ABCDEF"),  // blank at a dash
      _T("01234567-89AB-CDEF-0123-456789ABCDE"),   // too short
      _T("01234567-89AB-CDEF-0123-456789ABCDEFF"), // too long
      _T("0123456G-89AB-CDEF-0123-456789ABCDEF"),  // not hex
      _T(""),
  };
  // The start value differs from the 01234567 that opens several bad texts, so a parser that
  // stored fields before finding the error would be caught.
  GUID out{0x11111111, 0, 0, {}};
  for (const TCHAR* text : bad) {
    SCOPED_TRACE(testing::Message() << (&text - bad));
    EXPECT_EQ(0, StringToGUID(text, &out));
  }
  EXPECT_EQ(0x11111111u, out.Data1) << "a rejected text leaves the GUID alone";
  EXPECT_EQ(0, StringToGUID(nullptr, &out));
  EXPECT_EQ(0, StringToGUID(_T("00000000-0000-0000-0000-000000000000"), nullptr));
}

TEST(GuidText, GeneratedGuidsAreLowerCaseAndUnique) {
  std::set<std::basic_string<TCHAR>> seen;
  for (int i = 0; i < 100; ++i) {
    KString g = GenerateGUIDString();
    ASSERT_EQ(36, g.GetLength());
    GUID parsed;
    EXPECT_EQ(1, StringToGUID(g, &parsed));
    KString lower(g);
    lower.MakeLower();
    EXPECT_TRUE(lower == g);
    // The set drops duplicates, so a final size of 100 means that no two texts were equal.
    seen.insert(std::basic_string<TCHAR>(g));
  }
  EXPECT_EQ(100u, seen.size());
}
