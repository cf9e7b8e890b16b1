// The language-file reader: plain, UTF-8, scrambled and packed files,
// directives, includes and the pre-step.
#include "gui/LangFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/LangManager.h"
#include "util/CharSet.h"
#include "util/PathUtil.h"
#include "testing/TempFolder.h"

namespace {

// Writes small language files into a scratch folder, loads them through CLangManager and checks
// the blocks, records and errors that result. Scrambling works in place, line by line, and keeps
// the length of the line. Packed files are read only with g_pfnLangFilePreprocess set, which turns
// them into a temporary plain copy before the reader sees them. That pointer, the program's path
// and TMPDIR belong to the whole process, so whoever changes them has to put them back. The last
// two tests use the language file and the packer that lie in the program folder.
std::string Scrambled(std::string line) {
  ScrambleLangLine(line.data());
  return line;
}

// A manager, a scratch folder that also serves as the temporary folder, and
// the pre-step and the program's path put back afterwards.
class LangFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_program = GetCurrentModuleFileName();
    const char* previous = getenv("TMPDIR");
    // Unset and empty are different states: a variable that was not set must be removed again
    // afterwards, not left behind empty.
    m_hadTemp = previous != nullptr;
    // Copied, because the pointer from getenv may no longer be valid after setenv.
    if (previous) m_previousTemp = previous;
    // Unpacked copies now land in the scratch folder, where TemporaryFiles can count them.
    setenv("TMPDIR", m_folder.Native("").c_str(), 1);
  }
  void TearDown() override {
    // Left in place, the pre-step would make later tests refuse plain files.
    g_pfnLangFilePreprocess = nullptr;
    SetCurrentModuleFileName(m_program);
    if (m_hadTemp)
      setenv("TMPDIR", m_previousTemp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  BOOL Load(const std::string& name) { return m_lang.Load(m_folder.Path(name)); }
  KString Text(const TCHAR* block, const TCHAR* key) {
    // A record that is not found yields a marker text, so the comparison fails instead of
    // following a null pointer.
    CLangIdentInfo* record = m_lang.FindKeyInNamedBlock(block, key);
    return record ? record->m_strValue : KString(_T("<missing>"));
  }
  // Files left in the scratch folder beside the ones the test wrote.
  int TemporaryFiles() {
    int count = 0;
    // Looks at the top level only; subfolders are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Native("")))
      if (entry.path().extension() == ".tmp") ++count;
    return count;
  }

  ov::test::TempFolder m_folder;
  CLangManager m_lang;
  bool m_hadTemp = false;
  std::string m_previousTemp;
  KString m_program;
};

TEST(CutLineEndTest, CutsOneLineFeedThenOneCarriageReturn) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {{"", ""}, {"a\n", "a"}, {"a\r\n", "a"}, {"a\r", "a"}, {"a\n\n", "a\n"}, {"a\r\r\n", "a\r"}, {"\n", ""}};
  // At most one line feed goes, then at most one carriage return: "a\r\r\n" keeps its first '\r',
  // and "a\n\n" keeps a line feed because no '\r' comes before it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    std::string line = row.in;
    CutLineEnd(line.data());
    // Compared as C strings: the cut ends the text inside the buffer, while size() of the
    // std::string stays as it was.
    EXPECT_STREQ(row.out, line.c_str());
  }
}

TEST(ScrambleTest, RoundTripsAndNeverMakesLineBreaks) {
  std::string all;
  all += '\t';
  // With the tab this makes 225 byte values. The other control bytes are left out; the packer
  // refuses such a line, as a later test shows.
  for (int c = 0x20; c < 0x100; ++c) all += static_cast<char>(c);
  // Dropping 0, 1 or 2 leading characters moves every remaining byte to another position, so the
  // result does not rest on one position per byte.
  for (int shift = 0; shift < 3; ++shift) {
    std::string line = all.substr(shift);
    std::string scrambled = Scrambled(line);
    // The length 3 is needed to keep the zero byte in the search set. A zero in the scrambled line
    // would end it early, and a line break would split it.
    EXPECT_EQ(std::string::npos, scrambled.find_first_of(std::string("\r\n\0", 3)));
    DescrambleLangLine(scrambled.data());
    EXPECT_EQ(line, scrambled);
  }
}

TEST_F(LangFileTest, PlainFileFillsBlocksAndRecords) {
  m_folder.Write("plain.lng",
                 "5=before any block\r\n"
                 "# a comment = not a record\r\n"
                 "LANGUAGE=English\r\n"
                 "BLOCK MessageStrings\r\n"
                 "100=Hello %s\r\n"
                 "101=Two\\nlines\r\n"
                 "12abc=digits first\r\n"
                 "no equals sign here\r\n"
                 "\r\n"
                 "BLOCK AboutDlg\r\n"
                 "CAPTION=About\n"
                 " key = value \r\n"
                 "=empty key\r\n"
                 "block AboutDlg\r\n");
  ASSERT_TRUE(Load("plain.lng"));
  EXPECT_TRUE(m_lang.GetLanguageName() == KString(_T("English")));
  const KStringArray& blocks = m_lang.GetBlockNames();
  // DEFAULT is there from the start at index 0, so MessageStrings gets 1 and AboutDlg gets 2.
  ASSERT_EQ(3, blocks.GetSize());
  EXPECT_TRUE(blocks[0] == KString(_T("DEFAULT")));
  EXPECT_EQ(1, m_lang.GetMessageBlock());
  EXPECT_EQ(2, m_lang.GetCurrentBlock());  // the last BLOCK line read

  // Records read before any BLOCK line carry -1, not the index of DEFAULT. The number is made of
  // the leading digits, so "12abc" gives 12, and a key without any gives 0. A backslash followed
  // by n becomes a line feed, and blanks around '=' stay part of the key and the value.
  struct Row {
    const char16_t* key;
    int block;
    int number;
    int hasFormat;
    const char16_t* value;
  } rows[] = {
      {u"5", -1, 5, 0, u"before any block"}, {u"100", 1, 100, 1, u"Hello %s"},
      {u"101", 1, 101, 0, u"Two\nlines"},    {u"12abc", 1, 12, 0, u"digits first"},
      {u"CAPTION", 2, 0, 0, u"About"},       {u" key ", 2, 0, 0, u" value "},
      {u"", 2, 0, 0, u"empty key"},
  };
  // Seven records: the comment does not count although it contains '=', and neither do the
  // directives, the blank line and the line without '='.
  ASSERT_EQ(static_cast<int>(std::size(rows)), m_lang.GetRecords().GetSize());
  auto* node = m_lang.GetRecords().GetHeadNode();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(KString(row.key).GetLength(), 'k'));
    CLangIdentInfo* record = node->pItem;
    EXPECT_TRUE(record->m_strKey == KString(row.key));
    EXPECT_TRUE(record->m_strValue == KString(row.value));
    EXPECT_EQ(row.block, record->m_nBlock);
    EXPECT_EQ(row.number, record->m_nNumericKey);
    EXPECT_EQ(row.hasFormat, record->m_bHasFormat);
    node = node->pNext;
  }
}

TEST_F(LangFileTest, LongLinesArriveInPieces) {
  // With "k=" the line is LANG_FILE_MAX_LINE + 102 bytes long. The first piece takes
  // LANG_FILE_MAX_LINE of them, two being the key and '=', and 102 are left for the second piece.
  std::string value(LANG_FILE_MAX_LINE + 100, 'v');
  m_folder.Write("long.lng", "BLOCK B\r\nk=" + value + "\r\n");
  ASSERT_TRUE(Load("long.lng"));
  // The first piece holds the record's first 10239 bytes; the rest is a
  // line without '=' and is dropped.
  EXPECT_EQ(LANG_FILE_MAX_LINE - 2, Text(_T("B"), _T("k")).GetLength());
  EXPECT_EQ(1, m_lang.GetRecords().GetSize());
}

TEST_F(LangFileTest, Utf8SwitchAppliesFromItsLine) {
  // "\xE9" alone is not UTF-8 and reads as U+00E9; after the switch the
  // two-byte form reads as the same letter.
  m_folder.Write("utf8.lng", "BLOCK B\r\na=caf\xE9\r\nUTF8=TRUE\r\nb=caf\xC3\xA9\r\nc=UTF8=TRUE\r\n");
  ASSERT_TRUE(Load("utf8.lng"));
  EXPECT_TRUE(Text(_T("B"), _T("a")) == KString(u"caf\u00E9"));
  EXPECT_TRUE(Text(_T("B"), _T("b")) == KString(u"caf\u00E9"));
  // The switch has the form of a record, yet it is used up as a directive and leaves none.
  EXPECT_TRUE(m_lang.FindKeyInNamedBlock(_T("B"), _T("UTF8")) == nullptr);
}

TEST_F(LangFileTest, ScrambledFilesAreReadOnlyBehindTheirMarker) {
  // Each line is scrambled by itself and the line ends are added plainly, so the reader can still
  // split the file before it descrambles.
  m_folder.Write("scrambled.lng", Scrambled("CRYPT LANG FILE") + "\r\n" + Scrambled("UTF8=TRUE") + "\r\n" +
                                      Scrambled("BLOCK B") + "\r\n" + Scrambled("k=caf\xC3\xA9") + "\r\n");
  ASSERT_TRUE(Load("scrambled.lng"));
  EXPECT_TRUE(Text(_T("B"), _T("k")) == KString(u"caf\u00E9"));

  // The marker written plainly is an ordinary line without '='.
  CLangManager plain;
  m_folder.Write("marker.lng", "CRYPT LANG FILE\r\nBLOCK B\r\nk=v\r\n");
  ASSERT_TRUE(plain.Load(m_folder.Path("marker.lng")));
  EXPECT_TRUE(plain.FindKeyInNamedBlock(_T("B"), _T("k"))->m_strValue == KString(_T("v")));
}

TEST_F(LangFileTest, IncludesReadBesideTheIncludingFile) {
  // part.lng exists only in this subfolder, so looking for it in the scratch folder itself would
  // fail.
  std::filesystem::create_directory(m_folder.Native("sub"));
  m_folder.Write("sub/main.lng", "BLOCK B\r\na=1\r\nINCLUDE part.lng\r\nc=3\r\n");
  m_folder.Write("sub/part.lng", "b=2\r\nBLOCK C\r\nx=9\r\n");
  ASSERT_TRUE(Load("sub/main.lng"));
  // Records in reading order; the include's BLOCK line stays current.
  const char16_t* keys[] = {u"a", u"b", u"x", u"c"};
  // B has index 1 and C has 2. The include opens C and nothing switches back, so c=3 lands in C
  // although it is written under B in main.lng.
  int blocks[] = {1, 1, 2, 2};
  auto* node = m_lang.GetRecords().GetHeadNode();
  for (int i = 0; i < 4; ++i, node = node->pNext) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(node->pItem->m_strKey == KString(keys[i]));
    EXPECT_EQ(blocks[i], node->pItem->m_nBlock);
  }

  // An include with a folder is read as written (here: absolute).
  m_folder.Write("abs.lng", "INCLUDE " + m_folder.Native("sub/part.lng") + "\r\n");
  CLangManager other;
  EXPECT_TRUE(other.Load(m_folder.Path("abs.lng")));
  EXPECT_EQ(2, other.GetRecords().GetSize());
}

TEST_F(LangFileTest, IncludeCyclesMissingFilesAndDevicesFailClearly) {
  struct Row {
    const char* what;
    const char* file;
  } rows[] = {{"itself", "self.lng"},
              {"through another", "ping.lng"},
              {"missing", "lost.lng"},
              // Neither ends: one would be read forever, the other never opens.
              {"a device", "device.lng"},
              {"a pipe", "pipe.lng"}};
  m_folder.Write("self.lng", "BLOCK B\r\nk=v\r\nINCLUDE self.lng\r\n");
  // The cycle closes only at the second step: ping.lng reads pong.lng, which asks for ping.lng
  // again. Comparing a file only with the names on its own INCLUDE lines would miss it.
  m_folder.Write("ping.lng", "BLOCK B\r\nk=v\r\nINCLUDE pong.lng\r\n");
  m_folder.Write("pong.lng", "INCLUDE ping.lng\r\n");
  m_folder.Write("lost.lng", "BLOCK B\r\nk=v\r\nINCLUDE nowhere.lng\r\nafter=x\r\n");
  m_folder.Write("device.lng", "BLOCK B\r\nk=v\r\nINCLUDE /dev/zero\r\nafter=x\r\n");
  // Opening a pipe to read normally waits for a writer, and here none ever comes. A reader that
  // simply opened it would hang the test.
  ASSERT_EQ(0, mkfifo(m_folder.Native("fifo.lng").c_str(), 0600));
  m_folder.Write("pipe.lng", "BLOCK B\r\nk=v\r\nINCLUDE fifo.lng\r\nafter=x\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh manager for each row; with a shared one the record k of an earlier row would satisfy
    // the check below.
    CLangManager lang;
    EXPECT_FALSE(lang.Load(m_folder.Path(row.file)));
    EXPECT_FALSE(lang.GetLoadError().IsEmpty());
    // What was read before the failure stays; nothing after it is read.
    EXPECT_TRUE(lang.FindKeyInNamedBlock(_T("B"), _T("k")) != nullptr);
    // Tells something only for the missing file, the device and the pipe; the files of the two
    // cycles have no such line.
    EXPECT_TRUE(lang.FindKeyInNamedBlock(_T("B"), _T("after")) == nullptr);
  }
}

TEST_F(LangFileTest, MessageBlockIsFixedByItsFirstAppearance) {
  // MessageStrings appears first as block 1. Its second BLOCK line goes back to that index instead
  // of adding a block, so record 2 is found as a message as well.
  m_folder.Write("a.lng", "BLOCK MessageStrings\r\n1=a\r\nBLOCK Other\r\nBLOCK MessageStrings\r\n2=b\r\n");
  ASSERT_TRUE(Load("a.lng"));
  ASSERT_TRUE(Load("a.lng"));
  EXPECT_EQ(1, m_lang.GetMessageBlock());
  // DEFAULT, MessageStrings and Other: the second load finds the names again and adds none.
  EXPECT_EQ(3, m_lang.GetBlockNames().GetSize());
  EXPECT_EQ(4, m_lang.GetRecords().GetSize());  // loading twice doubles the records
  EXPECT_TRUE(m_lang.GetMessage(2) == KString(_T("b")));
}

TEST_F(LangFileTest, SetLocaleStaysWithTheManager) {
  // With nullptr setlocale only reports. The result is copied, because later calls may overwrite
  // the buffer.
  std::string before = setlocale(LC_ALL, nullptr);
  m_folder.Write("loc.lng", "SET_LOCALE C.UTF-8\r\n");
  ASSERT_TRUE(Load("loc.lng"));
  EXPECT_NE(nullptr, m_lang.GetTextLocale());
  EXPECT_EQ(before, setlocale(LC_ALL, nullptr));

  CLangManager unknown;
  // An unknown locale is no reason to fail: the file loads and merely leaves the manager without a
  // text locale.
  m_folder.Write("bad.lng", "SET_LOCALE no_SUCH.locale\r\nBLOCK B\r\nk=v\r\n");
  EXPECT_TRUE(unknown.Load(m_folder.Path("bad.lng")));
  EXPECT_EQ(nullptr, unknown.GetTextLocale());
}

TEST_F(LangFileTest, MissingFileFails) {
  EXPECT_FALSE(Load("absent.lng"));
  EXPECT_FALSE(m_lang.GetLoadError().IsEmpty());
  // The default block is present even when nothing could be read.
  EXPECT_TRUE(m_lang.GetBlockNames()[0] == KString(_T("DEFAULT")));
}

TEST_F(LangFileTest, PackedFilesLoadThroughThePreStep) {
  struct Row {
    const char* what;
    BOOL scramble;
  } rows[] = {{"packed", FALSE}, {"packed and scrambled", TRUE}};
  m_folder.Write("src.lng", "UTF8=TRUE\r\nBLOCK MessageStrings\r\n100=Gr\xC3\xBC\xC3\x9F %d\r\n\r\n# note\r\nBLOCK D\r\nCAPTION=Title\r\n");
  // Must be set before Load, which cannot read a packed file by itself. TearDown removes it.
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    KString error;
    ASSERT_TRUE(PackLanguageFile(m_folder.Path("src.lng"), m_folder.Path("out.lng"), row.scramble, error));
    std::string packed = m_folder.Read("out.lng");
    // Stops here if the output is too short, before the first byte is looked at.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ('\x1F', packed[0]);
    CLangManager lang;
    ASSERT_TRUE(lang.Load(m_folder.Path("out.lng")));
    // The argument 7 takes the place of %d, and the umlauts show that the UTF8 switch came through
    // packing.
    EXPECT_TRUE(lang.GetMessage(100, 7) == KString(u"Gr\u00FC\u00DF 7"));
    EXPECT_TRUE(lang.FindKeyInNamedBlock(_T("D"), _T("CAPTION"))->m_strValue == KString(_T("Title")));
    EXPECT_EQ(0, TemporaryFiles());  // the unpacked copy is gone
  }
}

TEST_F(LangFileTest, PlainFileUnderThePreStepNeedsTheMarkerFile) {
  m_folder.Write("program", "");
  // Makes the scratch folder the program folder, which is where the marker file is looked for.
  ASSERT_TRUE(SetCurrentModuleFileName(m_folder.Path("program")));
  m_folder.Write("plain.lng", "BLOCK B\r\nk=v\r\n");
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  EXPECT_FALSE(Load("plain.lng"));
  EXPECT_EQ(0, TemporaryFiles());

  // The file is empty: its presence alone lets a plain file pass the pre-step.
  m_folder.Write("dbglng", "");
  CLangManager lang;
  ASSERT_TRUE(lang.Load(m_folder.Path("plain.lng")));
  EXPECT_TRUE(lang.FindKeyInNamedBlock(_T("B"), _T("k")) != nullptr);
  EXPECT_TRUE(m_folder.Exists("plain.lng"));  // the file read as it is is not deleted
}

TEST_F(LangFileTest, PackerRefusesLinesItCannotCarry) {
  // The first text is LANG_FILE_MAX_LINE + 2 bytes long, just over what one line may hold. In the
  // second the literal is split after \x01, because the b that follows would otherwise be read as
  // another hex digit.
  struct Row {
    const char* what;
    std::string text;
  } rows[] = {{"too long", "k=" + std::string(LANG_FILE_MAX_LINE, 'x') + "\r\n"},
              {"control byte", std::string("k=a\x01" "b\r\n")}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_folder.Write("bad.lng", row.text);
    KString error;
    EXPECT_FALSE(PackLanguageFile(m_folder.Path("bad.lng"), m_folder.Path("bad.out"), TRUE, error));
    EXPECT_FALSE(error.IsEmpty());
    // A refusal leaves no output file behind, not even a partial one.
    EXPECT_FALSE(m_folder.Exists("bad.out"));
  }
}

}  // namespace

namespace {

// The packed English file that the build places beside the programs holds
// every text that the program's code asks for.
TEST(ShippedLanguageFileTest, EnglishHoldsEveryTextTheCodeAsks) {
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  CLangManager lang;
  KString path = GetProgramFolderFileName(_T("ENGLISH.lng"));
  const BOOL loaded = lang.Load(path);
  // Put back before the first assertion, since a failing ASSERT leaves the test at once and this
  // one has no fixture to clean up.
  g_pfnLangFilePreprocess = nullptr;
  // The error text is UTF-16, so the output shows only its length, as a row of question marks.
  ASSERT_TRUE(loaded) << std::string(lang.GetLoadError().GetLength(), '?');
  EXPECT_TRUE(lang.GetLanguageName() == KString(_T("English")));
  // One version: the build's, which the programs' version records carry too.
  EXPECT_EQ(lang.GetVersionText(), KString(_T(OV_BUILD_VERSION)));
  const CLangIdentInfo* about = lang.FindKeyInNamedBlock(_T("AboutDlg"), _T("1198"));
  ASSERT_NE(about, nullptr);
  // Find gives a negative number when nothing is found: the placeholder must have been replaced
  // when the file was packed.
  EXPECT_LT(about->m_strValue.Find(_T("@VERSION@")), 0);

  // The list is kept by hand and not drawn from the code, so a message number newly used there is
  // checked only once it is added here.
  const int messages[] = {510,  2155, 2164, 2372, 2375, 2380, 2381, 3022, 3272, 3381,
                          3382, 3383, 3384, 3385, 3386, 3387, 3430, 3431, 3432};
  for (int number : messages) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(lang.GetMessage(number).IsEmpty());
  }
  // Texts that are looked up by block and key. 2380 and 2381 stand here under FindDialog and also
  // in the message list above; these are separate records.
  struct Row {
    const char16_t* block;
    const char16_t* key;
  } keyed[] = {{u"DefaultDialogTitles", u"1"}, {u"DefaultDialogTitles", u"2"}, {u"ReminderDlg", u"1705"},
               {u"InputDialog", u"CAPTION"},   {u"FindDialog", u"CAPTION"},     {u"FindDialog", u"1150"},
               {u"FindDialog", u"1153"},       {u"FindDialog", u"2380"},        {u"FindDialog", u"2381"}};
  for (const Row& row : keyed) {
    SCOPED_TRACE(std::string(KString(row.key).GetLength(), 'k'));
    EXPECT_TRUE(lang.FindKeyInNamedBlock(row.block, row.key) != nullptr);
  }
}

// The packer writes the build's version wherever the texts name it, in
// every part it joins.
TEST(ShippedLanguageFileTest, ThePackerWritesTheGivenVersionIntoTheTexts) {
  ov::test::TempFolder folder;
  folder.Write("head.lng", "UTF8=TRUE\r\nBLOCK AboutDlg\r\n1198=Ovindo backup, version @VERSION@\r\n");
  // The placeholder stands twice in one line and in the second part, so replacing only the first
  // match or only the first file would fail the last check.
  folder.Write("part.lng", "BLOCK MessageStrings\r\n7=Ovindo @VERSION@ (@VERSION@)\r\n");
  const std::string packer = static_cast<const char*>(CImmutableANSIString(GetProgramFolderFileName(_T("lngpack")), CP_UTF8));
  // Single quotes keep each path one argument for the shell, even with blanks in it. The two parts
  // come first and the output file last.
  const std::string command = "'" + packer + "' -v 9.8.7 '" + folder.Native("head.lng") + "' '" + folder.Native("part.lng") +
                              "' '" + folder.Native("packed.lng") + "'";
  // Zero means that the shell ran the packer and that it ended without an error.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  CLangManager lang;
  const BOOL loaded = lang.Load(folder.Path("packed.lng"));
  g_pfnLangFilePreprocess = nullptr;
  ASSERT_TRUE(loaded);
  EXPECT_EQ(lang.GetVersionText(), KString(_T("9.8.7")));
  EXPECT_EQ(lang.GetMessage(7), KString(_T("Ovindo 9.8.7 (9.8.7)")));
}

}  // namespace
