// A set that enciphers with a key: its archives are standard ZIP AES-256
// under a random password per archive, wrapped beside them for the key, and
// restoring needs nothing but the key and its password.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/ArchiveFileTester.h"
#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/archive/UnzFile.h"
#include "testing/ShellOutput.h"
#include "testing/TempFolder.h"
#include "util/CharSet.h"

namespace fs = std::filesystem;

namespace {

// Answers the key questions from a script of passwords (an empty one
// refuses), counts the restore errors, and says yes to everything else.
class CAnswers : public IProcessMessageController {
 public:
  CAnswers() = default;
  explicit CAnswers(std::vector<std::u16string> passwords) : m_Passwords(std::move(passwords)) {}
  int ProcessMessage(int type, void* data) override {
    if (type == PM_RESTORE_ERROR) ++errors;
    if (type != PM_ASK_SECURITY) return 1;
    auto* question = static_cast<CSecurityQuestion*>(data);
    questions.push_back(ov::test::ToUtf8(question->Text));
    keysAsked.push_back(ov::test::ToUtf8(question->Security->KeyName));
    const size_t turn = questions.size() - 1;
    // Past the script the last answer is given again.
    const std::u16string& answer =
        m_Passwords.empty() ? std::u16string() : m_Passwords[std::min(turn, m_Passwords.size() - 1)];
    if (answer.empty()) return 0;
    question->Security->KeyName = u"Backup Key";
    question->Security->Password = answer.c_str();
    return 1;
  }
  int errors = 0;
  std::vector<std::string> questions, keysAsked;

 private:
  std::vector<std::u16string> m_Passwords;
};

// One key for the suite (making RSA keys is slow); each test has its own
// tree, storage and sets.
class ArchiveKeyProtectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ovarchkeyXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    s_home = pattern;
    setenv("OVINDO_HOME", s_home.c_str(), 1);
    CSecurityProvider provider;
    ASSERT_TRUE(provider.GenerateKey(u"Backup Key", u"key password", 3072, 0)) << ov::test::ToUtf8(provider.GetLastErrorText());
  }
  static void TearDownTestSuite() {
    unsetenv("OVINDO_HOME");
    fs::remove_all(s_home);
  }
  void SetUp() override {
    setenv("OVINDO_HOME", s_home.c_str(), 1);
    fs::create_directories(scratch.Native("src/sub"));
    scratch.Write("src/a.txt", "alpha text");
    scratch.Write("src/sub/b.bin", std::string(50000, 'b'));
    set.m_strName = KString::GetStringFromANSI(::testing::UnitTest::GetInstance()->current_test_info()->name());
    set.m_strKeyName = u"Backup Key";
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), u"", u"");
  }
  KString Backup() {
    CBackupExecutor executor(set, 1);
    EXPECT_EQ(CBackupExecutor::RESULT_OK, executor.Run(CReserveSet::BACKUP_FULL, 1700000000));
    return executor.GetArchivePath();
  }
  int Restore(const char16_t* key, const char16_t* password, const std::string& target,
              IProcessMessageController* answers) {
    CBackedFilesList list;
    EXPECT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    info.Target = scratch.Path(target + "/");
    info.Security.KeyName = key;
    info.Security.Password = password;
    return set.RunRestore(info, answers);
  }
  // Whether the target holds nothing at all.
  bool Nothing(const std::string& target) {
    return !fs::exists(scratch.Native(target)) || fs::is_empty(scratch.Native(target));
  }

  static std::string s_home;
  ov::test::TempFolder scratch;
  CDirInfo set;
};
std::string ArchiveKeyProtectionTest::s_home;

TEST_F(ArchiveKeyProtectionTest, ArchivesAreStandardZipWhosePasswordOnlyTheKeyOpens) {
  const std::string archive = ov::test::ToUtf8(Backup());
  const std::string wrapped = archive + ".key";
  ASSERT_TRUE(fs::exists(wrapped));
  // openssl unwraps the password with the exported key and its password;
  // 7-Zip then reads the archive with it (and not without it).
  CSecurityProvider provider;
  ASSERT_TRUE(provider.ExportKey(u"Backup Key", scratch.Path("key.pem"), 1));
  scratch.Write("pass", "key password\n");
  chmod(scratch.Native("pass").c_str(), 0600);
  ASSERT_EQ(std::system(("openssl cms -decrypt -inform DER -in '" + wrapped + "' -inkey '" + scratch.Native("key.pem") +
                         "' -passin file:" + scratch.Native("pass") + " -out '" + scratch.Native("zip-password") +
                         "' 2>/dev/null")
                            .c_str()),
            0);
  const std::string password = scratch.Read("zip-password");
  EXPECT_EQ(password.size(), 43u);
  KString unwrapped, error;
  ASSERT_TRUE(CReserveCrypt::UnwrapArchivePassword(u"Backup Key", u"key password", KString::GetStringFromANSI(archive.c_str()),
                                                   unwrapped, error))
      << ov::test::ToUtf8(error);
  EXPECT_EQ(ov::test::ToUtf8(unwrapped), password);
  if (std::system("command -v 7z >/dev/null 2>&1") == 0) {
    // The archive password is a throw-away of this test.
    const std::string listing = ShellOutput("7z l -slt -p" + password + " '" + archive + "'");
    EXPECT_NE(listing.find("Method = AES-256"), std::string::npos) << listing;
    EXPECT_NE(ShellOutput("7z t -p" + password + " '" + archive + "'").find("Everything is Ok"), std::string::npos);
    EXPECT_EQ(ShellOutput("7z t -pwrong '" + archive + "'").find("Everything is Ok"), std::string::npos);
  }

  // A second archive has a password of its own.
  scratch.Write("src/a.txt", "alpha text, changed");
  const std::string second = ov::test::ToUtf8(Backup());
  ASSERT_NE(second, archive);
  KString secondPassword;
  ASSERT_TRUE(CReserveCrypt::UnwrapArchivePassword(u"Backup Key", u"key password", KString::GetStringFromANSI(second.c_str()),
                                                   secondPassword, error));
  EXPECT_NE(ov::test::ToUtf8(secondPassword), password);
}

TEST_F(ArchiveKeyProtectionTest, ARestoreAsksTheKeysPasswordOnceForAllItsArchives) {
  // Two sessions: the newest versions lie in two archives, each with a
  // password of its own.
  Backup();
  scratch.Write("src/a.txt", "alpha text, changed");
  CBackupExecutor second(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, second.Run(CReserveSet::BACKUP_REGULAR, 1700003600));
  const struct {
    const char* name;
    std::vector<std::u16string> answers;  // to the key questions, in turn; "" refuses
    int result;
    size_t questions;
    bool restored;
    const char* lastReason;  // part of the last question's text
  } rows[] = {
      {"the right password at once", {u"key password"}, 0, 1, true, "the key \"Backup Key\""},
      {"a wrong password, then the right one", {u"wrong", u"key password"}, 0, 2, true, "wrong"},
      {"refused", {u""}, 2, 1, false, "Backup Key"},
      {"a wrong password, then refused", {u"wrong", u""}, 2, 2, false, "wrong"},
      // A controller that never learns is not asked for ever: each archive
      // asks at most so often, then counts as failed.
      {"always wrong", {u"wrong"}, 1, 2 * CArchiveKeyProtection::MAX_QUESTIONS, false, "wrong"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = std::string("out-") + std::to_string(&row - rows);
    CAnswers answers(row.answers);
    ASSERT_TRUE(set.LockProcess(&answers));
    EXPECT_EQ(row.result, Restore(u"", u"", target, &answers));
    set.UnLockProcess();
    EXPECT_EQ(row.questions, answers.questions.size());
    ASSERT_FALSE(answers.questions.empty());
    EXPECT_NE(std::string::npos, answers.questions.back().find(row.lastReason)) << answers.questions.back();
    // The set's key is named in the first question.
    EXPECT_EQ("Backup Key", answers.keysAsked.front());
    EXPECT_EQ(0, answers.errors) << "a key question is no file error";
    if (row.restored) {
      EXPECT_EQ("alpha text, changed", scratch.Read(target + scratch.Native("src/a.txt")));
      EXPECT_TRUE(scratch.Read(target + scratch.Native("src/sub/b.bin")) == std::string(50000, 'b'));
    } else {
      EXPECT_TRUE(Nothing(target)) << "nothing is written without the key";
    }
  }
  // Without a controller nothing is asked and nothing written.
  EXPECT_EQ(2, Restore(u"", u"", "alone", nullptr));
  EXPECT_TRUE(Nothing("alone"));
  // Given before the run (the wizard's key page), nothing is asked.
  CAnswers none;
  EXPECT_EQ(0, Restore(u"Backup Key", u"key password", "given", &none));
  EXPECT_TRUE(none.questions.empty());
  // The set's stored password stands in for the key's when none is given,
  // as older sets kept it.
  set.m_strPassword = u"key password";
  CAnswers stored;
  EXPECT_EQ(0, Restore(u"", u"", "stored", &stored));
  EXPECT_TRUE(stored.questions.empty());
  EXPECT_TRUE(fs::exists(scratch.Native("stored") + scratch.Native("src/a.txt")));
}

TEST_F(ArchiveKeyProtectionTest, TheArchiveTestAsksTheKeysPasswordToo) {
  const KString archive = Backup();
  const struct {
    const char* name;
    std::vector<std::u16string> answers;
    int result;
    size_t questions;
  } rows[] = {
      {"the right password", {u"key password"}, 0, 1},
      {"a wrong one first", {u"wrong", u"key password"}, 0, 2},
      {"refused", {u""}, ARCHIVE_TEST_CANCELED, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CAnswers answers(row.answers);
    ASSERT_TRUE(set.LockProcess(&answers));
    set.OpenLog(_T("test"));
    CArchiveFileTester tester(&set, &set);
    EXPECT_EQ(row.result, tester.Do(archive, 0));
    EXPECT_EQ(0, tester.GetDamagedCount()) << "no entry fails for want of a password";
    set.CloseLog();
    set.UnLockProcess();
    EXPECT_EQ(row.questions, answers.questions.size());
  }
}

TEST_F(ArchiveKeyProtectionTest, TheDecodeToolGivesAnArchivesFilesInANewFolder) {
  const KString archive = Backup();
  const KString wrapped = CReserveCrypt::GetWrappedPasswordFile(archive);
  EXPECT_EQ(archive, CArchiveKeyProtection::GetProtectedArchive(archive));
  EXPECT_EQ(archive, CArchiveKeyProtection::GetProtectedArchive(wrapped));
  scratch.Write("plain.txt", "plain");
  EXPECT_TRUE(CArchiveKeyProtection::GetProtectedArchive(scratch.Path("plain.txt")).IsEmpty());
  const std::string folder = scratch.Native("decoded");
  const KString target = KString::GetStringFromANSI(folder.c_str());
  KString error;
  // A wrong password leaves nothing behind.
  EXPECT_FALSE(CArchiveKeyProtection::ExtractArchive(archive, u"Backup Key", u"wrong", target, error));
  EXPECT_NE(std::string::npos, ov::test::ToUtf8(error).find("wrong"));
  EXPECT_FALSE(fs::exists(folder));
  ASSERT_TRUE(CArchiveKeyProtection::ExtractArchive(archive, u"Backup Key", u"key password", target, error))
      << ov::test::ToUtf8(error);
  EXPECT_EQ("alpha text", scratch.Read("decoded" + scratch.Native("src/a.txt")));
  EXPECT_TRUE(scratch.Read("decoded" + scratch.Native("src/sub/b.bin")) == std::string(50000, 'b'));
  // An existing folder is never written into.
  EXPECT_FALSE(CArchiveKeyProtection::ExtractArchive(archive, u"Backup Key", u"key password", target, error));
  EXPECT_NE(std::string::npos, ov::test::ToUtf8(error).find("exists"));
  size_t entries = 0;
  for (auto& entry : fs::directory_iterator(scratch.Native(""))) entries += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(0u, entries) << "no private folder is left";
}

TEST_F(ArchiveKeyProtectionTest, AKeyThatIsGoneStopsTheBackupBeforeAnyArchiveIsWritten) {
  set.m_strKeyName = u"No Such Key";
  CBackupExecutor executor(set, 1);
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, executor.Run(CReserveSet::BACKUP_FULL, 1700000000));
  size_t files = 0;
  if (fs::exists(scratch.Native("store")))
    for (auto& entry : fs::recursive_directory_iterator(scratch.Native("store")))
      files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0u);
}

TEST_F(ArchiveKeyProtectionTest, PasswordOnlySetsKeepTheirOwnPassword) {
  set.m_strKeyName = CReserveCrypt::PASSWORD_ONLY_KEY;
  set.m_strPassword = u"plain password";
  const std::string archive = ov::test::ToUtf8(Backup());
  EXPECT_FALSE(fs::exists(archive + ".key"));
  KString password, error;
  CSecurityInfo security;
  ASSERT_EQ(CArchiveKeyProtection::PASSWORD_READY,
            CArchiveKeyProtection::GetArchivePassword(set.GetArchiveKey(), security, set.m_strPassword, nullptr,
                                                      KString::GetStringFromANSI(archive.c_str()), password, error));
  EXPECT_EQ(ov::test::ToUtf8(password), "plain password");
}

}  // namespace

namespace {

// Answers file errors by leaving the file out (their texts noted), and
// stops the run at the `stopAt`-th look whether it goes on (0: never).
class CStopAndErrors : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_RESTORE_ERROR) errors.push_back(ov::test::ToUtf8(static_cast<CRestoreErrorQuestion*>(data)->ErrorText));
    if (type == PM_CONTINUE && stopAt) return ++looks < stopAt;
    return 1;
  }
  int stopAt = 0, looks = 0;
  std::vector<std::string> errors;
};

}  // namespace

// A restore of many files of a set enciphered with a key (the keys of its
// entries derived ahead on other threads) gives back every file whole with
// its mode and time; an entry damaged in the archive fails that file alone,
// with the text it gives when read alone, and leaves nothing of it; a run
// stopped partway writes no file after it stopped and no half file.
TEST_F(ArchiveKeyProtectionTest, ARestoreOfManyKeyedFilesIsWholeFailsOneFileAndStopsCleanly) {
  constexpr int kFiles = 120;
  auto name = [](int n) { return "src/many/d" + std::to_string(n % 4) + "/f" + std::to_string(n) + ".txt"; };
  auto content = [](int n) {
    std::string text;
    for (int line = 0; line < (n * 53) % 300; ++line) text += "file " + std::to_string(n) + " line " + std::to_string(line) + "\n";
    return text;
  };
  for (int n = 0; n < kFiles; ++n) {
    scratch.Write(name(n), content(n));
    chmod(scratch.Native(name(n)).c_str(), n % 2 ? 0640 : 0755);
    const struct timespec times[2] = {{1600000000 + n * 1000, 0}, {1600000000 + n * 1000, 0}};
    utimensat(AT_FDCWD, scratch.Native(name(n)).c_str(), times, 0);
  }
  const std::string archive = ov::test::ToUtf8(Backup());
  const std::string good = scratch.Read(archive.substr(scratch.Native("").size()));
  // A byte of f77's enciphered data.
  const std::string damagedName = name(77).substr(4);
  const size_t local = good.find(damagedName);
  ASSERT_NE(std::string::npos, local);
  // Past its local header's name and extra fields (times, owner, cipher),
  // whose lengths the header gives.
  const size_t header = good.rfind(std::string("PK\x03\x04", 4), local);
  ASSERT_NE(std::string::npos, header);
  auto field = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(good[at]) | static_cast<unsigned char>(good[at + 1]) << 8); };
  std::string damaged = good;
  damaged[header + 30 + field(header + 26) + field(header + 28) + 40] ^= 0x10;
  const struct {
    const char* what;
    const std::string* bytes;
    int stopAt;
    int result;
  } rows[] = {
      {"whole", &good, 0, 0},
      {"one entry damaged", &damaged, 0, 1},
      {"stopped partway", &good, 40, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << *row.bytes;
    const std::string target = std::string("out-") + std::to_string(&row - rows);
    CStopAndErrors controller;
    controller.stopAt = row.stopAt;
    ASSERT_TRUE(set.LockProcess(&controller));
    EXPECT_EQ(row.result, Restore(u"Backup Key", u"key password", target, &controller));
    set.UnLockProcess();
    int written = 0;
    for (int n = 0; n < kFiles; ++n) {
      SCOPED_TRACE(name(n));
      const std::string path = scratch.Native(target) + scratch.Native(name(n));
      if (row.bytes == &damaged && n == 77) {
        EXPECT_FALSE(fs::exists(path));
        continue;
      }
      if (row.stopAt && !fs::exists(path)) continue;
      ++written;
      EXPECT_TRUE(content(n) == scratch.Read(target + scratch.Native(name(n))));
      struct stat status {};
      ASSERT_EQ(0, stat(path.c_str(), &status));
      EXPECT_EQ(n % 2 ? 0640u : 0755u, status.st_mode & 07777);
      EXPECT_EQ(1600000000 + n * 1000, status.st_mtime);
    }
    if (row.stopAt) {
      EXPECT_LT(written, kFiles);
    } else {
      EXPECT_EQ(row.bytes == &damaged ? kFiles - 1 : kFiles, written);
    }
    if (row.bytes == &damaged) {
      // The text the entry gives when it is read alone, without keys
      // derived ahead.
      KString password, error;
      ASSERT_TRUE(CReserveCrypt::UnwrapArchivePassword(u"Backup Key", u"key password", KString::GetStringFromANSI(archive.c_str()),
                                                       password, error));
      CUnzFile alone;
      ASSERT_NE(0, alone.Open(KString::GetStringFromANSI(archive.c_str()), false));
      alone.SetPassword(password);
      int64_t index = -1;
      for (int64_t i = 0; i < alone.GetEntryCount(); ++i) {
        CZipEntryInfo info;
        ASSERT_NE(0, alone.GetEntryInfo(i, info));
        const std::string entry = ov::test::ToUtf8(info.Name);
        if (entry.size() >= damagedName.size() && entry.compare(entry.size() - damagedName.size(), damagedName.size(), damagedName) == 0)
          index = i;
      }
      ASSERT_GE(index, 0);
      EXPECT_EQ(0, alone.TestEntry(index));
      ASSERT_EQ(1u, controller.errors.size());
      EXPECT_NE(std::string::npos, controller.errors[0].find(ov::test::ToUtf8(alone.GetLastErrorText())))
          << controller.errors[0] << " / " << ov::test::ToUtf8(alone.GetLastErrorText());
    } else {
      EXPECT_TRUE(controller.errors.empty());
    }
    for (auto& file : fs::recursive_directory_iterator(scratch.Native(target)))
      EXPECT_EQ(std::string::npos, file.path().filename().string().find(".ovrestore")) << file.path();
  }
}
