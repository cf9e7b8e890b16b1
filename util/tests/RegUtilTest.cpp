/*
 * Exercises the registry helpers: opening keys, reading and writing values, enumerating names and
 * turning text into numbers. The fixture opens one writable key under the current user before each
 * test and closes it afterwards, and the tests reach their values through that handle. They
 * compare return values, the last error and the bytes of a buffer that must stay untouched.
 * Expectations that depend on the character width are computed from sizeof(TCHAR), so one table
 * serves narrow and wide builds.
 */
#include "util/RegUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/TestHome.h"
#include "util/KString.h"

namespace {

using TString = std::basic_string<TCHAR>;

// The base fixture is set up first and torn down last, so the key is opened and closed while the
// base's environment is still in place.
class RegUtilTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    // Mode 1 creates the key when it does not exist yet; mode 2 would fail then, as the first test
    // shows.
    ASSERT_TRUE(ruOpenKey(HKEY_CURRENT_USER, _T("SOFTWARE\\RegUtil"), &key_, 1, KEY_ALL_ACCESS));
  }
  void TearDown() override {
    RegCloseKey(key_);
    ov::test::TestHome::TearDown();
  }
  void SetString(const TCHAR* name, const TCHAR* text, DWORD type = REG_SZ) {
    // The size is in bytes and includes the terminator: ten characters make 11 bytes narrow and 22
    // wide.
    ASSERT_TRUE(ruSetDataValue(key_, name, text, type, static_cast<DWORD>((KStrLen(text) + 1) * sizeof(TCHAR))));
  }

  HKEY key_ = nullptr;
};

TEST_F(RegUtilTest, OpenKeyClosesWhatWasOpenAndCreatesOnlyInModeOne) {
  HKEY key = nullptr;
  ASSERT_TRUE(ruOpenKey(HKEY_CURRENT_USER, _T("SOFTWARE\\RegUtil"), &key, 2, KEY_READ));
  // The next call overwrites key even though it fails, so the old handle value is kept here for
  // the check below.
  HKEY first = key;
  EXPECT_FALSE(ruOpenKey(HKEY_CURRENT_USER, _T("SOFTWARE\\Missing"), &key, 2, KEY_READ));
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE) << "the key that was open has been closed";
  ASSERT_TRUE(ruOpenKey(HKEY_CURRENT_USER, _T("SOFTWARE\\Missing"), &key, 1, KEY_READ));
  EXPECT_NE(key, nullptr);
  RegCloseKey(key);
}

TEST_F(RegUtilTest, GetValueNeverWritesPastTheBuffer) {
  SetString(_T("Ten"), _T("0123456789"));
  ASSERT_TRUE(ruSetIntValue(key_, _T("Max"), 0xFFFFFFFFu));
  const DWORD textBytes = 11 * sizeof(TCHAR);  // ten characters and the terminator
  // Stored text needs two spare bytes beyond its own size, so textBytes + 1 still fails. A number
  // is read as decimal text: 4294967295 takes 11 characters with its terminator, 11 bytes narrow
  // or 22 wide, so 16 bytes are enough only in a narrow build.
  struct Row {
    const TCHAR* name;
    DWORD size;
    bool read;
    TString text;
  } rows[] = {
      {_T("Ten"), 2, false, _T("")},
      {_T("Ten"), textBytes, false, _T("")},  // the last two bytes must stay free
      {_T("Ten"), textBytes + 1, false, _T("")},
      {_T("Ten"), textBytes + 2, true, _T("0123456789")},
      {_T("Max"), 6, false, _T("")},  // four bytes read, but the text does not fit
      {_T("Max"), 16, sizeof(TCHAR) == 1, sizeof(TCHAR) == 1 ? _T("4294967295") : _T("")},
      {_T("Max"), 22, true, _T("4294967295")},
      {_T("Missing"), 64, false, _T("")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << KString(row.name).GetLength() << " size " << row.size);
    // Larger than the biggest row.size of 64, so each row leaves guard bytes behind the part the
    // call may use.
    BYTE buffer[80];
    std::memset(buffer, 0xCC, sizeof buffer);
    // Cleared so that the error checked below can only come from this row's call.
    SetLastError(0);
    EXPECT_EQ(ruGetValue(key_, row.name, buffer, row.size), row.read ? 1 : 0);
    if (row.read) {
      EXPECT_EQ(TString(reinterpret_cast<const TCHAR*>(buffer)), row.text);
    }
    // For a size of 22 these are bytes 22 to 79, which must still hold the fill pattern whether
    // the read succeeded or not.
    for (DWORD i = row.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xCC) << "byte " << i;
    if (row.size <= 2) {
      EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  BYTE buffer[8];
  EXPECT_FALSE(ruGetValue(key_, _T("Missing"), buffer, sizeof buffer));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegUtilTest, GetIntValueReadsNumbersOfEveryType) {
  ASSERT_TRUE(ruSetIntValue(key_, _T("Dword"), 7));
  ASSERT_TRUE(ruSetIntValue(key_, _T("AllBits"), 0xFFFFFFFFu));
  SetString(_T("Text"), _T("12abc"));
  SetString(_T("Expand"), _T("  -5"), REG_EXPAND_SZ);
  SetString(_T("Words"), _T("none"));
  const BYTE bytes[] = {9, 9};
  ASSERT_TRUE(ruSetDataValue(key_, _T("Binary"), bytes, REG_BINARY, 2));
  SetString(_T("Long"), _T("1234567890123456789012345678"));
  // Text converts up to the first character that is no digit, so 12abc gives 12 and none gives 0.
  // A missing value gives -1, and so does a stored 0xFFFFFFFF: the result alone does not tell the
  // two apart.
  struct Row {
    const TCHAR* name;
    int value;
  } rows[] = {
      {_T("Dword"), 7}, {_T("AllBits"), -1}, {_T("Text"), 12}, {_T("Expand"), -5},
      {_T("Words"), 0}, {_T("Binary"), 0},   {_T("Missing"), -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(KString(row.name).GetLength());
    EXPECT_EQ(ruGetIntValue(key_, row.name, 0), row.value);
  }
  // 29 characters are 29 bytes narrow but 58 wide, past the 50-byte buffer.
  EXPECT_EQ(ruGetIntValue(key_, _T("Long"), 0), sizeof(TCHAR) == 1 ? 2147483647 : -1);
}

TEST_F(RegUtilTest, GetIntValueIncrementsWhatItRead) {
  const BYTE bytes[] = {9};
  ASSERT_TRUE(ruSetDataValue(key_, _T("Binary"), bytes, REG_BINARY, 1));
  // A nonzero last argument stores the value plus one but returns the value from before: 0, then
  // 1, which leaves 2 for the plain read.
  EXPECT_EQ(ruGetIntValue(key_, _T("Binary"), 1), 0);
  EXPECT_EQ(ruGetIntValue(key_, _T("Binary"), 1), 1) << "written back as a DWORD";
  EXPECT_EQ(ruGetIntValue(key_, _T("Binary"), 0), 2);
  EXPECT_EQ(ruGetIntValue(key_, _T("Missing"), 1), -1);
  EXPECT_EQ(ruGetIntValue(key_, _T("Missing"), 0), -1) << "nothing was written for a missing value";
}

TEST_F(RegUtilTest, EnumerationsTerminateTheirNames) {
  HKEY sub = nullptr;
  ASSERT_TRUE(ruOpenKey(key_, _T("Subkey"), &sub, 1, KEY_READ));
  RegCloseKey(sub);
  TCHAR name[8];
  // Filled with x so that a name written without its terminator would show up as extra characters.
  std::fill(name, name + 8, TCHAR('x'));
  EXPECT_TRUE(ruGetKeyName(key_, 0, name, 8));
  EXPECT_EQ(TString(name), _T("Subkey"));
  EXPECT_FALSE(ruGetKeyName(key_, 1, name, 8)) << "past the last subkey";
  std::fill(name, name + 8, TCHAR('x'));
  // Subkey needs seven characters with its terminator. The call fails with room for four, yet must
  // still end the cut name at name[3].
  EXPECT_FALSE(ruGetKeyName(key_, 0, name, 4)) << "too small";
  EXPECT_EQ(name[3], 0);

  ASSERT_TRUE(ruSetValue(key_, _T("Name"), _T("data")));
  DWORD type = 0;
  TCHAR data[16] = {};
  std::fill(name, name + 8, TCHAR('x'));
  // The name's size counts characters, the data's size counts bytes.
  ASSERT_TRUE(ruGetValueInfo(key_, 0, name, 8, &type, data, sizeof data));
  EXPECT_EQ(TString(name), _T("Name"));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(TString(data), _T("data")) << "written with its terminator";
  // Type and data are optional: null for both asks for the name alone.
  EXPECT_TRUE(ruGetValueInfo(key_, 0, name, 8, nullptr, nullptr, 0));
  EXPECT_FALSE(ruGetValueInfo(key_, 1, name, 8, &type, data, sizeof data));
}

TEST_F(RegUtilTest, TextToIntReadsLikeTheCLibrary) {
  // Numbers outside the int range stop at its ends instead of wrapping. The smallest int is
  // spelled as a subtraction because 2147483648 by itself does not fit an int.
  struct Row {
    const TCHAR* text;
    int value;
  } rows[] = {
      {_T("17"), 17},         {_T("  +8x"), 8},    {_T("-12"), -12}, {_T("x1"), 0},
      {_T(""), 0},            {_T("99999999999"), 2147483647},       {_T("-99999999999"), -2147483647 - 1},
  };
  for (const Row& row : rows) EXPECT_EQ(ruTextToInt(row.text), row.value);
  EXPECT_EQ(ruTextToInt(nullptr), 0);
}

}  // namespace
