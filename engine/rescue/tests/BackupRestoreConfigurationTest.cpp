// The repair file: what a save puts in (and the secrets it leaves out), a
// restore into an emptied home that brings sets, settings and keys back
// (a key-enciphered set restores afterwards), damaged and hostile files
// refused without a change, a restore that fails half way undone, and the
// repair information kept on an FTP server and on an S3 storage.
#include "engine/rescue/BackupRestoreConfiguration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/core/BackupExecutor.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/registry/RegistryFile.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "testing/OnlineServerSupport.h"
#include "testing/ServerTestSupport.h"
#include "testing/StorageTestSupport.h"
#include "testing/TestText.h"
#include "util/RegUtil.h"

namespace fs = std::filesystem;

namespace {

using ov::test::FromUtf8;
using ov::test::ToUtf8;

constexpr const char* kKeyName = "Office Key";
constexpr const char* kKeyPassword = "key password 1";
constexpr const char* kSetPassword = "set secret 7";
constexpr const char* kMailPassword = "mail secret 8";
constexpr const char* kRegistrySecret = "registry secret 9";

std::string RepU8(const KString& text) { return ToUtf8(text); }

// The repair file's entries, read as any unzip tool would.
std::map<std::string, std::string> ZipEntries(const std::string& path) {
  std::map<std::string, std::string> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t facts;
    zip_stat_index(archive, i, 0, &facts);
    std::string data(facts.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    if (file) {
      zip_fread(file, data.data(), data.size());
      zip_fclose(file);
    }
    entries[facts.name] = data;
  }
  zip_discard(archive);
  return entries;
}

// Writes a ZIP archive of the named entries (names as given, unchecked).
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, archive);
  for (const auto& [name, data] : entries) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0) << name;
  }
  ASSERT_EQ(0, zip_close(archive));
}

KString ReadProgramValue(const TCHAR* name) {
  HKEY key = nullptr;
  TCHAR buffer[512];
  KString value;
  if (ruOpenKey(HKEY_CURRENT_USER, CBackupSettingNames::PROGRAM_KEY, &key, 2, KEY_READ)) {
    if (ruGetValue(key, name, buffer, sizeof buffer)) value = buffer;
    RegCloseKey(key);
  }
  return value;
}

void WriteProgramValue(const TCHAR* name, const TCHAR* text) {
  HKEY key = nullptr;
  ASSERT_TRUE(ruOpenKey(HKEY_CURRENT_USER, CBackupSettingNames::PROGRAM_KEY, &key, 3, KEY_ALL_ACCESS));
  ruSetValue(key, name, text);
  RegCloseKey(key);
}

class BackupRestoreConfigurationTest : public storagetest::CStorageTest {
 protected:
  // A configured program: a set that enciphers with a key and backs up to a
  // folder, a configuration with a mail password, program key values.
  void MakeConfiguredProgram() {
    CSecurityProvider provider;
    ASSERT_TRUE(provider.GenerateKey(FromUtf8(kKeyName), FromUtf8(kKeyPassword), 3072, 0))
        << RepU8(provider.GetLastErrorText());
    set.m_strStoragePath = scratch.Path("store/");
    set.m_strKeyName = FromUtf8(kKeyName);
    set.m_strPassword = FromUtf8(kSetPassword);
    set.m_strDescription = _T("Documents");
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
    CConfigurationInfo configuration;
    configuration.m_strMailAddress = _T("me@example.org");
    configuration.m_SMTPInfo.m_strPassword = FromUtf8(kMailPassword);
    ASSERT_TRUE(configuration.Save(CBackupFileNames::GetConfigDB()));
    WriteProgramValue(_T("Language"), _T("ENGLISH.lng"));
    WriteProgramValue(_T("NetworkClientPassword"), FromUtf8(kRegistrySecret));
  }

  // What a lost configuration leaves: nothing of the above.
  void LoseConfiguration() {
    for (const KString& file : {CBackupFileNames::GetSetDB(), CBackupFileNames::GetConfigDB(),
                                CBackupFileNames::GetKeyHintDB()})
      fs::remove(RepU8(file));
    fs::remove_all(CSecurityProvider::GetStoreFolder());
    RegDeleteTreeW(HKEY_CURRENT_USER, CBackupSettingNames::PROGRAM_KEY);
  }

  std::string Snapshot() {
    std::string all;
    for (const KString& file : {CBackupFileNames::GetSetDB(), CBackupFileNames::GetConfigDB()})
      all += storagetest::ReadAll(RepU8(file)) + "|";
    return all + RepU8(ReadProgramValue(_T("Language")));
  }

  std::string RepairFile() { return scratch.Native("repair.rep"); }
};

TEST_F(BackupRestoreConfigurationTest, TheFileHoldsEveryPartAndNoSecretInClear) {
  MakeConfiguredProgram();
  // A key file another program left in the store with its private key in
  // clear, under a label other than PKCS #8's or RSA's, stays here.
  const std::string ecInClear = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
                                "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIEC\n-----END EC PRIVATE KEY-----\n";
  std::ofstream(CSecurityProvider::GetStoreFolder() + "Curve.pem") << ecInClear;
  CBackupRestoreConfiguration configuration;
  ASSERT_TRUE(configuration.Save(FromUtf8(RepairFile()))) << RepU8(configuration.GetLastErrorText());
  struct stat facts {};
  ASSERT_EQ(0, stat(RepairFile().c_str(), &facts));
  EXPECT_EQ(0600u, facts.st_mode & 0777);

  const auto entries = ZipEntries(RepairFile());
  for (const char* name : {"ovindo-repair.txt", "config.dat", "sets.dat", "registry.ovreg", "keys/Office Key.pem"})
    EXPECT_EQ(1u, entries.count(name)) << name;
  EXPECT_EQ(0u, entries.at("ovindo-repair.txt").rfind(CBackupRestoreConfiguration::HEADER, 0));
  EXPECT_NE(std::string::npos, entries.at("registry.ovreg").find("ENGLISH.lng"));
  EXPECT_NE(std::string::npos, entries.at("config.dat").find("me@example.org"));
  EXPECT_NE(std::string::npos, entries.at("keys/Office Key.pem").find("ENCRYPTED PRIVATE KEY"));
  EXPECT_EQ(0u, entries.count("keys/Curve.pem"));
  for (const auto& [name, data] : entries) {
    SCOPED_TRACE(name);
    for (const char* secret : {kSetPassword, kMailPassword, kRegistrySecret, kKeyPassword})
      EXPECT_EQ(std::string::npos, data.find(secret)) << secret;
  }
}

TEST_F(BackupRestoreConfigurationTest, AnEmptiedHomeGetsSetsSettingsAndKeysBackAndTheKeyedSetRestores) {
  MakeConfiguredProgram();
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  CBackupRestoreConfiguration saved;
  ASSERT_TRUE(saved.Save(FromUtf8(RepairFile()))) << RepU8(saved.GetLastErrorText());
  LoseConfiguration();
  // A value of this computer's own stays beside what comes back.
  WriteProgramValue(_T("NetworkClientPassword"), _T("this computer's"));

  CBackupRestoreConfiguration restore;
  ASSERT_EQ(0, restore.Restore(FromUtf8(RepairFile()), 1, 1, 1)) << RepU8(restore.GetLastErrorText());
  EXPECT_EQ(0, restore.GetKeptKeys().GetSize());
  EXPECT_EQ("ENGLISH.lng", RepU8(ReadProgramValue(_T("Language"))));
  EXPECT_EQ("this computer's", RepU8(ReadProgramValue(_T("NetworkClientPassword"))));
  EXPECT_EQ("me@example.org", RepU8(CReserveState::confInfo.m_strMailAddress));
  EXPECT_EQ("", RepU8(CReserveState::confInfo.m_SMTPInfo.m_strPassword));

  CDirInfoDatabase sets(1);
  ASSERT_EQ(1, sets.GetSize());
  CDirInfo* restored = sets.GetNext();
  ASSERT_NE(nullptr, restored);
  EXPECT_EQ(RepU8(set.m_strName), RepU8(restored->m_strName));
  EXPECT_EQ(kKeyName, RepU8(restored->m_strKeyName));
  EXPECT_EQ("", RepU8(restored->m_strPassword));
  CDirInfoDatabase::Delete(restored);
  // The set waits for the password the file left out, until it is entered.
  const KStringArray awaiting = CBackupRestoreConfiguration::GetSetsAwaitingPasswords();
  ASSERT_EQ(1, awaiting.GetSize());
  EXPECT_EQ(RepU8(set.m_strName), RepU8(awaiting[0]));
  EXPECT_TRUE(CBackupRestoreConfiguration::IsAwaitingPasswords(set.m_strName));
  struct stat facts {};
  ASSERT_EQ(0, stat(RepU8(GetFNFromSessionBackupHome(_T("repair_passwords.txt"), 0)).c_str(), &facts));
  EXPECT_EQ(0600u, facts.st_mode & 0777);
  CBackupRestoreConfiguration::PasswordsEntered(set.m_strName);
  EXPECT_FALSE(CBackupRestoreConfiguration::IsAwaitingPasswords(set.m_strName));
  EXPECT_EQ(0, CBackupRestoreConfiguration::GetSetsAwaitingPasswords().GetSize());

  // The key came back at rest: its password opens the set's archives.
  CSecurityProvider provider;
  EXPECT_TRUE(provider.HasKey(FromUtf8(kKeyName)));
  m_strRestoreKey = FromUtf8(kKeyName);
  m_strRestoreKeyPassword = FromUtf8(kKeyPassword);
  ExpectRestoreMatchesSource();
}

TEST_F(BackupRestoreConfigurationTest, OnlyTheChosenPartsComeBack) {
  MakeConfiguredProgram();
  CBackupRestoreConfiguration saved;
  ASSERT_TRUE(saved.Save(FromUtf8(RepairFile())));
  struct Row {
    const char* name;
    int settings, keys, sets;
    bool config, key, sets_file;
  } rows[] = {
      {"settings", 1, 0, 0, true, false, false},
      {"keys", 0, 1, 0, false, true, false},
      {"sets", 0, 0, 1, false, false, true},
      {"nothing", 0, 0, 0, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoseConfiguration();
    CBackupRestoreConfiguration restore;
    ASSERT_EQ(0, restore.Restore(FromUtf8(RepairFile()), row.settings, row.keys, row.sets));
    EXPECT_EQ(row.config, fs::exists(RepU8(CBackupFileNames::GetConfigDB())));
    EXPECT_EQ(row.config, ReadProgramValue(_T("Language")) == _T("ENGLISH.lng"));
    EXPECT_EQ(row.key, CSecurityProvider().HasKey(FromUtf8(kKeyName)) != FALSE);
    EXPECT_EQ(row.sets_file, fs::exists(RepU8(CBackupFileNames::GetSetDB())));
    // Only sets that came back wait for their passwords.
    EXPECT_EQ(row.sets_file, CBackupRestoreConfiguration::IsAwaitingPasswords(set.m_strName) != FALSE);
    CBackupRestoreConfiguration::PasswordsEntered(set.m_strName);
  }
}

TEST_F(BackupRestoreConfigurationTest, DamagedAndHostileFilesAreRefusedAndChangeNothing) {
  MakeConfiguredProgram();
  CBackupRestoreConfiguration saved;
  ASSERT_TRUE(saved.Save(FromUtf8(RepairFile())));
  const auto good = ZipEntries(RepairFile());
  const std::string header = good.at("ovindo-repair.txt");
  const std::string config = good.at("config.dat");
  const std::string key = good.at("keys/Office Key.pem");
  const std::string outside = std::string(CRegistryFile::FILE_HEADER) +
                              "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Run\"=sz:\"evil\"\r\n";
  const std::string clearKey = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"
                               "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const std::string ecClearKey = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"
                                 "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n";
  const std::string bytes = storagetest::ReadAll(RepairFile());

  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;  // empty: raw bytes below
    std::string raw;
    int result;
  } rows[] = {
      {"not a zip", {}, "this is no repair file", CBackupRestoreConfiguration::RESTORE_NOT_REPAIR_FILE},
      {"cut short", {}, bytes.substr(0, bytes.size() / 2), CBackupRestoreConfiguration::RESTORE_NOT_REPAIR_FILE},
      {"empty", {}, "", CBackupRestoreConfiguration::RESTORE_NOT_REPAIR_FILE},
      {"no header", {{"config.dat", config}}, "", CBackupRestoreConfiguration::RESTORE_NOT_REPAIR_FILE},
      {"climbs out", {{"ovindo-repair.txt", header}, {"../config.dat", config}}, "",
       CBackupRestoreConfiguration::RESTORE_UNSAFE_ENTRY},
      {"climbs out of keys", {{"ovindo-repair.txt", header}, {"keys/../../evil.pem", key}}, "",
       CBackupRestoreConfiguration::RESTORE_UNSAFE_ENTRY},
      {"absolute", {{"ovindo-repair.txt", header}, {"/tmp/evil.dat", config}}, "",
       CBackupRestoreConfiguration::RESTORE_UNSAFE_ENTRY},
      {"key below a folder", {{"ovindo-repair.txt", header}, {"keys/sub/x.pem", key}}, "",
       CBackupRestoreConfiguration::RESTORE_UNSAFE_ENTRY},
      {"key in clear", {{"ovindo-repair.txt", header}, {"keys/Clear.pem", clearKey}}, "",
       CBackupRestoreConfiguration::RESTORE_UNSAFE_ENTRY},
      {"EC key in clear", {{"ovindo-repair.txt", header}, {"keys/Clear.pem", ecClearKey}}, "",
       CBackupRestoreConfiguration::RESTORE_UNSAFE_ENTRY},
      {"registry elsewhere", {{"ovindo-repair.txt", header}, {"registry.ovreg", outside}}, "",
       CBackupRestoreConfiguration::RESTORE_UNSAFE_ENTRY},
      {"damaged sets", {{"ovindo-repair.txt", header}, {"config.dat", config}, {"sets.dat", "no sets here\r\n"}}, "",
       CBackupRestoreConfiguration::RESTORE_NOT_REPAIR_FILE},
  };
  const std::string before = Snapshot();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = scratch.Native(std::string("bad/") + row.name + ".rep");
    fs::create_directories(scratch.Native("bad"));
    if (row.entries.empty())
      std::ofstream(path, std::ios::binary) << row.raw;
    else
      WriteZip(path, row.entries);
    CBackupRestoreConfiguration restore;
    EXPECT_EQ(row.result, restore.Restore(FromUtf8(path), 1, 1, 1));
    EXPECT_FALSE(restore.GetLastErrorText().IsEmpty());
    EXPECT_EQ(before, Snapshot());
    EXPECT_FALSE(fs::exists(scratch.Native("evil.pem")));
    EXPECT_FALSE(fs::exists(RepU8(CBackupFileNames::GetSetDB()) + ".repair-new"));
    EXPECT_FALSE(CSecurityProvider().HasKey(u"Clear"));
  }
  EXPECT_FALSE(fs::exists("/tmp/evil.dat"));
}

// What a repair file holds, as the restore's choices: a key's hints alone
// are no key, the program key's values are settings, and a file that is no
// sound repair file holds nothing.
TEST_F(BackupRestoreConfigurationTest, TheHeldPartsAreWhatTheFileHolds) {
  MakeConfiguredProgram();
  CBackupRestoreConfiguration saved;
  ASSERT_TRUE(saved.Save(FromUtf8(RepairFile())));
  const auto good = ZipEntries(RepairFile());
  struct Row {
    const char* name;
    std::vector<std::string> entries;  // taken from the saved file; none: the saved file itself
    int result;
    BOOL settings, keys, sets;
  } rows[] = {
      {"the saved file", {}, 0, TRUE, TRUE, TRUE},
      {"settings", {"ovindo-repair.txt", "config.dat"}, 0, TRUE, FALSE, FALSE},
      {"the program key's values", {"ovindo-repair.txt", "registry.ovreg"}, 0, TRUE, FALSE, FALSE},
      {"sets and hints, no key", {"ovindo-repair.txt", "sets.dat", "keyhints.dat"}, 0, FALSE, FALSE, TRUE},
      {"a key", {"ovindo-repair.txt", "keys/Office Key.pem"}, 0, FALSE, TRUE, FALSE},
      {"no header", {"config.dat", "keys/Office Key.pem"}, CBackupRestoreConfiguration::RESTORE_NOT_REPAIR_FILE, FALSE,
       FALSE, FALSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = RepairFile();
    if (!row.entries.empty()) {
      path = scratch.Native(std::string("parts/") + row.name + ".rep");
      fs::create_directories(scratch.Native("parts"));
      std::vector<std::pair<std::string, std::string>> entries;
      // The saved file has no hints: the key was made without one.
      for (const std::string& name : row.entries)
        entries.emplace_back(name, good.count(name) ? good.at(name) : std::string("Office Key=the usual one\r\n"));
      ASSERT_NO_FATAL_FAILURE(WriteZip(path, entries));
    }
    BOOL settings = -1, keys = -1, sets = -1;
    EXPECT_EQ(row.result, CBackupRestoreConfiguration().ReadHeldParts(FromUtf8(path), settings, keys, sets));
    EXPECT_EQ(row.settings, settings);
    EXPECT_EQ(row.keys, keys);
    EXPECT_EQ(row.sets, sets);
  }
}

TEST_F(BackupRestoreConfigurationTest, ARestoreThatFailsHalfWayLeavesEveryFileAsItWas) {
  MakeConfiguredProgram();
  CBackupRestoreConfiguration saved;
  ASSERT_TRUE(saved.Save(FromUtf8(RepairFile())));
  // Today's configuration differs from the saved one.
  CConfigurationInfo today;
  today.m_strMailAddress = _T("today@example.org");
  ASSERT_TRUE(today.Save(CBackupFileNames::GetConfigDB()));
  const std::string before = Snapshot();
  // The sets database, put in place after the configuration, cannot be
  // moved aside: a folder holds the name its old copy would take.
  const std::string blocker = RepU8(CBackupFileNames::GetSetDB()) + ".repair-old";
  fs::create_directories(blocker + "/full");

  CBackupRestoreConfiguration restore;
  EXPECT_EQ(CBackupRestoreConfiguration::RESTORE_WRITE_FAILED, restore.Restore(FromUtf8(RepairFile()), 1, 1, 1));
  EXPECT_EQ(before, Snapshot());
  EXPECT_NE(std::string::npos, storagetest::ReadAll(RepU8(CBackupFileNames::GetConfigDB())).find("today@example.org"));
  EXPECT_FALSE(fs::exists(RepU8(CBackupFileNames::GetConfigDB()) + ".repair-new"));
  EXPECT_FALSE(fs::exists(RepU8(CBackupFileNames::GetConfigDB()) + ".repair-old"));
  EXPECT_FALSE(fs::exists(RepU8(CBackupFileNames::GetSetDB()) + ".repair-new"));
}

TEST_F(BackupRestoreConfigurationTest, TheFileNameCarriesTheLocalTime) {
  const std::string name = RepU8(CBackupRestoreConfiguration::MakeRepairFileName(_T("/media/rep/")));
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(/media/rep/repair_backup_\d\d\.\d\d\.\d{4}_\d\d\.\d\d\.\d\d\.rep)")))
      << name;
}

// The repair information on a storage: sent, listed, fetched back whole.
void ExpectRepairInformationRoundTrip(const CBackupStorageInfo& info, const std::string& folder) {
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors));
  ASSERT_NE(nullptr, storage.get()) << (errors.GetSize() ? RepU8(errors[0]) : "");
  try {
    SaveRepairInformation(*storage);
  } catch (const CBackupStorageProcessor::Exception& failure) {
    FAIL() << (failure.Lines.GetSize() ? RepU8(failure.Lines[0]) : "failed");
  }
  CBackupStorageProcessor processor(std::move(storage), nullptr);
  CBackupStorageProcessor::CStorageInfo listing;
  processor.ReadStorageInfo(listing);
  ASSERT_EQ(1, listing.GetRepairFiles().GetSize());
  EXPECT_EQ(RepU8(CBackupFileNames::REPAIR_DATABASE_FILE), RepU8(listing.GetRepairFiles()[0]));
  EXPECT_TRUE(listing.HasRepairInfo());

  const KString config = FromUtf8(folder + "/fetched.rep"), sets = FromUtf8(folder + "/fetched.dat");
  ASSERT_TRUE(GetRepairInformation(*processor.GetStorage(), config, sets, errors));
  EXPECT_FALSE(fs::exists(RepU8(sets)));
  CBackupRestoreConfiguration check;
  std::vector<CBackupRestoreConfiguration::CEntry> entries;
  EXPECT_EQ(0, check.ReadRepairFile(config, entries)) << RepU8(check.GetLastErrorText());
}

TEST_F(BackupRestoreConfigurationTest, RepairInformationIsKeptOnAnFtpServer) {
  MakeConfiguredProgram();
  servertest::CFtpServer server;
  fs::create_directories(scratch.Native("ftp"));
  ASSERT_TRUE(server.Start(scratch.Native("ftp"), scratch.Native("ftproot")));
  CBackupStorageInfo info;
  info.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  info.m_FTPLogon.m_strServer = _T("127.0.0.1");
  info.m_FTPLogon.m_nPort = server.Port();
  info.m_FTPLogon.m_strUser = FromUtf8(servertest::CFtpServer::USER);
  info.m_FTPLogon.m_strPassword = FromUtf8(servertest::CFtpServer::PASSWORD);
  ExpectRepairInformationRoundTrip(info, scratch.Native(""));
  EXPECT_TRUE(fs::exists(scratch.Native("ftproot/") + RepU8(CBackupFileNames::REPAIR_DATABASE_FILE)));
  // Nothing is fetched from a server that has none.
  fs::remove(scratch.Native("ftproot/") + RepU8(CBackupFileNames::REPAIR_DATABASE_FILE));
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors));
  ASSERT_NE(nullptr, storage.get());
  EXPECT_FALSE(GetRepairInformation(*storage, scratch.Path("none.rep"), scratch.Path("none.dat"), errors));
  EXPECT_GT(errors.GetSize(), 0);
}

TEST_F(BackupRestoreConfigurationTest, RepairInformationIsKeptOnAnS3Storage) {
  ASSERT_EQ("", onlinetest::MissingServers());
  MakeConfiguredProgram();
  onlinetest::CS3Server server;
  ASSERT_TRUE(server.Start(scratch.Native("s3")));
  CBackupStorageInfo info;
  info.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  info.m_FTPLogon.m_strServer = FromUtf8("s3://ovbucket/pc1?endpoint=http://127.0.0.1:" + std::to_string(server.Port()) +
                                        "&region=" + onlinetest::CS3Server::REGION);
  info.m_FTPLogon.m_strUser = FromUtf8(onlinetest::CS3Server::KEY);
  info.m_FTPLogon.m_strPassword = FromUtf8(onlinetest::CS3Server::SECRET);
  ExpectRepairInformationRoundTrip(info, scratch.Native(""));
}

}  // namespace
