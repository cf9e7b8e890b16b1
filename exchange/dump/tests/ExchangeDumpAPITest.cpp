// The mailbox dump over the test mail server, with storages that keep what
// they receive; message files are read back by msgconvert.

#include "exchange/dump/ExchangeDumpAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "exchange/dump/tests/KeepingStorage.h"
#include "platform/mapi/tests/MailServerFixture.h"
#include "util/RegUtil.h"
#include "testing/RequiredInCI.h"

namespace {

using dumptest::CKeepingCallback;
using dumptest::CKeepingStorage;
using dumptest::CReportLog;
namespace fs = std::filesystem;

struct CMember {
  ULONG rights;
  std::string name;
};

// Takes a permission block apart: a count, then for each member the rights, the size of the name
// with its final zero, and the name, all numbers 32 bits with the low byte first. A block with the
// single member "bob" has 4 + 4 + 4 + 4 = 16 bytes.
std::vector<CMember> Members(const std::string& block) {
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    // Without the cast to unsigned char, a byte of 0x80 or more would be sign-extended and fill
    // the higher bytes with ones.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(block[at + i])) << (8 * i);
    return v;
  };
  std::vector<CMember> members;
  size_t at = 4;
  for (uint32_t i = 0, n = u32(0); i < n; ++i) {
    uint32_t size = u32(at + 4);
    members.push_back({u32(at), std::string(block.data() + at + 8, size - 1)});
    EXPECT_EQ(block[at + 8 + size - 1], '\0');
    at += 8 + size;
  }
  // The members must use up the block exactly; bytes left at the end would mean a wrong size or
  // count.
  EXPECT_EQ(at, block.size());
  return members;
}

// Every test starts logged on to Alice's profile, with an empty base folder inside the test's
// home. The log is shared by all dumps of one test.
class ExchangeDumpTest : public mailtest::CMailServerFixture {
 protected:
  void SetUp() override {
    CMailServerFixture::SetUp();
    MakeProfile("alice-profile", "alice");
    ASSERT_EQ(CExchangeDumpAPI::LogonToProfile("alice-profile", &session_), S_OK);
    base_ = fs::path(Home()) / "dump";
    fs::create_directories(base_);
  }
  void TearDown() override {
    // Must come before the fixture's own clean-up, while the server is still there. It also copes
    // with a logon that failed in SetUp and left session_ null.
    CExchangeDumpAPI::LogoffSession(session_);
    CMailServerFixture::TearDown();
  }

  // Runs one complete dump with a fresh API object. S_OK only says that the run as a whole went
  // through: failures inside a mailbox show in the log and the callback, which is why most tests
  // expect S_OK here and look there for the rest.
  HRESULT Dump(CKeepingCallback& callback, const std::string& base) {
    CExchangeDumpAPI dump(session_, base.c_str(), &callback, CReportLog::Callback, &log_);
    return dump.GetMailboxes(1);
  }

  IMAPISession* session_ = nullptr;
  fs::path base_;
  CReportLog log_;
};

TEST_F(ExchangeDumpTest, EveryMailboxFolderAndMessageReachesItsStorage) {
  CKeepingCallback callback;
  ASSERT_EQ(Dump(callback, base_.string()), S_OK);
  ASSERT_EQ(callback.storages.size(), 4u);
  // One mailbox is named "../Bob/.." to show that a name cannot lead out of the base folder;
  // another has letters beyond ASCII.
  std::map<std::string, size_t> counts = {
      {"Alice Archer", 270}, {"../Bob/..", 65}, {"j\xC3\xBCrgen gro\xC3\x9F", 30}, {"Public Folders", 8}};
  for (auto& [name, storage] : callback.storages) {
    SCOPED_TRACE(name);
    EXPECT_EQ(storage->messages.size(), counts[name]);
    EXPECT_EQ(storage->finished, 1);
    EXPECT_EQ(storage->markCalls, 1);
    EXPECT_FALSE(storage->storeId.empty());
  }
  EXPECT_EQ(callback.dns["Public Folders"], "");
  EXPECT_TRUE(callback.errors.empty());

  // Each folder once, walked from its parent: twins, separators and nesting.
  std::vector<std::string> paths;
  // The order is part of the check: a parent comes before its children. "\a\b" has no "\a" before
  // it, because it is one folder whose own name holds the separator, while "Projects" and
  // "projects" are siblings that differ only in case.
  for (const auto& folder : callback.storages["Alice Archer"]->folders) paths.push_back(folder.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"\\Entw\xC3\xBCrfe", "\\Projects", "\\Projects\\2024", "\\Sent",
                                              "\\a\\b", "\\projects", "\\v1.0", "\\with blank"}));
  std::set<std::string> subjects;
  for (const auto& message : callback.storages["Alice Archer"]->messages) subjects.insert(message.subject);
  EXPECT_TRUE(subjects.count("Projects message 39"));
  EXPECT_TRUE(subjects.count("projects message 39"));
  EXPECT_TRUE(subjects.count("a-backslash-b message 4"));
  // As many different subjects as messages, so no message took the place of another, as would
  // happen if one of the twin folders were read twice.
  EXPECT_EQ(subjects.size(), 270u);

  // One folder per mailbox inside the base folder, whatever the name holds.
  std::set<std::string> made;
  // Reads the directory itself, not what the callback was told. In "../Bob/.." the first dot
  // becomes "^OCAA" and each slash "^PCAA", which leaves a single plain folder name.
  for (const auto& entry : fs::directory_iterator(base_)) made.insert(entry.path().filename().string());
  EXPECT_EQ(made, (std::set<std::string>{"Alice Archer", "^OCAA.^PCAABob^PCAA..", "j\xC3\xBCrgen gro\xC3\x9F",
                                         "Public Folders"}));
}

// Compares names, rights and order of the rows, so a member that is lost, doubled or moved makes
// the test fail.
TEST_F(ExchangeDumpTest, PermissionBlocksCarryTheFoldersPermissionRows) {
  CKeepingCallback callback;
  ASSERT_EQ(Dump(callback, base_.string()), S_OK);
  std::map<std::string, std::string> blocks;
  for (const auto& folder : callback.storages["Alice Archer"]->folders) blocks[folder.path] = folder.permissions;
  std::vector<CMember> members = Members(blocks["\\Projects"]);
  struct {
    const char* name;
    ULONG rights;
  } expected[] = {
      {"Default", frightsVisible | frightsReadAny},
      {"Anonymous", frightsVisible},
      {"Alice Archer", 0x5FB},
      {"bob", frightsVisible | frightsReadAny},
      {"Project Team", 0x47B},
  };
  // Has to stop the test on a mismatch, since the loop below uses the index for both lists.
  ASSERT_EQ(members.size(), std::size(expected));
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(members[i].name, expected[i].name);
    EXPECT_EQ(members[i].rights, expected[i].rights);
  }
  // A folder without a permission file hands over an empty block.
  EXPECT_EQ(blocks["\\Sent"], std::string(4, '\0'));
}

TEST_F(ExchangeDumpTest, MessageFilesOpenInAnIndependentReader) {
  if (system("command -v msgconvert >/dev/null 2>&1") != 0) OV_SKIP_UNLESS_CI() << "msgconvert is not installed";
  CKeepingCallback callback;
  ASSERT_EQ(Dump(callback, base_.string()), S_OK);
  const auto& messages = callback.storages["Alice Archer"]->messages;
  // The literals are split after "\x9F" and "\xBC" because a hex escape takes in every hex digit
  // that follows, and the "e" and "b" of the text would become part of it.
  struct {
    const char* subject;
    const char* body;
  } cases[] = {
      {"Inbox message 0", "Body of Inbox message 0"},
      {"Inbox message 1", "Body of Inbox message 1"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xC3\xBC" "ber Alles Inbox message 3", "Body of Inbox message 3"},
      {"Entwurf message 2", "Body of Entwurf message 2"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.subject);
    // Messages are found by subject, so the test does not depend on the order in which the mailbox
    // is walked.
    auto found = std::find_if(messages.begin(), messages.end(), [&](const auto& m) { return m.subject == row.subject; });
    ASSERT_NE(found, messages.end());
    fs::path msg = fs::path(Home()) / "message.msg";
    std::ofstream(msg, std::ios::binary) << found->file;
    // The command changes into the home folder first, so that both file names can stay relative.
    std::string command = "cd '" + Home() + "' && msgconvert --outfile message.eml message.msg 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    std::ifstream in(fs::path(Home()) / "message.eml", std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::string eml((std::istreambuf_iterator<char>(in)), {});
    // The reader writes the subject as it stands or RFC 2047-encoded.
    if (std::string(row.subject).find("message 3") == std::string::npos)
      EXPECT_NE(eml.find("Subject: " + std::string(row.subject)), std::string::npos) << eml;
    else
      EXPECT_NE(eml.find("Subject:"), std::string::npos) << eml;
    EXPECT_NE(eml.find(row.body), std::string::npos) << eml;
    EXPECT_NE(eml.find("sender@example.org"), std::string::npos) << eml;
    // Removed so that the next round cannot pass on the result of this one.
    fs::remove(fs::path(Home()) / "message.eml");
  }
}

// In list mode the names array is an output. The base folder may be null, because no mailbox gets
// a folder or a storage.
TEST_F(ExchangeDumpTest, ListModeCollectsEveryNameAndOpensNoStorage) {
  CKeepingCallback callback;
  KStringArray names;
  callback.m_bListOnly = 1;
  callback.m_pMailboxNames = &names;
  CExchangeDumpAPI dump(session_, nullptr, &callback, CReportLog::Callback, &log_);
  ASSERT_EQ(dump.GetMailboxes(1), S_OK);
  std::set<std::string> listed;
  for (int i = 0; i < names.GetSize(); ++i) listed.insert(names[i].operator const char*());
  EXPECT_EQ(listed, (std::set<std::string>{"Alice Archer", "../Bob/..", "j\xC3\xBCrgen gro\xC3\x9F", "Public Folders"}));
  // The set above would hide a name listed twice; the count shows it.
  EXPECT_EQ(names.GetSize(), 4);
  EXPECT_TRUE(callback.storages.empty());
  EXPECT_TRUE(log_.Has("DumpMailbox", 0));
}

// The same member that collects names in list mode is an input here: only mailboxes whose name it
// holds are dumped.
TEST_F(ExchangeDumpTest, TheNameFilterChoosesMailboxesIgnoringCase) {
  CKeepingCallback callback;
  KStringArray names;
  names.Add("alice archer");
  callback.m_pMailboxNames = &names;
  ASSERT_EQ(Dump(callback, base_.string()), S_OK);
  ASSERT_EQ(callback.storages.size(), 1u);
  EXPECT_TRUE(callback.storages.count("Alice Archer"));
}

// The 120 messages of the root are handed over before the first folder is offered. The refusal
// then ends the mailbox, and the same code 29 turns up in the log for the folder and for the
// logoff.
TEST_F(ExchangeDumpTest, ARefusedFolderEndsTheMailboxAfterTheRootMessages) {
  CKeepingCallback callback;
  callback.refuseFolders = true;
  // A key that no message has. After a complete walk it would be handed over as deleted, so
  // markCalls would show it if the early end were mistaken for a full one.
  callback.known = {"/gone-since-last-run"};
  ASSERT_EQ(Dump(callback, base_.string()), S_OK);
  CKeepingStorage& alice = *callback.storages["Alice Archer"];
  EXPECT_EQ(alice.messages.size(), 120u);
  // The refused folder itself is recorded, but none after it.
  ASSERT_EQ(alice.folders.size(), 1u);
  EXPECT_EQ(alice.finished, 1);
  // A walk that stopped early says nothing about deleted messages.
  EXPECT_EQ(alice.markCalls, 0);
  EXPECT_TRUE(log_.Has("CallbackInfo->SaveFolder", 29));
  EXPECT_TRUE(log_.Has("HrMailboxLogoff", 29));
}

// Of the two known keys, one belongs to a message that the walk meets in this mailbox, the other
// to none. Only the second kind may come back as deleted, and it carries its key but no subject.
TEST_F(ExchangeDumpTest, MessagesNotMetInACompleteWalkAreHandedOverAsDeleted) {
  CKeepingCallback callback;
  callback.known = {"/gone-since-last-run", "/1700000000.M0P1.host"};
  ASSERT_EQ(Dump(callback, base_.string()), S_OK);
  std::vector<std::string> deleted;
  for (const auto& message : callback.storages["../Bob/.."]->messages)
    if (message.deleted) {
      deleted.push_back(message.recordKey);
      EXPECT_EQ(message.subject, "");
    }
  EXPECT_EQ(deleted, std::vector<std::string>{"/gone-since-last-run"});
}

// The 270 messages are still noted as seen although none is handed over. Otherwise an interrupted
// run would make all of them look deleted.
TEST_F(ExchangeDumpTest, AnInterruptedDumpSkipsMessagesButHandsOverFolders) {
  CKeepingCallback callback;
  callback.interrupted = 1;
  ASSERT_EQ(Dump(callback, base_.string()), S_OK);
  CKeepingStorage& alice = *callback.storages["Alice Archer"];
  EXPECT_TRUE(alice.messages.empty());
  EXPECT_EQ(alice.folders.size(), 8u);
  EXPECT_EQ(alice.seen.size(), 270u);
}

// Messages are numbered from 0, so the fifth and last one handed over is "Inbox message 4", the
// one the log names. The end of one mailbox does not make the whole dump fail.
TEST_F(ExchangeDumpTest, AFatalMessageAnswerEndsTheMailbox) {
  CKeepingCallback callback;
  callback.fatalAfter = 5;
  ASSERT_EQ(Dump(callback, base_.string()), S_OK);
  EXPECT_EQ(callback.storages["Alice Archer"]->messages.size(), 5u);
  EXPECT_TRUE(log_.Has("\\Inbox message 4", 29));
}

// A message file the store cannot read is reported by its folder and subject
// and left out; every other message of the mailbox is still handed over, each
// a message file that reads back.
TEST_F(ExchangeDumpTest, ABrokenMessageFileIsReportedAndTheRestIsDumped) {
  // Each case plants one bad file and gives the code and the path that must be reported. The empty
  // file has no subject, so its path is just the root's "\"; the large one still has a readable
  // subject, which gives "\Huge".
  struct {
    const char* shape;
    std::function<void(const fs::path&)> make;
    HRESULT code;
    const char* path;  // the folder's path and the subject
  } cases[] = {
      {"an empty file", [](const fs::path& file) { std::ofstream(file, std::ios::binary).flush(); },
       MAPI_E_CORRUPT_DATA, "\\"},
      {"a file past 2 GiB",
       [](const fs::path& file) {
         std::ofstream(file, std::ios::binary) << "Subject: Huge\n\n";
         // Gives the file a size of 3 GiB without writing that much. The cast is needed because 3
         // << 30 does not fit a 32-bit int.
         fs::resize_file(file, (uintmax_t(3) << 30));
       },
       MAPI_E_DISK_ERROR, "\\Huge"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.shape);
    fs::path broken = fs::path(Home()) / "mail" / "alice" / "cur" / "1600000000.M1P1.host:2,S";
    row.make(broken);
    CKeepingCallback callback;
    ASSERT_EQ(Dump(callback, base_.string()), S_OK);
    CKeepingStorage& alice = *callback.storages["Alice Archer"];
    // The same number as without the broken file: it is left out, and no sound message is lost
    // with it.
    EXPECT_EQ(alice.messages.size(), 270u);
    for (const auto& message : alice.messages) {
      // A compound file begins with a header of 512 bytes that opens with the signature checked
      // below, so a shorter file cannot be a message file.
      ASSERT_GE(message.file.size(), 512u) << message.subject;
      EXPECT_EQ(message.file.compare(0, 4, "\xD0\xCF\x11\xE0"), 0) << message.subject;
    }
    // Exactly one error is expected, and the lines below read it by index, so any other number
    // must stop the test.
    ASSERT_EQ(callback.errors.size(), 1u);
    EXPECT_EQ(callback.errors[0].kind, 5);
    EXPECT_EQ(callback.errors[0].code, row.code);
    EXPECT_EQ(callback.errors[0].text, row.path);
    // Takes away the planted file and the dump's output, so that the next case meets only its own
    // broken file and an empty base folder.
    fs::remove(broken);
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
}

// With an empty base, joining the names could give "/Alice Archer". The dump must instead fail to
// make the directory, open no storage and leave the root of the file system alone.
TEST_F(ExchangeDumpTest, AnEmptyBaseFolderIsAnErrorNotTheRoot) {
  CKeepingCallback callback;
  ASSERT_EQ(Dump(callback, ""), S_OK);
  EXPECT_TRUE(callback.storages.empty());
  EXPECT_TRUE(log_.Has("DumpMailbox::MakeDirectory", 3));
  EXPECT_FALSE(fs::exists("/Alice Archer"));
}

// The last part of this home MTA is "/ou=Site", so no server name can be cut from it. The error
// must reach the caller of GetServerDN and also end GetMailboxes, rather than let it go on with an
// empty name.
TEST_F(ExchangeDumpTest, AHomeServerWithoutCommonNameIsAnError) {
  mailtest::SetText(HKEY_LOCAL_MACHINE, std::string(MAPI_SERVERS_KEY) + "\\MAILSRV", "HomeMTA", "/o=Ovindo/ou=Site");
  IMAPISession* session = nullptr;
  // A second session, opened after the registry was changed; the fixture's own session remains
  // open beside it and is closed in TearDown.
  ASSERT_EQ(CExchangeDumpAPI::LogonToProfile("alice-profile", &session), S_OK);
  CExchangeDumpAPI dump(session, base_.c_str(), nullptr, CReportLog::Callback, &log_);
  KString dn;
  EXPECT_EQ(dump.GetServerDN(dn), MAPI_E_CORRUPT_DATA);
  EXPECT_EQ(dump.GetMailboxes(1), MAPI_E_CORRUPT_DATA);
  EXPECT_TRUE(log_.Has("DumpStore::GetServerDN", MAPI_E_CORRUPT_DATA));
  CExchangeDumpAPI::LogoffSession(session);
}

// Takes a profile through its whole life. Creating or deleting it a second time must fail, each
// with its own code.
TEST_F(ExchangeDumpTest, ProfilesAreCreatedListedAndDeleted) {
  ASSERT_EQ(CExchangeDumpAPI::CreateExchangeProfile("bob-profile", "MAILSRV", "bob"), S_OK);
  EXPECT_EQ(CExchangeDumpAPI::CreateExchangeProfile("bob-profile", "MAILSRV", "bob"), MAPI_E_NO_ACCESS);
  KStringArray profiles;
  ASSERT_EQ(CExchangeDumpAPI::GetMAPIProfiles(profiles), S_OK);
  // Two, because SetUp has already made Alice's profile.
  ASSERT_EQ(profiles.GetSize(), 2);
  EXPECT_STREQ(profiles[0], "alice-profile");
  EXPECT_STREQ(profiles[1], "bob-profile");
  IMAPISession* session = nullptr;
  ASSERT_EQ(CExchangeDumpAPI::LogonToProfile("bob-profile", &session), S_OK);
  CExchangeDumpAPI::LogoffSession(session);
  EXPECT_EQ(CExchangeDumpAPI::DeleteMAPIProfile("bob-profile"), S_OK);
  EXPECT_EQ(CExchangeDumpAPI::DeleteMAPIProfile("bob-profile"), MAPI_E_NOT_FOUND);
  EXPECT_EQ(CExchangeDumpAPI::LogonToProfile("bob-profile", &session), MAPI_E_LOGON_FAILED);
  // The failed logon above left MAPI initialised and gave no session to log off, so the test
  // balances it itself.
  MAPIUninitialize();
}

class MAPIInitTest : public ov::test::TestHome {};

// Covers a normal start and one that follows a crash. In both the value must end up in place, with
// its type and text unchanged.
TEST_F(MAPIInitTest, PreFirstRunKeepsItsTypeAndComesBackAfterACrash) {
  HKEY key = nullptr;
  ASSERT_TRUE(ruOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Clients\\Mail", &key, 1, KEY_ALL_ACCESS));
  // An unexpanded variable and REG_EXPAND_SZ are chosen on purpose: a copy made as a plain string
  // would lose the type, and one that expands variables would change the text.
  const char value[] = "%SystemRoot%\\first.exe";
  ASSERT_EQ(RegSetValueExA(key, "PreFirstRun", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
            ERROR_SUCCESS);
  // An ASSERT inside the lambda leaves only the lambda, not the test, so the lines after each call
  // still run.
  auto check = [&] {
    DWORD type = 0, size = 0;
    char read[64] = {};
    size = sizeof read;
    ASSERT_EQ(RegQueryValueExA(key, "PreFirstRun", nullptr, &type, reinterpret_cast<BYTE*>(read), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_STREQ(read, value);
  };
  ASSERT_EQ(CExchangeDumpAPI::MAPIInit(), S_OK);
  MAPIUninitialize();
  check();

  // A start that died after moving the value out left its copy behind.
  HKEY saved = nullptr;
  ASSERT_TRUE(ruOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorlish\\OVShell\\SavedMailClientValues", &saved, 2,
                        KEY_ALL_ACCESS));
  ASSERT_EQ(RegSetValueExA(saved, "PreFirstRun", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
            ERROR_SUCCESS);
  // Together with the copy written above, this is the state after a crash in mid-start: the value
  // is gone from its place and exists only as the saved copy.
  ASSERT_EQ(RegDeleteValueA(key, "PreFirstRun"), ERROR_SUCCESS);
  ASSERT_EQ(CExchangeDumpAPI::MAPIInit(), S_OK);
  MAPIUninitialize();
  check();
  DWORD size = 0;
  // The copy must be gone after a successful start. If it stayed, a later start could bring back
  // the old value after someone had removed it.
  EXPECT_NE(RegQueryValueExA(saved, "PreFirstRun", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(saved);
  RegCloseKey(key);
}

}  // namespace
