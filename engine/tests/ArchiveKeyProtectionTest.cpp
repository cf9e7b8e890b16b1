// A set that enciphers with a key: its archives are standard ZIP AES-256
// under a random password per archive, wrapped beside them for the key, and
// restoring needs nothing but the key and its password.
#include "engine/ArchiveKeyProtection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/BackedFilesList.h"
#include "engine/BackupExecutor.h"
#include "engine/DirInfo.h"
#include "engine/ReserveCrypt.h"
#include "engine/RestoreInfo.h"
#include "engine/SecurityProvider.h"
#include "engine/tests/ShellOutput.h"
#include "util/CharSet.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Restore errors are counted; every other question gets yes.
class CAnswers : public IProcessMessageController {
 public:
  // Answering 1 to everything includes PM_CONTINUE, where 0 would cancel the run. An error is thus
  // counted without stopping the restore by the answer.
  int ProcessMessage(int type, void*) override {
    if (type == PM_RESTORE_ERROR) ++errors;
    return 1;
  }
  int errors = 0;
};

// One key for the suite (making RSA keys is slow); each test has its own
// tree, storage and sets.
class ArchiveKeyProtectionTest : public ::testing::Test {
 protected:
  // OVINDO_HOME is set before the provider is made, so the key is generated inside the temporary
  // home. The pattern must be a writable array because mkdtemp fills in the name in place.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ovarchkeyXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    s_home = pattern;
    setenv("OVINDO_HOME", s_home.c_str(), 1);
    CSecurityProvider provider;
    ASSERT_TRUE(provider.GenerateKey(u"Backup Key", u"key password", 3072, 0)) << ov::test::ToUtf8(provider.GetLastErrorText());
  }
  // The variable goes before the folder does, so suites that run later in the same process are not
  // pointed at a removed home.
  static void TearDownTestSuite() {
    unsetenv("OVINDO_HOME");
    fs::remove_all(s_home);
  }
  void SetUp() override {
    setenv("OVINDO_HOME", s_home.c_str(), 1);
    fs::create_directories(scratch.Native("src/sub"));
    scratch.Write("src/a.txt", "alpha text");
    scratch.Write("src/sub/b.bin", std::string(50000, 'b'));
    // All tests share one home folder, so each set takes the name of its test to be distinct
    // there.
    set.m_strName = KString::GetStringFromANSI(::testing::UnitTest::GetInstance()->current_test_info()->name());
    set.m_strKeyName = u"Backup Key";
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), u"", u"");
  }
  // Runs a full backup and returns the archive's path. The time is the same on every call, so two
  // calls in one test also check that equal times do not lead to the same archive. EXPECT is used
  // because ASSERT cannot be used in a function that returns a value.
  KString Backup() {
    CBackupExecutor executor(set, 1);
    EXPECT_EQ(CBackupExecutor::RESULT_OK, executor.Run(CReserveSet::BACKUP_FULL, 1700000000));
    return executor.GetArchivePath();
  }
  // Restores the latest version of every file in the set below the scratch folder named by target,
  // and returns RunRestore's result, 0 for success. A file ends up at the target followed by its
  // whole source path, which is why the tests join two Native paths to find it.
  int Restore(const char16_t* key, const char16_t* password, const std::string& target, CAnswers& answers) {
    CBackedFilesList list;
    EXPECT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    info.Target = scratch.Path(target + "/");
    info.Security.KeyName = key;
    info.Security.Password = password;
    return set.RunRestore(info, &answers);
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
  // With -passin file: openssl takes the first line of the file as the password, so the line end
  // is not part of it.
  scratch.Write("pass", "key password\n");
  chmod(scratch.Native("pass").c_str(), 0600);
  // The .key file is a CMS message in DER form. Exit status 0 shows that a standard tool opens it
  // without any of the engine's code, and the test needs openssl to be installed.
  ASSERT_EQ(std::system(("openssl cms -decrypt -inform DER -in '" + wrapped + "' -inkey '" + scratch.Native("key.pem") +
                         "' -passin file:" + scratch.Native("pass") + " -out '" + scratch.Native("zip-password") +
                         "' 2>/dev/null")
                            .c_str()),
            0);
  const std::string password = scratch.Read("zip-password");
  EXPECT_EQ(password.size(), 43u);
  KString unwrapped, error;
  // The engine is given the archive's path, not that of the .key file, and must arrive at the same
  // password as openssl.
  ASSERT_TRUE(CReserveCrypt::UnwrapArchivePassword(u"Backup Key", u"key password", KString::GetStringFromANSI(archive.c_str()),
                                                   unwrapped, error))
      << ov::test::ToUtf8(error);
  EXPECT_EQ(ov::test::ToUtf8(unwrapped), password);
  // 7-Zip is optional: where it is missing these checks are skipped and the test still goes on.
  if (std::system("command -v 7z >/dev/null 2>&1") == 0) {
    // The archive password is a throw-away of this test.
    const std::string listing = ShellOutput("7z l -slt -p" + password + " '" + archive + "'");
    EXPECT_NE(listing.find("Method = AES-256"), std::string::npos) << listing;
    EXPECT_NE(ShellOutput("7z t -p" + password + " '" + archive + "'").find("Everything is Ok"), std::string::npos);
    // A wrong password must not pass, otherwise the success just above would say nothing about the
    // password.
    EXPECT_EQ(ShellOutput("7z t -pwrong '" + archive + "'").find("Everything is Ok"), std::string::npos);
  }

  // A second archive has a password of its own.
  scratch.Write("src/a.txt", "alpha text, changed");
  const std::string second = ov::test::ToUtf8(Backup());
  // The names must differ before the passwords are compared, or the second backup would have
  // replaced the first and its key file.
  ASSERT_NE(second, archive);
  KString secondPassword;
  ASSERT_TRUE(CReserveCrypt::UnwrapArchivePassword(u"Backup Key", u"key password", KString::GetStringFromANSI(second.c_str()),
                                                   secondPassword, error));
  EXPECT_NE(ov::test::ToUtf8(secondPassword), password);
}

TEST_F(ArchiveKeyProtectionTest, RestoringNeedsTheKeyAndItsPasswordAndNothingElse) {
  Backup();
  CAnswers answers;
  EXPECT_NE(0, Restore(u"Backup Key", u"not the password", "wrong", answers));
  EXPECT_GT(answers.errors, 0);
  // Not even an empty or partial file may be left at the place where the restored one would be.
  EXPECT_FALSE(fs::exists(scratch.Native("wrong") + scratch.Native("src/a.txt")));

  CAnswers good;
  EXPECT_EQ(0, Restore(u"Backup Key", u"key password", "out", good));
  const std::string out = scratch.Native("out") + scratch.Native("src");
  std::ifstream small(out + "/a.txt", std::ios::binary), big(out + "/sub/b.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(small), {}), "alpha text");
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(big), {}) == std::string(50000, 'b'));

  // The set's stored password stands in for the key's when none is given.
  set.m_strPassword = u"key password";
  // A fresh counter for each restore keeps the errors of the refused one out of the later runs.
  CAnswers stored;
  EXPECT_EQ(0, Restore(u"", u"", "stored", stored));
  EXPECT_TRUE(fs::exists(scratch.Native("stored") + scratch.Native("src/a.txt")));
}

TEST_F(ArchiveKeyProtectionTest, AKeyThatIsGoneStopsTheBackupBeforeAnyArchiveIsWritten) {
  set.m_strKeyName = u"No Such Key";
  CBackupExecutor executor(set, 1);
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, executor.Run(CReserveSet::BACKUP_FULL, 1700000000));
  size_t files = 0;
  // The storage folder may never have been made, and the iterator throws on a missing folder.
  // Folders left behind are accepted; only regular files count.
  if (fs::exists(scratch.Native("store")))
    for (auto& entry : fs::recursive_directory_iterator(scratch.Native("store")))
      files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0u);
}

TEST_F(ArchiveKeyProtectionTest, PasswordOnlySetsKeepTheirOwnPassword) {
  set.m_strKeyName = CReserveCrypt::PASSWORD_ONLY_KEY;
  set.m_strPassword = u"plain password";
  const std::string archive = ov::test::ToUtf8(Backup());
  // Without a key there is nothing to wrap, so no .key file lies beside the archive.
  EXPECT_FALSE(fs::exists(archive + ".key"));
  KString password, error;
  // The password lookup also serves sets without a key: it then yields the set's own password,
  // although no .key file exists to unwrap.
  ASSERT_TRUE(CArchiveKeyProtection::GetArchivePassword(set, nullptr, KString::GetStringFromANSI(archive.c_str()),
                                                        password, error));
  EXPECT_EQ(ov::test::ToUtf8(password), "plain password");
}

}  // namespace
