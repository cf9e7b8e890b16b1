/*
 * Exercises the console's list of managed computers through the files it keeps in a temporary
 * folder: the "&"-separated list with sealed passwords, the templates and their access lists, the
 * sets file built for one computer, and the remembered certificate fingerprints. Many tests fill
 * the fixture's database, save it, and open a second one over the same folder with Reopened(), so
 * the values compared have gone through the disk. Others write the list by hand to pin down how
 * exact bytes are read. The secret store, the sealing keys and the reserve file names are shared
 * by the whole process, so TearDown resets them after each test.
 */
#include "storage/NetworkAdminDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/agentclient/SealKey.h"
#include "engine/agentclient/SecretStore.h"
#include "engine/base/ReserveState.h"
#include "testing/MemorySecretStore.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"

namespace {

std::string Utf8Text(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

class NetworkAdminDatabaseTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    m_pDatabase = std::make_unique<CNetworkAdminDatabase>(m_Files.Path("db"));
  }
  void TearDown() override {
    // The database goes first, while the store and keys it may have used are still in place.
    m_pDatabase.reset();
    // A test may have installed a store of its own; left there, it would serve the next test as
    // well.
    CSecretStore::SetCurrent(nullptr);
    CSealKey::ForgetKeys();
    CReserveState::ResetFileNames();
    TestHome::TearDown();
  }
  // Gives back a bare pointer that the tests pass on to AddRecord and do not delete themselves.
  // The access password is preset, so tests that care about its value compare with "access" or
  // overwrite it.
  static CNAClientInfo* Computer(const TCHAR* name) {
    auto* record = new CNAClientInfo;
    record->m_strName = name;
    record->m_strAccessPassword = _T("access");
    return record;
  }
  static CNAClientInfo* Group(const TCHAR* name) {
    auto* record = new CNAClientInfo;
    record->m_strName = name;
    record->m_nIsGroup = 1;
    return record;
  }
  // Opens a second database over the same folder while m_pDatabase stays open, so it sees only
  // what was saved. Its records can be read right after LoadTemplates, with no further call.
  std::unique_ptr<CNetworkAdminDatabase> Reopened() {
    auto database = std::make_unique<CNetworkAdminDatabase>(m_Files.Path("db"));
    database->LoadTemplates();
    return database;
  }
  // Gives the permission bits alone, without the file type. A file that cannot be examined gives
  // -1, which equals no mode, so a missing file fails the comparison.
  static int Mode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
  }

  ov::test::TempFolder m_Files;
  std::unique_ptr<CNetworkAdminDatabase> m_pDatabase;
};

TEST_F(NetworkAdminDatabaseTest, RecordsReadBackWholeFromAPrivateFile) {
  CNAClientInfo* pc = Computer(_T("pc1.example.org"));
  pc->m_strPassword = _T("p w");
  pc->m_nDisabled = 1;
  pc->m_strKeyName = _T("Office key");
  pc->m_strUser = _T("u");
  pc->m_strEmail = _T("u@example.org");
  pc->m_strSchedUser = _T("backup");
  pc->m_strSchedPassword = _T("s%20;x");
  ASSERT_TRUE(m_pDatabase->AddRecord(Group(_T("Office")), _T("")));
  ASSERT_TRUE(m_pDatabase->AddRecord(pc, _T("Office")));
  ASSERT_TRUE(m_pDatabase->SaveClients());
  // The passwords are sealed (fields 4, 10 and 12); the rest as it is.
  const std::string file = m_Files.Read("db/computers");
  // The group was added first and its line comes first. Field 2 is 0 for a group and 1 for this
  // computer; eleven "&" make twelve fields, empty ones included.
  EXPECT_EQ(file.rfind("Office&0&&&0&&&&&&&\npc1.example.org&1&Office&aes:", 0), 0u) << file;
  std::vector<std::string> stored;
  const std::string line = file.substr(file.find('\n') + 1);
  // Cuts the computer's line at each "&" and at its line feed. The line feed closes the twelfth
  // field, so that one is counted even when it is empty.
  for (size_t at = 0, amp; at < line.size(); at = amp + 1) {
    amp = line.find_first_of("&\n", at);
    stored.push_back(line.substr(at, amp - at));
  }
  ASSERT_EQ(stored.size(), 12u) << line;
  const std::vector<std::string> plain = {"pc1.example.org", "1", "Office", "", "1", "Office key", "", "u",
                                          "u@example.org", "", "backup", ""};
  // Indexes start at zero, so 3, 9 and 11 are fields 4, 10 and 12. Only the "aes:" mark is checked
  // there, and the empty strings at those places in `plain` are placeholders that are not
  // compared.
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 3 || i == 9 || i == 11) EXPECT_EQ(stored[i].rfind("aes:", 0), 0u) << stored[i];
    else EXPECT_EQ(stored[i], plain[i]);
  }
  // Searches the whole file, so a password that slipped into some other field would be found too.
  for (const char* secret : {"p w", "access", "s%20;x"}) EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  EXPECT_EQ(Mode(m_Files.Native("db/computers")), 0600);
  EXPECT_EQ(Mode(m_Files.Native("db/computers.key")), 0600);
  EXPECT_EQ(Mode(m_Files.Native("db")), 0700);

  auto again = Reopened();
  ASSERT_EQ(again->GetRecords().GetSize(), 2);
  // GetFirst and GetNext move one position kept in the list, so these two calls must stay in this
  // order, which is also the order of the lines.
  CNAClientInfo* group = again->GetRecords().GetFirst();
  CNAClientInfo* read = again->GetRecords().GetNext();
  EXPECT_EQ(group->m_nIsGroup, 1);
  // `pc` is still alive in m_pDatabase, and `read` is a separate object made from the file. The
  // groups and the access password are compared with literals because AddRecord and Computer() set
  // them, not this test.
  const struct {
    KString Read, Written;
  } fields[] = {{read->m_strName, pc->m_strName},         {read->m_strGroups, _T("Office")},
                {read->m_strPassword, pc->m_strPassword}, {read->m_strKeyName, pc->m_strKeyName},
                {read->m_strUser, pc->m_strUser},         {read->m_strEmail, pc->m_strEmail},
                {read->m_strAccessPassword, _T("access")}, {read->m_strSchedUser, pc->m_strSchedUser},
                {read->m_strSchedPassword, pc->m_strSchedPassword}};
  for (const auto& field : fields) EXPECT_EQ(field.Read, field.Written);
  EXPECT_EQ(read->m_nIsGroup, 0);
  EXPECT_EQ(read->m_nDisabled, 1);
}

TEST_F(NetworkAdminDatabaseTest, LinesAreReadAsTheFormatSays) {
  // Anything but 0 in field 2 makes a computer, as the 2 in the first row shows. A last field with
  // no line feed after it reads empty, though its record counts: "last" is lost. A line with too
  // few fields stops the reading, so "a" stays while "broken" and the good line "c" after it are
  // not read. With eleven fields the twelfth, the schedule password, is empty.
  const struct {
    const char* Name;
    const char* File;
    int Records;
    int LastIsGroup;
    const char* LastSchedPassword;
  } rows[] = {
      {"field 2 of 2 is a computer", "a&2&g&&0&&&&&&&x\n", 1, 0, "x"},
      {"field 2 of 0 is a group", "a&0&&&0&&&&&&&\n", 1, 1, ""},
      {"no final line feed", "a&1&g&&0&&&&&&&last", 1, 0, ""},
      {"a damaged line ends the reading", "a&1&g&&0&&&&&&&x\nbroken&1\nc&1&g&&0&&&&&&&y\n", 1, 0, "x"},
      {"eleven fields are enough", "a&1&g&&0&&&&&&\n", 1, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    m_Files.Write("db/computers", row.File);
    // A new database for each row, so no record of the row before is left in the list.
    auto database = Reopened();
    ASSERT_EQ(database->GetRecords().GetSize(), row.Records);
    CNAClientInfo* last = database->GetRecords().GetFirst();
    for (int i = 1; i < row.Records; ++i) last = database->GetRecords().GetNext();
    EXPECT_EQ(last->m_nIsGroup, row.LastIsGroup);
    EXPECT_EQ(Utf8Text(last->m_strSchedPassword), row.LastSchedPassword);
  }
}

// A file written before passwords were sealed reads as it was and is
// sealed when saved; a sealed password that does not open (its key is
// gone) reads empty, and the rest of the record stays.
TEST_F(NetworkAdminDatabaseTest, PlainPasswordsOfAnOlderFileAreSealedWhenSaved) {
  // The plain texts stand in fields 4, 10 and 12, the same places that are sealed on saving.
  m_Files.Write("db/computers", "pc&1&&old pw&0&&&&&old access&&old sched\n");
  auto database = Reopened();
  ASSERT_EQ(database->GetRecords().GetSize(), 1);
  EXPECT_EQ(Utf8Text(database->GetRecords().GetFirst()->m_strAccessPassword), "old access");
  ASSERT_TRUE(database->SaveClients());
  // All three passwords begin with "old", so one search covers them.
  EXPECT_EQ(m_Files.Read("db/computers").find("old"), std::string::npos) << m_Files.Read("db/computers");
  auto again = Reopened();
  CNAClientInfo* read = again->GetRecords().GetFirst();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Utf8Text(read->m_strAccessPassword), "old access");
  EXPECT_EQ(Utf8Text(read->m_strPassword), "old pw");
  EXPECT_EQ(Utf8Text(read->m_strSchedPassword), "old sched");

  // Without its key file the sealed texts cannot be opened again. The name is not sealed, so the
  // record can still be told by it.
  ASSERT_EQ(unlink(m_Files.Native("db/computers.key").c_str()), 0);
  auto keyless = Reopened();
  read = keyless->GetRecords().GetFirst();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Utf8Text(read->m_strName), "pc");
  EXPECT_TRUE(read->m_strAccessPassword.IsEmpty());
}

// Every password comes back as it went in, through a save and a read: one
// the list opens is sealed whatever it holds of "%" and tab, and one it
// keeps sealed (its key out of reach) is written back byte for byte, a
// carriage return included (a line end or "&" ends a field as it is read,
// and a password the windows take holds neither).
TEST_F(NetworkAdminDatabaseTest, PasswordsComeBackAsTheyWentIn) {
  auto store = std::make_shared<ov::test::CMemorySecretStore>();
  // Installed before the first save, so that sealing works with this store; the pointer is kept
  // because the test later makes the store stop answering.
  CSecretStore::SetCurrent(store);
  // Each text starts with "aes:", the mark of a sealed password, and so serves twice. Typed as a
  // password it must still be sealed, not taken for one that already is; written straight into the
  // file it stands for a sealed text that cannot be opened. The carriage return row is used only
  // the second way, since a typed password may not hold one.
  const struct {
    const char* Name;
    const TCHAR* Text;
    bool Storable;  // as a password the windows take
  } rows[] = {
      {"a percent sign", _T("aes:50% off"), true},
      {"an escaped line feed", _T("aes:first%0Asecond"), true},
      {"an escaped tab and return", _T("aes:a%09b%0Dc"), true},
      {"an escaped percent sign", _T("aes:%25"), true},
      {"a tab", _T("aes:a\tb"), true},
      {"a carriage return", _T("aes:a\rb"), false},
  };
  for (const auto& row : rows) {
    if (!row.Storable) continue;
    auto* record = Computer(ov::test::FromUtf8(row.Name));
    // The same text goes into all three passwords, so each of the three fields is tested with each
    // row.
    record->m_strAccessPassword = record->m_strPassword = record->m_strSchedPassword = row.Text;
    ASSERT_TRUE(m_pDatabase->AddRecord(record, _T("Office"))) << row.Name;
  }
  ASSERT_TRUE(m_pDatabase->SaveClients());
  {
    auto opened = Reopened();
    for (const auto& row : rows) {
      if (!row.Storable) continue;
      SCOPED_TRACE(row.Name);
      // Looked up by name, so the check does not depend on where the record stands in the list.
      CNAClientInfo* record = opened->GetRecords().GetFirst();
      while (record && Utf8Text(record->m_strName) != row.Name) record = opened->GetRecords().GetNext();
      ASSERT_NE(record, nullptr);
      for (const KString* password : {&record->m_strAccessPassword, &record->m_strPassword, &record->m_strSchedPassword})
        EXPECT_EQ(Utf8Text(*password), Utf8Text(row.Text));
    }
  }

  // The key out of reach: each text stays sealed as the file holds it.
  store->Answers = false;
  // A key still held in memory would open the texts even though the store no longer answers.
  CSealKey::ForgetKeys();
  // Built by hand to match what SaveClients writes, since the whole file is compared at the end.
  // The text goes into fields 4, 10 and 12.
  std::string file = "Office&0&&&0&&&&&&&\n";
  for (const auto& row : rows) {
    const std::string text = Utf8Text(row.Text);
    file += std::string(row.Name) + "&1&Office&" + text + "&0&&&&&" + text + "&&" + text + "\n";
  }
  m_Files.Write("db/computers", file);
  auto kept = Reopened();
  // The one record beyond the rows is the Office group on the first line.
  ASSERT_EQ(kept->GetRecords().GetSize(), static_cast<int>(std::size(rows)) + 1);
  // This is the group; it only sets the position, and the first GetNext in the loop gives the
  // first computer.
  CNAClientInfo* record = kept->GetRecords().GetFirst();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    record = kept->GetRecords().GetNext();
    EXPECT_EQ(Utf8Text(record->m_strName), row.Name);
    // The password proper is empty and the sealed text is held in a field of its own, which is
    // what lets a save write it back instead of losing it.
    EXPECT_TRUE(record->m_strAccessPassword.IsEmpty());
    for (const KString* sealed : {&record->m_strSealedAccessPassword, &record->m_strSealedPassword, &record->m_strSealedSchedPassword})
      EXPECT_EQ(Utf8Text(*sealed), Utf8Text(row.Text));
  }
  ASSERT_TRUE(kept->SaveClients());
  // Compares the complete file, so the group's line, the order of the records and the empty fields
  // must survive as well.
  EXPECT_EQ(m_Files.Read("db/computers"), file);
}

TEST_F(NetworkAdminDatabaseTest, TextsTheLineCannotHoldAreRefused) {
  ASSERT_TRUE(m_pDatabase->AddRecord(Computer(_T("pc1")), _T("Office")));
  ASSERT_TRUE(m_pDatabase->SaveClients());
  // The state every refused save below must leave untouched.
  const std::string before = m_Files.Read("db/computers");
  const struct {
    const TCHAR* Text;
    bool Good;
  } rows[] = {{_T("plain text; with % and = signs"), true}, {_T("a&b"), false}, {_T("a\nb"), false}, {_T("a\rb"), false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(Utf8Text(row.Text));
    CNAClientInfo record;
    record.m_strName = _T("pc2");
    record.m_strSchedPassword = row.Text;
    // CheckFields gives an empty text when all fields can be stored, and a message otherwise.
    EXPECT_EQ(record.CheckFields().IsEmpty(), row.Good);
    // A copy on the heap, since `record` ends with this pass of the loop while an added record
    // stays in the list.
    auto* added = new CNAClientInfo(record);
    EXPECT_EQ(m_pDatabase->AddRecord(added, _T("Office")) != nullptr, row.Good);
    // A record changed after it was added is not written either.
    if (!row.Good) {
      CNAClientInfo* first = m_pDatabase->GetRecords().GetFirst();
      const KString kept = first->m_strEmail;
      first->m_strEmail = row.Text;
      EXPECT_FALSE(m_pDatabase->SaveClients());
      // Put back so that the next row starts from a list that can be saved, and its failure is due
      // to its own text.
      first->m_strEmail = kept;
    }
  }
  // The good row was added in memory but never saved, so the file must still be exactly the first
  // save.
  EXPECT_EQ(m_Files.Read("db/computers"), before);
}

TEST_F(NetworkAdminDatabaseTest, AComputerInTwoGroupsIsOneRecord) {
  CNAClientInfo* first = m_pDatabase->AddRecord(Computer(_T("pc1")), _T("Office"));
  // The name is already in the list, so the record there gains the group and is the one returned.
  // A caller must go on with the returned pointer, not with the record it passed in.
  CNAClientInfo* second = m_pDatabase->AddRecord(Computer(_T("pc1")), _T("Lab"));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->m_strGroups, KString(_T("Office;Lab")));
  EXPECT_NE(m_pDatabase->AddRecord(Computer(_T("PC1")), _T("Lab")), first);  // names compare exactly
  EXPECT_TRUE(m_pDatabase->SetRecordGroups(first, _T("Lab")));
  EXPECT_EQ(first->m_strGroups, KString(_T("Lab")));
  // A computer left in no group is taken off the list: of pc1 and PC1 only the latter remains.
  // `first` is not used after this.
  EXPECT_TRUE(m_pDatabase->SetRecordGroups(first, _T("")));
  EXPECT_EQ(m_pDatabase->GetRecords().GetSize(), 1);
  CNAClientInfo stranger;
  // A record that is not in the list is refused, even though the groups given are valid.
  EXPECT_FALSE(m_pDatabase->SetRecordGroups(&stranger, _T("x")));
}

TEST_F(NetworkAdminDatabaseTest, TemplatesGiveEachComputerItsOwnSets) {
  const KString folder = m_pDatabase->GetFolder();
  // Set before any sets database is opened, so the reserve state works with files in the test's
  // folder; TearDown undoes it.
  CReserveState::SetFileNames(m_Files.Path("sets.dat"), m_Files.Path("config.dat"));
  {
    // The block closes the sets database before the console's database reads the template.
    CDirInfo set;
    set.m_strDescription = _T("Daily $(user)");
    set.m_IncludeList.Add(TRUE, u"/home/$(user)/", u"*.doc;", u"");
    CDirInfoDatabase templates(folder + _T("T.dat"), 1);
    ASSERT_EQ(templates.Save(set), CDirInfo::SAVE_OK);
  }
  // An access list whose template Gone.dat does not exist; it must neither count as a template nor
  // keep a sets file from being built.
  m_Files.Write("db/Gone.dat.acs", "pc1\r\n");
  CNAClientInfo* pc = m_pDatabase->AddRecord(Computer(_T("pc1")), _T("Office"));
  pc->m_strUser = _T("bob");
  pc->AddTemplate(_T("t"));  // titles compare without case
  pc->AddTemplate(_T("T"));
  EXPECT_EQ(pc->m_Templates.GetSize(), 1);
  pc->AddTemplate(_T("Gone"));
  ClassLinkList2<CNAClientInfo> records;
  records.InsertAfter(pc);
  ASSERT_TRUE(m_pDatabase->SaveAccessList(_T("t"), records));
  // `pc` is only borrowed by this list. It belongs to m_pDatabase, which still has to save it
  // below, so the list is emptied before it goes out of scope.
  records.RemoveAll(0);
  EXPECT_EQ(m_Files.Read("db/t.dat.acs"), "pc1\r\n");
  ASSERT_TRUE(m_pDatabase->SaveClients());

  auto again = Reopened();
  // Only T.dat counts; the access lists t.dat.acs and Gone.dat.acs have no template file of their
  // own name.
  ASSERT_EQ(again->GetTemplateCount(), 1);
  EXPECT_EQ(again->GetTemplate(0)->GetTitle(), KString(_T("T")));
  CNAClientInfo* read = again->GetRecords().GetFirst();
  ASSERT_NE(read, nullptr);
  // The access list of "t" names nobody for "T" (file names are exact).
  EXPECT_EQ(read->m_Templates.GetSize(), 0);
  // The file gave the computer no template, so both are set here by hand: one that exists and one
  // that does not.
  read->AddTemplate(_T("T"));
  read->AddTemplate(_T("Gone"));
  const KString output = m_Files.Path("out.dat");
  // Succeeds although "Gone" has no file; the result holds the set of "T" alone, with $(user)
  // replaced by bob.
  ASSERT_TRUE(again->BuildClientSetsFile(*read, output));
  EXPECT_EQ(Mode(m_Files.Native("out.dat")), 0600);
  CDirInfoDatabase built(output, 1);
  CDirInfo* set = built.GetNext();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->m_strDescription, KString(_T("Daily bob")));
  // A set that GetNext returns belongs to the caller, which has to delete it.
  CDirInfoDatabase::Delete(set);
  EXPECT_EQ(built.GetNext(), nullptr);
  // Without templates the computer gets an empty sets database.
  read->m_Templates.RemoveAll();
  // Written over the earlier output: the set from the first build must be gone, not merely added
  // to.
  ASSERT_TRUE(again->BuildClientSetsFile(*read, output));
  EXPECT_EQ(CDirInfoDatabase(output, 1).GetSize(), 0);
  EXPECT_TRUE(again->DeleteTemplateFiles(_T("T")));
  EXPECT_FALSE(m_Files.Exists("db/T.dat"));
}

// The managed computer reads its sets file as any sets database: each value
// of the computer arrives exactly, whatever the file's escaping does with it.
TEST_F(NetworkAdminDatabaseTest, ComputerValuesReachTheSetsAsTheyAre) {
  CReserveState::SetFileNames(m_Files.Path("sets.dat"), m_Files.Path("config.dat"));
  {
    CDirInfo set;
    // This description holds no variable and must come through unchanged, whatever the computer's
    // values are.
    set.m_strDescription = _T("Daily");
    set.m_strPassword = _T("$(password)");
    set.m_strArchiveComment = _T("for $(email) with $(keyname)");
    set.m_IncludeList.Add(TRUE, u"/home/$(user)/", u"*.doc;", u"");
    CDirInfoDatabase templates(m_pDatabase->GetFolder() + _T("T.dat"), 1);
    ASSERT_EQ(templates.Save(set), CDirInfo::SAVE_OK);
  }
  // The values hold what could be mistaken for part of the file: percent signs, line ends,
  // separators, a leading "#", and characters outside ASCII, one of them a surrogate pair in
  // UTF-16. "50%41", for example, would turn into "50A" if it were unescaped once too often.
  const struct {
    const TCHAR* User;
    const TCHAR* Password;
    const TCHAR* Email;
  } rows[] = {
      {_T("bob"), _T("50%41"), _T("b@example.org")},
      {_T("bob%26x"), _T("%25%"), _T("100%")},
      {_T("tab\tuser"), _T("tab\there"), _T("a\tb@example.org")},
      {_T("cr\ruser"), _T("line\r\nbreak\n"), _T("lf\n@example.org")},
      {_T("a;b=c"), _T("x=1;y=2"), _T("a;b@example.org")},
      {_T("tom&jerry"), _T("p&w&"), _T("&@example.org")},
      {_T("#user"), _T("#hash"), _T("#@example.org")},
      {u"J\u00fcrgen", u"p\u00e4ss\u20ac\U0001F511", u"\u65e5\u672c@example.org"},
      // A value holding a variable's name is not searched again.
      {_T("$(password)"), _T("a$(email)b$(user)"), _T("$(keyname)")},
  };
  const KString output = m_Files.Path("out.dat");
  for (const auto& row : rows) {
    SCOPED_TRACE(Utf8Text(row.Password));
    // Never added to the list, because AddRecord refuses values with "&" or a line end, such as
    // some of these; BuildClientSetsFile takes a record from outside the list.
    CNAClientInfo computer;
    computer.m_strName = _T("pc1");
    computer.m_strUser = row.User;
    computer.m_strPassword = row.Password;
    computer.m_strEmail = row.Email;
    computer.m_strKeyName = _T("Office key");
    computer.AddTemplate(_T("T"));
    ASSERT_TRUE(m_pDatabase->BuildClientSetsFile(computer, output));
    CDirInfoDatabase built(output, 1);
    // Checked before the first read, so a file that is damaged as a whole is reported with its own
    // error.
    ASSERT_TRUE(built.IsCorrectDatabase()) << Utf8Text(built.GetError());
    // Takes over the set, so it is freed even when an assertion below leaves the test early.
    std::unique_ptr<CDirInfo> set(built.GetNext());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_strPassword, KString(row.Password));
    EXPECT_EQ(set->m_strArchiveComment, KString(_T("for ")) + row.Email + _T(" with Office key"));
    ASSERT_EQ(set->m_IncludeList.GetSize(), 1);
    // The variable stands inside a path here: "bob" gives "/home/bob/", and no separator in the
    // value may split the item in two.
    EXPECT_EQ(set->m_IncludeList.GetItem(0)->GetPath(), KString(_T("/home/")) + row.User + _T("/"));
    EXPECT_EQ(set->m_IncludeList.GetItem(0)->GetIncludeFileTypes(), KString(_T("*.doc;")));
    EXPECT_EQ(set->m_strDescription, KString(_T("Daily")));
    EXPECT_EQ(built.GetNext(), nullptr);
  }
}

TEST_F(NetworkAdminDatabaseTest, ClientsAreReloadedOnlyWhenTheirFilesChanged) {
  // The stamp is the caller's memory of the files last read. With no list on disk nothing is
  // reloaded and it stays 0; a reload updates it, so the same call right afterwards finds nothing
  // new.
  int64_t stamp = 0;
  EXPECT_FALSE(m_pDatabase->ReloadClients(&stamp));
  EXPECT_EQ(stamp, 0);
  m_Files.Write("db/computers", "pc1&1&Office&&0&&&&&&&\n");
  EXPECT_TRUE(m_pDatabase->ReloadClients(&stamp));
  EXPECT_EQ(m_pDatabase->GetRecords().GetSize(), 1);
  EXPECT_FALSE(m_pDatabase->ReloadClients(&stamp));
}

TEST_F(NetworkAdminDatabaseTest, ComputerCertificatesAreRememberedByName) {
  EXPECT_TRUE(m_pDatabase->FindFingerprint(_T("pc1")).IsEmpty());
  ASSERT_TRUE(m_pDatabase->RememberFingerprint(_T("pc1"), _T("AA:BB")));
  ASSERT_TRUE(m_pDatabase->RememberFingerprint(_T("pc2"), _T("CC:DD")));
  // Fingerprints are looked up without regard to case, unlike the names in the computer list: PC1
  // replaces the entry of pc1, and pc2 keeps its own.
  ASSERT_TRUE(m_pDatabase->RememberFingerprint(_T("PC1"), _T("EE:FF")));
  EXPECT_EQ(m_pDatabase->FindFingerprint(_T("pc1")), KString(_T("EE:FF")));
  EXPECT_EQ(m_pDatabase->FindFingerprint(_T("pc2")), KString(_T("CC:DD")));
  // A tab in the name is refused.
  EXPECT_FALSE(m_pDatabase->RememberFingerprint(_T("a\tb"), _T("00")));
  EXPECT_EQ(Mode(m_Files.Native("db/certificates")), 0600);
}

}  // namespace
