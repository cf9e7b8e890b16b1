#include "util/DataFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "testing/TempFolder.h"

namespace {

class DataFileTest : public ::testing::Test {
 protected:
  CDataFile Loaded(const std::string& text) {
    folder.Write("settings.dat", text);
    CDataFile file;
    EXPECT_TRUE(file.Load(folder.Path("settings.dat")));
    return file;
  }

  ov::test::TempFolder folder;
};

}  // namespace

TEST_F(DataFileTest, LoadTakesNameValueLinesOnly) {
  CDataFile file = Loaded("# x\n\n a = 1 \r\nb=2=3\nc\n\t d\t=\tfour five \r\n#e=5\n");
  EXPECT_EQ(3, file.GetSize());
  EXPECT_EQ(KString(_T("1")), file.GetValue(_T("a")));
  EXPECT_EQ(KString(_T("2=3")), file.GetValue(_T("b")));
  EXPECT_EQ(KString(_T("four five")), file.GetValue(_T("d")));
  EXPECT_EQ(KString(), file.GetValue(_T("c")));
  EXPECT_EQ(KString(), file.GetValue(_T("#e")));
}

TEST_F(DataFileTest, NamesAreExactAndTheFirstOfTwinsWins) {
  CDataFile file = Loaded("k=first\r\nK=upper\r\nk=second\r\n");
  EXPECT_EQ(3, file.GetSize());
  EXPECT_EQ(KString(_T("first")), file.GetValue(_T("k")));
  EXPECT_EQ(KString(_T("upper")), file.GetValue(_T("K")));
  EXPECT_EQ(1, file.RemoveValue(_T("k")));
  EXPECT_EQ(KString(_T("second")), file.GetValue(_T("k")));
  EXPECT_EQ(1, file.RemoveValue(_T("k")));
  EXPECT_EQ(0, file.RemoveValue(_T("k")));
  EXPECT_EQ(1, file.GetSize());
}

TEST_F(DataFileTest, FormattedNames) {
  CDataFile file = Loaded("item3=c\r\nitem_x=y\r\n");
  EXPECT_EQ(KString(_T("c")), file.GetValue(_T("item%d"), 3));
  EXPECT_EQ(KString(_T("y")), file.GetValue(_T("item_%s"), _T("x")));
  EXPECT_EQ(KString(), file.GetValue(_T("item%d"), 4));
}

TEST_F(DataFileTest, IntValues) {
  const struct {
    const char* value;
    int expected;
  } cases[] = {{"", -1},         {"7", 7},       {"-12", -12},       {"+5", 5},          {"0", 0},
               {"42abc", 42},    {"abc", 0},     {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
               {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    CDataFile file = Loaded(std::string("n=") + c.value + "\r\n");
    EXPECT_EQ(c.expected, file.GetIntValue(_T("n")));
  }
  CDataFile file;
  EXPECT_EQ(-1, file.GetIntValue(_T("missing")));
  EXPECT_EQ(0, file.SetValue(_T("n"), 7u));
  EXPECT_EQ(7, file.GetIntValue(_T("n")));
  EXPECT_EQ(1, file.SetValue(_T("n"), 4294967295u));
  EXPECT_EQ(KString(_T("4294967295")), file.GetValue(_T("n")));
}

TEST_F(DataFileTest, SetValueKeepsThePlaceAndSaveTheOrder) {
  CDataFile file = Loaded("a=1\r\nb=2\r\n");
  EXPECT_EQ(1, file.SetValue(_T("a"), _T("changed")));
  EXPECT_EQ(0, file.SetValue(_T("c"), _T("3")));
  ASSERT_TRUE(file.Save(folder.Path("out.dat")));
  EXPECT_EQ("a=changed\r\nb=2\r\nc=3\r\n", folder.Read("out.dat"));
}

TEST_F(DataFileTest, SaveAndLoadRoundTrip) {
  CDataFile file;
  const std::string longValue(40000, 'v');  // longer than one read piece
  file.SetValue(_T("long"), KString::GetStringFromANSI(longValue.c_str()));
  file.SetValue(_T("text"), KString::GetStringFromANSI("Grüße, 日本"));
  file.SetValue(_T("empty"), _T(""));
  ASSERT_TRUE(file.Save(folder.Path("round.dat")));
  EXPECT_EQ("long=" + longValue + "\r\ntext=Grüße, 日本\r\nempty=\r\n", folder.Read("round.dat"));

  CDataFile again;
  ASSERT_TRUE(again.Load(folder.Path("round.dat")));
  EXPECT_EQ(3, again.GetSize());
  EXPECT_EQ(KString::GetStringFromANSI(longValue.c_str()), again.GetValue(_T("long")));
  EXPECT_EQ(KString::GetStringFromANSI("Grüße, 日本"), again.GetValue(_T("text")));
  EXPECT_EQ(KString(), again.GetValue(_T("empty")));
}

TEST_F(DataFileTest, FailedLoadKeepsTheEntries) {
  CDataFile file = Loaded("a=1\r\n");
  EXPECT_FALSE(file.Load(folder.Path("missing.dat")));
  EXPECT_FALSE(file.Load(nullptr));
  EXPECT_EQ(KString(_T("1")), file.GetValue(_T("a")));
}

// Entries that would read back as other entries are refused, and the file
// on disk stays as it was.
TEST_F(DataFileTest, SaveRefusesEntriesThatWouldNotReadBack) {
  const struct {
    const TCHAR* name;
    const TCHAR* value;
  } cases[] = {{_T("a"), _T("1\r\nadmin=1")}, {_T("a"), _T("1\nb=2")}, {_T("a=b"), _T("1")},
               {_T("#a"), _T("1")},           {_T("a\r"), _T("1")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    folder.Write("out.dat", "old=1\r\n");
    CDataFile file;
    file.SetValue(_T("first"), _T("fine"));
    file.SetValue(c.name, c.value);
    EXPECT_FALSE(file.Save(folder.Path("out.dat")));
    EXPECT_EQ("old=1\r\n", folder.Read("out.dat"));
  }
  EXPECT_EQ((std::vector<std::string>{"out.dat"}), folder.Names()) << "no temporary file is left";
}

TEST_F(DataFileTest, SaveFailureLeavesTheFileAlone) {
  std::filesystem::create_directory(folder.Native("dir"));
  CDataFile file;
  file.SetValue(_T("a"), _T("1"));
  EXPECT_FALSE(file.Save(folder.Path("dir")));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Native("dir")));
  std::error_code error;
  if (std::filesystem::is_character_file("/dev/full", error)) {
    EXPECT_FALSE(file.Save(_T("/dev/full")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full", error));
  }
  EXPECT_EQ((std::vector<std::string>{"dir"}), folder.Names());
}

TEST_F(DataFileTest, WriteCommentedValues) {
  const CDataFile::CCommentedValue one[] = {{_T("k"), _T("c"), _T("v")}};
  ASSERT_TRUE(CDataFile::WriteCommentedValues(folder.Path("one.dat"), one, 1));
  EXPECT_EQ("\n\n# c\nk=v\r\n", folder.Read("one.dat"));

  const CDataFile::CCommentedValue two[] = {{_T("a"), _T("first"), _T("1")}, {_T("b"), _T("second"), _T("2")}};
  ASSERT_TRUE(CDataFile::WriteCommentedValues(folder.Path("two.dat"), two, 2));
  CDataFile file;
  ASSERT_TRUE(file.Load(folder.Path("two.dat")));
  EXPECT_EQ(2, file.GetSize());
  EXPECT_EQ(KString(_T("2")), file.GetValue(_T("b")));

  folder.Write("bad.dat", "kept");
  const CDataFile::CCommentedValue bad[] = {{_T("a"), _T("x\nevil=1"), _T("1")}};
  EXPECT_FALSE(CDataFile::WriteCommentedValues(folder.Path("bad.dat"), bad, 1));
  EXPECT_FALSE(CDataFile::WriteCommentedValues(folder.Path("bad.dat"), nullptr, 1));
  EXPECT_EQ("kept", folder.Read("bad.dat"));
}
