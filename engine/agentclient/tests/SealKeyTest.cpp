// The key that seals the computer lists' passwords, kept apart from them:
// moved from the file beside a list into a secret store (and the file
// removed only once the store gives the key back), wrapped with a
// passphrase where no store answers, and never replaced when it cannot be
// opened. The store is a small one of the test's own behind the seam;
// the desktop's store is tried where a secret service answers.
#include "engine/agentclient/SealKey.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/agentclient/AgentlessDatabase.h"
#include "engine/agentclient/DesktopSecretStore.h"
#include "engine/agentclient/SecretStore.h"
#include "engine/base/TabFieldText.h"
#include "testing/MemorySecretStore.h"
#include "testing/TempFolder.h"
#include "testing/TestText.h"
#include "util/FileUtil.h"

namespace {

using CMemoryStore = ov::test::CMemorySecretStore;

class SealKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pStore = std::make_shared<CMemoryStore>();
    CSecretStore::SetCurrent(m_pStore);
    CSealKey::SetPassphrase(KString());
    m_strList = ov::test::FromUtf8(m_Folder.Native("computers"));
  }
  void TearDown() override {
    CSealKey::SetPassphrase(KString());
    CSecretStore::SetCurrent(nullptr);
    CSealKey::ForgetKeys();
  }
  std::string KeyFile() { return m_Folder.Read("computers.key"); }
  bool HasKeyFile() { return IsFileExist(CSealKey::GetKeyFileName(m_strList)) != FALSE; }
  KString Seal(const TCHAR* password) { return CAgentlessDatabase::SealPassword(password, m_strList, nullptr); }
  std::string Open(const KString& sealed) {
    KString password;
    if (!CAgentlessDatabase::OpenPassword(sealed, m_strList, nullptr, password)) return "(does not open)";
    return ov::test::ToUtf8(password);
  }
  // Another process of the same user: nothing of this one's keys cached.
  void AsAnotherProcess(const KString& passphrase) { CSealKey::SetPassphrase(passphrase); }

  ov::test::TempFolder m_Folder;
  std::shared_ptr<CMemoryStore> m_pStore;
  KString m_strList;
};

// A key file an older version left beside the list moves into the store;
// the passwords it sealed still open, and no copy of the folder holds it.
TEST_F(SealKeyTest, AKeyFileBesideTheListMovesIntoTheStore) {
  m_pStore->Answers = false;
  const KString sealed = Seal(_T("access 1"));
  ASSERT_TRUE(HasKeyFile());
  const std::string old = KeyFile();
  ASSERT_GE(old.size(), 64u);
  ASSERT_EQ(std::string::npos, old.substr(0, 64).find_first_not_of("0123456789abcdef")) << old;

  m_pStore->Answers = true;
  AsAnotherProcess(KString());
  EXPECT_EQ("access 1", Open(sealed));
  EXPECT_FALSE(HasKeyFile());
  ASSERT_EQ(1u, m_pStore->Secrets.size());
  EXPECT_EQ(old.substr(0, 64), m_pStore->Secrets.begin()->second);
  // New seals use it, and nothing is written beside the list again.
  const KString again = Seal(_T("command 2"));
  AsAnotherProcess(KString());
  EXPECT_EQ("command 2", Open(again));
  EXPECT_EQ("access 1", Open(sealed));
  EXPECT_FALSE(HasKeyFile());
}

// A store that does not keep the key leaves the file where it is.
TEST_F(SealKeyTest, TheKeyFileStaysWhenTheStoreDoesNotKeepTheKey) {
  m_pStore->Answers = false;
  const KString sealed = Seal(_T("access 1"));
  m_pStore->Answers = true;
  m_pStore->Keeps = false;
  AsAnotherProcess(KString());
  EXPECT_EQ("access 1", Open(sealed));
  EXPECT_TRUE(HasKeyFile());
}

// With a store from the start the key never lies beside the list.
TEST_F(SealKeyTest, WithAStoreANewKeyIsMadeThereOnly) {
  const KString sealed = Seal(_T("scheduler 3"));
  EXPECT_FALSE(HasKeyFile());
  EXPECT_EQ(CSealKey::Keeping::SecretStore, CSealKey::GetKeeping());
  AsAnotherProcess(KString());
  EXPECT_EQ("scheduler 3", Open(sealed));
  // Without the store (the folder copied elsewhere) nothing opens.
  m_pStore->Answers = false;
  AsAnotherProcess(KString());
  EXPECT_EQ("(does not open)", Open(sealed));
}

// Without a store, a passphrase wraps the key file: the clear key of an
// older version is wrapped as soon as one is given, only that passphrase
// opens it again, and a wrapped key is never replaced by a new one.
TEST_F(SealKeyTest, WithoutAStoreAPassphraseLocksTheKeyFile) {
  m_pStore->Answers = false;
  EXPECT_EQ(CSealKey::Keeping::BesideTheList, CSealKey::GetKeeping());
  const KString sealed = Seal(_T("access 1"));
  const std::string clear = KeyFile().substr(0, 64);
  EXPECT_FALSE(CSealKey::IsWrapped(m_strList));

  AsAnotherProcess(_T("correct horse"));
  EXPECT_EQ(CSealKey::Keeping::Passphrase, CSealKey::GetKeeping());
  EXPECT_EQ("access 1", Open(sealed));
  EXPECT_TRUE(CSealKey::IsWrapped(m_strList));
  EXPECT_EQ(std::string::npos, KeyFile().find(clear)) << "the clear key is gone";
  EXPECT_EQ(0u, KeyFile().rfind("passphrase:200000:", 0)) << KeyFile();
  EXPECT_TRUE(CSealKey::Opens(m_strList, _T("correct horse")));
  EXPECT_FALSE(CSealKey::Opens(m_strList, _T("correct hors")));

  const std::string wrapped = KeyFile();
  for (const TCHAR* other : {_T(""), _T("wrong")}) {
    SCOPED_TRACE(ov::test::ToUtf8(other));
    AsAnotherProcess(other);
    EXPECT_EQ("(does not open)", Open(sealed));
    EXPECT_TRUE(Seal(_T("new")).IsEmpty()) << "nothing is sealed with another key";
    EXPECT_EQ(wrapped, KeyFile()) << "the wrapped key is kept";
  }
  AsAnotherProcess(_T("correct horse"));
  EXPECT_EQ("access 1", Open(sealed));
  const KString more = Seal(_T("command 2"));
  AsAnotherProcess(_T("correct horse"));
  EXPECT_EQ("command 2", Open(more));

  // A store that answers later takes the key (the passphrase opens it once
  // more), and the file goes.
  m_pStore->Answers = true;
  AsAnotherProcess(_T("correct horse"));
  EXPECT_EQ("access 1", Open(sealed));
  EXPECT_FALSE(HasKeyFile());
  AsAnotherProcess(KString());
  EXPECT_EQ("command 2", Open(more));
}

// A damaged wrapped key file opens with no passphrase and is kept.
TEST_F(SealKeyTest, ADamagedWrappedKeyOpensNothing) {
  m_pStore->Answers = false;
  const struct {
    const char* name;
    const char* line;
  } rows[] = {
      {"no rounds", "passphrase::00112233445566778899aabbccddeeff:aes:AAAA\n"},
      {"rounds beyond bound", "passphrase:99999999:00112233445566778899aabbccddeeff:aes:AAAA\n"},
      {"short salt", "passphrase:1000:0011:aes:AAAA\n"},
      {"no sealed key", "passphrase:1000:00112233445566778899aabbccddeeff:\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_Folder.Write("computers.key", row.line);
    AsAnotherProcess(_T("any"));
    EXPECT_TRUE(CSealKey::IsWrapped(m_strList));
    EXPECT_FALSE(CSealKey::Opens(m_strList, _T("any")));
    EXPECT_TRUE(Seal(_T("x")).IsEmpty());
    EXPECT_EQ(row.line, KeyFile());
  }
}

// A passphrase given to a key that lay in the clear puts a new key in its
// place: a copy of the old one (a backup of the folder) opens nothing
// sealed since. A reseal that fails keeps the old key; one cut short (the
// key file written, the list not yet) still opens the list with the old.
TEST_F(SealKeyTest, ReplacingTheKeyLeavesAnOldCopyOpeningNothingNew) {
  m_pStore->Answers = false;
  const KString before = Seal(_T("access 1"));
  const std::string clear = KeyFile().substr(0, 64);
  unsigned char old[32];
  for (size_t i = 0; i < 32; ++i) old[i] = static_cast<unsigned char>(std::stoi(clear.substr(i * 2, 2), nullptr, 16));

  AsAnotherProcess(_T("correct horse"));
  KString after;
  ASSERT_TRUE(CSealKey::Replace(m_strList, [&](const unsigned char*) {
    after = Seal(_T("access 1"));
    return !after.IsEmpty();
  }));
  KString opened;
  EXPECT_FALSE(CSealKey::Open(after, old, opened)) << "the old key opens what was sealed again";
  EXPECT_TRUE(CSealKey::Open(before, old, opened));
  AsAnotherProcess(_T("correct horse"));
  EXPECT_EQ("access 1", Open(after));
  EXPECT_EQ(std::string::npos, KeyFile().find('\n', KeyFile().find('\n') + 1)) << "one key left: " << KeyFile();

  // A reseal that fails leaves the key as it was.
  const std::string kept = KeyFile();
  EXPECT_FALSE(CSealKey::Replace(m_strList, [](const unsigned char*) { return false; }));
  EXPECT_EQ(kept, KeyFile());
  AsAnotherProcess(_T("correct horse"));
  EXPECT_EQ("access 1", Open(after));

  // Cut short: the key file holds the new key and the old, the list still
  // the old seals.
  std::string halfway;
  ASSERT_TRUE(CSealKey::Replace(m_strList, [&](const unsigned char*) {
    halfway = KeyFile();
    return true;
  }));
  m_Folder.Write("computers.key", halfway);
  AsAnotherProcess(_T("correct horse"));
  EXPECT_EQ("access 1", Open(after));
  // A reseal that fails then keeps every key the list may still need.
  EXPECT_FALSE(CSealKey::Replace(m_strList, [](const unsigned char*) { return false; }));
  EXPECT_EQ(halfway, KeyFile());
  AsAnotherProcess(_T("correct horse"));
  EXPECT_EQ("access 1", Open(after));

  // Nothing to replace where a store keeps the key, or without a passphrase.
  AsAnotherProcess(KString());
  EXPECT_FALSE(CSealKey::Replace(m_strList, [](const unsigned char*) { return true; }));
}

// A new passphrase locks a new key, and the passwords are sealed again
// under it: neither the old passphrase nor a copy of the old key opens
// them then. Cut short, the key file opens the list with the new
// passphrase; a reseal that fails changes nothing; a list without a key
// yet takes the passphrase for the key it will make.
TEST_F(SealKeyTest, ChangingThePassphraseLocksANewKeyWithIt) {
  m_pStore->Answers = false;
  AsAnotherProcess(_T("first passphrase"));
  const KString before = Seal(_T("access 1"));
  unsigned char old[32];
  ASSERT_TRUE(CSealKey::Get(m_strList, false, old));
  KString after;
  const auto resealed = [&](const unsigned char*) {
    after = Seal(_T("access 1"));
    return !after.IsEmpty();
  };
  ASSERT_TRUE(CSealKey::ChangePassphrase(m_strList, _T("second passphrase"), resealed));
  EXPECT_TRUE(CSealKey::IsPassphrase(_T("second passphrase")));
  KString opened;
  EXPECT_FALSE(CSealKey::Open(after, old, opened)) << "the old key opens what was sealed again";
  EXPECT_TRUE(CSealKey::Open(before, old, opened));
  EXPECT_FALSE(CSealKey::Opens(m_strList, _T("first passphrase")));
  EXPECT_EQ(KeyFile().find('\n'), KeyFile().size() - 1) << "one key left: " << KeyFile();
  AsAnotherProcess(_T("second passphrase"));
  EXPECT_EQ("access 1", Open(after));
  AsAnotherProcess(_T("first passphrase"));
  EXPECT_EQ("(does not open)", Open(after));

  // Cut short: the key file holds the new key and the old, both under the
  // new passphrase, while the list still holds the old seals.
  AsAnotherProcess(_T("second passphrase"));
  std::string halfway;
  ASSERT_TRUE(CSealKey::ChangePassphrase(m_strList, _T("third passphrase"), [&](const unsigned char*) {
    halfway = KeyFile();
    return true;
  }));
  m_Folder.Write("computers.key", halfway);
  AsAnotherProcess(_T("third passphrase"));
  EXPECT_EQ("access 1", Open(after));
  EXPECT_FALSE(CSealKey::Opens(m_strList, _T("second passphrase")));

  // A reseal that fails leaves the key file and the passphrase as they were.
  const std::string kept = KeyFile();
  EXPECT_FALSE(CSealKey::ChangePassphrase(m_strList, _T("fourth passphrase"), [](const unsigned char*) { return false; }));
  EXPECT_EQ(kept, KeyFile());
  EXPECT_TRUE(CSealKey::IsPassphrase(_T("third passphrase")));
  EXPECT_EQ("access 1", Open(after));

  // No key yet: the passphrase is taken for the one to come.
  const KString fresh = ov::test::FromUtf8(m_Folder.Native("other/computers"));
  EXPECT_TRUE(CSealKey::ChangePassphrase(fresh, _T("fifth passphrase"), [](const unsigned char*) { return false; }));
  EXPECT_TRUE(CSealKey::IsPassphrase(_T("fifth passphrase")));

  // Nothing to change where a store keeps the key, or without a passphrase.
  m_pStore->Answers = true;
  EXPECT_FALSE(CSealKey::ChangePassphrase(m_strList, _T("sixth passphrase"), resealed));
  m_pStore->Answers = false;
  AsAnotherProcess(KString());
  EXPECT_FALSE(CSealKey::ChangePassphrase(m_strList, _T("sixth passphrase"), resealed));
  EXPECT_EQ(kept, KeyFile());
}

// A password whose key is out of reach stays sealed through a read and a
// save of the agentless list, and says why; no second key is made beside
// the one out of reach, so a new password is refused meanwhile.
TEST_F(SealKeyTest, TheAgentlessListKeepsPasswordsItCannotOpen) {
  CAgentlessFileSystem::CComputerData alpha, beta;
  alpha.m_strComputerName = _T("alpha");
  alpha.m_strPassword = _T("alpha secret");
  beta.m_strComputerName = _T("beta");
  beta.m_strPassword = _T("beta secret");
  const KString list = ov::test::FromUtf8(m_Folder.Native("agentless.dat"));
  {
    CAgentlessDatabase database;
    database.Add(alpha);
    database.Add(beta);
    ASSERT_TRUE(database.Save(list, _T("")));
  }
  // The desktop's store does not answer (a run that cron started, say).
  m_pStore->Answers = false;
  AsAnotherProcess(KString());
  CAgentlessDatabase locked;
  ASSERT_TRUE(locked.Read(list, _T("")));
  ASSERT_EQ(2, locked.GetSize());
  for (auto* record = locked.GetFirst(); record; record = locked.GetNext()) {
    EXPECT_TRUE(record->m_strPassword.IsEmpty());
    EXPECT_TRUE(CAgentlessDatabase::IsSealed(record->m_strSealedPassword));
    EXPECT_NE(-1, record->m_strPasswordProblem.Find(_T("secret store, which does not answer")))
        << ov::test::ToUtf8(record->m_strPasswordProblem);
  }
  EXPECT_FALSE(CAgentlessDatabase::CanSeal(list, _T(""), locked.HoldsSealedPasswords()));
  locked.GetFirst()->m_strUserName = _T("ann");
  ASSERT_TRUE(locked.Save(list, _T("")));
  EXPECT_FALSE(IsFileExist(CSealKey::GetKeyFileName(list))) << "no second key beside the list";
  // A new password cannot be sealed now: nothing is written.
  CAgentlessFileSystem::CComputerData gamma = alpha;
  gamma.m_strComputerName = _T("gamma");
  locked.Add(gamma);
  const std::string saved = m_Folder.Read("agentless.dat");
  EXPECT_FALSE(locked.Save(list, _T("")));
  EXPECT_EQ(saved, m_Folder.Read("agentless.dat"));

  m_pStore->Answers = true;
  AsAnotherProcess(KString());
  CAgentlessDatabase again;
  ASSERT_TRUE(again.Read(list, _T("")));
  std::vector<std::string> passwords;
  for (auto* record = again.GetFirst(); record; record = again.GetNext())
    passwords.push_back(ov::test::ToUtf8(record->m_strPassword));
  EXPECT_EQ((std::vector<std::string>{"alpha secret", "beta secret"}), passwords);
  EXPECT_EQ(KString(_T("ann")), again.GetFirst()->m_strUserName);
}

// The agentless list writes every password back as it reads it, through
// a save and a read: one it opens may hold any character, and one it
// keeps sealed (its key out of reach) is escaped again like every field,
// so that a "%0A" in it makes no new record and a "%25" no other text.
TEST_F(SealKeyTest, TheAgentlessListWritesPasswordsBackAsItReadThem) {
  const struct {
    const char* name;
    const TCHAR* text;
  } rows[] = {
      {"a percent sign", _T("aes:50% off")},
      {"an escaped line feed", _T("aes:first%0Asecond")},
      {"an escaped tab and return", _T("aes:a%09b%0Dc")},
      {"an escaped percent sign", _T("aes:%25")},
      {"a tab", _T("aes:a\tb")},
      {"a carriage return", _T("aes:a\rb")},
      {"a line feed", _T("aes:a\nb")},
      {"all of them", _T("%\t\r\n%0A%25")},
  };
  const KString list = ov::test::FromUtf8(m_Folder.Native("agentless.dat"));
  const auto computer = [](size_t i) { return ov::test::FromUtf8("pc-" + std::to_string(i)); };
  // Each record as a new process reads it: its name, its password, the
  // text it keeps sealed and its last field (which a split line shifts).
  const auto read = [&] {
    AsAnotherProcess(KString());
    CAgentlessDatabase database;
    std::vector<std::string> records;
    EXPECT_TRUE(database.Read(list, _T("")));
    for (auto* record = database.GetFirst(); record; record = database.GetNext())
      records.push_back(ov::test::ToUtf8(record->m_strComputerName) + "|" + ov::test::ToUtf8(record->m_strPassword) + "|" +
                        ov::test::ToUtf8(record->m_strSealedPassword) + "|" +
                        ov::test::ToUtf8(record->m_strAgentFingerprint));
    return records;
  };
  std::vector<std::string> opened, kept;
  for (size_t i = 0; i < std::size(rows); ++i) {
    opened.push_back(ov::test::ToUtf8(computer(i)) + "|" + ov::test::ToUtf8(rows[i].text) + "||AB:CD");
    kept.push_back(ov::test::ToUtf8(computer(i)) + "||" + ov::test::ToUtf8(rows[i].text) + "|AB:CD");
  }

  // Opened: sealed at the save, the same text after the read.
  CAgentlessDatabase database;
  for (size_t i = 0; i < std::size(rows); ++i) {
    CAgentlessFileSystem::CComputerData record;
    record.m_strComputerName = computer(i);
    record.m_strPassword = rows[i].text;
    record.m_strAgentFingerprint = _T("AB:CD");
    database.Add(record);
  }
  ASSERT_TRUE(database.Save(list, _T("")));
  EXPECT_EQ(opened, read());

  // Kept: the key out of reach, each text as the file holds it, through a
  // save and a second read.
  m_pStore->Answers = false;
  std::string file = "# Ovindo agentless computers\nFormat=1\n";
  for (size_t i = 0; i < std::size(rows); ++i)
    file += ov::test::ToUtf8(computer(i)) + "\tuser\t" + ov::test::ToUtf8(EscapeTabField(rows[i].text)) +
            "\t\t\t1\t4355\t300\t\t\t\t\tAB:CD\n";
  m_Folder.Write("agentless.dat", file);
  EXPECT_EQ(kept, read());
  AsAnotherProcess(KString());
  CAgentlessDatabase locked;
  ASSERT_TRUE(locked.Read(list, _T("")));
  ASSERT_TRUE(locked.Save(list, _T("")));
  EXPECT_EQ(kept, read());
}

// The desktop's store: without a session bus it does not answer (and the
// lists keep their key as above); where a secret service answers, a key
// goes in and comes back.
TEST(DesktopSecretStoreTest, AnswersOnlyWhereASecretServiceRuns) {
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = bus ? bus : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  CDesktopSecretStore store;
  EXPECT_FALSE(store.IsAvailable());
  std::string secret;
  EXPECT_FALSE(store.Lookup("any", secret));
  EXPECT_FALSE(store.Store("any", "label", "secret"));
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  if (!store.IsAvailable()) GTEST_SKIP() << "no secret service answers on this session's bus";
  ov::test::TempFolder folder;
  const std::string name = folder.Native("computers");
  ASSERT_TRUE(store.Store(name, "Ovindo test key", std::string(64, 'a')));
  EXPECT_TRUE(store.Lookup(name, secret));
  EXPECT_EQ(std::string(64, 'a'), secret);

  // A key file beside a list, made while the session had no bus, moves into
  // the desktop's store once it answers.
  CSecretStore::SetCurrent(nullptr);
  CSealKey::SetPassphrase(KString());
  const KString list = ov::test::FromUtf8(folder.Native("agentless.dat"));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const KString sealed = CAgentlessDatabase::SealPassword(_T("agent secret"), list, nullptr);
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  ASSERT_TRUE(IsFileExist(CSealKey::GetKeyFileName(list)));
  CSealKey::ForgetKeys();
  KString opened;
  EXPECT_TRUE(CAgentlessDatabase::OpenPassword(sealed, list, nullptr, opened));
  EXPECT_EQ("agent secret", ov::test::ToUtf8(opened));
  EXPECT_FALSE(IsFileExist(CSealKey::GetKeyFileName(list)));
  CSealKey::ForgetKeys();
  EXPECT_TRUE(CAgentlessDatabase::OpenPassword(sealed, list, nullptr, opened));
}

}  // namespace
