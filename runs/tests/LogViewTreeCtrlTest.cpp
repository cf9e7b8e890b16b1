// The log tree: how the engine's log reads into sections, blocks and lines;
// bulk blocks and their questions; incremental loads; the commands that save,
// print, mail and delete.
#include "runs/LogViewTreeCtrl.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/core/ReserveSet.h"
#include "engine/base/ReserveState.h"
#include "testing/ServerTestSupport.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TextPrinter.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "gui/tests/TextViewReader.h"
#include "runs/ProtocolBrunch.h"
#include "runs/tests/LogTreeTestSupport.h"
#include "testing/TempFolder.h"
#include "util/PathUtil.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "testing/RequiredInCI.h"

namespace {

using logtest::Dump;

// The file dialog hooks hand back paths as UTF-16, while the test folders give them in UTF-8, so
// the path goes through KString on its way.
std::u16string Native16(const std::string& path) {
  const KString text = ov::test::FromUtf8(path);
  return std::u16string(static_cast<const TCHAR*>(text));
}

// The base brings the tree m_tree, the set m_set whose log it reads, and the helpers that write or
// extend that log.
class LogViewTreeCtrlTest : public logtest::LogFixture {};

// Each row is a whole log and the exact tree it must give. In the first row WARNING stands before
// ERROR in the log, yet Errors comes first in the tree, and RESULT 2908 becomes "with errors"
// while 2906 becomes "successfully". A RESULT without a readable number counts as 0 and takes the
// text the test language has for 0.
TEST_F(LogViewTreeCtrlTest, ReadsSectionsBlocksAndLines) {
  const struct {
    const char* name;
    std::string log;
    std::string tree;
  } rows[] = {
      {"sections, results and sorted blocks",
       "BEGIN\tBackup 1\nWARNING\tdisk almost full\nERROR\tcannot read a.txt\nRESULT\tdone 2908\n"
       "BEGIN\tBackup 2\nINFO\tstarted\nRESULT\tdone 2906\n",
       "Backup 1 ( with errors )\n  Errors\n    cannot read a.txt\n  Warnings\n    disk almost full\n"
       "Backup 2 ( successfully )\n  Information\n    started\n"},
      {"a successful empty section says so",
       "BEGIN\tCheck\nRESULT\t2906\n", "Check ( successfully )\n  Nothing to do\n"},
      {"BEGIN without a TAB and a line without one are entries of UNKNOWN",
       "BEGIN\tRun\nBEGINNING of the end\nno tab at all here\n",
       "Run\n  Other entries\n    BEGINNING of the end\n    no tab at all here\n"},
      {"entries before the first section are not shown; short and comment lines are skipped",
       "ERROR\tstray line\nBEGIN\tRun\n# comment line\nab\nINFO\tkept\n", "Run\n  Information\n    kept\n"},
      {"an unknown block is named with its own name",
       "BEGIN\tRun\nFANCY\tsomething\n", "Run\n  Other entries (FANCY)\n    something\n"},
      {"a result that is no number reads as 0; a result outside a section changes nothing",
       "RESULT\t2906\nBEGIN\tRun\nINFO\tx-ray\nRESULT\tall done\n", "Run ( zero )\n  Information\n    x-ray\n"},
      {"CR LF line ends", "BEGIN\tRun\r\nINFO\tline one\r\n", "Run\n  Information\n    line one\n"},
      {"the summary's lines stand as the log has them",
       "BEGIN\tRun\nSESSION\tTOTAL_FILES=12\nSESSION\tKEY=Anna's key\nSESSION\tDURATION=3725\n"
       "SESSION\tSTRANGE=1\n",
       "Run\n  Summary\n    TOTAL_FILES=12\n    KEY=Anna's key\n    DURATION=3725\n    STRANGE=1\n"},
      {"a count of archives waiting to be sent stands also when it is 0",
       "BEGIN\tRun\nSESSION\tTOTAL_FILES=2\nSESSION\tFAILED_UPLOADS=0\nSESSION\tFAILED_UPLOADS=3\n"
       "BEGIN\tCancelled\nSESSION\tFAILED_UPLOADS=0\nRESULT\t2908\n",
       "Run\n  Summary\n    TOTAL_FILES=2\n    FAILED_UPLOADS=0\n    FAILED_UPLOADS=3\n"
       "Cancelled ( with errors )\n  Summary\n    FAILED_UPLOADS=0\n"},
      {"UTF-8 text", "BEGIN\tSicherung \xc3\xbc\xe2\x82\xac\nINFO\tDatei \xc3\xa4.txt\n",
       "Sicherung \xc3\xbc\xe2\x82\xac\n  Information\n    Datei \xc3\xa4.txt\n"},
  };
  // The same tree is loaded again for each row without being emptied here, so a load from position
  // 0 must also drop what the row before left in it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteLog(row.log);
    m_tree.LoadLog(&m_set, 0, FALSE);
    EXPECT_EQ(row.tree, Dump(m_tree));
    // None of these logs holds a bulk block, so no store may be left waiting for its node to be
    // opened.
    EXPECT_EQ(0, m_tree.GetPendingStoreCount());
  }
}

// A summary line is an entry as any other: whatever its name and value, a
// time, a size, a duration or a backup type's text number, the tree shows
// it as the log wrote it.
TEST_F(LogViewTreeCtrlTest, SummaryLinesStandAsTheLogWroteThem) {
  // With the texts the program ships, whose names of blocks the tree takes.
  CLangManager english;
  // The shipped language file has to pass through UnpackLanguageFile while it is read. The hook is
  // a global, so it is set for this one load and taken away again before other language files are
  // read.
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  ASSERT_TRUE(english.Load(GetProgramFolderFileName(_T("ENGLISH.lng"))));
  g_pfnLangFilePreprocess = nullptr;
  // The fixture's language manager is kept and put back at the end, because `english` is a local
  // object and the global pointer must not outlive it.
  CLangManager* kept = g_pLangManager;
  g_pLangManager = &english;
  const char* lines[] = {
      "TIME=1797283885", "TIME=0",  "NEXT_TIME=soon", "TOTAL_BYTES=180000", "SENT_BYTES=2048", "TOTAL_BYTES=-5",
      "DURATION=59",     "KEY=",    "KEY=a=b",        "TYPE=1679",          "TYPE=1680",       "TYPE=77",
      "UNKNOWN_NAME=3",  "=3",      "no equals sign",
  };
  // A log with a single summary line per round makes the comparison exact: a changed value, a
  // dropped line or an extra one shows up in the dump at once. The odd cases are an empty name, an
  // empty value, a second equals sign and no equals sign.
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    WriteLog(std::string("BEGIN\tRun\nSESSION\t") + line + "\n");
    m_tree.LoadLog(&m_set, 0, FALSE);
    EXPECT_EQ(std::string("Run\n  Summary\n    ") + line + "\n", Dump(m_tree));
  }
  g_pLangManager = kept;
}

// A read stops after 65535 bytes even without a line end, and what is left is read as a line of
// its own. For 68000 the first read takes "INFO\t" and 65530 of the 67994 x characters, which
// leaves 67994 - 65530 = 2464. For 65536 all 65530 x characters fit and just the line end remains.
TEST_F(LogViewTreeCtrlTest, ALineOverTheLongestReadGoesOnAsTheNextLine) {
  // Lines are read 65535 bytes at most; the reader's own blocks are 65536
  // bytes, so the lines also cross block ends.
  const struct {
    size_t length;  // of the whole line, "INFO\t" and '\n' included
    size_t rest;    // characters of the part that goes on as the next line
  } rows[] = {
      {65535, 0},     // exactly the longest, its line end included
      {65536, 0},     // the line end alone is left: too short to count
      {68000, 2464},  // the rest has no TAB: an entry of UNKNOWN
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    std::string log = "BEGIN\tRun\n";
    // The 6 taken off are the five characters of "INFO\t" and the line end, so the whole line is
    // exactly row.length bytes long.
    log += "INFO\t" + std::string(row.length - 6, 'x') + "\n";
    // A short line after the long one shows that reading finds its place again and goes on
    // normally.
    log += "INFO\tafter\n";
    WriteLog(log);
    m_tree.LoadLog(&m_set, 0, FALSE);
    HTREEITEM info = m_tree.GetChildItem(m_tree.GetRootItem());
    ASSERT_NE(nullptr, info);
    HTREEITEM line = m_tree.GetChildItem(info);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(u'x', m_tree.GetItemText(line)[0]);
    // "after" must follow the long line directly in the Information block, because any remainder
    // goes to another block and not between the two.
    EXPECT_EQ(CString(u"after"), m_tree.GetItemText(m_tree.GetNextSiblingItem(line)));
    // The remainder has no TAB and so lands in the block of other entries, the next sibling of
    // Information. Without a remainder that counts, there must be no second block at all.
    HTREEITEM unknown = m_tree.GetNextSiblingItem(info);
    if (row.rest) {
      ASSERT_NE(nullptr, unknown);
      EXPECT_EQ(static_cast<int>(row.rest), m_tree.GetItemText(m_tree.GetChildItem(unknown)).GetLength());
    } else {
      EXPECT_EQ(nullptr, unknown);
    }
  }
}

// Opening a bulk block of up to 5000 lines fills it without a question; from 5001 on the user is
// asked first. With No the node keeps its placeholder and its store, so it can still be opened
// later. The answer 0 in the first two rows is never used, since no question comes.
TEST_F(LogViewTreeCtrlTest, BulkBlocksWaitInStoresUntilOpened) {
  const struct {
    int lines;
    bool asked;
    int answer;
    bool opened;
  } rows[] = {
      {1, false, 0, true},
      {5000, false, 0, true},
      {5001, true, IDNO, false},
      {5001, true, IDYES, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    std::string log = "BEGIN\tRun\n";
    // The running number in each path lets the check below see that the first line of the log is
    // also the first child.
    for (int i = 0; i < row.lines; ++i) log += "BACKUP FILE\t/home/user/file" + std::to_string(i) + ".txt\n";
    log += "RESULT\t2906\n";
    WriteLog(log);
    m_tree.LoadLog(&m_set, 0, FALSE);
    HTREEITEM block = m_tree.GetChildItem(m_tree.GetRootItem());
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(CString(u"Files backed up"), m_tree.GetItemText(block));
    // Only the placeholder until the node is opened.
    ASSERT_NE(nullptr, m_tree.GetChildItem(block));
    // The one placeholder child gives the node something to expand; the lines themselves are held
    // in the store attached to the block.
    EXPECT_EQ(nullptr, m_tree.GetNextSiblingItem(m_tree.GetChildItem(block)));
    ASSERT_NE(nullptr, m_tree.GetItemStore(block));
    bool asked = false;
    // The hook answers in place of the user and notes that it was asked. The text must name the
    // number of lines with a thousands separator, as in 5,001 for the rows that ask.
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      asked = true;
      EXPECT_NE(std::u16string::npos, text.find(u"5,001"));
      return row.answer;
    });
    m_tree.Expand(block, TVE_EXPAND);
    ui::SetMessageBoxHook(nullptr);
    EXPECT_EQ(row.asked, asked);
    int children = 0;
    for (HTREEITEM c = m_tree.GetChildItem(block); c; c = m_tree.GetNextSiblingItem(c)) ++children;
    // After No the count is 1, the placeholder; after opening it equals the number of lines, so
    // the placeholder must be gone as well.
    EXPECT_EQ(row.opened ? row.lines : 1, children);
    EXPECT_EQ(row.opened ? 0 : 1, m_tree.GetPendingStoreCount());
    if (row.opened) {
      EXPECT_EQ(CString(u"/home/user/file0.txt"), m_tree.GetItemText(m_tree.GetChildItem(block)));
      // Once the lines are in the tree the node no longer refers to its store: its item data is
      // back to 0 and the pending count has dropped to 0.
      EXPECT_EQ(0u, m_tree.GetItemData(block));
    }
  }
}

// The second argument of LoadLog is the byte position where reading starts. Here the first run
// takes 12 + 9 + 12 = 33 bytes and the second 12 + 9 = 21, so the incremental loads start at 33
// and at 54. Only position 33 has a BEGIN line, and this decides between appending and rebuilding.
TEST_F(LogViewTreeCtrlTest, IncrementalLoadsAppendWholeSectionsAndRebuildOtherwise) {
  const std::string first = "BEGIN\tRun 1\nINFO\tone\nRESULT\t2906\n";
  WriteLog(first);
  m_tree.LoadLog(&m_set, 0, FALSE);
  HTREEITEM kept = m_tree.GetRootItem();
  m_tree.SetItemData(kept, 77);  // a mark that a rebuild would lose

  // A new section: only it is read and appended.
  const std::string second = "BEGIN\tRun 2\nINFO\ttwo\n";
  AppendLog(second);
  m_tree.LoadLog(&m_set, static_cast<int64_t>(first.size()), FALSE);
  EXPECT_EQ("Run 1 ( successfully )\n  Information\n    one\nRun 2\n  Information\n    two\n", Dump(m_tree));
  // The mark is still there, so the first run's node was left in place and not made again.
  EXPECT_EQ(77u, m_tree.GetItemData(m_tree.GetRootItem()));

  // Lines added to the last section: the read starts inside it, so all is
  // read again, and nothing shows twice.
  AppendLog("INFO\tthree\nRESULT\t2906\n");
  m_tree.LoadLog(&m_set, static_cast<int64_t>(first.size() + second.size()), FALSE);
  EXPECT_EQ("Run 1 ( successfully )\n  Information\n    one\nRun 2 ( successfully )\n  Information\n    two\n"
            "    three\n",
            Dump(m_tree));
  // The new root item carries no mark, which proves the rebuild that the text of the tree alone
  // could not show.
  EXPECT_NE(77u, m_tree.GetItemData(m_tree.GetRootItem()));
}

TEST_F(LogViewTreeCtrlTest, ReadsBeyondTwoGibibytes) {
  // A sparse log of 3 GiB whose last section starts past 2^31 bytes: the
  // read must seek with a 64-bit position to find it.
  const int64_t start = (int64_t{3} << 30);
  // The section begins at byte 3221225472, above the 2147483647 that a signed 32-bit position can
  // hold.
  const std::string section = "BEGIN\tLate run\nINFO\tfar away\nRESULT\t2906\n";
  {
    // The file is made through the system calls and not with WriteLog, so that a single write far
    // past its start leaves the bytes before it as a hole, which normally takes no disk space.
    const int fd = ::open(ov::test::ToUtf8(m_set.GetLogFileName()).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // pwrite puts the section at the given position and extends the file up to its end. The count
    // it returns is compared so that a short write stops the test here.
    ASSERT_EQ(static_cast<ssize_t>(section.size()), ::pwrite(fd, section.data(), section.size(), start));
    ::close(fd);
  }
  m_tree.LoadLog(&m_set, start, FALSE);
  EXPECT_EQ("Late run ( successfully )\n  Information\n    far away\n", Dump(m_tree));
}

TEST_F(LogViewTreeCtrlTest, SchedulerErrorsAreOneNodeAtTheTop) {
  WriteLog("BEGIN\tRun\nINFO\tok\n");
  int calls = 0;
  // The source stands in for the scheduler's own record of failed runs. It must be asked once in
  // each load whose last argument is TRUE, with the set being shown, hence two calls in all.
  CLogViewTreeCtrl::SetSchedulerErrorsSource([&](CReserveSet* set, CLogErrors& errors, int& count) {
    EXPECT_EQ(&m_set, set);
    ++calls;
    KStringArray error;
    error.Add(_T("The run of 03:00 failed"));
    // The leading TAB marks a detail line, which the tree shows with "> " in its place. An empty
    // line closes the error.
    error.Add(_T("\tcannot open the storage"));
    errors.Add(error);
    count = 1;
    return TRUE;
  });
  m_tree.LoadLog(&m_set, 0, TRUE);
  // An incremental load of nothing new appends the errors again: replaced,
  // not duplicated.
  m_tree.LoadLog(&m_set, static_cast<int64_t>(std::string("BEGIN\tRun\nINFO\tok\n").size()), TRUE);
  // The source is static and the lambda refers to locals of this test, so it has to be removed
  // before the test ends.
  CLogViewTreeCtrl::SetSchedulerErrorsSource(nullptr);
  EXPECT_EQ(2, calls);
  EXPECT_EQ("Errors of scheduled runs\n  The run of 03:00 failed\n  > cannot open the storage\n  \n"
            "Run\n  Information\n    ok\n",
            Dump(m_tree));
}

TEST_F(LogViewTreeCtrlTest, AMissingLogShowsNothingButTheSchedulerErrors) {
  WriteLog("BEGIN\tRun\n");
  // The tree is filled first, so that the later dump also proves that the old run disappears when
  // its log cannot be opened.
  m_tree.LoadLog(&m_set, 0, FALSE);
  ASSERT_EQ(0, ::unlink(ov::test::ToUtf8(m_set.GetLogFileName()).c_str()));
  CLogViewTreeCtrl::SetSchedulerErrorsSource([](CReserveSet*, CLogErrors& errors, int& count) {
    KStringArray error;
    error.Add(_T("failed"));
    errors.Add(error);
    count = 1;
    return TRUE;
  });
  m_tree.LoadLog(&m_set, 0, TRUE);
  CLogViewTreeCtrl::SetSchedulerErrorsSource(nullptr);
  EXPECT_EQ("Errors of scheduled runs\n  failed\n  \n", Dump(m_tree));
}

// Answering No leaves the bulk block's name with one line of indentation below it, the
// placeholder's empty text. Answering Yes writes the stored lines although the node was never
// opened. In both files Errors stands before the bulk block, in the order of the tree and not of
// the log.
TEST_F(LogViewTreeCtrlTest, SavingAsksWhetherToWriteTheBulkBlocks) {
  WriteLog("BEGIN\tRun\nBACKUP FILE\t/a\nBACKUP FILE\t/b\nERROR\tbad\nRESULT\t2908\n");
  const struct {
    int answer;
    const char* file;
  } rows[] = {
      {IDNO, "Run ( with errors )\n  Errors\n    bad\n  Files backed up\n    \n"},
      {IDYES, "Run ( with errors )\n  Errors\n    bad\n  Files backed up\n    /a\n    /b\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    // Loading again for each row puts the bulk lines back into an unopened store, whatever the
    // previous save did with it.
    m_tree.LoadLog(&m_set, 0, FALSE);
    const std::string target = Home("saved.log");
    // The hook replaces the dialog and returns the chosen path, so the command runs through to the
    // written file without a user.
    ui::SetFileDialogHook([&](const ui::FileDialogRequest&, int*) { return std::vector<std::u16string>{Native16(target)}; });
    int questions = 0;
    ui::SetMessageBoxHook([&](HWND, const std::u16string&, const std::u16string&, UINT) {
      ++questions;
      return row.answer;
    });
    m_tree.SendMessage(WM_COMMAND, CLogViewTreeCtrl::ID_LOG_SAVE_LOG_AS, 0);
    ui::SetMessageBoxHook(nullptr);
    ui::SetFileDialogHook(nullptr);
    EXPECT_EQ(1, questions);  // asked once for the whole walk
    std::string expected = row.file;
    std::string crlf;
    // The rows are written with plain line feeds for readability, while the saved file has CR LF,
    // so each line feed is widened before the comparison.
    for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(crlf, logtest::ReadFile(target));
  }
}

TEST_F(LogViewTreeCtrlTest, PrintingNeverTouchesTheSetsLog) {
  const std::string log = "BEGIN\tRun\nERROR\tbad\nRESULT\t2908\n";
  WriteLog(log);
  m_tree.LoadLog(&m_set, 0, FALSE);
  // The command works on the selected item, so the run has to be chosen before the message is
  // sent.
  m_tree.SelectItem(m_tree.GetRootItem());
  KString printedPath;
  std::string printed;
  // The printer gets the path of a file holding the item's text. It is read inside the hook,
  // because the file is gone when the command returns.
  CLogViewTreeCtrl::SetPrinter([&](const KString& path, const KString& title) {
    printedPath = path;
    printed = logtest::ReadFile(ov::test::ToUtf8(path));
    EXPECT_EQ(KString(_T("Run ( with errors )")), title);
    return TRUE;
  });
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDNO; });
  m_tree.SendMessage(WM_COMMAND, CLogViewTreeCtrl::ID_LOG_PRINT_ITEM, 0);
  ui::SetMessageBoxHook(nullptr);
  CLogViewTreeCtrl::SetPrinter(nullptr);
  // The item's own text stands as a heading followed by an empty line, and its children start
  // without indentation.
  EXPECT_EQ("Run ( with errors )\r\n\r\nErrors\r\n  bad\r\n", printed);
  EXPECT_NE(m_set.GetLogFileName(), printedPath);
  EXPECT_NE(0, ::access(ov::test::ToUtf8(printedPath).c_str(), F_OK));  // removed after printing
  // The log is compared byte for byte, so a print that wrote its text over it would be noticed,
  // and not only one that deleted it.
  EXPECT_EQ(log, logtest::ReadFile(ov::test::ToUtf8(m_set.GetLogFileName())));
}

// The toolbar's commands of one entry (Print, Open as text, Save item as)
// with no entry chosen say what they need, and do nothing else.
TEST_F(LogViewTreeCtrlTest, AnEntryCommandWithNothingChosenSaysToChooseAnEntry) {
  WriteLog("BEGIN\tRun\nERROR\tbad\nRESULT\t2908\n");
  m_tree.LoadLog(&m_set, 0, FALSE);
  int printed = 0, asked = 0;
  // The printer and the file dialog only count their calls. Both must stay at 0 after all three
  // commands, which shows that the message comes in place of the work and not in addition to it.
  CLogViewTreeCtrl::SetPrinter([&](const KString&, const KString&) { return ++printed, TRUE; });
  ui::SetFileDialogHook([&](const ui::FileDialogRequest&, int*) { return ++asked, std::vector<std::u16string>{}; });
  for (const UINT command : {CLogViewTreeCtrl::ID_LOG_PRINT_ITEM, CLogViewTreeCtrl::ID_LOG_OPEN_ITEM,
                             CLogViewTreeCtrl::ID_LOG_SAVE_ITEM_AS}) {
    SCOPED_TRACE(command);
    // The selection is cleared in each round and checked, since the commands would otherwise act
    // on an entry and no message would come.
    m_tree.SelectItem(nullptr);
    ASSERT_EQ(nullptr, m_tree.GetSelectedItem());
    std::vector<std::u16string> boxes;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      boxes.push_back(text);
      return IDOK;
    });
    m_tree.SendMessage(WM_COMMAND, command, 0);
    ui::SetMessageBoxHook(nullptr);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(u"Choose an entry of the log first: a run, or a part of one.", boxes[0]);
  }
  ui::SetFileDialogHook(nullptr);
  CLogViewTreeCtrl::SetPrinter(nullptr);
  EXPECT_EQ(0, printed);
  EXPECT_EQ(0, asked);
}

TEST_F(LogViewTreeCtrlTest, PrintsTextIntoAPdfFile) {
  const std::string pdf = Home("log.pdf");
  // The third argument names a file, so the text is written there and no printer is needed.
  ASSERT_TRUE(ui::PrintPlainText(u"Log", u"Run ( successfully )\n  Information\n", CString(Native16(pdf)).str()));
  // A PDF file begins with these four characters, which is enough to tell it from plain text or an
  // empty file.
  EXPECT_EQ("%PDF", logtest::ReadFile(pdf).substr(0, 4));
}

TEST_F(LogViewTreeCtrlTest, WithoutAPrinterTheItemIsWrittenAsAPdfFileWhenTheUserWantsOne) {
  // With a printer present the command would not ask about a PDF file, and the numbers of boxes
  // below would not hold.
  if (ui::HasPrinter()) GTEST_SKIP() << "this computer has a printer";
  WriteLog("BEGIN\tRun\nERROR\tbad\nRESULT\t2908\n");
  m_tree.LoadLog(&m_set, 0, FALSE);
  m_tree.SelectItem(m_tree.GetRootItem());
  const std::string pdf = Home("run.pdf");
  // No comes first on purpose: the check that no file exists works only before the round with Yes
  // has created it.
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    std::vector<std::u16string> boxes;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      boxes.push_back(text);
      // Two different questions arrive here. The one whose text starts with "No printer" gets the
      // row's answer; the one about the long lists before it is always declined.
      return text.find(u"No printer") == 0 ? answer : IDNO;
    });
    ui::SetFileDialogHook([&](const ui::FileDialogRequest&, int*) { return std::vector<std::u16string>{Native16(pdf)}; });
    m_tree.SendMessage(WM_COMMAND, CLogViewTreeCtrl::ID_LOG_PRINT_ITEM, 0);
    ui::SetMessageBoxHook(nullptr);
    ui::SetFileDialogHook(nullptr);
    // The question that there is no printer, then (after Yes) where the file went.
    ASSERT_EQ(answer == IDYES ? 3u : 2u, boxes.size());
    EXPECT_EQ(0u, boxes[1].find(u"No printer"));
    if (answer == IDYES) {
      EXPECT_EQ(u"Written as " + Native16(pdf), boxes[2]);
      EXPECT_EQ("%PDF", logtest::ReadFile(pdf).substr(0, 4));
    } else {
      EXPECT_NE(0, ::access(pdf.c_str(), F_OK));
    }
  }
}

TEST_F(LogViewTreeCtrlTest, OpenAsTextShowsTheItemHereWhenNoProgramOpensIt) {
  WriteLog("BEGIN\tRun\nERROR\tbad\nRESULT\t2908\n");
  m_tree.LoadLog(&m_set, 0, FALSE);
  m_tree.SelectItem(m_tree.GetRootItem());
  // A desktop without the opener.
  const char* path = getenv("PATH");
  // The value is copied into a string, because setenv may make the pointer from getenv invalid.
  const std::string kept = path ? path : "";
  // PATH then names just the test's home folder, where no program for opening a text is found, so
  // the command falls back to the window of its own.
  setenv("PATH", HomeFolder().Native("").c_str(), 1);
  ov::test::ShownText shown;
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDNO; });
  // The hook runs while the modal window is up. It has to read the text before the click on
  // Cancel, which closes the window and lets SendMessage return.
  ui::SetModalHook([&](HWND window) {
    shown = ov::test::ReadTextView(window);
    ui::test::Click(window, IDCANCEL);
  });
  m_tree.SendMessage(WM_COMMAND, CLogViewTreeCtrl::ID_LOG_OPEN_ITEM, 0);
  ui::SetModalHook(nullptr);
  ui::SetMessageBoxHook(nullptr);
  setenv("PATH", kept.c_str(), 1);
  EXPECT_EQ(u"Run ( with errors )\r\n\r\nErrors\r\n  bad\r\n", shown.text);
  EXPECT_EQ(u"Run ( with errors )", shown.title);
}

// The log is written and loaded anew for each answer. After No the file and the 3 items (run,
// block and line) remain; after Yes the file is gone and the tree is empty as well.
TEST_F(LogViewTreeCtrlTest, DeletingTheLogAsksFirst) {
  const struct {
    int answer;
    bool kept;
  } rows[] = {{IDNO, true}, {IDYES, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    WriteLog("BEGIN\tRun\nINFO\tx-ray\n");
    m_tree.LoadLog(&m_set, 0, FALSE);
    ui::SetMessageBoxHook([&](HWND, const std::u16string&, const std::u16string&, UINT) { return row.answer; });
    m_tree.SendMessage(WM_COMMAND, CLogViewTreeCtrl::ID_LOG_DELETE_LOG, 0);
    ui::SetMessageBoxHook(nullptr);
    EXPECT_EQ(row.kept, ::access(ov::test::ToUtf8(m_set.GetLogFileName()).c_str(), F_OK) == 0);
    EXPECT_EQ(row.kept ? 3u : 0u, m_tree.GetCount());
  }
}

// The item goes to the branding's support address through the mail
// account of the configuration, here a real SMTP server on loopback; a
// server that is gone makes a failure notice with the reason.
TEST_F(LogViewTreeCtrlTest, MailsTheSelectedItemToSupport) {
  if (!servertest::HavePythonModule("aiosmtpd")) OV_SKIP_UNLESS_CI() << "aiosmtpd is not installed";
  ov::test::TempFolder scratch;
  servertest::CSmtpServer server;
  ASSERT_TRUE(server.Start(scratch.Native(""), scratch.Native("mail")));
  // The branding and the configuration go back however the test ends.
  struct CRestore {
    CConfigurationInfo Configuration = CReserveState::confInfo;
    ~CRestore() {
      CReserveState::confInfo = Configuration;
      g_pOEMInfo = nullptr;
    }
  } restore;
  COEMInfo oem;
  oem.SUPPORT = _T("support@example.org");
  g_pOEMInfo = &oem;
  CReserveState::confInfo.m_SMTPInfo.m_strSMTPServer = _T("127.0.0.1");
  // The port is taken from the running server and not fixed, so the test does not depend on a
  // certain port being free.
  CReserveState::confInfo.m_SMTPInfo.m_nSMTPPort = server.Port();
  CReserveState::confInfo.m_SMTPInfo.m_strSender = _T("backup@example.org");
  WriteLog("BEGIN\tRun\nERROR\tbad\n");
  m_tree.LoadLog(&m_set, 0, FALSE);
  m_tree.SelectItem(m_tree.GetRootItem());
  // The row with the running server must come first, as the server is stopped for the second and
  // not started again. One box is expected in the first round and two in the second.
  const struct {
    bool serverUp;
    int notices;  // failure notices after the question about long lists
  } rows[] = {{true, 0}, {false, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.serverUp);
    if (!row.serverUp) server.Stop();
    std::vector<std::u16string> boxes;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      boxes.push_back(text);
      return IDNO;
    });
    m_tree.SendMessage(WM_COMMAND, CLogViewTreeCtrl::ID_LOG_MAIL_ITEM, 0);
    ui::SetMessageBoxHook(nullptr);
    ASSERT_EQ(static_cast<size_t>(1 + row.notices), boxes.size());
    if (row.notices) {
      // The notice must start with this text and name the server from the configuration, so the
      // user can see which setting to look at.
      EXPECT_EQ(0u, boxes[1].find(u"Mail failed\n\nThe mail cannot be sent through 127.0.0.1"))
          << ov::test::ToUtf8(boxes[1].c_str());
    }
  }
  EXPECT_EQ("support@example.org", logtest::ReadFile(scratch.Native("mail/1.rcpt")));
  EXPECT_EQ("Run", logtest::ReadFile(scratch.Native("mail/1.subject")));
  // The item's own text became the subject, so the body starts with its children and does not
  // repeat the heading.
  EXPECT_EQ("Errors\r\n  bad\r\n", logtest::ReadFile(scratch.Native("mail/1.part1")));
  // The server numbers the messages it receives. The absent second one shows that the failed round
  // delivered nothing.
  EXPECT_FALSE(std::filesystem::exists(scratch.Native("mail/2.eml")));
}

TEST_F(LogViewTreeCtrlTest, ContextMenuOffersTheCommandsOfTheSelectedItem) {
  WriteLog("BEGIN\tRun\nINFO\tx-ray\n");
  m_tree.LoadLog(&m_set, 0, FALSE);
  std::vector<UINT> ids;
  // The hook gets the finished menu in place of showing it, notes each entry's command, and
  // returns 0, which means that nothing was chosen.
  ui::SetPopupMenuHook([&](HMENU menu) {
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) ids.push_back(::GetMenuItemID(menu, i));
    return 0u;
  });
  CRect rect;
  // TRUE asks for the rectangle of the text alone, so its centre is sure to hit the item and not
  // the empty space beside it.
  m_tree.GetItemRect(m_tree.GetRootItem(), &rect, TRUE);
  ui::test::ClickAt(m_tree.GetSafeHwnd(), rect.CenterPoint(), true);
  ui::SetPopupMenuHook(nullptr);
  // No item was selected by the test, so it is the click that opens the menu which must also
  // choose the item the commands will work on.
  EXPECT_EQ(m_tree.GetRootItem(), m_tree.GetSelectedItem());
  // The zeros are separators, for which GetMenuItemID returns 0. The comparison fixes the order
  // and the grouping of the commands as well as their numbers.
  const std::vector<UINT> expected = {33005, 33009, 33006, 0, 33007, 33008, 0, 33010};
  EXPECT_EQ(expected, ids);
}

}  // namespace
