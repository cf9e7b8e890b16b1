#pragma once
// What the tests of the support tools share: a home with three backup sets
// and program settings that hold every kind of secret a support package
// must never carry, the sets' logs, and a reader of ZIP packages that is not
// ours (Python's zipfile), so that a package is judged as support would
// open it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/core/DirInfo.h"
#include "platform/win32/Registry.h"
#include "testing/StorageTestSupport.h"
#include "storage/tests/StorageTestSupport.h"
#include "testing/TempFolder.h"

namespace supporttest {

// Every secret the fixture puts in, in the form it was put in.
inline const std::vector<std::string>& Secrets() {
  static const std::vector<std::string> secrets = {
      "set pass 11",    "ftp-user-12",   "ftp pass 13",    "AKIA-ACCESS-14", "s3 secret 15",   "mail pass 16",
      "dial pass 17",   "tok-secret-18", "keydata-19",     "net secret 20",  "proxy pass 21",  "keyblob-22",
      "key pass 23",    "machine secret 24"};
  return secrets;
}

// The forms a secret can take in a package's files: as it is, as UTF-16,
// and as the hex bytes of a saved registry file's binary values.
inline std::vector<std::string> FormsOf(const std::string& secret) {
  std::string wide, hex;
  static const char digits[] = "0123456789abcdef";
  for (unsigned char c : secret) {
    wide += static_cast<char>(c);
    wide += '\0';
    if (!hex.empty()) hex += ',';
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return {secret, wide, hex};
}

// The entries of a ZIP file as Python's zipfile reads them (name: bytes);
// empty when it is no ZIP file.
inline std::map<std::string, std::string> Unzip(const std::string& archive, const ov::test::TempFolder& scratch) {
  std::map<std::string, std::string> entries;
  const std::string folder = scratch.Native("unzipped");
  std::filesystem::remove_all(folder);
  const std::string command = "/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" +
                              archive + "' '" + folder + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      entries[std::filesystem::relative(entry.path(), folder).string()] = storagetest::ReadAll(entry.path().string());
  return entries;
}

inline void SetValue(HKEY root, const char16_t* key, const char16_t* name, DWORD type, const std::string& data) {
  HKEY opened = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(opened, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                          static_cast<DWORD>(data.size())));
  RegCloseKey(opened);
}
inline std::string Utf16Z(const char16_t* text) {
  std::u16string value(text);
  return std::string(reinterpret_cast<const char*>(value.c_str()), (value.size() + 1) * 2);
}

// Three sets (descriptions "Documents", "Server copy", "Cloud") and the
// program's registry settings, each holding its share of the secrets; the
// first two sets have logs of three sessions.
class SupportFixture : public storagewin::StorageWindowTest {
 protected:
  void SetUp() override {
    storagewin::StorageWindowTest::SetUp();
    CDirInfo documents;
    documents.m_strDescription = u"Documents";
    documents.m_strStoragePath = m_scratch.Path("store/");
    documents.m_strKeyName = u"default";
    documents.m_strPassword = u"set pass 11";
    documents.m_SMTPInfo.m_strSMTPServer = u"mail.example.org";
    documents.m_SMTPInfo.m_strPassword = u"mail pass 16";
    Save(documents, {u"Identity=-----BEGIN PRIVATE KEY-----keydata-19-----END PRIVATE KEY-----"});

    CDirInfo server;
    server.m_strDescription = u"Server copy";
    server.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    server.m_FTPLogon.m_strServer = u"ftp.example.org";
    server.m_FTPLogon.m_strUser = u"ftp-user-12";
    server.m_FTPLogon.m_strPassword = u"ftp pass 13";
    server.m_strDialUpPassword = u"dial pass 17";
    Save(server, {});

    CDirInfo cloud;
    cloud.m_strDescription = u"Cloud";
    cloud.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    cloud.m_FTPLogon.m_strServer = u"s3://bucket/backups";
    cloud.m_FTPLogon.m_strUser = u"AKIA-ACCESS-14";
    cloud.m_FTPLogon.m_strPassword = u"s3 secret 15";
    Save(cloud, {u"CloudApiToken=tok-secret-18"});

    const std::u16string program = std::u16string(u"SOFTWARE\\Vorlish\\OVShell");
    SetValue(HKEY_CURRENT_USER, program.c_str(), u"NetworkClientPassword", REG_SZ, Utf16Z(u"net secret 20"));
    SetValue(HKEY_CURRENT_USER, program.c_str(), u"ProxyPassword", REG_SZ, Utf16Z(u"proxy pass 21"));
    SetValue(HKEY_CURRENT_USER, program.c_str(), u"ClientIdentity", REG_BINARY,
             "-----BEGIN PRIVATE KEY-----\nkeyblob-22\n-----END PRIVATE KEY-----\n");
    SetValue(HKEY_CURRENT_USER, program.c_str(), u"Language", REG_SZ, Utf16Z(u"English"));
    SetValue(HKEY_CURRENT_USER, (program + u"\\Keys\\default").c_str(), u"KeyPassword", REG_SZ, Utf16Z(u"key pass 23"));
    SetValue(HKEY_LOCAL_MACHINE, program.c_str(), u"AdminSecret", REG_SZ, Utf16Z(u"machine secret 24"));
    SetValue(HKEY_LOCAL_MACHINE, program.c_str(), u"InstallFolder", REG_SZ, Utf16Z(u"/opt/ovindo"));
  }

  void Save(CDirInfo& set, const std::vector<const char16_t*>& extraFields) {
    if (!extraFields.empty()) {
      KStringArray fields;
      set.ToFields(fields);
      for (const char16_t* field : extraFields) fields.Add(field);
      set.FromFields(fields);
    }
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
    if (set.m_strDescription == KString(u"Cloud")) return;
    std::string log;
    for (int session = 1; session <= 3; ++session)
      log += "BEGIN\tRun " + std::to_string(session) + "\nINFO\tsession line " + std::to_string(session) + "\n";
    m_scratch.Write("log.txt", log);
    std::filesystem::create_directories(std::filesystem::path(ov::test::ToUtf8(set.GetLogFileName())).parent_path());
    std::filesystem::copy_file(m_scratch.Native("log.txt"), ov::test::ToUtf8(set.GetLogFileName()),
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The secrets found in the entries, with the entry that holds each.
  static std::vector<std::string> SecretsIn(const std::map<std::string, std::string>& entries) {
    std::vector<std::string> found;
    for (const std::string& secret : Secrets())
      for (const std::string& form : FormsOf(secret))
        for (const auto& [name, bytes] : entries)
          if (bytes.find(form) != std::string::npos) found.push_back(secret + " in " + name);
    return found;
  }

  // The names in the per-user data folder that the package's making could
  // leave: the package and the private folder with its reserved name.
  static std::vector<std::string> HomeDataNamesLike(const std::string& package) {
    std::vector<std::string> names;
    const std::string folder = ov::test::ToUtf8(GetFNFromSessionBackupHome(_T(""), 0));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(package, 0) == 0 || name.rfind("vl_", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ov::test::TempFolder m_scratch;
};

}  // namespace supporttest
