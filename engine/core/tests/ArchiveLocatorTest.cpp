#include "engine/core/ArchiveLocator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/DirInfo.h"
#include "testing/TestHome.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

class ArchiveLocatorTest : public ov::test::TestHome {};

}  // namespace

// A catalog's session folder and archive name are names inside the set's
// storage folder: whatever a catalog says, the locator finds nothing
// outside it, not even a file that is there.
TEST_F(ArchiveLocatorTest, FindsNothingOutsideTheSetsStorageFolder) {
  ov::test::TempFolder scratch;
  CDirInfo set;
  set.m_strName = _T("located");
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = scratch.Path("store/");
  const std::string own = NativeText(set.GetStorageSetFolder());
  fs::create_directories(own + "session");
  scratch.Write("store/other/x.zip", "another set's archive");
  std::ofstream(own + "session/x.zip") << "this set's archive";

  struct CRow {
    const char* session;
    const char* name;
    bool found;
  };
  const CRow rows[] = {
      {"session", "x.zip", true},
      {"../other", "x.zip", false},
      {"..", "other/x.zip", false},
      {"session", "../../other/x.zip", false},
      {"session/..", "../other/x.zip", false},
      {"session", "..", false},
  };
  for (const CRow& row : rows) {
    SCOPED_TRACE(std::string(row.session) + " | " + row.name);
    CArchiveLocator locator(set);
    KString error;
    const KString path = locator.Locate(FromNativeText(row.session), FromNativeText(row.name), error);
    EXPECT_EQ(row.found, !path.IsEmpty()) << NativeText(path);
    EXPECT_EQ(row.found, error.IsEmpty()) << NativeText(error);
  }
}
