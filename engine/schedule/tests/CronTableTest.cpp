#include "engine/schedule/CronTable.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/ShellOutput.h"

namespace {

const char kForeign[] =
    "# the user's own table\n"
    "MAILTO=someone@example.org\n"
    "\n"
    "*/5 * * * * /usr/bin/true   # keep me\n"
    "#0 3 * * * disabled by hand\n";

TEST(CronTableTest, ForeignLinesSurviveOurChangesByteForByte) {
  CCronTable table;
  table.Parse(kForeign);
  EXPECT_TRUE(table.GetTaskNames().empty());
  EXPECT_EQ(table.Format(), kForeign);

  table.Add({"Ovindo.Docs", "0 21 * * 1,2,3,4,5", "'/opt/ovtaskrun' 'Ovindo.Docs'", true});
  table.Add({"Ovindo.Docs", "45 17 * * *", "'/opt/ovtaskrun' 'Ovindo.Docs'", true});
  table.Add({"Ovindo.Mail", "@reboot", "'/opt/agent'", true});
  const std::string withOurs = table.Format();
  EXPECT_EQ(withOurs.substr(0, sizeof kForeign - 1), kForeign);

  CCronTable again;
  again.Parse(withOurs);
  ASSERT_EQ(again.GetTaskNames(), (std::vector<std::string>{"Ovindo.Docs", "Ovindo.Mail"}));
  ASSERT_EQ(again.GetEntries("Ovindo.Docs").size(), 2u);
  EXPECT_EQ(again.GetEntries("Ovindo.Docs")[1].schedule, "45 17 * * *");
  EXPECT_EQ(again.GetEntries("Ovindo.Mail")[0].schedule, "@reboot");
  EXPECT_EQ(again.GetEntries("Ovindo.Mail")[0].command, "'/opt/agent'");

  EXPECT_TRUE(again.Remove("Ovindo.Docs"));
  EXPECT_FALSE(again.Remove("Ovindo.Docs"));
  EXPECT_TRUE(again.Remove("Ovindo.Mail"));
  EXPECT_EQ(again.Format(), kForeign);
}

TEST(CronTableTest, StoppedTasksStayAsCommentsThatCronSkips) {
  CCronTable table;
  table.Parse(kForeign);
  table.Add({"Ovindo.Docs", "0 21 * * *", "'/opt/ovtaskrun'", true});
  EXPECT_EQ(table.SetEnabled(false), 1);
  EXPECT_EQ(table.SetEnabled(false), 0);
  const std::string stopped = table.Format();
  EXPECT_NE(stopped.find("\n#ovindo-off: 0 21 * * * '/opt/ovtaskrun'\n"), std::string::npos) << stopped;
  // The hand-disabled foreign line is not ours to resume.
  CCronTable reread;
  reread.Parse(stopped);
  EXPECT_FALSE(reread.GetEntries("Ovindo.Docs")[0].enabled);
  EXPECT_EQ(reread.SetEnabled(true), 1);
  EXPECT_NE(reread.Format().find("#0 3 * * * disabled by hand\n"), std::string::npos);
  EXPECT_TRUE(reread.GetEntries("Ovindo.Docs")[0].enabled);
}

TEST(CronTableTest, TaskNamesOnOneLineFitOnTheirMarkerLine) {
  const std::string names[] = {"Ovindo.a\\b", "Ovindo.50% done", "Ovindo.  spaced  ", "Ovindo.tab\there"};
  CCronTable table;
  for (const std::string& name : names) EXPECT_TRUE(table.Add({name, "0 1 * * *", "'/x'", true})) << name;
  CCronTable reread;
  reread.Parse(table.Format());
  EXPECT_EQ(reread.GetTaskNames(), std::vector<std::string>(std::begin(names), std::end(names)));
}

// Cron reads a table line by line: whatever follows a line break in a part
// of our entry would be an entry of its own. No such part is ever written.
TEST(CronTableTest, AnEntryWithALineBreakOrNulInAnyPartIsRefused) {
  const std::string nul("a\0b", 3);
  const struct {
    const char* what;
    CCronTable::Entry entry;
  } rows[] = {
      {"task LF", {"Ovindo.Docs\n* * * * * touch /tmp/owned", "0 1 * * *", "'/x'", true}},
      {"task CR", {"Ovindo.Docs\r", "0 1 * * *", "'/x'", true}},
      {"task NUL", {"Ovindo." + nul, "0 1 * * *", "'/x'", true}},
      {"schedule", {"Ovindo.Docs", "0 1 * * *\n* * * * *", "'/x'", true}},
      {"command LF", {"Ovindo.Docs", "0 1 * * *", "'/x' 'a\n* * * * * touch /tmp/owned'", true}},
      {"command CR", {"Ovindo.Docs", "0 1 * * *", "'/x' 'a\rb'", true}},
      {"command NUL", {"Ovindo.Docs", "0 1 * * *", "'/x' '" + nul + "'", true}},
      {"no command", {"Ovindo.Docs", "0 1 * * *", "", true}},
      {"no schedule", {"Ovindo.Docs", "", "'/x'", true}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CCronTable table;
    table.Parse(kForeign);
    EXPECT_FALSE(table.Add(row.entry));
    EXPECT_TRUE(table.GetTaskNames().empty());
    EXPECT_EQ(table.Format(), kForeign);
  }
}

TEST(CronTableTest, AMarkerWithoutItsLineIsDroppedAndTheNextLineKept) {
  CCronTable table;
  table.Parse("# ovindo-task: Ovindo.Lost\n# a comment of the user\n");
  EXPECT_TRUE(table.GetTaskNames().empty());
  EXPECT_EQ(table.Format(), "# a comment of the user\n");
}

// What the shell makes of a quoted argument after cron's own unescaping.
std::string ThroughShell(const std::string& command) {
  return ShellOutput("printf '%s\\n' " + CCronTable::UnescapeCommand(command));
}

TEST(CronTableTest, QuotedArgumentsReachTheProgramUnchanged) {
  const std::string rows[] = {"/GS:My Set", "it's", "100%", "back\\slash", "a\\%b", "$HOME `id` \"q\"", "*", "-n"};
  for (const std::string& argument : rows) {
    SCOPED_TRACE(argument);
    const std::string quoted = CCronTable::QuoteArgument(argument);
    EXPECT_EQ(quoted.find_first_of("\n"), std::string::npos);
    EXPECT_EQ(ThroughShell(quoted), argument + "\n");
  }
  // No quoting keeps a line break inside cron's line: such an argument has
  // no quoted form at all.
  for (const std::string& argument : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
    EXPECT_EQ(CCronTable::QuoteArgument(argument), "");
    EXPECT_FALSE(CCronTable::IsOneLine(argument));
  }
}

// Cron's own reading of a command, as its source has it (the loop that
// turns '%' into line breaks): a backslash takes the next character along;
// before '%' the backslash goes, before anything else both stay; a '%' not
// so taken ends the command.
std::string AsCronReadsIt(const std::string& command) {
  std::string out;
  bool escaped = false;
  for (char c : command) {
    if (escaped) {
      if (c == '%') out.pop_back();
      out += c;
      escaped = false;
      continue;
    }
    if (c == '%') break;
    escaped = c == '\\';
    out += c;
  }
  return out;
}

// Each written line, read as cron reads it and run by /bin/sh as cron runs
// it, hands the set's name to the program whole, whatever it holds; and the
// program's own reading of the line agrees with cron's.
TEST(CronTableTest, AWrittenLineGivesTheProgramTheSetNameAsCronRunsIt) {
  const std::string names[] = {"c\\",         "\\",        "a\\b",     "a\\\\b",   "100%",       "%",
                               "%%",          "a\\%b",     "a\\\\%b",  "\\\\\\%",  "it's",       "'%'",
                               "\\'",         "'\\%",      "$HOME",    "`id`",     "\"q\" \\\"", "two  spaces ",
                               "back\\slash", "x\\%s\\n"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The program: printf, its format with a '%' and a backslash of its own.
    const std::string command = CCronTable::QuoteArgument("printf") + " " + CCronTable::QuoteArgument("<%s>\\n") +
                                " " + CCronTable::QuoteArgument(name);
    CCronTable table;
    ASSERT_TRUE(table.Add({"Ovindo.Set", "0 21 * * *", command, true}));
    // The line as it stands in the table, after its five time fields.
    const std::string text = table.Format();
    const size_t start = text.find("0 21 * * * ");
    ASSERT_NE(start, std::string::npos);
    const std::string line = text.substr(start + 11, text.find('\n', start) - start - 11);
    const std::string shell = AsCronReadsIt(line);
    EXPECT_EQ(CCronTable::UnescapeCommand(line), shell);
    EXPECT_EQ(ShellOutput(shell), "<" + name + ">\n");
  }
}

}  // namespace
