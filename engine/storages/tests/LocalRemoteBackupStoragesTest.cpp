/*
 * Sends a local and remote storage pair through its saved file with one object after another, then
 * opens it against an S3 server run by the test. The first test inspects and extends the file
 * between two objects, so what the second object returns has outlived the first. The second test
 * opens both sides, then repeats the call with a wrong password on the same pointers to see what a
 * failure leaves behind.
 */
#include "engine/storages/LocalRemoteBackupStorages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing/OnlineServerSupport.h"
#include "testing/StorageTestSupport.h"

namespace {

std::string PairU8(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

class LocalRemoteBackupStoragesTest : public ov::test::TestHome {
 protected:
  ov::test::TempFolder scratch;
};

}  // namespace

TEST_F(LocalRemoteBackupStoragesTest, ThePairIsKeptPrivatelyAndComesBackAsSaved) {
  {
    CLocalRemoteBackupStorages pair;
    EXPECT_FALSE(pair.IsConfigured());
    pair.GetLocal().m_strStoragePath = scratch.Path("local/");
    // An S3 address travels in the FTP logon fields, with its region in the query. The slash and
    // plus sign in the password would show a lossy escape when the pair is read back.
    pair.GetRemote().m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    pair.GetRemote().m_FTPLogon.m_strServer = _T("s3://office-backups/pc1?region=eu-central-1");
    pair.GetRemote().m_FTPLogon.m_strUser = _T("AKIAEXAMPLE");
    pair.GetRemote().m_FTPLogon.m_strPassword = _T("secret/key+1");
    EXPECT_TRUE(pair.IsConfigured());
    ASSERT_TRUE(pair.Save());
  }
  const std::string file = PairU8(CLocalRemoteBackupStorages::GetFileName());
  struct stat facts {};
  ASSERT_EQ(0, stat(file.c_str(), &facts));
  // The mask drops the file type bits. The pair includes a password, so group and others must get
  // no access bit at all.
  EXPECT_EQ(0600u, facts.st_mode & 0777);
  // A field of a newer build survives a load and a save.
  std::ofstream(file, std::ios::app) << "FutureField=kept\r\n";
  {
    CLocalRemoteBackupStorages pair;
    // No load is called: a newly constructed object already has the saved pair.
    EXPECT_TRUE(pair.IsConfigured());
    EXPECT_EQ(scratch.Native("local/"), PairU8(pair.GetLocal().m_strStoragePath));
    EXPECT_EQ("s3://office-backups/pc1?region=eu-central-1", PairU8(pair.GetRemote().m_FTPLogon.m_strServer));
    EXPECT_EQ("secret/key+1", PairU8(pair.GetRemote().m_FTPLogon.m_strPassword));
    EXPECT_TRUE(pair.GetRemote().IsNeedSend());
    ASSERT_TRUE(pair.Save());
  }
  // The appended line was complete on disk before the second object was made, because the
  // temporary stream closed at the end of its statement. A save that dropped unknown fields would
  // lose it.
  EXPECT_NE(std::string::npos, storagetest::ReadAll(file).find("FutureField=kept"));

  // Two sides that do not make a pair.
  CLocalRemoteBackupStorages pair;
  // This object starts from the saved, configured pair, so the changed type of the remote side
  // alone makes it unusable.
  pair.GetRemote().m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  EXPECT_FALSE(pair.IsConfigured());
  std::unique_ptr<CBackupStorage> local, remote;
  KStringArray errors;
  EXPECT_FALSE(pair.Open(local, remote, errors));
  EXPECT_EQ(nullptr, local.get());
}

TEST_F(LocalRemoteBackupStoragesTest, BothSidesOpenOrNeither) {
  ASSERT_EQ("", onlinetest::MissingServers());
  onlinetest::CS3Server server;
  ASSERT_TRUE(server.Start(scratch.Native("s3")));
  CLocalRemoteBackupStorages pair;
  pair.GetLocal().m_strStoragePath = scratch.Path("local/");
  CBackupStorageInfo& far = pair.GetRemote();
  far.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  far.m_FTPLogon.m_strServer = KString::GetStringFromANSI(
      ("s3://ovbucket/sync?endpoint=http://127.0.0.1:" + std::to_string(server.Port()) + "&region=" +
       onlinetest::CS3Server::REGION)
          .c_str());
  far.m_FTPLogon.m_strUser = KString::GetStringFromANSI(onlinetest::CS3Server::KEY);
  far.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(onlinetest::CS3Server::SECRET);
  std::unique_ptr<CBackupStorage> local, remote;
  KStringArray errors;
  ASSERT_TRUE(pair.Open(local, remote, errors)) << (errors.GetSize() ? PairU8(errors[0]) : "");
  EXPECT_FALSE(local->IsRemote());
  EXPECT_TRUE(remote->IsRemote());

  // The reference reaches into the pair, so the next Open() sees the new password without a save.
  // Both pointers still hold the storages opened above; null afterwards proves that a failed
  // Open() clears them, even for the local side, whose settings did not change.
  far.m_FTPLogon.m_strPassword = _T("wrong");
  EXPECT_FALSE(pair.Open(local, remote, errors));
  EXPECT_EQ(nullptr, local.get());
  EXPECT_EQ(nullptr, remote.get());
}
