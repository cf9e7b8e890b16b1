// The command line as the start modes read it: switches only at the start of
// an argument, quoted names taken whole, and the rest of the line as the
// argument of a switch.
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of command lines through three lookups of CCommandLine, from the strictest to the
// loosest: the switch is the whole line, it begins the line, or it begins some argument. In each
// row a match of a stricter kind is also a match of the looser ones. A second test builds a line
// from program arguments and reads them back one by one.
TEST(CommandLineTest, SwitchesAreFoundAtTheStartOfArguments) {
  struct Row {
    const char16_t* line;
    const char16_t* sw;
    bool whole, prefix, anywhere;
    const char16_t* argument;  // of FindSwitch when found
  } rows[] = {
      {u"/TAPE", u"/TAPE", true, true, true, u""},
      {u"\"/TAPE\"", u"/TAPE", false, true, true, u""},
      {u"/TAPE x", u"/TAPE", false, true, true, u"x"},
      {u"\"/TAPE \"", u"/TAPE", false, true, true, u" "},
      {u"/tape", u"/TAPE", false, false, false, nullptr},
      {u"/CDPTOOLMIN", u"/CDPTOOL", false, true, true, u"MIN"},
      {u"/GSF:Docs", u"/GS:", false, false, false, nullptr},
      {u"/GSF:Docs", u"/G:", false, false, false, nullptr},
      {u"/FG:Docs", u"/G:", false, false, false, nullptr},
      {u"/G:Weekly /E:x", u"/E:", false, false, true, u"x"},
      {u"/G:Weekly /E:x", u"/G:", false, true, true, u"Weekly /E:x"},
      {u"/G:My set", u"/G:", false, true, true, u"My set"},
      {u"/G:\"x /SHORTCUT:Documents/report.odt\"", u"/SHORTCUT:", false, false, false, nullptr},
      {u"/G:\"x /SHORTCUT:Documents/report.odt\"", u"/G:", false, true, true, u"x /SHORTCUT:Documents/report.odt"},
      {u"\"/G:a /D:b\"", u"/D:", false, false, false, nullptr},
      {u"\"/G:a /D:b\"", u"/G:", false, true, true, u"a /D:b"},
      {u"/SHORTCUT: \"/home/me/New link.bslink\"", u"/SHORTCUT:", false, true, true, u"/home/me/New link.bslink"},
      {u"x /NETWORK_ADMIN", u"/NETWORK_ADMIN", false, false, true, u""},
      {u"", u"/AL", false, false, false, nullptr},
      {u"/AL ", u"/AL", false, true, true, u""},
      {u"\"/AL \"", u"/AL", false, true, true, u" "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.line) + " / " + ov::test::ToUtf8(row.sw));
    CCommandLine line(row.line);
    // The double negation reduces a result to true or false, so that a nonzero value compares
    // equal to the bool in the row.
    EXPECT_EQ(!!line.IsWholeLine(row.sw), row.whole);
    EXPECT_EQ(!!line.HasPrefix(row.sw, nullptr), row.prefix);
    // The preset text tells two outcomes apart: a switch that is not found must leave the argument
    // alone, while "/TAPE" found with nothing after it must overwrite it with an empty text.
    KString argument = u"unchanged";
    EXPECT_EQ(!!line.FindSwitch(row.sw, &argument), row.anywhere);
    EXPECT_EQ(argument, KString(row.argument ? row.argument : u"unchanged"));
  }
}

TEST(CommandLineTest, ArgumentsOfAProgramBecomeALineThatSplitsBackUnchanged) {
  const char* argv[] = {"/G:a /D:b", "plain", "with \"quote\"", "back\\slash\\", "caf\xc3\xa9"};
  CCommandLine line = CCommandLine::FromArguments(5, argv);
  ASSERT_EQ(line.GetArgCount(), 5);
  EXPECT_EQ(line.GetArg(0), KString(u"/G:a /D:b"));
  EXPECT_EQ(line.GetArg(2), KString(u"with \"quote\""));
  EXPECT_EQ(line.GetArg(3), KString(u"back\\slash\\"));
  // The two UTF-8 bytes c3 a9 come back as the one character U+00E9.
  EXPECT_EQ(line.GetArg(4), KString(u"caf\u00e9"));
  // The /D: lies inside the first argument, after a space, so it begins no argument.
  EXPECT_FALSE(line.FindSwitch(u"/D:", nullptr));
  EXPECT_TRUE(CCommandLine::FromArguments(0, argv).IsEmpty());
}

}  // namespace
