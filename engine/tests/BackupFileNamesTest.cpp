/*
 * Checks where the network console keeps its database: in a standard folder until a configured
 * path replaces it, with the folder made on request in both cases.
 */
#include "engine/BackupFileNames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ReserveConfDB.h"
#include "platform/win32/tests/RegistryTestHome.h"
#include "util/CharSet.h"

namespace {

class BackupFileNamesTest : public RegistryTestHome {};

TEST_F(BackupFileNamesTest, NetworkConsoleFolderDefaultsAndOverride) {
  const KString standard = GetNetworkConsoleDatabasePath();
  EXPECT_TRUE(standard == GetFNFromSessionBackupHome(u"NetworkAdmin", 1));
  EXPECT_TRUE(std::filesystem::is_directory(static_cast<const char*>(CImmutableANSIString(standard, CP_UTF8))));

  // The chosen path has a space and no slash at its end; the returned one must have the slash
  // added.
  const std::string chosen = home_ + "/console db";
  ASSERT_TRUE(CReserveConfDB().SetValue(u"NetworkAdminConsoleDatabasePath",
                                        KString::GetStringFromANSI(chosen.c_str(), CP_UTF8)));
  const KString folder = GetNetworkConsoleDatabasePath();
  EXPECT_TRUE(folder == KString::GetStringFromANSI((chosen + "/").c_str(), CP_UTF8));
  EXPECT_TRUE(std::filesystem::is_directory(chosen));
}

}  // namespace
