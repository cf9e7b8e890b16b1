// A path's status and attributes read together agree with the two calls
// that read them apart, for every kind of entry a scan meets, whether the
// entry is named by its path or beside its open folder.

#include "platform/win32/FileAttributes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/win32/CrtIo.h"
#include "testing/TempFolder.h"

namespace {

TEST(FileAttributesTest, StatusAndAttributesTogetherAreWhatTheyAreApart) {
  ov::test::TempFolder folder;
  const auto make = [&](const std::string& name) {
    std::ofstream(folder.Native(name)) << "data";
    return folder.Native(name);
  };
  make("plain");
  chmod(make("readonly").c_str(), 0444);
  make(".hidden");
  // Kept in an extended attribute, where the file system has them.
  SetFileAttributesA(make("system").c_str(), FILE_ATTRIBUTE_SYSTEM);
  ASSERT_EQ(mkdir(folder.Native("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink(folder.Native("plain").c_str(), folder.Native("link").c_str()), 0);
  ASSERT_EQ(symlink(folder.Native("gone").c_str(), folder.Native("dangling").c_str()), 0);
  ASSERT_EQ(symlink(folder.Native("loop").c_str(), folder.Native("loop").c_str()), 0);
  const struct {
    const char* name;
    bool found;
  } rows[] = {{"plain", true},   {"readonly", true}, {".hidden", true},  {"system", true}, {"folder", true},
              {"link", true},    {"dangling", true}, {"loop", false},    {"missing", false}};
  const int folderFd = open(folder.Native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder.Native(row.name);
    _stat64 apart{};
    const int statApart = StatPathA(path.c_str(), &apart);
    const DWORD attributesApart = GetFileAttributesA(path.c_str());
    struct stat together {};
    DWORD attributes = 0;
    const int statTogether = StatPathWithAttributesA(path.c_str(), &together, &attributes);
    EXPECT_EQ(statTogether == 0, row.found);
    EXPECT_EQ(statTogether, statApart);
    if (statTogether != 0) continue;
    EXPECT_EQ(attributes, attributesApart);
    EXPECT_EQ(together.st_mode, apart.st_mode);
    EXPECT_EQ(together.st_size, apart.st_size);
    EXPECT_EQ(together.st_ino, apart.st_ino);
    EXPECT_EQ(together.st_mtim.tv_sec, apart.st_mtim.tv_sec);
    EXPECT_EQ(together.st_mtim.tv_nsec, apart.st_mtim.tv_nsec);
    EXPECT_EQ(together.st_ctim.tv_sec, apart.st_ctim.tv_sec);

    struct stat beside {};
    DWORD besideAttributes = 0;
    ASSERT_EQ(StatEntryWithAttributes(folderFd, row.name, path.c_str(), &beside, &besideAttributes), 0);
    EXPECT_EQ(besideAttributes, attributesApart);
    EXPECT_EQ(beside.st_mode, apart.st_mode);
    EXPECT_EQ(beside.st_ino, apart.st_ino);
    EXPECT_EQ(beside.st_mtim.tv_nsec, apart.st_mtim.tv_nsec);
  }
  // A name is one entry of the folder, never a path through it.
  struct stat none {};
  DWORD noAttributes = 0;
  EXPECT_NE(StatEntryWithAttributes(folderFd, "folder/../plain", folder.Native("plain").c_str(), &none, &noAttributes), 0);
  EXPECT_NE(StatEntryWithAttributes(folderFd, "", folder.Native("plain").c_str(), &none, &noAttributes), 0);
  close(folderFd);
  // What the rows stand for.
  DWORD attributes = 0;
  struct stat st {};
  ASSERT_EQ(StatPathWithAttributesA(folder.Native("link").c_str(), &st, &attributes), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "a link is followed";
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  ASSERT_EQ(StatPathWithAttributesA(folder.Native(".hidden").c_str(), &st, &attributes), 0);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace
