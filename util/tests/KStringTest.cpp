/*
 * Checks a copy-on-write string: how its buffer is shared, locked and grown, and how its
 * extraction, search, edit, format and parse functions treat edge cases. Copies point to one
 * counted buffer until one of them writes, so many tests compare GetStringData pointers to tell
 * sharing from copying. A count of -1 marks a buffer that is not counted: the static empty one, or
 * one that is locked. Edits of shared strings are checked on both sides, as the other holder must
 * keep its old text.
 */
#include "util/KString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Copies by the stored length, not up to the first zero, so a comparison also fails when length
// and text disagree.
std::basic_string<TCHAR> S(const KString& s) { return std::basic_string<TCHAR>(s, s.GetLength()); }

int Refs(const KString& s) { return s.GetStringData()->nRefs; }

}  // namespace

// Default construction and a null pointer both end at the same static buffer, so empty strings
// need no allocation. Its count of -1 is not changed by copies.
TEST(KStringBuffer, EmptyStringsShareTheStaticBuffer) {
  KString a, b(a), c(static_cast<const TCHAR*>(nullptr));
  EXPECT_EQ(a.GetStringData(), b.GetStringData());
  EXPECT_EQ(a.GetStringData(), c.GetStringData());
  EXPECT_EQ(-1, Refs(a));
  EXPECT_EQ(0, a.GetStringData()->nAllocLength);
  EXPECT_EQ(TCHAR(0), static_cast<const TCHAR*>(a)[0]);
}

TEST(KStringBuffer, CopiesShareUntilOneWrites) {
  KString a(_T("text"));
  KString b;
  b = a;
  EXPECT_EQ(a.GetStringData(), b.GetStringData());
  EXPECT_EQ(2, Refs(a));
  b += _T('x');
  EXPECT_NE(a.GetStringData(), b.GetStringData());
  EXPECT_EQ(1, Refs(a));
  EXPECT_EQ(S(a), _T("text"));
  EXPECT_EQ(S(b), _T("textx"));
}

// A new buffer gets the text length plus three: 3 + 3 = 6. Adding def fills it exactly, and the
// seventh character forces a new one of 7 + 3 = 10.
TEST(KStringBuffer, CapacityHasThreeCharactersOfSlack) {
  KString s(_T("abc"));
  EXPECT_EQ(6, s.GetStringData()->nAllocLength);
  KStringData* before = s.GetStringData();
  s += _T("def");
  EXPECT_EQ(before, s.GetStringData()) << "three more characters fit in place";
  s += _T('g');
  EXPECT_NE(before, s.GetStringData());
  EXPECT_EQ(7, s.GetLength());
  EXPECT_EQ(10, s.GetStringData()->nAllocLength);
}

// Someone may be writing through a pointer into a locked buffer, so a copy gets its own
// characters. After unlocking, copies share again.
TEST(KStringBuffer, LockedBufferIsNeverShared) {
  KString a(_T("abc"));
  a.LockBuffer();
  KString b(a);
  EXPECT_NE(a.GetStringData(), b.GetStringData());
  KString c;
  c = a;
  EXPECT_NE(a.GetStringData(), c.GetStringData());
  a.UnlockBuffer();
  KString d(a);
  EXPECT_EQ(a.GetStringData(), d.GetStringData());
}

TEST(KStringBuffer, AppendingToALockedStringKeepsItLocked) {
  KString a(_T("abc"));
  a.LockBuffer();
  // Eleven characters do not fit in the capacity of 6, so the buffer is replaced, and the lock
  // mark of -1 has to move to the new one.
  a += _T("defghijk");
  EXPECT_EQ(-1, Refs(a));
  KString b(a);
  EXPECT_NE(a.GetStringData(), b.GetStringData());
  a.UnlockBuffer();
  EXPECT_EQ(S(b), _T("abcdefghijk"));
}

TEST(KStringBuffer, GetBufferAndReleaseBuffer) {
  KString s;
  TCHAR* p = s.GetBuffer(10);
  for (int i = 0; i < 5; ++i) p[i] = TCHAR('a' + i);
  p[5] = 0;
  // Without an argument the length is found by looking for the zero written above, so that
  // terminator must be in place first.
  s.ReleaseBuffer();
  EXPECT_EQ(S(s), _T("abcde"));
  KString shared(s);
  // The buffer is shared at this point and must be copied before the X is written.
  // ReleaseBuffer(2) then cuts Xbcde to Xb.
  s.GetBuffer(2)[0] = 'X';
  s.ReleaseBuffer(2);
  EXPECT_EQ(S(s), _T("Xb"));
  EXPECT_EQ(S(shared), _T("abcde")) << "writing through GetBuffer copies a shared buffer first";
  s.GetBufferSetLength(1);
  EXPECT_EQ(S(s), _T("X"));
}

// Writing a zero ends the text there, and the length must follow. Emptying a locked string keeps
// its buffer, so pointers taken from it still point to the same memory.
TEST(KStringBuffer, SetAtZeroShortensAndEmptyKeepsLockedBuffer) {
  KString s(_T("abc"));
  s.SetAt(1, 0);
  EXPECT_EQ(1, s.GetLength());
  EXPECT_EQ(S(s), _T("a"));

  KString locked(_T("xyz"));
  locked.LockBuffer();
  KStringData* data = locked.GetStringData();
  locked.Empty();
  EXPECT_TRUE(locked.IsEmpty());
  EXPECT_EQ(data, locked.GetStringData());
  locked.UnlockBuffer();
}

TEST(KStringBuffer, FreeExtraShrinksToTheLength) {
  KString s;
  s.GetBuffer(100);
  s.ReleaseBuffer(0);
  s += _T("ab");
  s.FreeExtra();
  // The length of 2 plus the usual three spare characters.
  EXPECT_EQ(5, s.GetStringData()->nAllocLength);
  EXPECT_EQ(S(s), _T("ab"));
}

// The source lies in the string's own buffer. Going from 4 to 8 characters needs a new buffer, so
// the old one must live until it has been copied, and the assignment from offset 2 reads and
// writes overlapping memory.
TEST(KStringBuffer, SelfAppendAndSelfAssign) {
  KString s(_T("ab"));
  s += s;
  EXPECT_EQ(S(s), _T("abab"));
  s += static_cast<const TCHAR*>(s);
  EXPECT_EQ(S(s), _T("abababab"));
  s = static_cast<const TCHAR*>(s) + 2;
  EXPECT_EQ(S(s), _T("ababab"));
  s = *&s;  // assignment to itself
  EXPECT_EQ(S(s), _T("ababab"));
}

// Copying raises the shared count and the append lowers it again, 40000 times over four threads. A
// lost update would leave a count other than 1 or free the buffer while it is still in use.
TEST(KStringBuffer, CopiesAcrossThreadsKeepCountsRight) {
  KString shared(_T("shared text"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        KString copy(shared);
        copy += _T('!');
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, Refs(shared));
}

// Out-of-range arguments are clipped instead of failing. Mid(-5, 2) starts at 0 and still takes
// two characters, and negative counts give an empty string.
TEST(KStringExtract, LeftMidRight) {
  const KString s(_T("abcdef"));
  struct Row {
    KString got;
    const TCHAR* want;
  } rows[] = {
      {s.Mid(-5, 2), _T("ab")}, {s.Mid(10, 2), _T("")},  {s.Mid(2), _T("cdef")},
      {s.Mid(4, 10), _T("ef")}, {s.Left(-1), _T("")},    {s.Left(3), _T("abc")},
      {s.Left(99), _T("abcdef")}, {s.Right(2), _T("ef")}, {s.Right(-3), _T("")},
  };
  for (const Row& r : rows) EXPECT_EQ(S(r.got), r.want);
  EXPECT_EQ(s.GetStringData(), s.Left(6).GetStringData()) << "the whole text shares the buffer";
}

// Fields count from 0, and the separator is matched as a whole string. An index past the last
// field gives an empty string, just like a field that is empty.
TEST(KStringExtract, GetField) {
  const KString s(_T("a,,b,"));
  EXPECT_EQ(S(s.GetField(0, _T(","))), _T("a"));
  EXPECT_EQ(S(s.GetField(1, _T(","))), _T(""));
  EXPECT_EQ(S(s.GetField(2, _T(","))), _T("b"));
  EXPECT_EQ(S(s.GetField(3, _T(","))), _T(""));
  EXPECT_EQ(S(s.GetField(9, _T(","))), _T(""));
  const KString multi(_T("one<>two<>three"));
  EXPECT_EQ(S(multi.GetField(1, _T("<>"))), _T("two"));
  EXPECT_EQ(S(multi.GetField(2, _T("<>"))), _T("three"));
}

// The range runs from first - 1 through last, both zero-based: 2 and 3 take indexes 1 to 3, bcd. A
// first of 0 stays at 0, and a last past the end stops at the end.
TEST(KStringExtract, AssignRangeStartsOneBeforeFirstButNeverBeforeTheText) {
  KString s;
  s.AssignRange(_T("abcdef"), 2, 3);
  EXPECT_EQ(S(s), _T("bcd"));
  s.AssignRange(_T("abcdef"), 0, 1);
  EXPECT_EQ(S(s), _T("ab"));
  s.AssignRange(_T("abc"), 2, 50);
  EXPECT_EQ(S(s), _T("bc"));
}

TEST(KStringSearch, Find) {
  const KString s(_T("abcabc"));
  EXPECT_EQ(1, s.Find(_T('b')));
  EXPECT_EQ(4, s.Find(_T('b'), 2));
  EXPECT_EQ(-1, s.Find(_T('b'), 6));
  EXPECT_EQ(3, s.Find(_T("abc"), 1));
  EXPECT_EQ(-1, s.Find(_T("abd")));
  EXPECT_EQ(4, s.ReverseFind(_T('b')));
  EXPECT_EQ(-1, s.ReverseFind(_T('z')));
  EXPECT_EQ(-1, KString().Find(_T("")));
}

// The other text must be longer, so equal strings do not count. The test is on characters, not
// path parts, which is why /home/a is a prefix of /home/ab.
TEST(KStringSearch, IsPrefixOfComparesExactly) {
  EXPECT_TRUE(KString(_T("/home/a")).IsPrefixOf(_T("/home/ab")));
  EXPECT_FALSE(KString(_T("/home/a")).IsPrefixOf(_T("/home/a")));
  EXPECT_FALSE(KString(_T("/Home/a")).IsPrefixOf(_T("/home/a/b")));
}

// Inserted text is not searched again, or replacing a by aa would never end. An empty search text
// and replacing a character by itself return 0, and a null replacement deletes the matches.
TEST(KStringEdit, Replace) {
  KString s(_T("aaa"));
  EXPECT_EQ(3, s.Replace(_T("a"), _T("aa")));
  EXPECT_EQ(S(s), _T("aaaaaa"));
  EXPECT_EQ(0, s.Replace(_T(""), _T("x")));
  EXPECT_EQ(0, s.Replace(_T('a'), _T('a')));
  EXPECT_EQ(6, s.Replace(_T('a'), _T('b')));
  EXPECT_EQ(S(s), _T("bbbbbb"));
  KString t(_T("one two one"));
  KString shared(t);
  EXPECT_EQ(2, t.Replace(_T("one"), nullptr));
  EXPECT_EQ(S(t), _T(" two "));
  EXPECT_EQ(S(shared), _T("one two one"));
}

TEST(KStringEdit, ReplaceNoCase) {
  KString s(_T("Path PATH path"));
  s.ReplaceNoCase(_T("path"), _T("x"));
  EXPECT_EQ(S(s), _T("x x x"));
}

// A negative index inserts at the front and one past the end appends. The return value is the new
// length.
TEST(KStringEdit, InsertClipsTheIndex) {
  KString s(_T("ac"));
  EXPECT_EQ(3, s.Insert(1, _T('b')));
  EXPECT_EQ(S(s), _T("abc"));
  s.Insert(-4, _T('<'));
  s.Insert(99, _T('>'));
  EXPECT_EQ(S(s), _T("<abc>"));
  EXPECT_EQ(7, s.Insert(1, _T("--")));
  EXPECT_EQ(S(s), _T("<--abc>"));
}

TEST(KStringEdit, TrimAndPathHelpers) {
  KString s(_T("  x  "));
  s.TrimLeft();
  EXPECT_EQ(S(s), _T("x  "));
  s.TrimRight();
  EXPECT_EQ(S(s), _T("x"));
  KString t(_T("--x--"));
  t.TrimLeft(_T('-'));
  // The argument is a set of characters to strip, not a suffix to match.
  t.TrimRight(_T("-+"));
  EXPECT_EQ(S(t), _T("x"));
  KString path(_T("/tmp"));
  path.CheckCorrectPath();
  // The second call must not add another slash. An empty path stays empty, since a slash alone
  // would name the root.
  path.CheckCorrectPath();
  EXPECT_EQ(S(path), _T("/tmp/"));
  path.RemoveLastSymbol();
  EXPECT_EQ(S(path), _T("/tmp"));
  KString empty;
  empty.CheckCorrectPath();
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(KStringEdit, CaseMapping) {
  KString s(_T("MiXeD 123"));
  s.MakeUpper();
  EXPECT_EQ(S(s), _T("MIXED 123"));
  s.MakeLower();
  EXPECT_EQ(S(s), _T("mixed 123"));
  KString accented(_T("\u00c9t\u00e9"));
  accented.MakeUpper();
  EXPECT_EQ(S(accented), _T("\u00c9T\u00c9"));
}

// Sizes below 1048576 bytes show in whole KB and the rest in whole MB, always rounded down:
// 1048575 / 1024 gives 1,023 KB. There is no larger unit, so even the highest 64-bit value is
// printed in MB.
TEST(KStringFormat, Numbers) {
  struct Row {
    uint64_t bytes;
    const TCHAR* size;
  } rows[] = {
      {0, _T("0 KB")},          {335, _T("0 KB")},           {1023, _T("0 KB")},
      {1024, _T("1 KB")},       {1048575, _T("1,023 KB")},   {1048576, _T("1 MB")},
      {1073741823ULL, _T("1,023 MB")}, {1073741824ULL, _T("1,024 MB")},
      {1610612736ULL, _T("1,536 MB")}, {1099511627776ULL, _T("1,048,576 MB")},
      {~0ULL, _T("17,592,186,044,415 MB")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(S(KString::FormatSize(r.bytes)), r.size);
  }
  KString n;
  EXPECT_EQ(S(n.FormatBigNumber(1000)), _T("1,000"));
  EXPECT_EQ(S(n.FormatBigNumber(999)), _T("999"));
  EXPECT_EQ(S(KString(2.5, 2)), _T("2.50"));
  EXPECT_EQ(S(n.FormatStrSum(1048576.25, 2)), _T("1,048,576.25"));
  KString neg(_T("-456"));
  neg.AddThousandSeparators(',');
  EXPECT_EQ(S(neg), _T("-,456"));
}

// A missing argument prints as 0 for %d and as nothing for %s, while a null pointer passed for %s
// prints (null). The 5000-character argument gives 5002 with its two brackets.
TEST(KStringFormat, FormatGrowsPastItsEstimateAndToleratesMissingArguments) {
  KString s;
  s.Format(_T("%s|%d|%s"), _T("a"));
  EXPECT_EQ(S(s), _T("a|0|"));
  KString longText(_T('x'), 5000);
  s.Format(_T("%c%s%c"), _T('<'), static_cast<const TCHAR*>(longText), _T('>'));
  EXPECT_EQ(5002, s.GetLength());
  s.Format(_T("%s"), static_cast<const TCHAR*>(nullptr));
  EXPECT_EQ(S(s), _T("(null)"));
  s.Format(_T("%I64u %ld"), 18446744073709551615ULL, 7L);
  EXPECT_EQ(S(s), _T("18446744073709551615 7"));
  s.Format(_T("%s"), KString(_T("via KString")));
  EXPECT_EQ(S(s), _T("via KString"));
}

TEST(KStringParse, NumbersAndSums) {
  EXPECT_TRUE(KString().IsNumber());
  EXPECT_TRUE(KString(_T("--")).IsNumber());
  EXPECT_TRUE(KString(_T("-12")).IsNumber());
  EXPECT_FALSE(KString(_T("1.5")).IsNumber());
  // The commas are skipped as thousand separators before the text is converted, and text without a
  // number gives 0.
  EXPECT_DOUBLE_EQ(1234567.5, KString(_T("1,234,567.5")).GetDoubleSum());
  EXPECT_DOUBLE_EQ(0, KString(_T("abc")).GetDoubleSum());
}

TEST(KStringConcat, Operators) {
  KString a(_T("ab"));
  EXPECT_EQ(S(a + _T("cd")), _T("abcd"));
  EXPECT_EQ(S(_T("<") + a), _T("<ab"));
  EXPECT_EQ(S(a + a), _T("abab"));
  EXPECT_EQ(S(a + _T('!')), _T("ab!"));
  // An empty result uses the static buffer, recognised by its count of -1, and not one of its own.
  EXPECT_EQ(-1, Refs(KString() + _T("")));
  EXPECT_TRUE(a == _T("ab"));
  EXPECT_FALSE(a == _T("abc"));
  EXPECT_EQ(S(KString(_T('z'), 3)), _T("zzz"));
  EXPECT_TRUE(KString(_T('z'), -1).IsEmpty());
}

// The first zero ends the text, so one replacement is counted although there are two bars. The
// second call finds no bar in what is left.
TEST(KStringEdit, ReplacingByTheTerminatorEndsTheText) {
  KString s(_T("a|b|c"));
  KString shared(s);
  EXPECT_EQ(1, s.Replace(_T('|'), TCHAR(0)));
  EXPECT_EQ(S(s), _T("a"));
  EXPECT_EQ(S(shared), _T("a|b|c"));
  EXPECT_EQ(0, s.Replace(_T('|'), TCHAR(0)));
}

// With just three spare characters, each of the 20000 appends of ten would need a new buffer and
// copy the whole text. Staying under 100 requires spare room that grows with the length.
TEST(KStringBuffer, LongTextsBuiltByAppendingGrowGeometrically) {
  KString s;
  std::basic_string<TCHAR> want;
  int reallocations = 0;
  for (int i = 0; i < 20000; ++i) {
    const KStringData* before = s.GetStringData();
    s += _T("0123456789");
    want += _T("0123456789");
    // The old pointer is compared but never followed, as its buffer may be gone after the append.
    reallocations += before != s.GetStringData();
  }
  EXPECT_EQ(S(s), want);
  EXPECT_LT(reallocations, 100);
}
