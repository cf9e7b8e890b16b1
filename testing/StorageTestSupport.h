#pragma once
// Shared by the storage tests: a set over a scratch source tree, a restore
// of everything the set saved, and a byte-for-byte comparison.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/catalog/BackedFilesList.h"
#include "engine/core/DirInfo.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/base/ReserveState.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"


namespace storagetest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Pattern(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  uint32_t state = seed * 2654435761u + 7;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>('a' + ((state >> 16) % 23));  // compressible, not trivially
  }
  return bytes;
}

// The engine's settings as a test wants them: no retry waits.
inline KString TestSettings(int id) {
  if (id == -21 || id == -20) return KString(_T("0"));
  return KString();
}

class CStorageTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    // This home's own sets and settings files: an earlier test of the
    // process may have pointed the program at files of its own.
    CReserveState::ResetFileNames();
    CReserveSettingStorage::lpGetByID = &TestSettings;
    std::filesystem::create_directories(scratch.Native("src/sub"));
    Write("src/a.txt", "alpha");
    Write("src/sub/big.bin", Pattern(3 << 20, 1));
    Write("src/sub/small.txt", Pattern(7000, 2));
    set.m_strName = _T("docs");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
  }
  void TearDown() override {
    CReserveSettingStorage::lpGetByID = nullptr;
    ov::test::TestHome::TearDown();
  }
  // The set stored in a bucket of an S3 server of the test's own on this
  // computer's `port`.
  void UseLocalS3Server(int port) {
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set.m_FTPLogon.m_strServer = KString::GetStringFromANSI(
        ("s3://ovbucket?endpoint=http://127.0.0.1:" + std::to_string(port) + "&region=us-east-1").c_str());
    set.m_FTPLogon.m_strUser = _T("KEY");
    set.m_FTPLogon.m_strPassword = _T("the secret");
  }
  void Write(const std::string& name, const std::string& bytes) {
    scratch.Write(name, bytes);
    m_Expected[scratch.Native(name)] = bytes;
  }
  void Remove(const std::string& name) {
    std::filesystem::remove(scratch.Native(name));
    m_Expected.erase(scratch.Native(name));
  }
  // Restores the newest version of every file into a fresh folder and
  // compares it with what the source holds now.
  void ExpectRestoreMatchesSource(const std::string& target = "restored") {
    std::filesystem::remove_all(scratch.Native(target));
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    info.Target = scratch.Path(target + "/");
    info.Security.KeyName = m_strRestoreKey;
    info.Security.Password = m_strRestoreKeyPassword;
    for (int i = 0; i < list.GetSize(); ++i)
      if (!list.GetAt(i)->GetLastVersionInfo()->m_bDeleted) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    ASSERT_EQ(0, set.RunRestore(info, nullptr));
    for (const auto& [path, bytes] : m_Expected) {
      SCOPED_TRACE(path);
      EXPECT_EQ(bytes, ReadAll(scratch.Native(target) + path));
    }
    EXPECT_EQ(static_cast<int>(m_Expected.size()), info.RestoredFiles.GetSize());
  }
  std::string Log() { return ReadAll(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8))); }
  // The value of the last "SESSION<TAB>name=value" of the log.
  std::string LastSessionValue(const std::string& name) {
    const std::string log = Log();
    const std::string key = "SESSION\t" + name + "=";
    const size_t at = log.rfind(key);
    if (at == std::string::npos) return "";
    return log.substr(at + key.size(), log.find('\n', at) - at - key.size());
  }

  ov::test::TempFolder scratch;
  CDirInfo set;
  std::map<std::string, std::string> m_Expected;  // source path -> bytes
  KString m_strRestoreKey, m_strRestoreKeyPassword;  // what a restore is given to unwrap archive passwords
};

}  // namespace storagetest
