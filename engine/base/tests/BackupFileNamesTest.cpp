/*
 * Checks two rules about names: where the network console's database folder lies, by default and
 * after a setting overrides it, and which file names on a storage count as the engine's own rather
 * than as archives.
 */
#include "engine/base/BackupFileNames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/ReserveConfDB.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"

namespace {

class BackupFileNamesTest : public ov::test::TestHome {};

TEST_F(BackupFileNamesTest, NetworkConsoleFolderDefaultsAndOverride) {
  const KString standard = GetNetworkConsoleDatabasePath();
  EXPECT_TRUE(standard == GetFNFromSessionBackupHome(u"NetworkAdmin", 1));
  EXPECT_TRUE(std::filesystem::is_directory(static_cast<const char*>(CImmutableANSIString(standard, CP_UTF8))));

  const std::string chosen = Home() + "/console db";
  ASSERT_TRUE(CReserveConfDB().SetValue(u"NetworkAdminConsoleDatabasePath",
                                        KString::GetStringFromANSI(chosen.c_str(), CP_UTF8)));
  const KString folder = GetNetworkConsoleDatabasePath();
  // The setting was stored without a closing '/', and the getter adds it.
  EXPECT_TRUE(folder == KString::GetStringFromANSI((chosen + "/").c_str(), CP_UTF8));
  // Nothing in the test creates this folder; asking for the path is enough.
  EXPECT_TRUE(std::filesystem::is_directory(chosen));
}

TEST_F(BackupFileNamesTest, EngineFilesOnAStorageAreToldApartFromArchives) {
  struct {
    const char16_t* Name;
    BOOL Information;
  } cases[] = {
      {u"docs_20240101120000.ovcat", TRUE},
      {u"/store/docs/s/checksum_20240101120000.sha256", TRUE},
      {u"CHECKSUM_20240101120000.sha256", TRUE},
      {u"ovindo-security.dat", TRUE},
      {u"docs_20240101120000.zip", FALSE},
      {u"docs_20240101120000.zip.key", TRUE},
      {u"docs.key", FALSE},
      {u"checksums.txt", FALSE},
      {u"log_20240101120000.txt", FALSE},
  };
  // Near pairs mark the limits: a .key counts after docs_20240101120000.zip but not in docs.key,
  // and checksum_ counts in capitals while checksums.txt does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<const char*>(CImmutableANSIString(c.Name, CP_UTF8)));
    EXPECT_EQ(c.Information, CBackupFileNames::IsBackupInformationFile(c.Name));
  }
}

}  // namespace
