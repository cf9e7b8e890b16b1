// The status page's HTML: the template a summary takes, its variables, the
// built-in page, and values that try to become markup or a file.
#include "shell/StatusPageText.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/ProcessLogger.h"
#include "gui/HTMLCtrl.h"
#include "gui/LangManager.h"
#include "gui/tests/ShellTestHome.h"
#include "gui/WordInfo.h"
#include "testing/TempFolder.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"

namespace {

std::string Narrow(const KString& text) {
  CImmutableANSIString bytes(static_cast<const TCHAR*>(text), CP_UTF8);
  return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetLength()));
}

// The words the renderer shows for a page, joined, tables included.
void CollectWords(const CFormatTextOutCtrl::CTable* table, std::u16string& text) {
  for (int c = 0; c < table->GetColumnCount(); ++c) {
    const auto& items = table->GetColumn(c)->m_items;
    for (INT_PTR i = 0; i < items.GetSize(); ++i) {
      if (auto* w = dynamic_cast<const CWordInfo*>(items[i])) text += static_cast<const char16_t*>(w->GetText());
      if (auto* inner = dynamic_cast<const CFormatTextOutCtrl::CTable*>(items[i])) CollectWords(inner, text);
    }
  }
  for (int r = 0; r < table->GetRowCount(); ++r) CollectWords(table->GetRow(r), text);
}

std::u16string ShownText(const KString& html) {
  CFormatTextOutCtrl ctrl(RGB(255, 255, 255), 0);
  ctrl.ParseHTML(html);
  std::u16string text;
  for (int l = 0; l < ctrl.GetLayerCount(); ++l) CollectWords(ctrl.GetLayer(l), text);
  return text;
}

class StatusPageTextTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    m_info.Result = 1;
    m_info.Storage = u"<A HREF=\"#COMMAND_32800\">click</A> & more";
    m_info.BackupType = u"Full";
    m_info.LastDate = u"today";
    m_info.TotalFiles = u"12";
    m_info.FileCount = 12;
    m_info.TotalBytes = u"2 KB";
    m_info.NextDate = u"tomorrow";
    m_info.EncryptionKey = u"<B>key</B>";
    m_info.SessionTime = u"00:01:15";
  }
  void TearDown() override {
    for (const std::string& file : m_planted) std::remove(file.c_str());
    ov::test::ShellTestHome::TearDown();
  }
  // A file of the program folder, removed after the test.
  void Plant(const TCHAR* name, const std::string& text) {
    std::string path = Narrow(GetProgramFolderFileName(name));
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    m_planted.push_back(path);
  }

  // The fixture's summary with the run's outcome.
  CLogSessionInformation Outcome(int result, int resultNumber) const {
    CLogSessionInformation info = m_info;
    info.Result = result;
    info.ResultNumber = resultNumber;
    return info;
  }

  CLogSessionInformation m_info;
  std::vector<std::string> m_planted;
};

TEST_F(StatusPageTextTest, ValuesShowAsTextAndAddNoMarkup) {
  for (int result : {1, 0}) {
    SCOPED_TRACE(result);
    m_info.Result = result;
    const KString page = CStatusPageText::Build(m_info, u"user", u"server");
    EXPECT_LT(page.Find(u"<A HREF=\"#COMMAND"), 0) << "no link from a value";
    EXPECT_LT(page.Find(u"<B>key"), 0);
    const std::u16string shown = ShownText(page);
    EXPECT_NE(shown.find(u"<A HREF=\"#COMMAND_32800\">click</A> & more"), std::u16string::npos)
        << ov::test::ToUtf8(shown.c_str());
    EXPECT_NE(shown.find(u"<B>key</B>"), std::u16string::npos);
    CFormatTextOutCtrl ctrl(RGB(255, 255, 255), 0);
    ctrl.ParseHTML(page);
  }
}

TEST_F(StatusPageTextTest, TheResultChoosesTheTemplateAndTheLanguageItsVariant) {
  ASSERT_FALSE(CStatusPageText::FindTemplate(m_info).IsEmpty()) << "the shipped templates lie beside the program";
  m_info.Result = 1;
  EXPECT_EQ(KString(GetShortFileName(CStatusPageText::FindTemplate(m_info))), KString(u"statuspage_ok.dat"));
  m_info.Result = 0;
  EXPECT_EQ(KString(GetShortFileName(CStatusPageText::FindTemplate(m_info))), KString(u"statuspage_error.dat"));
  {
    // A set with no finished session has neither ended well nor badly.
    CLogSessionInformation never;
    never.Storage = u"Local or network folder";
    EXPECT_EQ(KString(GetShortFileName(CStatusPageText::FindTemplate(never))), KString(u"statuspage_never.dat"));
    const std::u16string shown = ShownText(CStatusPageText::Build(never, u"", u""));
    EXPECT_NE(shown.find(u"has not run yet"), std::u16string::npos) << ov::test::ToUtf8(shown.c_str());
    EXPECT_EQ(shown.find(u"did not end well"), std::u16string::npos);
    EXPECT_EQ(ShownText(CStatusPageText::BuildDefault(never)).find(u"did not end well"), std::u16string::npos);
  }

  // A language of its own name, so that no other test sees its files.
  ov::test::TempFolder folder;
  const std::string language = "Testlang" + std::to_string(getpid());
  folder.Write("t.lng", "UTF8=TRUE\r\nLANGUAGE=" + language + "\r\nBLOCK MessageStrings\r\n3005=never\r\n");
  CLangManager lang;
  g_pfnLangFilePreprocess = nullptr;  // a plain file
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  g_pLangManager = &lang;
  Plant(KString::GetStringFromANSI((language + "_statuspage_error.dat").c_str()),
        "<B>Failed</B> in $(storage), $(numFailedFiles) waiting; key $(encrypt_key)");
  m_info.FailedUploads = 1234;
  EXPECT_EQ(CStatusPageText::Build(m_info, u"", u""),
            KString(u"<B>Failed</B> in &#60;A HREF=&#34;#COMMAND_32800&#34;&#62;click&#60;/A&#62; &#38; more, "
                    u"1,234 waiting; key &#60;B&#62;key&#60;/B&#62;"));
  g_pLangManager = &m_lang;
}

// A run shows its own figures alone, whatever it saved: a run that found no
// change shows its files as none, a cancelled one what it counted, and no
// backup before them stands beside them.
TEST_F(StatusPageTextTest, ARunShowsItsOwnFiguresAlone) {
  struct Row {
    const char* what;
    int result, resultNumber;
    uint64_t files;
    std::vector<std::u16string> shown, absent;
  } rows[] = {
      {"no file had changed", 1, LOG_RESULT_SUCCESS, 0,
       {u"The last backup ended well", u"Files backed up:0", u"Size:2 KB"},
       {u"none", u"Last good backup", u"had changed"}},
      {"cancelled", 0, LOG_RESULT_CANCELED, 0, {u"did not end well", u"Files to back up:0"},
       {u"Last good backup", u"cancelled"}},
      {"saved files", 1, LOG_RESULT_SUCCESS, 12, {u"Files backed up:12", u"Size:2 KB"}, {u"Last good backup", u"none"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CLogSessionInformation info = Outcome(row.result, row.resultNumber);
    info.FileCount = row.files;
    info.TotalFiles = row.files ? u"12" : u"0";
    for (const KString& page : {CStatusPageText::Build(info, u"", u""), CStatusPageText::BuildDefault(info)}) {
      const std::u16string shown = ShownText(page);
      for (const std::u16string& text : row.absent)
        EXPECT_EQ(shown.find(text), std::u16string::npos) << ov::test::ToUtf8(text.c_str()) << " in "
                                                          << ov::test::ToUtf8(shown.c_str());
    }
    const std::u16string shown = ShownText(CStatusPageText::Build(info, u"", u""));
    for (const std::u16string& text : row.shown)
      EXPECT_NE(shown.find(text), std::u16string::npos) << ov::test::ToUtf8(text.c_str()) << " in "
                                                        << ov::test::ToUtf8(shown.c_str());
  }
}

// A run that ended with warnings ended without errors: the page and picture
// of a run that ended well, on which a line tells of the warnings (the
// first one a sentence before the one that points to the log), since files
// it could not read were not saved. A failed run's page says it failed and
// leaves the reason to the log.
TEST_F(StatusPageTextTest, ARunWithWarningsShowsThePageOfARunThatEndedWellWithItsWarning) {
  struct Row {
    const char* what;
    int result, resultNumber;
    const char16_t* problem;
    const char16_t* templateName;
    const char16_t* picture;
    std::vector<std::u16string> shown, absent;
  } rows[] = {
      {"ended well", 1, LOG_RESULT_SUCCESS, u"", u"statuspage_ok.dat", u"IDB_STATUS_OK",
       {u"The last backup ended well"}, {u"warnings"}},
      {"warned", 1, LOG_RESULT_WARNINGS, u"File /home/anna/a.txt could not be read", u"statuspage_ok.dat",
       u"IDB_STATUS_OK",
       {u"The last backup ended well", u"It ended with warnings:", u"could not be read. The log names them all."},
       {u"did not end well"}},
      {"warned, the warning a sentence already", 1, LOG_RESULT_WARNINGS, u"The disk is nearly full. ",
       u"statuspage_ok.dat", u"IDB_STATUS_OK", {u"nearly full. The log names them all."}, {u"full.. "}},
      {"failed", 0, LOG_RESULT_ERRORS, u"The medium is not there", u"statuspage_error.dat", u"IDB_STATUS_ERROR",
       {u"did not end well"}, {u"warnings", u"ended well", u"The medium is not there"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CLogSessionInformation info = Outcome(row.result, row.resultNumber);
    info.Problem = row.problem;
    EXPECT_EQ(KString(GetShortFileName(CStatusPageText::FindTemplate(info))), KString(row.templateName));
    EXPECT_EQ(KString(CStatusPageText::GetPictureName(info)), KString(row.picture));
    // The page from the template, and the built-in one (which names no
    // outcome in its heading), say the same.
    const struct {
      const char* which;
      KString page;
      bool heading;
    } pages[] = {{"template", CStatusPageText::Build(info, u"", u""), true},
                 {"built in", CStatusPageText::BuildDefault(info), false}};
    for (const auto& page : pages) {
      SCOPED_TRACE(page.which);
      const std::u16string shown = ShownText(page.page);
      EXPECT_GE(page.page.Find(row.picture), 0);
      for (const std::u16string& text : row.shown) {
        if (!page.heading && text.rfind(u"The last backup", 0) == 0) continue;
        EXPECT_NE(shown.find(text), std::u16string::npos) << ov::test::ToUtf8(text.c_str()) << " in "
                                                          << ov::test::ToUtf8(shown.c_str());
      }
      for (const std::u16string& text : row.absent)
        EXPECT_EQ(shown.find(text), std::u16string::npos) << ov::test::ToUtf8(text.c_str());
    }
  }
}

// A set whose log stayed on the computer that made its backups (a repair
// restore brought the set here) is not a set that never ran: its page
// names the date the set keeps and says why nothing more is known.
TEST_F(StatusPageTextTest, ASetWithoutItsLogShowsTheDateItKeeps) {
  CLogSessionInformation info;
  info.Storage = u"Local or network folder";
  info.LastDate = u"Mon 1 Jan";
  info.DateFromSetOnly = 1;
  EXPECT_EQ(KString(GetShortFileName(CStatusPageText::FindTemplate(info))), KString(u"statuspage_nolog.dat"));
  EXPECT_EQ(KString(CStatusPageText::GetPictureName(info)), KString(u"IDB_STATUS_NEVER"));
  const std::u16string shown = ShownText(CStatusPageText::Build(info, u"", u""));
  EXPECT_NE(shown.find(u"The last backup was made on Mon 1 Jan"), std::u16string::npos) << ov::test::ToUtf8(shown.c_str());
  EXPECT_NE(shown.find(u"not on this computer"), std::u16string::npos);
  EXPECT_EQ(shown.find(u"has not run yet"), std::u16string::npos);
}

TEST_F(StatusPageTextTest, AValueNeverIncludesAFile) {
  ov::test::TempFolder folder;
  folder.Write("secret.txt", "SECRET CONTENTS");
  ov::test::TempFolder lngFolder;
  const std::string language = "Filelang" + std::to_string(getpid());
  lngFolder.Write("t.lng", "UTF8=TRUE\r\nLANGUAGE=" + language + "\r\n");
  CLangManager lang;
  g_pfnLangFilePreprocess = nullptr;  // a plain file
  ASSERT_TRUE(lang.Load(lngFolder.Path("t.lng")));
  g_pLangManager = &lang;
  Plant(KString::GetStringFromANSI((language + "_statuspage_ok.dat").c_str()), "[$(storage)|$(lastDate)]");
  m_info.Result = 1;
  m_info.Storage = KString(u"FILE_BODY_") + folder.Path("secret.txt");
  m_info.LastDate = u"$(server)";
  const KString page = CStatusPageText::Build(m_info, u"srv", u"srv");
  EXPECT_LT(page.Find(u"SECRET"), 0);
  EXPECT_EQ(page, KString(u"[") + m_info.Storage + u"|$(server)]");
  g_pLangManager = &m_lang;
}

// What a run sent and what waits to be sent again are the engine's numbers:
// megabytes with three decimals, files and archives as counts.
TEST_F(StatusPageTextTest, SentAndWaitingAreTheEnginesNumbers) {
  struct Row {
    const char* what;
    unsigned sentFiles;
    double sentMegabytes;
    unsigned failedUploads;
    std::u16string sent, files, waiting;
  } rows[] = {
      {"one of each", 1, 0.172, 1, u"Sent:0.172 MB", u"Files sent:1", u"Waiting to be sent:1"},
      {"many", 1234, 2048.25, 2, u"Sent:2,048.250 MB", u"Files sent:1,234", u"Waiting to be sent:2"},
      {"nothing", 0, 0, 0, u"Sent:0.000 MB", u"Files sent:0", u"Waiting to be sent:0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CLogSessionInformation info = Outcome(1, LOG_RESULT_SUCCESS);
    info.SentFiles = row.sentFiles;
    info.SentMegabytes = row.sentMegabytes;
    const std::u16string ended = ShownText(CStatusPageText::Build(info, u"", u""));
    EXPECT_NE(ended.find(row.sent), std::u16string::npos) << ov::test::ToUtf8(ended.c_str());
    EXPECT_NE(ended.find(row.files), std::u16string::npos) << ov::test::ToUtf8(ended.c_str());
    info.Result = 0;
    info.ResultNumber = LOG_RESULT_ERRORS;
    info.FailedUploads = row.failedUploads;
    const std::u16string failed = ShownText(CStatusPageText::Build(info, u"", u""));
    EXPECT_NE(failed.find(row.waiting), std::u16string::npos) << ov::test::ToUtf8(failed.c_str());
  }
}

// Without a template the page is language text 3006 filled with ten values
// in their order: storage, backup type, last date, files, size, the error
// line, the megabytes sent, the files sent, the line of archives waiting,
// the next run.
TEST_F(StatusPageTextTest, TheBuiltInPageFillsItsTextWithTenValues) {
  ov::test::TempFolder folder;
  folder.Write("t.lng", "UTF8=TRUE\r\nBLOCK MessageStrings\r\n3000=Last\r\n3003=FAILED\r\n3004=WAITING %u\r\n"
                        "3006=[%s|%s|%s|%s|%s|%s|%.3f|%u|%s|%s]\r\n");
  CLangManager lang;
  g_pfnLangFilePreprocess = nullptr;  // a plain file
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  g_pLangManager = &lang;
  m_info.Storage = u"Folder";
  m_info.Result = 0;
  m_info.ResultNumber = LOG_RESULT_ERRORS;
  m_info.SentMegabytes = 2.25;
  m_info.SentFiles = 4;
  m_info.FailedUploads = 3;
  const KString page = CStatusPageText::BuildDefault(m_info);
  g_pLangManager = &m_lang;
  EXPECT_GE(page.Find(u"[Folder|Full|today|12|2 KB|FAILED<BR>|2.250|4|WAITING 3<BR>|tomorrow]"), 0)
      << ov::test::ToUtf8(page);
}

TEST_F(StatusPageTextTest, WithoutTemplatesThePageComesFromLanguageTexts) {
  m_info.Result = 0;
  m_info.FailedUploads = 3;
  m_info.SentMegabytes = 2.25;
  m_info.SentFiles = 4;
  const KString page = CStatusPageText::BuildDefault(m_info);
  const std::u16string shown = ShownText(page);
  EXPECT_NE(shown.find(u"The last backup"), std::u16string::npos);
  EXPECT_NE(shown.find(u"did not end well"), std::u16string::npos);
  EXPECT_NE(shown.find(u"could not be sent and wait to be sent again: 3"), std::u16string::npos);
  EXPECT_NE(shown.find(u"Sent:2.250 MB in 4 files"), std::u16string::npos) << ov::test::ToUtf8(shown.c_str());
  EXPECT_NE(shown.find(u"Next backup:tomorrow"), std::u16string::npos);
  EXPECT_NE(shown.find(u"<A HREF=\"#COMMAND_32800\">click</A>"), std::u16string::npos);
  EXPECT_NE(shown.find(u"tomorrow"), std::u16string::npos);
}

}  // namespace
