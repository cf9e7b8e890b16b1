/*
 * Checks a printf-style formatter with the conversions of the Windows runtime, which takes typed
 * arguments and works on char and char16_t formats. Tables of rows go through CheckRows, which
 * runs each row in both widths: the row's arguments become formatter arguments in an ArgList, and
 * wide output is turned into UTF-8 for comparison. Results that differ by width are tested with
 * direct calls. The last tests cover a separate length estimate, which reads formats by its own
 * rules and does not agree with the formatter everywhere.
 */
#include "util/KFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/win32/CodePage.h"

namespace {

// A test argument: a value passed as it is, or a text written in UTF-8 that
// each width's run passes in the format's own width or in the other one.
struct TArg {
  enum How { Value, Own, Other };
  How how = Value;
  KFormatArg value;
  const char* text = nullptr;  // null: a null pointer of that width

  // Lets a row list plain values such as 42 or 'A'. The constraint keeps copies of a TArg out of
  // this constructor. A bare char pointer would also land here and stay narrow in both runs, so
  // texts have to go through OwnText or OtherText.
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, TArg>)
  TArg(T v) : value(v) {}
  TArg(How h, const char* t) : how(h), text(t) {}
};

TArg OwnText(const char* utf8) { return TArg(TArg::Own, utf8); }
TArg OtherText(const char* utf8) { return TArg(TArg::Other, utf8); }

template <class CharT>
std::basic_string<CharT> In(const char* utf8) {
  // The branches return different string types, so the one that does not fit CharT must be
  // discarded at compile time.
  if constexpr (sizeof(CharT) == 1) {
    return utf8;
  } else {
    return Utf8ToUtf16(utf8);
  }
}

// The texts stay alive in `keep` for as long as the arguments point at them.
template <class CharT>
class ArgList {
 public:
  explicit ArgList(const std::vector<TArg>& list) {
    for (const TArg& a : list) {
      if (a.how == TArg::Value) {
        args_.push_back(a.value);
        continue;
      }
      // Wide if an own text meets a wide format or an other text meets a narrow one. For OtherText
      // with char both comparisons are false, hence equal, and the text is passed as UTF-16.
      bool wide = (a.how == TArg::Own) == (sizeof(CharT) == 2);
      if (!a.text) {
        args_.push_back(wide ? KFormatArg(static_cast<const char16_t*>(nullptr))
                             : KFormatArg(static_cast<const char*>(nullptr)));
      } else if (wide) {
        args_.push_back(wide_.emplace_back(Utf8ToUtf16(a.text)).c_str());
      } else {
        args_.push_back(narrow_.emplace_back(a.text).c_str());
      }
    }
  }
  // The result points into args_, so it is good only while this object lives.
  KFormatArgs get() const { return {args_.data(), args_.size()}; }

 private:
  // A deque does not move its elements when it grows at the end. In a vector, short texts stored
  // inside the string objects would move, and the c_str() pointers already handed out would
  // dangle.
  std::deque<std::string> narrow_;
  std::deque<std::u16string> wide_;
  std::vector<KFormatArg> args_;
};

template <class CharT>
std::basic_string<CharT> Fmt(const char* format, const std::vector<TArg>& args) {
  ArgList<CharT> list(args);
  std::basic_string<CharT> out;
  KFormatAppend(out, In<CharT>(format).c_str(), list.get());
  return out;
}

// Wide results are compared as UTF-8 so that a failure prints readably.
std::string Shown(const std::u16string& s) { return Utf16ToUtf8(s); }

struct Row {
  const char* format;
  std::vector<TArg> args;
  const char* expected;  // UTF-8, in both widths
};

// A row has one expected text for both widths. Width or precision on non-ASCII text counts bytes
// in one run and UTF-16 units in the other, so such cases do not fit here and are checked by
// direct calls.
void CheckRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("format \"") + row.format + "\"");
    EXPECT_EQ(Fmt<char>(row.format, row.args), row.expected) << "narrow";
    EXPECT_EQ(Shown(Fmt<char16_t>(row.format, row.args)), row.expected) << "wide";
  }
}

void* Address(uintptr_t a) { return reinterpret_cast<void*>(a); }

TEST(KFormat, FlagsWidthPrecision) {
  // A precision switches off the zero flag: "%08.5d" gives five digits and pads with blanks. A
  // negative "*" width means left-aligned, and a negative "*" precision counts as none. Zero with
  // precision 0 prints no digit but still fills its width. The "0x" counts towards the width, so
  // "%#06x" leaves four digits, and "%#.3o" adds no second zero because the precision has already
  // supplied one.
  CheckRows({
      {"plain text", {}, "plain text"},
      {"%d", {42}, "42"},
      {"%i", {-42}, "-42"},
      {"%5d|", {42}, "   42|"},
      {"%-5d|", {42}, "42   |"},
      {"%05d", {42}, "00042"},
      {"%05d", {-42}, "-0042"},
      {"%-05d|", {42}, "42   |"},
      {"%+d", {42}, "+42"},
      {"%+d", {-42}, "-42"},
      {"% d", {42}, " 42"},
      {"%+ d", {42}, "+42"},
      {"%+u", {42}, "42"},
      {"%.5d", {42}, "00042"},
      {"%8.5d", {-42}, "  -00042"},
      {"%08.5d", {42}, "   00042"},
      {"%.0d|", {0}, "|"},
      {"%5.0d|", {0}, "     |"},
      {"%.0d", {7}, "7"},
      {"%.d", {0}, ""},
      {"%#x", {255}, "0xff"},
      {"%#X", {255}, "0XFF"},
      {"%#x", {0}, "0"},
      {"%#06x", {255}, "0x00ff"},
      {"%#o", {8}, "010"},
      {"%#o", {0}, "0"},
      {"%#.3o", {8}, "010"},
      {"%o", {8}, "10"},
      {"%x", {0xABCDEF}, "abcdef"},
      {"%X", {0xABCDEF}, "ABCDEF"},
      {"%d", {INT_MIN}, "-2147483648"},
      {"%d", {INT_MAX}, "2147483647"},
      {"%*d", {5, 42}, "   42"},
      {"%*d|", {-5, 42}, "42   |"},
      {"%.*d", {4, 7}, "0007"},
      {"%.*d", {-1, 7}, "7"},
      {"%*.*d", {6, 3, 7}, "   007"},
      {"%-*.*d|", {6, 3, 7}, "007   |"},
      {"[%d] [%s] [%c]", {1, OwnText("two"), 'A'}, "[1] [two] [A]"},
      {"caf\xC3\xA9 %d \xE2\x82\xAC", {5}, "caf\xC3\xA9 5 \xE2\x82\xAC"},
  });
}

TEST(KFormat, SizePrefixes) {
  const uint64_t max64 = UINT64_MAX;
  // An integer is cut to the size the conversion names, whatever type was passed: 0x100000001
  // under "%d" keeps its low 32 bits and prints 1, and 255 under "%hhd" prints -1. The prefix "l"
  // means 32 bits, as on Windows, also where long is wider. A negative int is sign-extended first,
  // so "%I64u" of -1 prints the largest 64-bit value.
  CheckRows({
      {"%d", {0x100000001LL}, "1"},
      {"%d", {4294967295u}, "-1"},
      {"%u", {-1}, "4294967295"},
      {"%x", {-1}, "ffffffff"},
      {"%X", {-1LL}, "FFFFFFFF"},
      {"%o", {-1}, "37777777777"},
      {"%ld", {0x100000001LL}, "1"},
      {"%ld", {0x80000000LL}, "-2147483648"},
      {"%lu", {0x1FFFFFFFFLL}, "4294967295"},
      {"%lx", {-1LL}, "ffffffff"},
      {"%I32d", {0x100000002LL}, "2"},
      {"%I32u", {-1LL}, "4294967295"},
      {"%I64d", {INT64_MIN}, "-9223372036854775808"},
      {"%I64d", {INT64_MAX}, "9223372036854775807"},
      {"%I64u", {max64}, "18446744073709551615"},
      {"%I64x", {-1LL}, "ffffffffffffffff"},
      {"%I64X", {0x123456789ABCDEFLL}, "123456789ABCDEF"},
      {"%I64u", {-1}, "18446744073709551615"},
      {"%I64d", {-1}, "-1"},
      {"%lld", {-5000000000LL}, "-5000000000"},
      {"%llu", {max64}, "18446744073709551615"},
      {"%llx", {max64}, "ffffffffffffffff"},
      {"%Id", {0x100000001LL}, "4294967297"},
      {"%Iu", {max64}, "18446744073709551615"},
      {"%Ix", {max64}, "ffffffffffffffff"},
      {"%zu", {SIZE_MAX}, "18446744073709551615"},
      {"%zd", {-1}, "-1"},
      {"%jd", {INT64_MIN}, "-9223372036854775808"},
      {"%hd", {65537}, "1"},
      {"%hd", {32768}, "-32768"},
      {"%hu", {-1}, "65535"},
      {"%hx", {0x12345}, "2345"},
      {"%hhd", {257}, "1"},
      {"%hhd", {255}, "-1"},
      {"%hhu", {-1}, "255"},
      {"%I64d|%d", {1LL << 40, 7}, "1099511627776|7"},  // one typed argument each
      {"%8I64d|", {-1LL}, "      -1|"},
      {"%Lf", {1.5}, "1.500000"},
  });
}

TEST(KFormat, Floating) {
  // The value 2.25 lies exactly between 2.2 and 2.3 and goes to the even digit. With the zero flag
  // the sign comes before the zeros. "%a" without a precision prints all 13 hexadecimal digits.
  CheckRows({
      {"%f", {1.5}, "1.500000"},
      {"%F", {1.5}, "1.500000"},
      {"%.2f", {3.14159}, "3.14"},
      {"%8.3f|", {-1.5}, "  -1.500|"},
      {"%-8.1f|", {1.5}, "1.5     |"},
      {"%+.1f", {1.5}, "+1.5"},
      {"% .1f", {1.5}, " 1.5"},
      {"%08.2f", {-1.5}, "-0001.50"},
      {"%#.0f", {2.0}, "2."},
      {"%*.*f", {7, 1, 2.25}, "    2.2"},
      {"%e", {1234.5}, "1.234500e+03"},
      {"%E", {1234.5}, "1.234500E+03"},
      {"%.2e", {0.0}, "0.00e+00"},
      {"%g", {0.0001}, "0.0001"},
      {"%g", {100000.0}, "100000"},
      {"%g", {1e20}, "1e+20"},
      {"%G", {1e-10}, "1E-10"},
      {"%a", {1.0}, "0x1.0000000000000p+0"},
      {"%.1a", {1.5}, "0x1.8p+0"},
      {"%A", {-2.0}, "-0X1.0000000000000P+1"},
      {"%f", {1.5f}, "1.500000"},
      {"%f", {3}, "3.000000"},                      // an integer is converted
      {"%.0f", {1e15}, "1000000000000000"},
      {"%d", {3.9}, "3"},                           // a double for %d: truncated
  });
  std::string big = Fmt<char>("%f", {1e300});
  // 1e300 has 301 digits before the point; the point and six decimals make the other 7.
  EXPECT_EQ(big.size(), 301u + 7u);
  EXPECT_EQ(big.substr(0, 4), "1000");
  EXPECT_EQ(Shown(Fmt<char16_t>("%f", {1e300})), big);
}

TEST(KFormat, Characters) {
  CheckRows({
      {"%c", {'A'}, "A"},
      {"%3c|", {'A'}, "  A|"},
      {"%-3c|", {'A'}, "A  |"},
      {"%03c", {'A'}, "00A"},  // the Windows runtime pads with zeros
      {"a%cb", {0}, "ab"},     // a NUL is not written: it would cut the text
      {"%hc", {'x'}, "x"},
      {"%lc", {u'y'}, "y"},
      {"%wc", {u'z'}, "z"},
      {"%C", {'Q'}, "Q"},
      {"%lc", {u'\u00E9'}, "\xC3\xA9"},
      {"%wc", {u'\u20AC'}, "\xE2\x82\xAC"},
  });
  // %c is the format's own unit, %C the other width's character.
  EXPECT_EQ(Fmt<char>("%c", {0x141}), "A");                 // a byte: the low 8 bits
  EXPECT_EQ(Fmt<char16_t>("%c", {0x10041}), u"A");          // a unit: the low 16 bits
  EXPECT_EQ(Fmt<char>("%C", {u'\u00E9'}), "\xC3\xA9");      // wide character to UTF-8
  EXPECT_EQ(Fmt<char16_t>("%C", {'A'}), u"A");              // narrow character widened
  // A lone character differs from a text here: the byte 0xE9 becomes U+00E9, whereas an invalid
  // byte inside a text is mapped to U+DC00 plus its value.
  EXPECT_EQ(Fmt<char16_t>("%C", {0xE9}), u"\u00E9");        // a lone byte is its own code point
  // The "h" asks for a narrow character, so 0x1E9 is first cut to the byte 0xE9 and then widened.
  EXPECT_EQ(Fmt<char16_t>("%hc", {0x1E9}), u"\u00E9");
  EXPECT_EQ(Fmt<char>("%c", {0xE9}), "\xE9");               // the byte as it is
}

TEST(KFormat, Strings) {
  // Precision is applied before width: "%5.2s" cuts "hello" to "he" and then adds three blanks. A
  // "*" with a negative number acts as for integers: no limit for a precision, left alignment for
  // a width.
  CheckRows({
      {"%s", {OwnText("hello")}, "hello"},
      {"%s", {OwnText("")}, ""},
      {"%7s|", {OwnText("hello")}, "  hello|"},
      {"%-7s|", {OwnText("hello")}, "hello  |"},
      {"%07s", {OwnText("ab")}, "00000ab"},  // the Windows runtime pads with zeros
      {"%.3s", {OwnText("hello")}, "hel"},
      {"%.10s", {OwnText("hello")}, "hello"},
      {"%.0s|", {OwnText("hello")}, "|"},
      {"%5.2s|", {OwnText("hello")}, "   he|"},
      {"%.*s", {2, OwnText("hello")}, "he"},
      {"%.*s", {-1, OwnText("hello")}, "hello"},
      {"%*s|", {-4, OwnText("ab")}, "ab  |"},
      {"%S", {OtherText("other")}, "other"},
      {"%6S|", {OtherText("ab")}, "    ab|"},
      {"%.2S", {OtherText("abc")}, "ab"},
      {"%s", {OwnText("caf\xC3\xA9 \xF0\x9F\x98\x80")}, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"%S", {OtherText("caf\xC3\xA9 \xF0\x9F\x98\x80")}, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"%s%s", {OwnText("a"), OwnText("b")}, "ab"},
  });
}

TEST(KFormat, NullStrings) {
  // The replacement "(null)" is treated like any other text, so a precision cuts it and a width
  // pads it. An integer 0 counts as a null text, while other numbers and missing arguments print
  // nothing.
  CheckRows({
      {"%s", {OwnText(nullptr)}, "(null)"},
      {"%S", {OtherText(nullptr)}, "(null)"},
      {"%8s|", {OwnText(nullptr)}, "  (null)|"},
      {"%.3s", {OwnText(nullptr)}, "(nu"},
      {"%s", {nullptr}, "(null)"},
      {"%s", {0}, "(null)"},  // NULL is an integer 0 here
      {"%s", {0L}, "(null)"},
      {"%hs", {OwnText(nullptr)}, "(null)"},
  });
}

// Texts crossing widths: %S and the fixed-width forms, with non-ASCII text and
// bytes that are no valid UTF-8.
TEST(KFormat, CrossingWidths) {
  const char16_t* wide = u"h\u00E9llo \U0001F600";
  const char* utf8 = "h\xC3\xA9llo \xF0\x9F\x98\x80";
  EXPECT_EQ(KFormatString("%S", wide), utf8);
  EXPECT_EQ(KFormatString("%ls", wide), utf8);
  EXPECT_EQ(KFormatString("%ws", wide), utf8);
  EXPECT_EQ(KFormatString(u"%S", utf8), wide);
  EXPECT_EQ(KFormatString(u"%hs", utf8), wide);
  EXPECT_EQ(KFormatString("%s", utf8), utf8);
  EXPECT_EQ(KFormatString(u"%s", wide), wide);

  // An invalid byte is kept as U+DC00 plus its value, and comes back.
  EXPECT_EQ(KFormatString("%s", "a\xFF" "b"), "a\xFF" "b");
  // The byte 0xFF becomes U+DCFF, and the reverse call below turns it back. The literals are split
  // because "b" is a hexadecimal digit and would otherwise join the escape.
  EXPECT_EQ(KFormatString(u"%S", "a\xFF" "b"), u"a\xDCFF" "b");
  // A lead byte with nothing after it is invalid as well and is kept in the same way.
  EXPECT_EQ(KFormatString(u"%hs", "\xC3"), u"\xDCC3");
  EXPECT_EQ(KFormatString("%S", u"a\xDCFF" "b"), "a\xFF" "b");
  // An unpaired surrogate becomes the three-byte form of its value.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  // 0xD800 splits into 1101, 100000 and 000000, which gives the bytes ED A0 80. Strict UTF-8 does
  // not allow this form for a surrogate.
  EXPECT_EQ(KFormatString("%S", lone), "x\xED\xA0\x80y");

  // The argument tells its width: a text of the "wrong" width is converted
  // (the Windows runtime would misread it).
  EXPECT_EQ(KFormatString("%s", wide), utf8);
  EXPECT_EQ(KFormatString(u"%s", utf8), wide);
  EXPECT_EQ(KFormatString(u"%hs", wide), wide);

  // Width counts units of the target.
  EXPECT_EQ(KFormatString("%8S|", u"\u00E9"), "      \xC3\xA9|");
  // The é takes two bytes in a narrow result, so width 8 adds six blanks, but only one unit in a
  // wide result, so width 3 adds two.
  EXPECT_EQ(KFormatString(u"%3S|", "\xC3\xA9"), u"  \u00E9|");
}

TEST(KFormat, PrecisionCountsTargetUnitsAndKeepsCharactersWhole) {
  // Narrow target: bytes.
  EXPECT_EQ(KFormatString("%.3S", u"h\u00E9llo"), "h\xC3\xA9");
  // The é needs bytes two and three. Since it does not fit whole it is dropped, and the result is
  // shorter than the precision allows.
  EXPECT_EQ(KFormatString("%.2S", u"h\u00E9llo"), "h");  // not half of the é
  EXPECT_EQ(KFormatString("%.2s", "h\xC3\xA9llo"), "h");
  EXPECT_EQ(KFormatString("%.3s", "h\xC3\xA9llo"), "h\xC3\xA9");
  // This character needs four bytes, so a precision of 3 leaves nothing at all.
  EXPECT_EQ(KFormatString("%.3S", u"\U0001F600"), "");
  EXPECT_EQ(KFormatString("%.4S", u"\U0001F600!"), "\xF0\x9F\x98\x80");
  // Wide target: UTF-16 units.
  EXPECT_EQ(KFormatString(u"%.2S", "h\xC3\xA9llo"), u"h\u00E9");
  EXPECT_EQ(KFormatString(u"%.1S", "\xF0\x9F\x98\x80x"), u"");  // not half of the pair
  EXPECT_EQ(KFormatString(u"%.2S", "\xF0\x9F\x98\x80x"), u"\U0001F600");
  EXPECT_EQ(KFormatString(u"%.1s", u"\U0001F600x"), u"");
  EXPECT_EQ(KFormatString(u"%.2s", u"\U0001F600x"), u"\U0001F600");
  // The invalid byte counts as one unit, so "a" and U+DCFF use up the precision.
  EXPECT_EQ(KFormatString(u"%.2S", "a\xFF" "bc"), u"a\xDCFF");
}

TEST(KFormat, PrecisionReadsNoFurtherThanItNeeds) {
  // Fixed fields without a terminator, as "%.*s" is used on them.
  const char narrow[3] = {'a', 'b', 'c'};
  // There is no terminator in these arrays. A search for one, or a look at a fourth element once
  // three units are written, would read past the end.
  const char16_t wide[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(KFormatString("%.*s", 3, narrow), "abc");
  EXPECT_EQ(KFormatString(u"%.*s", 3, wide), u"abc");
  // The limit has to hold while converting as well, although it counts units of the result and not
  // of the source.
  EXPECT_EQ(KFormatString("%.*S", 3, wide), "abc");
  EXPECT_EQ(KFormatString(u"%.*S", 3, narrow), u"abc");
}

TEST(KFormat, PercentAndUnknownConversions) {
  // An unknown conversion takes no argument, so the 5 after "%y" still reaches "%d". "%n" does
  // take its argument but must not write through it: 0x1000 is no memory of this program. A format
  // that ends inside a conversion, as in "abc%-5", prints nothing for it.
  CheckRows({
      {"%%", {}, "%"},
      {"100%%", {}, "100%"},
      {"%%d", {5}, "%d"},
      {"abc%", {}, "abc"},      // a '%' at the very end prints nothing
      {"abc%-5", {}, "abc"},
      {"%y%d", {5}, "5"},       // unknown: nothing, and no argument taken
      {"[%5y]%d", {5}, "[]5"},
      {"%E", {1.0}, "1.000000E+00"},  // a real conversion
      {"%n%d", {Address(0x1000), 5}, "5"},  // %n writes nothing but takes its argument
      {"%n%d", {nullptr, 5}, "5"},
  });
}

TEST(KFormat, Pointers) {
  // A pointer is 16 capital hexadecimal digits without "0x", filled with zeros; a larger width
  // adds blanks, so width 20 puts four in front.
  CheckRows({
      {"%p", {Address(0x1234)}, "0000000000001234"},
      {"%p", {nullptr}, "0000000000000000"},
      {"%p", {Address(0xABCDEF0123456789u)}, "ABCDEF0123456789"},
      {"%20p|", {Address(0xAB)}, "    00000000000000AB|"},
      {"%-18p|", {Address(0xAB)}, "00000000000000AB  |"},
  });
}

TEST(KFormat, MissingArguments) {
  // A missing number counts as 0 and a missing pointer as null, while a missing text or character
  // prints nothing, not "(null)". A missing "*" width or precision is harmless too: "%*d" without
  // arguments prints a plain 0.
  CheckRows({
      {"%d|%s|%c|%f|%x|%p", {}, "0|||0.000000|0|0000000000000000"},
      {"%d %d %d", {1}, "1 0 0"},
      {"%s and %s", {OwnText("one")}, "one and "},
      {"%5s|", {}, "     |"},
      {"%*d|", {}, "0|"},
      {"%.*s|", {}, "|"},
      {"%I64u %S %n %hs %ls", {}, "0    "},
  });
  // No array at all.
  std::string out;
  KFormatAppend(out, "%d%s", KFormatArgs{});
  EXPECT_EQ(out, "0");
  std::u16string wout;
  // The count says 5 but the array is null. The pointer has to be checked as well as the count, or
  // the first argument would be read through null.
  KFormatAppend(wout, u"%d%s", KFormatArgs{nullptr, 5});
  EXPECT_EQ(wout, u"0");
  // A null format appends nothing.
  KFormatAppend(out, nullptr, KFormatArgs{});
  EXPECT_EQ(out, "0");
}

TEST(KFormat, MismatchedArguments) {
  // The stored kind decides, so a value of the wrong kind is never reinterpreted: a text under
  // "%d" gives 0 and not its address, and a number or an untyped pointer under "%s" prints nothing
  // and is not followed.
  CheckRows({
      {"%d", {OwnText("abc")}, "0"},
      {"%x", {OwnText("abc")}, "0"},
      {"%s", {5}, ""},
      {"%5s|", {5}, "     |"},
      {"%s", {1.5}, ""},
      {"%s", {Address(0x1000)}, ""},
      {"%c", {OwnText("x")}, ""},
      {"%f", {OwnText("x")}, "0.000000"},
  });
}

TEST(KFormat, AppendsToExistingText) {
  std::string out = "pre:";
  const KFormatArg args[] = {KFormatArg(7)};
  KFormatAppend(out, "%d", {args, 1});
  EXPECT_EQ(out, "pre:7");
  std::u16string wout = u"pre:";
  KFormatAppend(wout, u"%d", {args, 1});
  EXPECT_EQ(wout, u"pre:7");
}

TEST(KFormat, LongOutputIsNotCut) {
  // Width, precision and text length each go well beyond the size of a usual fixed buffer, so a
  // result cut to such a buffer would fail on its size.
  std::string wide5000 = Fmt<char>("%5000d", {1});
  EXPECT_EQ(wide5000.size(), 5000u);
  EXPECT_EQ(wide5000.back(), '1');
  EXPECT_EQ(Fmt<char16_t>("%5000d", {1}).size(), 5000u);
  EXPECT_EQ(Fmt<char>("%.3000d", {5}).size(), 3000u);
  EXPECT_EQ(Fmt<char>("%-4000s|", {OwnText("x")}).size(), 4001u);
  EXPECT_EQ(Fmt<char>("%600.2f", {1.0}).size(), 600u);

  std::string longNarrow(100000, 'n');
  std::u16string longWide(100000, u'w');
  EXPECT_EQ(KFormatString("[%s]", longNarrow.c_str()), "[" + longNarrow + "]");
  EXPECT_EQ(KFormatString(u"[%s]", longWide.c_str()), u"[" + longWide + u"]");
  EXPECT_EQ(KFormatString("%S", longWide.c_str()), std::string(100000, 'w'));
  EXPECT_EQ(KFormatString(u"%S", longNarrow.c_str()), std::u16string(100000, u'n'));
  std::string longUtf8;
  for (int i = 0; i < 50000; ++i) longUtf8 += "\xC3\xA9";
  // 100000 bytes become 50000 units, as each é shrinks from two bytes to one unit.
  EXPECT_EQ(KFormatString(u"%S", longUtf8.c_str()), std::u16string(50000, u'\u00E9'));
  // The inner result is a temporary that lives until the end of the full expression, so its
  // c_str() stays good during the outer call.
  EXPECT_EQ(KFormatString("%S", KFormatString(u"%S", longUtf8.c_str()).c_str()), longUtf8);
}

TEST(KFormatArg, Values) {
  EXPECT_EQ(KFormatArg(-1).asUnsigned(), UINT64_MAX);
  EXPECT_EQ(KFormatArg(UINT64_MAX).asSigned(), -1);
  EXPECT_EQ(KFormatArg(2.9).asSigned(), 2);
  EXPECT_EQ(KFormatArg(-2.9).asSigned(), -2);
  // A value beyond the range is held at the limit, and NaN gives 0. A plain cast would be
  // undefined behaviour for both.
  EXPECT_EQ(KFormatArg(1e30).asSigned(), INT64_MAX);
  // 1e19 is above INT64_MAX but fits an unsigned value, so this conversion must not pass through
  // the signed one.
  EXPECT_EQ(KFormatArg(1e19).asUnsigned(), 10000000000000000000u);
  EXPECT_EQ(KFormatArg(std::nan("")).asSigned(), 0);
  // A double cannot hold 2^64 - 1 exactly, so the value rounds up to 2^64.
  EXPECT_EQ(KFormatArg(UINT64_MAX).asDouble(), 18446744073709551616.0);
  EXPECT_EQ(KFormatArg(-3).asDouble(), -3.0);
  EXPECT_EQ(KFormatArg("x").asDouble(), 0.0);
  // A text has no numeric value and gives 0, unlike the untyped pointer below, which gives its
  // address.
  EXPECT_EQ(KFormatArg("x").asSigned(), 0);
  EXPECT_EQ(KFormatArg().kind(), KFormatArg::None);
  EXPECT_EQ(KFormatArg(u'x').kind(), KFormatArg::Unsigned);
  EXPECT_EQ(KFormatArg('x').kind(), KFormatArg::Signed);
  const char* text = "abc";
  EXPECT_EQ(KFormatArg(text).pointer(), text);
  EXPECT_EQ(KFormatArg(text).narrow(), text);
  EXPECT_EQ(KFormatArg(text).wide(), nullptr);
  EXPECT_EQ(KFormatArg(Address(0x40)).asUnsigned(), 0x40u);
  EXPECT_EQ(KFormatArg(0x40).pointer(), Address(0x40));
  enum Color { Red = 3 };
  EXPECT_EQ(KFormatArg(Red).asSigned(), 3);
}

// The classic up-front length estimate of FormatV.
struct EstimateRow {
  const char* format;
  std::vector<TArg> args;
  // One number serves both widths, which works because the texts in the table are ASCII.
  int expected;
};

TEST(KFormatEstimate, SpecifiedValues) {
  // A text counts its length after precision, or the width if larger, and at least 1. An integer
  // counts 32, or width plus precision if larger: "%30.10d" gives 40, and "#" adds 2. "%e" and
  // "%g" start from 128 in the same way. "%f" counts 312 plus the precision and takes no notice of
  // the width, so "%400f" stays at 312. Conversions unknown to the estimate count 0, even "%S" and
  // "%E", which the formatter does print. The estimate is therefore no upper bound for arbitrary
  // formats.
  const std::vector<EstimateRow> rows = {
      {"", {}, 0},
      {"abc", {}, 3},
      {"%%", {}, 1},
      {"100%%", {}, 4},
      {"%s", {OwnText(nullptr)}, 6},
      {"%s", {0}, 6},
      {"%s", {OwnText("hello")}, 5},
      {"%s", {OwnText("")}, 1},
      {"%s", {}, 1},
      {"%s", {OtherText("abcd")}, 4},
      {"%10s", {OwnText("hi")}, 10},
      {"%.3s", {OwnText("hello")}, 3},
      {"%.9s", {OwnText("hello")}, 5},
      {"%.*s", {2, OwnText("hello")}, 2},
      {"%*s", {12, OwnText("hello")}, 12},
      {"%hs", {OwnText("abc")}, 3},
      {"%c", {'x'}, 2},
      {"%C", {'x'}, 2},
      {"%5c", {'x'}, 5},
      {"%d", {1}, 32},
      {"%i%u%o%x%X", {1, 2, 3, 4, 5}, 160},
      {"%40d", {1}, 40},
      {"%30.10d", {1}, 40},
      {"%*d", {50, 1}, 50},
      {"%*d", {-50, 1}, 50},
      {"%-*d", {50, 1}, 50},
      {"%.*d", {40, 1}, 40},
      {"%#x", {1}, 34},
      {"%I64d", {1LL}, 32},
      {"%I64u%s", {1LL, OwnText("abc")}, 35},  // one typed argument for a 64-bit value
      {"%hd", {1}, 32},
      {"%ld", {1}, 1},                         // 'l' is no known prefix: "%l" counts nothing, 'd' one
      {"%e", {1.0}, 128},
      {"%g", {1.0}, 128},
      {"%G", {1.0}, 128},
      {"%100.50e", {1.0}, 150},
      {"%f", {1.0}, 312},
      {"%.2f", {1.0}, 314},
      {"%.*f", {20, 1.0}, 332},
      {"%400f", {1.0}, 312},
      {"%f%s", {1.0, OwnText("abc")}, 315},  // a double is one argument here
      {"%p", {nullptr}, 32},
      {"%40p", {nullptr}, 40},
      {"%n", {nullptr}, 0},
      {"%E", {1.0}, 0},
      {"%S", {OtherText("abc")}, 0},
      {"%E%s", {OwnText("abc")}, 3},        // 'E' takes no argument
      {"%y", {}, 0},
      {"abc%", {}, 3},
      {"%I64s", {OwnText("abc")}, 0},       // "I64" sends 's' to the other conversions
      {"%Ld", {1}, 32},
      {"%Fs", {OwnText("abc")}, 3},
      {"x%dy%sz", {1, OwnText("abc")}, 3 + 32 + 3},
  };
  for (const EstimateRow& row : rows) {
    SCOPED_TRACE(std::string("format \"") + row.format + "\"");
    ArgList<char> narrow(row.args);
    EXPECT_EQ(KFormatEstimate(row.format, narrow.get()), row.expected) << "narrow";
    ArgList<char16_t> wide(row.args);
    EXPECT_EQ(KFormatEstimate(In<char16_t>(row.format).c_str(), wide.get()), row.expected) << "wide";
  }
  EXPECT_EQ(KFormatEstimate(static_cast<const char*>(nullptr), KFormatArgs{}), 0);
  // Narrow texts count bytes.
  const KFormatArg utf8[] = {KFormatArg("\xC3\xA9")};
  EXPECT_EQ(KFormatEstimate("%s", {utf8, 1}), 2);
  const KFormatArg utf16[] = {KFormatArg(u"\u00E9")};
  // The same é is a single unit in UTF-16, so the two widths may give different estimates.
  EXPECT_EQ(KFormatEstimate(u"%s", {utf16, 1}), 1);
}

TEST(KFormatEstimate, CoversTheOutputOfKnownConversions) {
  // No expected text is given, since only the lengths are compared.
  const std::vector<Row> rows = {
      {"%d %s %c %x %p %f %e %g", {-123456, OwnText("text"), 'c', 0xFFFF, nullptr, -1e300, 1e-300, 2.5}, nullptr},
      {"%20.10d|%-8s|%.1f", {5, OwnText("ab"), 1.25}, nullptr},
      {"%#o %#x %I64d %I64u", {8, 255, INT64_MIN, -1LL}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    ArgList<char> narrow(row.args);
    std::string out;
    KFormatAppend(out, row.format, narrow.get());
    // The bound is promised only for conversions the estimate knows. The tightest case is -1e300
    // under "%f": a sign, 301 digits, the point and six decimals make 309 characters, within the
    // 312 counted.
    EXPECT_GE(KFormatEstimate(row.format, narrow.get()), static_cast<int>(out.size()));
  }
}

}  // namespace
