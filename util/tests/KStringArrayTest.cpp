/*
 * Checks a growable array of strings: its size and capacity rules, editing, searching, sorting,
 * splitting, and reading and saving text files in three character modes. Expected contents are
 * written as UTF-8 lists; Make turns such a list into an array and Items turns the result back, so
 * one comparison covers contents, order and size. Many cases sit in tables run by a loop, with
 * SCOPED_TRACE naming the row that failed. The file tests share a fixture that puts raw bytes in a
 * temporary folder and fetches them again, so line ends and encodings are compared byte for byte.
 */
#include "util/KStringArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/win32/CodePage.h"
#include "testing/TestText.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

using ov::test::FromUtf8;
using ov::test::ToUtf8;
using ov::test::Items;

namespace {




KStringArray Make(const std::vector<std::string>& items) {
  KStringArray array;
  for (const std::string& item : items) array.Add(FromUtf8(item));
  return array;
}

using Lines = std::vector<std::string>;

// A file's bytes and the lines ReadFromFile makes of them.
struct ReadCase {
  const char* what;
  // Bytes that hold zeros need the string constructor with an explicit length, or the literal
  // would be cut at its first zero.
  std::string bytes;
  CStringCharSetMode mode;
  // Counts the terminator too, so a limit of 4 lets through pieces of 3 characters.
  int maxLine;
  // Given in UTF-8 whatever the mode, because Items converts the array's strings before the
  // comparison.
  Lines lines;
};

}  // namespace

// Writing past the end extends the array to index + 1, so index 5 on an empty array gives six
// elements. Writing inside it replaces one element, and a negative index changes nothing.
TEST(KStringArraySize, SetAtGrowFillsWithEmptyStrings) {
  KStringArray array;
  array.SetAtGrow(5, _T("x"));
  EXPECT_EQ(Lines({"", "", "", "", "", "x"}), Items(array));
  array.SetAtGrow(1, _T("y"));
  EXPECT_EQ(Lines({"", "y", "", "", "", "x"}), Items(array));
  array.SetAtGrow(-1, _T("ignored"));
  EXPECT_EQ(6, array.GetSize());
}

// With a grow step of 0 the array picks its own: 100 / 8 = 12 gives 112, 16 / 8 = 2 is raised to 4
// and gives 20, and 10000 / 8 = 1250 is cut to 1024 and gives 11024.
TEST(KStringArraySize, GrowthStep) {
  struct Row {
    int inUse;
    int growBy;
    int allocatedAfterAdd;
  } rows[] = {
      {100, 0, 112},      // an eighth of the size
      {16, 0, 20},        // at least 4
      {10000, 0, 11024},  // at most 1024
      {0, 0, 1},          // a first allocation is exact
      {100, 7, 107},      // a grow step of the creator's
      {100, 1, 101},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.inUse);
    KStringArray array;
    // Setting the size allocates exactly that many slots, so the array is full and the Add below
    // has to grow it.
    array.SetSize(row.inUse, row.growBy);
    EXPECT_EQ(row.inUse, array.GetAllocatedSize());
    array.Add(_T("x"));
    EXPECT_EQ(row.allocatedAfterAdd, array.GetAllocatedSize());
    EXPECT_EQ(row.inUse + 1, array.GetSize());
    EXPECT_EQ("x", ToUtf8(array[row.inUse]));
  }
}

// A smaller size keeps the allocation, so going from 10 to 3 and back to 5 stays within the ten
// slots. FreeExtra trims the allocation to the size, and RemoveAll gives it up entirely.
TEST(KStringArraySize, ShrinksOnlyWhenAsked) {
  KStringArray array;
  array.SetSize(10);
  array.SetSize(3);
  EXPECT_EQ(3, array.GetSize());
  EXPECT_EQ(10, array.GetAllocatedSize());
  array.SetSize(5);
  EXPECT_EQ(Lines(5, ""), Items(array)) << "slots that come back are empty";
  array.FreeExtra();
  EXPECT_EQ(5, array.GetAllocatedSize());
  array.RemoveAll();
  EXPECT_EQ(0, array.GetSize());
  EXPECT_EQ(0, array.GetAllocatedSize());
}

TEST(KStringArrayEdit, CopiesShareStrings) {
  KStringArray a = Make({"one", "two"});
  KStringArray b(a);
  EXPECT_EQ(a[0].GetStringData(), b[0].GetStringData());
  // Appending to a shared string must first give b its own buffer; otherwise the change would show
  // up in a as well.
  b[1] += _T('!');
  EXPECT_EQ(Lines({"one", "two"}), Items(a));
  EXPECT_EQ(Lines({"one", "two!"}), Items(b));
  b = a;
  EXPECT_TRUE(a == b);
  b = *&b;  // assignment to itself
  EXPECT_EQ(Lines({"one", "two"}), Items(b));
}

TEST(KStringArrayEdit, InsertRemoveAppend) {
  KStringArray array = Make({"a", "b", "c"});
  array.InsertAt(1, _T("x"), 2);
  EXPECT_EQ(Lines({"a", "x", "x", "b", "c"}), Items(array));
  // Index 7 lies past the five elements, so slots 5 and 6 are filled with empty strings before the
  // new one.
  array.InsertAt(7, _T("end"));
  EXPECT_EQ(Lines({"a", "x", "x", "b", "c", "", "", "end"}), Items(array));
  array.RemoveAt(1, 2);
  EXPECT_EQ(Lines({"a", "b", "c", "", "", "end"}), Items(array));
  // A count that runs past the end is clipped to the elements there are, and the start index 5
  // below, beyond the remaining three, removes nothing.
  array.RemoveAt(3, 100);
  EXPECT_EQ(Lines({"a", "b", "c"}), Items(array));
  array.RemoveAt(5, 1);
  EXPECT_EQ(3, array.GetSize());

  KStringArray other = Make({"p", "q"});
  array.InsertAt(0, &other);
  EXPECT_EQ(Lines({"p", "q", "a", "b", "c"}), Items(array));
  array.InsertAt(0, static_cast<const KStringArray*>(nullptr));
  // The source is the array being changed, so its five elements have to be taken as they were
  // before the gap opens at index 1: p, then p q a b c, then the old tail q a b c.
  array.InsertAt(1, &array);
  EXPECT_EQ(Lines({"p", "p", "q", "a", "b", "c", "q", "a", "b", "c"}), Items(array));

  KStringArray self = Make({"1", "2"});
  EXPECT_EQ(2, self.Append(self));
  EXPECT_EQ(Lines({"1", "2", "1", "2"}), Items(self));
  // An element of the array itself, passed while the array grows.
  self.SetSize(self.GetAllocatedSize());
  // The array is full here, so Add must move its storage while the argument still refers to a slot
  // in the old one. The value has to survive that move, and likewise the shift made by InsertAt.
  self.Add(self[0]);
  self.InsertAt(0, self[1], 3);
  EXPECT_EQ("2", ToUtf8(self[0]));
  EXPECT_EQ("1", ToUtf8(self[self.GetSize() - 1]));
}

// Find wants the whole element in exact case, FindNoCase the whole element in either case, and
// FindSubstring a part of it in exact case. Thus "alpha" from index 1 gives -1, 2 (ALPHA) and 4
// (alphabet). A negative start counts as 0.
TEST(KStringArraySearch, FindVariants) {
  KStringArray array = Make({"Alpha", "beta", "ALPHA", "gamma", "alphabet"});
  struct Row {
    const TCHAR* text;
    int start;
    int find;
    int noCase;
    int substring;
  } rows[] = {
      {_T("Alpha"), 0, 0, 0, 0},
      {_T("alpha"), 0, -1, 0, 4},
      {_T("alpha"), 1, -1, 2, 4},
      {_T("ALPHA"), 3, -1, -1, -1},
      {_T("ph"), 0, -1, -1, 0},
      {_T("mm"), 0, -1, -1, 3},
      {_T("missing"), 0, -1, -1, -1},
      {_T("beta"), -5, 1, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(row.text));
    EXPECT_EQ(row.find, array.Find(row.text, row.start));
    EXPECT_EQ(row.noCase, array.FindNoCase(row.text, row.start));
    EXPECT_EQ(row.substring, array.FindSubstring(row.text, row.start));
  }
  KStringArray empty;
  EXPECT_EQ(-1, empty.Find(_T("")));
  EXPECT_EQ(-1, empty.FindNoCase(_T("")));
  EXPECT_EQ(-1, empty.FindSubstring(_T("")));
  array.Add(_T(""));
  // The empty string just added has index 5, which is what the null search must return.
  EXPECT_EQ(5, array.Find(nullptr)) << "null searches for the empty string";
}

TEST(KStringArraySearch, Equality) {
  EXPECT_TRUE(Make({"a", "b"}) == Make({"a", "b"}));
  EXPECT_TRUE(Make({"a", "b"}) != Make({"a", "B"}));
  EXPECT_TRUE(Make({"a"}) != Make({"a", ""}));
  EXPECT_TRUE(KStringArray() == KStringArray());
}

// The first of several equal strings stays and the survivors keep their order, so no sorting may
// show in the result. Ignoring case, the seven strings b, "", a, "", B, b, a shrink to three, and
// the return value is the four removed.
TEST(KStringArrayEdit, RemoveDuplicates) {
  struct Row {
    Lines before;
    int caseSensitive;
    Lines after;
    int removed;
  } rows[] = {
      {{"a", "A", "b", "a"}, 0, {"a", "b"}, 2},
      {{"a", "A", "b", "a"}, 1, {"a", "A", "b"}, 1},
      {{"x"}, 1, {"x"}, 0},
      {{}, 0, {}, 0},
      {{"b", "", "a", "", "B", "b", "a"}, 0, {"b", "", "a"}, 4},
      {{"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "z"}, 1, {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "z"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.before));
    KStringArray array = Make(row.before);
    EXPECT_EQ(row.removed, array.RemoveDuplicates(row.caseSensitive));
    EXPECT_EQ(row.after, Items(array));
  }
}

// Case-sensitive order goes by code unit, so B (0x42) comes before a (0x61). Digits are compared
// as characters, not as numbers, which puts file10 before File2.
TEST(KStringArraySort, Orders) {
  struct Row {
    Lines before;
    int caseSensitive;
    Lines after;
  } rows[] = {
      {{"a", "B"}, 1, {"B", "a"}},
      {{"B", "a"}, 0, {"a", "B"}},
      {{"abc", "ab", "a", ""}, 1, {"", "a", "ab", "abc"}},
      {{"file10", "File2", "file1"}, 0, {"file1", "file10", "File2"}},
      {{"\xc3\xa9", "z", "A"}, 1, {"A", "z", "\xc3\xa9"}},  // units compare unsigned
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.before));
    KStringArray array = Make(row.before);
    array.SortLines(row.caseSensitive);
    EXPECT_EQ(row.after, Items(array));
  }
  KStringArray names = Make({"b", "C", "a"});
  names.SortFilenames();
  EXPECT_EQ(Lines({"a", "b", "C"}), Items(names));
}

// Already sorted, reversed and all-equal inputs are the classic bad cases for a quicksort with a
// simple pivot, where the time turns quadratic and the recursion deep.
TEST(KStringArraySort, LargeInputsInAnyOrder) {
  Lines names;
  // 7919 shares no factor with 20000, so the products modulo 20000 visit each number from 0 to
  // 19999 once, in a scattered and repeatable order.
  for (int i = 0; i < 20000; ++i) names.push_back("name" + std::to_string(i * 7919 % 20000));
  Lines sorted = names;
  std::sort(sorted.begin(), sorted.end());
  Lines reversed(sorted.rbegin(), sorted.rend());
  Lines same(20000, "same");
  for (const Lines* input : {&names, &sorted, &reversed, &same}) {
    KStringArray array = Make(*input);
    array.SortLines(1);
    Lines expected = *input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Items(array));
  }
}

// Each separator ends a part, so "a,,b," yields four parts, the last one empty, and a lone comma
// yields two. An empty text yields none.
TEST(KStringArraySplit, DivideOnParts) {
  struct Row {
    const TCHAR* text;
    Lines parts;
  } rows[] = {
      {_T("a,,b,"), {"a", "", "b", ""}},
      {_T(""), {}},
      {_T("abc"), {"abc"}},
      {_T(","), {"", ""}},
      {_T(",x"), {"", "x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(row.text));
    KStringArray parts = Make({"kept"});
    int result = KString(row.text).DivideOnParts(parts, _T(','));
    Lines expected{"kept"};
    expected.insert(expected.end(), row.parts.begin(), row.parts.end());
    EXPECT_EQ(expected, Items(parts)) << "appends, does not clear";
    // The result is the size of the whole array, including what it held before: 5 for "a,,b,"
    // after "kept". An empty text returns 0 although the array still has one element.
    EXPECT_EQ(row.parts.empty() ? 0 : parts.GetSize(), result);
  }
}

// At most one line end goes, either \r\n or a single \r or \n. In "x\n\r" the two are in the wrong
// order to count as a pair, so just the \r is cut.
TEST(KStringArraySplit, RemoveLineEnd) {
  struct Row {
    const char* before;
    const char* after;
  } rows[] = {
      {"x\r\n", "x"}, {"x\n", "x"}, {"x\r", "x"}, {"x\n\r", "x\n"}, {"x\r\n\n", "x\r\n"}, {"", ""},
  };
  for (const Row& row : rows) {
    // The function edits the characters in place, so it gets a writable copy instead of the
    // literal.
    std::string text = row.before;
    RemoveLineEnd(text.data());
    EXPECT_STREQ(row.after, text.c_str());
  }
  RemoveLineEnd(nullptr);
}

class KStringArrayFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
  }

  std::string Path(const std::string& name) const { return folder_.Native() + "/" + name; }
  KString KPath(const std::string& name) const { return FromUtf8(Path(name)); }

  // Binary mode keeps \r\n and zero bytes as given. The stream is a temporary that closes at the
  // end of the statement, so the bytes are in the file before a test reads it.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  ov::test::TempFolder folder_;
};

// An element is written with \r\n after it, the last one included. The ANSI and UTF-8 modes give
// the same two bytes for the accented letter here, while the Unicode mode writes little-endian
// 16-bit units without a byte order mark.
TEST_F(KStringArrayFileTest, SavesInEachMode) {
  KStringArray array = Make({"x", "\xc3\xa9"});
  struct Row {
    CStringCharSetMode mode;
    std::string bytes;
  } rows[] = {
      {CHARSET_ANSI, "x\r\n\xc3\xa9\r\n"},
      {CHARSET_UTF8, "x\r\n\xc3\xa9\r\n"},
      {CHARSET_UNICODE, std::string("x\0\r\0\n\0\xe9\0\r\0\n\0", 12)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // The second argument 0 replaces the file, so what the previous mode left in it must vanish; 1
    // adds to the end.
    EXPECT_TRUE(array.SaveToFile(KPath("out"), 0, row.mode));
    EXPECT_EQ(row.bytes, Get("out"));
    EXPECT_TRUE(array.SaveToFile(KPath("out"), 1, row.mode));
    EXPECT_EQ(row.bytes + row.bytes, Get("out")) << "appends";
  }
  EXPECT_TRUE(Make({"x", "y"}).SaveToFile(KPath("xy"), 0, CHARSET_ANSI));
  EXPECT_EQ("x\r\ny\r\n", Get("xy"));
}

// In the long line with limit 4, the pieces are abc, def, then gh with its \r, and last the \n
// alone, which leaves an empty string. A Unicode mark is dropped while a UTF-8 mark stays in the
// text, and half a unit at the end of a Unicode file is ignored.
TEST_F(KStringArrayFileTest, ReadsInEachMode) {
  const ReadCase rows[] = {
      {"crlf and lf", "a\r\nb\nc", CHARSET_ANSI, 100, {"a", "b", "c"}},
      {"empty lines", "\r\n\r\nz\r\n", CHARSET_UTF8, 100, {"", "", "z"}},
      {"utf-8 text", "\xc3\xa9t\xc3\xa9\r\n", CHARSET_UTF8, 100, {"\xc3\xa9t\xc3\xa9"}},
      {"utf-8 mark stays", "\xef\xbb\xbfhead\r\n", CHARSET_UTF8, 100, {"\xef\xbb\xbfhead"}},
      {"long line in pieces", "abcdefgh\r\n", CHARSET_ANSI, 4, {"abc", "def", "gh", ""}},
      {"zero byte ends a line's text", std::string("a\0b\r\nc", 6), CHARSET_ANSI, 100, {"a", "c"}},
      {"limit of megabytes", "x\r\ny", CHARSET_UTF8, 1 << 24, {"x", "y"}},
      {"empty file", "", CHARSET_ANSI, 100, {}},
      {"unicode", std::string("a\0\r\0\n\0\xe9\0", 8), CHARSET_UNICODE, 100, {"a", "\xc3\xa9"}},
      {"unicode mark", std::string("\xff\xfeh\0i\0\r\0\n\0x\0", 12), CHARSET_UNICODE, 100, {"hi", "x"}},
      {"unicode odd byte", std::string("a\0b", 3), CHARSET_UNICODE, 100, {"a"}},
      {"unicode long line", std::string("a\0b\0c\0\n\0", 8), CHARSET_UNICODE, 3, {"ab", "c"}},
      {"unicode surrogates", std::string("\x3d\xd8\x00\xde\n\0", 6), CHARSET_UNICODE, 100, {"\xf0\x9f\x98\x80"}},
  };
  for (const ReadCase& row : rows) {
    SCOPED_TRACE(row.what);
    Put("in", row.bytes);
    KStringArray array = Make({"old"});
    EXPECT_TRUE(array.ReadFromFile(KPath("in"), row.maxLine, 1, row.mode));
    EXPECT_EQ(row.lines, Items(array));
  }
}

// The reader takes the file in blocks of 64 KiB: lines, line ends and
// multibyte characters that straddle a block's end come out whole.
TEST_F(KStringArrayFileTest, ReadsAcrossBlockBoundaries) {
  constexpr size_t kBlock = 65536;
  // One byte short of a block, so the byte put after it is the last of the first block and the one
  // after that opens the second.
  const std::string fill(kBlock - 1, 'x');
  const std::string big(3 * kBlock + 5, 'y');
  // Widens ASCII to little-endian 16-bit units by adding a zero byte to each character, so a block
  // holds 32768 of them.
  auto Units = [](const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
  };
  const ReadCase rows[] = {
      {"carriage return ends a block", fill + "\r\nnext", CHARSET_ANSI, 1 << 24, {fill, "next"}},
      {"line feed starts a block", fill + "z\nnext\n", CHARSET_ANSI, 1 << 24, {fill + "z", "next"}},
      {"character split by the block", fill + "\xc3\xa9\r\n", CHARSET_UTF8, 1 << 24, {fill + "\xc3\xa9"}},
      {"line longer than a block", "a\n" + big + "\r\nb", CHARSET_UTF8, 1 << 24, {"a", big, "b"}},
      {"no line end after blocks", big, CHARSET_ANSI, 1 << 24, {big}},
      {"limit beyond a block", big + "\n", CHARSET_ANSI, static_cast<int>(2 * kBlock + 1),
       {big.substr(0, 2 * kBlock), big.substr(2 * kBlock)}},
      {"many short lines", [] {
         std::string text;
         // Six bytes per line do not divide 65536, so blocks end at different places: the first
         // after "line", the second after "li".
         for (int i = 0; i < 30000; ++i) text += "line\r\n";
         return text;
       }(), CHARSET_ANSI, 100, Lines(30000, "line")},
      {"unicode carriage return ends a block", Units(std::string(kBlock / 2 - 1, 'u') + "\r\nv"), CHARSET_UNICODE,
       1 << 24, {std::string(kBlock / 2 - 1, 'u'), "v"}},
      {"unicode line longer than a block", Units(big + "\n" + "w"), CHARSET_UNICODE, 1 << 24, {big, "w"}},
      {"unicode odd byte after blocks", Units(big) + "!", CHARSET_UNICODE, 1 << 24, {big}},
  };
  for (const ReadCase& row : rows) {
    SCOPED_TRACE(row.what);
    Put("in", row.bytes);
    KStringArray array;
    EXPECT_TRUE(array.ReadFromFile(KPath("in"), row.maxLine, 1, row.mode));
    const Lines lines = Items(array);
    // Stops the test when the counts differ, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(row.lines.size(), lines.size());
    // Comparing inside EXPECT_TRUE makes a failure print the line number instead of two strings
    // that may be hundreds of thousands of characters long.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(row.lines[i] == lines[i]) << "line " << i;
  }
}

// The third argument decides whether old elements are cleared. Clearing comes before the file is
// opened, so a failed read with 1 still empties the array. Empty or null names and unknown modes
// are refused.
TEST_F(KStringArrayFileTest, ReadAppendsOrClears) {
  Put("in", "new\r\n");
  KStringArray array = Make({"old"});
  EXPECT_TRUE(array.ReadFromFile(KPath("in"), 100, 0, CHARSET_ANSI));
  EXPECT_EQ(Lines({"old", "new"}), Items(array));
  EXPECT_FALSE(array.ReadFromFile(KPath("missing"), 100, 1, CHARSET_ANSI));
  EXPECT_EQ(0, array.GetSize()) << "cleared even when the file does not open";
  EXPECT_FALSE(array.ReadFromFile(_T(""), 100, 0, CHARSET_ANSI));
  EXPECT_FALSE(array.ReadFromFile(nullptr, 100, 0, CHARSET_ANSI));
  EXPECT_FALSE(array.ReadFromFile(KPath("in"), 100, 0, static_cast<CStringCharSetMode>(7)));
}

TEST_F(KStringArrayFileTest, InvalidBytesAreKept) {
  // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
  Put("in", "a\xff" "b\r\n");
  KStringArray array;
  ASSERT_TRUE(array.ReadFromFile(KPath("in"), 100, 1, CHARSET_ANSI));
  ASSERT_EQ(1, array.GetSize());
#ifdef UNICODE
  // A byte that is not valid UTF-8 becomes the lone surrogate 0xDC00 + byte, here 0xDCFF, so it
  // stays distinct from real text.
  EXPECT_EQ(u"a\xdcff" "b", std::u16string(array[0]));
#else
  EXPECT_EQ("a\xff" "b", std::string(array[0]));
#endif
}

// A limit of 0 or 1 leaves no room beside the terminator, yet the reader must move on by at least
// one character a time. The five bytes give five elements, with \r and \n each becoming an empty
// string.
TEST_F(KStringArrayFileTest, TinyLineLimitStillEnds) {
  Put("in", "abc\r\n");
  KStringArray array;
  EXPECT_TRUE(array.ReadFromFile(KPath("in"), 0, 1, CHARSET_ANSI));
  EXPECT_EQ(Lines({"a", "b", "c", "", ""}), Items(array));
  EXPECT_TRUE(array.ReadFromFile(KPath("in"), 1, 1, CHARSET_UNICODE));
}

// Elements survive the trip as long as they hold no line break, since the reader would split them
// there.
TEST_F(KStringArrayFileTest, RoundTripsEveryMode) {
  KStringArray array = Make({"plain", "", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "tab\there"});
  for (CStringCharSetMode mode : {CHARSET_ANSI, CHARSET_UTF8, CHARSET_UNICODE}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(array.SaveToFile(KPath("rt"), 0, mode));
    KStringArray back;
    ASSERT_TRUE(back.ReadFromFile(KPath("rt"), 1000, 1, mode));
    EXPECT_TRUE(array == back) << ::testing::PrintToString(Items(back));
  }
}

TEST_F(KStringArrayFileTest, SaveFailuresAreReported) {
  KStringArray array = Make({"x"});
  EXPECT_FALSE(array.SaveToFile(KPath("missing/out"), 0, CHARSET_ANSI));
  EXPECT_FALSE(array.SaveToFile(_T(""), 0, CHARSET_ANSI));
  EXPECT_FALSE(array.SaveToFile(KPath("out"), 0, static_cast<CStringCharSetMode>(-1)));
  // Writes to this Linux device fail as if the disk were full. Such an error may not surface until
  // buffered data is flushed, so saving has to check that step too.
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(array.SaveToFile(_T("/dev/full"), 0, CHARSET_ANSI)) << "a full disk is no success";
    EXPECT_EQ(ERROR_DISK_FULL, GetLastError());
  }
}

// The first argument of RemoveFiles switches deleting on, and the second drops the names of
// deleted files from the list. With the first at 0 neither files nor list change.
TEST_F(KStringArrayFileTest, RemoveFiles) {
  Put("a", "1");
  Put("c", "3");
  fs::create_directory(Path("folder"));
  KStringArray names;
  names.Add(KPath("a"));
  names.Add(KPath("b-missing"));
  names.Add(KPath("c"));
  names.Add(KPath("folder"));
  names.Add(_T(""));

  KStringArray untouched(names);
  untouched.RemoveFiles(0, 1);
  EXPECT_TRUE(untouched == names);
  EXPECT_TRUE(fs::exists(Path("a")));

  KStringArray kept(names);
  kept.RemoveFiles(1, 0);
  EXPECT_TRUE(kept == names) << "without dropDeleted every entry stays";
  EXPECT_FALSE(fs::exists(Path("a")));
  EXPECT_FALSE(fs::exists(Path("c")));
  EXPECT_TRUE(fs::exists(Path("folder"))) << "a folder is no file";

  Put("a", "1");
  // Just a was put back, so it is the one name whose file can be deleted now. The names of c, the
  // missing file, the folder and the empty entry stay, because nothing was deleted for them.
  names.RemoveFiles(1, 1);
  EXPECT_EQ(Lines({Path("b-missing"), Path("c"), Path("folder"), ""}), Items(names)) << "c went before";
  EXPECT_FALSE(fs::exists(Path("a")));
}

// Sums the characters of the elements, 3 + 0 + 3, and counts neither terminators nor line ends.
TEST(KStringArrayTotal, TotalLength) {
  EXPECT_EQ(0, KStringArray().GetTotalLength());
  EXPECT_EQ(6, Make({"abc", "", "def"}).GetTotalLength());
}
