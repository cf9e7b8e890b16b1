// What an archive keeps of a file beside its bytes and what a restore puts
// back: owners, extended attributes and POSIX ACLs, holes of sparse files,
// and two names of one file.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/archive/UnzFile.h"
#include "engine/archive/ZipFile.h"
#include "testing/ZipTestSupport.h"
#include "testing/TestText.h"
#include "testing/RequiredInCI.h"

namespace {

namespace fs = std::filesystem;

void SetAttribute(const std::string& path, const char* name, const std::string& value) {
  ASSERT_EQ(0, lsetxattr(path.c_str(), name, value.data(), value.size(), 0)) << name << ": " << strerror(errno);
}

// Runs `work` in a child process as `account` (user and group alike) and
// returns the exit status it gives; -1 when it did not end by itself.
int AsAccount(uid_t account, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(account) != 0 || setuid(account) != 0) _exit(120);
    _exit(work());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Opens `path` with `flags` in a child process that is `account`, with
// `group` its only group: 0 when it opened, 1 when refused, -1 when the
// child could not become that account.
int OpenAsAccount(uid_t account, gid_t group, const std::string& path, int flags) {
  const pid_t child = fork();
  if (child == 0) {
    const gid_t groups[] = {group};
    if (setgroups(1, groups) != 0 || setgid(group) != 0 || setuid(account) != 0) _exit(120);
    _exit(open(path.c_str(), flags | O_CLOEXEC, 0600) >= 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return WEXITSTATUS(status);
}

// Restores every entry of `archive` below `target` as the executor does, at
// the original place or elsewhere, and finishes the folders it made. False
// when the archive cannot be opened or an entry was not restored;
// `warnings` gets what was restored without some of its attributes (and
// why an entry was not).
bool RestoreEveryEntry(const std::string& archive, const std::string& target, bool original, std::string& warnings) {
  CUnzFile unz;
  if (!unz.Open(ov::test::FromUtf8(archive))) return false;
  CUnzFile::CExtractOptions options;
  options.KeepSpecialModes = original;
  std::vector<CUnzFile::CExtractRequest> requests(static_cast<size_t>(unz.GetEntryCount()));
  for (size_t i = 0; i < requests.size(); ++i) requests[i].Index = static_cast<int64_t>(i);
  unz.ExtractEntries(requests, ov::test::FromUtf8(target), options);
  unz.FinishFolders(options);
  warnings = ov::test::ToUtf8(unz.GetLastWarningText());
  bool all = true;
  for (const auto& request : requests) {
    all = all && request.Result == 0;
    warnings += "\n" + ov::test::ToUtf8(request.Result == 0 ? request.Warning : request.ErrorText);
  }
  return all;
}

class ZipFileAttributesTest : public ::testing::Test {
 protected:
  // Archives `names` (below src) with their paths as entry names, then
  // restores the entries `restore` (all when empty) into out.
  std::vector<CUnzFile::CExtractRequest> RoundTrip(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& restore = {}) {
    CZipFile zip;
    EXPECT_NE(0, zip.Open(folder.Path("x.zip")));
    for (const std::string& name : names) EXPECT_NE(0, zip.AddFile(folder.Path("src/" + name), K(name))) << name;
    EXPECT_NE(0, zip.Close()) << ov::test::ToUtf8(zip.GetLastErrorText());
    EXPECT_EQ(0, zip.GetProblems().GetSize());
    CUnzFile unz;
    EXPECT_NE(0, unz.Open(folder.Path("x.zip")));
    std::vector<CUnzFile::CExtractRequest> requests;
    for (int64_t i = 0; i < unz.GetEntryCount(); ++i) {
      CZipEntryInfo info;
      unz.GetEntryInfo(i, info);
      const std::string name = ov::test::ToUtf8(info.Name);
      if (!restore.empty() && std::find(restore.begin(), restore.end(), name) == restore.end()) continue;
      CUnzFile::CExtractRequest request;
      request.Index = i;
      requests.push_back(request);
    }
    fs::create_directories(folder.Native("out"));
    unz.ExtractEntries(requests, folder.Path("out"), {});
    for (const auto& request : requests) EXPECT_EQ(0, request.Result) << ov::test::ToUtf8(request.ErrorText);
    return requests;
  }
  std::string Src(const std::string& name) const { return folder.Native("src/" + name); }
  std::string Out(const std::string& name) const { return folder.Native("out/" + name); }

  ov::test::TempFolder folder;
};

}  // namespace

TEST_F(ZipFileAttributesTest, OwnersAttributesAndAclsComeBack) {
  folder.Write("src/file.txt", "with attributes");
  folder.MakeFolder("src/folder");
  folder.Write("src/plain.txt", "none");
  ASSERT_EQ(0, symlink("file.txt", Src("link").c_str()));
  SetAttribute(Src("file.txt"), "user.note", std::string("a value\0with a zero", 19));
  SetAttribute(Src("file.txt"), "system.posix_acl_access", PosixAclValue(4242));
  SetAttribute(Src("folder"), "user.colour", "blue");
  SetAttribute(Src("folder"), "system.posix_acl_default", PosixAclValue(4243));
  const bool root = geteuid() == 0;
  if (root) {
    // A file capability (version 2: CAP_NET_BIND_SERVICE permitted).
    const std::string capability("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
    SetAttribute(Src("plain.txt"), "security.capability", capability);
    ASSERT_EQ(0, chown(Src("file.txt").c_str(), 4321, 4322));
    ASSERT_EQ(0, chown(Src("folder").c_str(), 4323, 4324));
    ASSERT_EQ(0, lchown(Src("link").c_str(), 4325, 4326));
  }
  const mode_t fileMode = StatOf(Src("file.txt")).st_mode;
  const auto requests = RoundTrip({"file.txt", "folder", "plain.txt", "link"});
  // Away from the original place the file capability is left out, and the
  // log says so.
  std::vector<std::string> warnings;
  for (const auto& request : requests)
    if (!request.Warning.IsEmpty()) warnings.push_back(ov::test::ToUtf8(request.Warning));
  EXPECT_EQ(root ? std::vector<std::string>{"plain.txt: left out away from the original place: security.capability"}
                 : std::vector<std::string>{},
            warnings);

  struct {
    const char* name;
    const char* attribute;
    bool kept;
  } const rows[] = {{"file.txt", "user.note", true},
                    {"file.txt", "system.posix_acl_access", true},
                    {"folder", "user.colour", true},
                    // Away from the original place a folder's default ACL
                    // does not decide for the files made there later.
                    {"folder", "system.posix_acl_default", false},
                    {"plain.txt", "user.note", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.attribute);
    EXPECT_EQ(row.kept ? AttributeOf(Src(row.name), row.attribute) : "<none>", AttributeOf(Out(row.name), row.attribute));
  }
  // Away from the original place a file capability is dropped, as setuid is.
  EXPECT_EQ("<none>", AttributeOf(Out("plain.txt"), "security.capability"));
  // The ACL's mask is the group's bits of the mode: both agree.
  EXPECT_EQ(fileMode & 07777, StatOf(Out("file.txt")).st_mode & 07777);
  const uid_t me = geteuid();
  const gid_t group = getegid();
  struct {
    const char* name;
    uid_t uid;
    gid_t gid;
  } const owners[] = {{"file.txt", root ? 4321u : me, root ? 4322u : group},
                      {"folder", root ? 4323u : me, root ? 4324u : group},
                      {"link", root ? 4325u : me, root ? 4326u : group}};
  for (const auto& row : owners) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.uid, StatOf(Out(row.name)).st_uid);
    EXPECT_EQ(row.gid, StatOf(Out(row.name)).st_gid);
  }
  // The archive stays an ordinary one.
  if (HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tqq " + folder.Native("x.zip")));
}

// A restore away from the original place gives no other account write
// through an archive's ACLs: named users and groups lose write, and others
// too, in the access ACL, and a folder's default ACL is left out, so that
// neither the restored folder nor the files its owner makes there later
// take another account's writes. Only user.* attributes and the ACLs come
// back there; the log names what was left out. At the original place all
// comes back as it was. Whoever restores: this process, and (as root)
// another account.
TEST_F(ZipFileAttributesTest, AwayFromTheOriginalPlaceNoOtherAccountWritesThroughAnAcl) {
  // The stranger is named by the ACLs, the group mate is of a group they
  // name; the restorer is the other account that restores.
  constexpr uid_t STRANGER = 4242, GROUP_MATE = 4243, RESTORER = 65534;
  constexpr gid_t STRANGERS = 4244;
  const bool root = geteuid() == 0;
  auto folderAclWithOthers = [&](uint16_t others) {
    return std::vector<CAclEntry>{{ACL_USER_OBJ, 7, NO_ID}, {ACL_USER, 7, STRANGER}, {ACL_GROUP_OBJ, 5, NO_ID},
                                  {ACL_GROUP, 7, STRANGERS}, {ACL_MASK, 7, NO_ID},   {ACL_OTHER, others, NO_ID}};
  };
  const std::vector<CAclEntry> accessAcl = folderAclWithOthers(5), defaultAcl = folderAclWithOthers(7);
  const std::vector<CAclEntry> fileAcl = {{ACL_USER_OBJ, 6, NO_ID}, {ACL_USER, 6, STRANGER}, {ACL_GROUP_OBJ, 4, NO_ID},
                                          {ACL_MASK, 6, NO_ID},     {ACL_OTHER, 4, NO_ID}};
  folder.MakeFolder("src/shared");
  folder.Write("src/shared/file.txt", "the owner's");
  ASSERT_EQ(0, chmod(Src("shared").c_str(), 0775));
  SetAttribute(Src("shared"), "system.posix_acl_access", AclValue(accessAcl));
  SetAttribute(Src("shared"), "system.posix_acl_default", AclValue(defaultAcl));
  SetAttribute(Src("shared/file.txt"), "system.posix_acl_access", AclValue(fileAcl));
  SetAttribute(Src("shared"), "user.colour", "blue");
  if (root) {
    SetAttribute(Src("shared"), "trusted.steer", "system");
    SetAttribute(Src("shared/file.txt"), "security.label", "system_u");
  }
  {
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path("x.zip")));
    zip.SetFolderEntries(true);
    ASSERT_NE(0, zip.AddFile(folder.Path("src/shared/file.txt"), K("shared/file.txt")));
    ASSERT_NE(0, zip.Close()) << ov::test::ToUtf8(zip.GetLastErrorText());
  }
  // The stranger must reach the restored folders to be refused by them,
  // and the restorer read the archive.
  if (root) ASSERT_EQ(0, chmod(folder.Native().c_str(), 0755));
  if (root) ASSERT_EQ(0, chmod(folder.Native("x.zip").c_str(), 0644));

  // Restores every entry into `target` as the executor does; the warnings
  // go to `warnings` (a file: the restore may run in a child).
  auto restore = [&](const std::string& target, bool original, const std::string& warnings) {
    std::string all;
    if (!RestoreEveryEntry(folder.Native("x.zip"), target, original, all)) return 3;
    FILE* out = fopen(warnings.c_str(), "w");
    if (!out) return 4;
    fputs(all.c_str(), out);
    fclose(out);
    return 0;
  };
  // Whether `account` may make a file in `path`'s folder, or write `path`:
  // 0 when it may, 1 when refused.
  auto mayWrite = [&](uid_t account, gid_t group, const std::string& path, bool make) {
    return OpenAsAccount(account, group, path, make ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY);
  };

  struct {
    const char* who;
    bool asRestorer;
    bool original;
  } const rows[] = {
      {"this process, elsewhere", false, false},
      {"this process, at the original place", false, true},
      {"another account, elsewhere", true, false},
      {"another account, at the original place", true, true},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.who);
    if (row.asRestorer && !root) continue;  // only root becomes another account
    const std::string target = folder.MakeFolder("out" + std::to_string(++n));
    const std::string warnings = folder.Native("warnings" + std::to_string(n));
    folder.Write("warnings" + std::to_string(n), "");
    if (row.asRestorer) ASSERT_EQ(0, chown(target.c_str(), RESTORER, RESTORER));
    if (row.asRestorer) ASSERT_EQ(0, chown(warnings.c_str(), RESTORER, RESTORER));
    const int result = row.asRestorer ? AsAccount(RESTORER, [&] { return restore(target, row.original, warnings); })
                                      : restore(target, row.original, warnings);
    ASSERT_EQ(0, result);
    const std::string shared = target + "/shared", file = shared + "/file.txt";
    const std::string logged = folder.Read("warnings" + std::to_string(n));
    EXPECT_EQ("blue", AttributeOf(shared, "user.colour"));
    EXPECT_EQ(0775u, StatOf(shared).st_mode & 07777);
    if (row.original) {
      EXPECT_EQ(AclValue(accessAcl), AttributeOf(shared, "system.posix_acl_access"));
      EXPECT_EQ(AclValue(defaultAcl), AttributeOf(shared, "system.posix_acl_default"));
      EXPECT_EQ(AclValue(fileAcl), AttributeOf(file, "system.posix_acl_access"));
      if (root && !row.asRestorer) {
        EXPECT_EQ("system", AttributeOf(shared, "trusted.steer"));
        EXPECT_EQ("system_u", AttributeOf(file, "security.label"));
      }
      EXPECT_EQ(std::string::npos, logged.find("left out")) << logged;
      if (root) EXPECT_EQ(0, mayWrite(STRANGER, STRANGER, shared + "/stranger's", true));
      if (root) EXPECT_EQ(0, mayWrite(GROUP_MATE, STRANGERS, shared + "/mate's", true));
      continue;
    }
    // Write is gone from every entry but the owner's and the owning group's;
    // the default ACL is not there.
    const std::vector<CAclEntry> folderEntries = AclEntries(AttributeOf(shared, "system.posix_acl_access"));
    ASSERT_EQ(accessAcl.size(), folderEntries.size());
    for (size_t i = 0; i < folderEntries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(accessAcl[i].Tag, folderEntries[i].Tag);
      EXPECT_EQ(accessAcl[i].Id, folderEntries[i].Id);
      const bool others = folderEntries[i].Tag == ACL_USER || folderEntries[i].Tag == ACL_GROUP ||
                          folderEntries[i].Tag == ACL_OTHER;
      EXPECT_EQ(others ? accessAcl[i].Permissions & ~2 : accessAcl[i].Permissions, folderEntries[i].Permissions);
    }
    EXPECT_EQ("<none>", AttributeOf(shared, "system.posix_acl_default"));
    const std::vector<CAclEntry> entries = AclEntries(AttributeOf(file, "system.posix_acl_access"));
    ASSERT_EQ(fileAcl.size(), entries.size());
    EXPECT_EQ(4, entries[1].Permissions) << "the named user reads and does not write";
    EXPECT_EQ("<none>", AttributeOf(shared, "trusted.steer"));
    EXPECT_EQ("<none>", AttributeOf(file, "security.label"));
    if (root) {
      EXPECT_NE(std::string::npos, logged.find("shared/: left out away from the original place: trusted.steer"))
          << logged;
      EXPECT_NE(std::string::npos, logged.find("shared/file.txt: left out away from the original place: security.label"))
          << logged;
      // What the ACLs hold is what the system does: the stranger writes
      // neither into the folder nor into the file, nor into a file its
      // owner makes there later (which takes the default ACL).
      EXPECT_EQ(1, mayWrite(STRANGER, STRANGER, shared + "/stranger's", true));
      EXPECT_EQ(1, mayWrite(GROUP_MATE, STRANGERS, shared + "/mate's", true));
      EXPECT_EQ(1, mayWrite(STRANGER, STRANGER, file, false));
      const uid_t owner = row.asRestorer ? RESTORER : geteuid();
      if (row.asRestorer)
        ASSERT_EQ(0, AsAccount(owner, [&] {
                    const int fd = open((shared + "/later.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                    return fd >= 0 ? 0 : 1;
                  }));
      else
        folder.Write(shared.substr(folder.Native().size() + 1) + "/later.txt", "made later");
      EXPECT_EQ(1, mayWrite(STRANGER, STRANGER, shared + "/later.txt", false));
      EXPECT_EQ(1, mayWrite(GROUP_MATE, STRANGERS, shared + "/later.txt", false));
    }
  }
}

// What the account nobody may do with what a restore leaves, where an
// archive opened its files to others: a file made later (umask 077) in a
// folder whose default ACL names nobody, or gives its group write (the file
// then of nobody's group, as one of a shared primary group is), and a file
// whose mode lets everyone write. Away from the original place nothing of
// it is open to nobody but what the archive's mode lets everyone read; at
// the original place all comes back as it was saved.
TEST_F(ZipFileAttributesTest, AwayFromTheOriginalPlaceNothingOfAnArchiveLetsOtherAccountsIn) {
  if (geteuid() != 0)
    OV_SKIP_UNLESS_CI() << "runs as root: a child becomes the account nobody to try what it may read and write";
  constexpr uid_t NOBODY = 65534;
  constexpr gid_t NOGROUP = 65534;
  const std::vector<CAclEntry> namesNobody = {{ACL_USER_OBJ, 7, NO_ID}, {ACL_USER, 6, NOBODY},
                                              {ACL_GROUP_OBJ, 0, NO_ID}, {ACL_MASK, 6, NO_ID},
                                              {ACL_OTHER, 0, NO_ID}};
  const std::vector<CAclEntry> groupWrites = {{ACL_USER_OBJ, 7, NO_ID}, {ACL_GROUP_OBJ, 7, NO_ID}, {ACL_OTHER, 4, NO_ID}};
  folder.MakeFolder("src/names-nobody");
  folder.MakeFolder("src/group-writes");
  folder.Write("src/open.txt", "everyone's to write");
  ASSERT_EQ(0, chmod(Src("names-nobody").c_str(), 0755));
  ASSERT_EQ(0, chmod(Src("group-writes").c_str(), 0755));
  ASSERT_EQ(0, chmod(Src("open.txt").c_str(), 0666));
  SetAttribute(Src("names-nobody"), "system.posix_acl_default", AclValue(namesNobody));
  SetAttribute(Src("group-writes"), "system.posix_acl_default", AclValue(groupWrites));
  {
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path("x.zip")));
    for (const char* name : {"names-nobody", "group-writes", "open.txt"})
      ASSERT_NE(0, zip.AddFile(folder.Path(std::string("src/") + name), K(name))) << name;
    ASSERT_NE(0, zip.Close()) << ov::test::ToUtf8(zip.GetLastErrorText());
  }
  // nobody reaches what is restored.
  ASSERT_EQ(0, chmod(folder.Native().c_str(), 0755));

  // Makes the file `path` as a process with umask 077 does, and gives it
  // the group `group`.
  auto makeLater = [](const std::string& path, gid_t group) {
    const pid_t child = fork();
    if (child == 0) {
      umask(077);
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      _exit(fd >= 0 && fchown(fd, static_cast<uid_t>(-1), group) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  struct {
    const char* path;  // below the restore folder
    gid_t group;       // of a file made later; 0 for one restored
    bool original;
    int reads, writes;  // as OpenAsAccount answers for nobody
  } const rows[] = {
      {"names-nobody/later.txt", 0, false, 1, 1},
      {"group-writes/later.txt", NOGROUP, false, 1, 1},
      {"open.txt", 0, false, 0, 1},
      {"names-nobody/later.txt", 0, true, 0, 0},
      {"group-writes/later.txt", NOGROUP, true, 0, 0},
      {"open.txt", 0, true, 0, 0},
  };
  for (const bool original : {false, true}) {
    const std::string target = folder.MakeFolder(original ? "original" : "elsewhere");
    ASSERT_EQ(0, chmod(target.c_str(), 0755));
    std::string warnings;
    ASSERT_TRUE(RestoreEveryEntry(folder.Native("x.zip"), target, original, warnings)) << warnings;
    if (original) {
      // The owner gets back exactly what was saved.
      EXPECT_EQ(AclValue(namesNobody), AttributeOf(target + "/names-nobody", "system.posix_acl_default"));
      EXPECT_EQ(AclValue(groupWrites), AttributeOf(target + "/group-writes", "system.posix_acl_default"));
      EXPECT_EQ(0666u, StatOf(target + "/open.txt").st_mode & 07777);
    }
  }
  for (const auto& row : rows) {
    const std::string path = folder.Native(row.original ? "original/" : "elsewhere/") + row.path;
    SCOPED_TRACE(path);
    if (std::string(row.path).find("later") != std::string::npos) ASSERT_TRUE(makeLater(path, row.group));
    EXPECT_EQ(row.reads, OpenAsAccount(NOBODY, NOGROUP, path, O_RDONLY));
    EXPECT_EQ(row.writes, OpenAsAccount(NOBODY, NOGROUP, path, O_WRONLY));
  }
}

// A file restored into a folder that passes its group on (setgid) comes
// with the group that folder gives it: the group its entry asks is put on
// it all the same, also when it is this process's own; in a plain folder a
// file of this process's user and group needs nothing changed.
TEST_F(ZipFileAttributesTest, FilesGetTheGroupTheirEntryAsksInAFolderThatPassesItsOwnOn) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files to other groups";
  folder.Write("src/mine.txt", "this process's");
  folder.Write("src/other.txt", "another account's");
  ASSERT_EQ(0, chown(Src("mine.txt").c_str(), geteuid(), getegid()));
  ASSERT_EQ(0, chown(Src("other.txt").c_str(), 4321, 4322));
  for (const bool passesGroup : {true, false}) {
    SCOPED_TRACE(passesGroup ? "setgid folder" : "plain folder");
    fs::remove_all(folder.Native("out"));
    fs::create_directories(folder.Native("out"));
    ASSERT_EQ(0, chown(folder.Native("out").c_str(), static_cast<uid_t>(-1), 4340));
    ASSERT_EQ(0, chmod(folder.Native("out").c_str(), passesGroup ? 02775 : 0775));
    ASSERT_EQ(passesGroup, (StatOf(folder.Native("out")).st_mode & S_ISGID) != 0);
    RoundTrip({"mine.txt", "other.txt"});
    EXPECT_EQ(geteuid(), StatOf(Out("mine.txt")).st_uid);
    EXPECT_EQ(getegid(), StatOf(Out("mine.txt")).st_gid);
    EXPECT_EQ(4321u, StatOf(Out("other.txt")).st_uid);
    EXPECT_EQ(4322u, StatOf(Out("other.txt")).st_gid);
  }
}

TEST_F(ZipFileAttributesTest, AnAttributeTheTargetRefusesWarnsAndTheFileIsRestored) {
  // An archive of another system's attributes: a namespace this one does
  // not know beside an ordinary one.
  std::string streams;
  auto stream = [&](const std::string& name, const std::string& value) {
    auto put = [&](uint64_t number, int bytes) {
      for (int i = 0; i < bytes; ++i) streams.push_back(static_cast<char>(number >> (8 * i)));
    };
    put(2, 4);  // BACKUP_EA_DATA
    put(0, 4);
    put(value.size(), 8);
    put(name.size(), 4);
    streams += name + value;
  };
  stream("elsewhere.flag", "1");
  stream("user.kept", "yes");
  int error = 0;
  zip_t* zip = zip_open(folder.Native("x.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, zip);
  const std::string data = "contents";
  zip_int64_t index = zip_file_add(zip, "f.txt", zip_source_buffer(zip, data.data(), data.size(), 0), 0);
  ASSERT_GE(index, 0);
  zip_file_extra_field_set(zip, static_cast<zip_uint64_t>(index), ZipMeta::SECURITY_EXTRA, ZIP_EXTRA_FIELD_NEW,
                           reinterpret_cast<const zip_uint8_t*>(streams.data()), static_cast<zip_uint16_t>(streams.size()),
                           ZIP_FL_CENTRAL);
  ASSERT_EQ(0, zip_close(zip));

  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("x.zip")));
  fs::create_directories(folder.Native("out"));
  // At the original place, where every attribute is put back.
  CUnzFile::CExtractOptions original;
  original.KeepSpecialModes = true;
  ASSERT_EQ(0, unz.ExtractEntry(0, folder.Path("out"), original));
  EXPECT_EQ("contents", folder.Read("out/f.txt"));
  EXPECT_EQ("yes", AttributeOf(Out("f.txt"), "user.kept"));
  const std::string warning(CImmutableANSIString(unz.GetLastWarningText(), CP_UTF8));
  EXPECT_NE(std::string::npos, warning.find("elsewhere.flag")) << warning;
  EXPECT_EQ(std::string::npos, warning.find("user.kept")) << warning;
}

TEST_F(ZipFileAttributesTest, HolesStayHolesAndTheArchiveDoesNotGrowByThem) {
  // Past 32 MiB an entry is inflated as a stream, below in one piece: both
  // roads leave the holes.
  constexpr off_t BIG = off_t(40) << 20, SMALL = off_t(8) << 20;
  struct {
    const char* name;
    off_t size;
    std::vector<std::pair<off_t, std::string>> pieces;
  } const rows[] = {
      {"data-at-both-ends.img", BIG, {{0, "head"}, {20 << 20, "middle"}, {BIG - 4, "tail"}}},
      {"ends-in-a-hole.img", SMALL, {{1 << 20, "only"}}},
      {"all-hole.img", SMALL, {}},
  };
  fs::create_directories(folder.Native("src"));
  std::vector<std::string> names;
  for (const auto& row : rows) {
    const int fd = open(Src(row.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const auto& [at, text] : row.pieces)
      ASSERT_EQ(static_cast<ssize_t>(text.size()), pwrite(fd, text.data(), text.size(), at));
    ASSERT_EQ(0, ftruncate(fd, row.size));
    close(fd);
    names.push_back(row.name);
  }
  {
    RoundTrip(names);
    // 56 MiB of holes deflate to some tens of kilobytes.
    EXPECT_LT(fs::file_size(folder.Native("x.zip")), 256u << 10);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      const struct stat restored = StatOf(Out(row.name));
      EXPECT_EQ(row.size, restored.st_size);
      EXPECT_LT(restored.st_blocks * 512, 1 << 20) << "the holes were filled";
      const int fd = open(Out(row.name).c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      for (const auto& [at, text] : row.pieces) {
        std::string read(text.size(), '\0');
        EXPECT_EQ(static_cast<ssize_t>(text.size()), pread(fd, read.data(), read.size(), at));
        EXPECT_EQ(text, read);
      }
      char zero = 1;
      EXPECT_EQ(1, pread(fd, &zero, 1, 4 << 20));
      EXPECT_EQ(0, zero);
      close(fd);
    }
  }
  if (HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tqq " + folder.Native("x.zip")));
}

TEST_F(ZipFileAttributesTest, TwoNamesOfOneFileComeBackAsOneFile) {
  folder.Write("src/a.txt", "shared contents");
  folder.MakeFolder("src/deep/er");
  ASSERT_EQ(0, link(Src("a.txt").c_str(), Src("deep/er/b.txt").c_str()));
  ASSERT_EQ(0, link(Src("a.txt").c_str(), Src("c.txt").c_str()));
  folder.Write("src/other.txt", "shared contents");
  const std::vector<std::string> names = {"a.txt", "deep/er/b.txt", "c.txt", "other.txt"};

  RoundTrip(names);
  const ino_t inode = StatOf(Out("a.txt")).st_ino;
  EXPECT_EQ(inode, StatOf(Out("deep/er/b.txt")).st_ino);
  EXPECT_EQ(inode, StatOf(Out("c.txt")).st_ino);
  EXPECT_EQ(3u, StatOf(Out("a.txt")).st_nlink);
  EXPECT_NE(inode, StatOf(Out("other.txt")).st_ino);
  EXPECT_EQ("shared contents", folder.Read("out/deep/er/b.txt"));
  // The contents are in the archive once: the second and third names hold
  // their link texts ("../../a.txt", "a.txt").
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("x.zip")));
  CZipFileInfo totals;
  unz.GetFileInfo(totals);
  EXPECT_EQ(15u + 15u + 11u + 5u, totals.Uncompressed);

  // Other tools see a link to the first name.
  if (HaveUnzip()) {
    ASSERT_EQ(0, Shell("cd " + folder.Native() + " && mkdir unzipped && cd unzipped && unzip -qq ../x.zip"));
    EXPECT_EQ("shared contents", folder.Read("unzipped/deep/er/b.txt"));
  }

  // A second name chosen without the first brings the contents itself,
  // and a third links to it.
  fs::remove_all(folder.Native("out"));
  RoundTrip(names, {"deep/er/b.txt", "c.txt"});
  EXPECT_FALSE(fs::exists(Out("a.txt")));
  EXPECT_EQ("shared contents", folder.Read("out/deep/er/b.txt"));
  EXPECT_EQ(StatOf(Out("deep/er/b.txt")).st_ino, StatOf(Out("c.txt")).st_ino);
  EXPECT_TRUE(S_ISREG(StatOf(Out("c.txt")).st_mode));
}

TEST_F(ZipFileAttributesTest, ASecondNameKeepsTheContentsWhenTheFirstIsGoneAtClose) {
  folder.Write("src/a.txt", "still here");
  ASSERT_EQ(0, link(Src("a.txt").c_str(), Src("b.txt").c_str()));
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("x.zip")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/a.txt"), K("a.txt")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/b.txt"), K("b.txt")));
  ASSERT_EQ(0, unlink(Src("a.txt").c_str()));
  ASSERT_NE(0, zip.Close()) << ov::test::ToUtf8(zip.GetLastErrorText());
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("x.zip")));
  ASSERT_EQ(1, unz.GetEntryCount());
  fs::create_directories(folder.Native("out"));
  ASSERT_EQ(0, unz.ExtractEntry(0, folder.Path("out"), {}));
  EXPECT_EQ("still here", folder.Read("out/b.txt"));
}

TEST_F(ZipFileAttributesTest, FoldersARestoreMakesGetTheirModesOwnersAndTimesLast) {
  folder.Write("src/tree/locked/f.txt", "in a folder without write permission");
  folder.Write("src/tree/open/g.txt", "beside");
  SetAttribute(Src("tree/open"), "user.colour", "green");
  SetTimes(Src("tree/open"), 1400000000, 500);
  SetTimes(Src("tree/locked"), 1400000100, 0);
  ASSERT_EQ(0, chmod(Src("tree/locked").c_str(), 0555));
  ASSERT_EQ(0, chmod(Src("tree/open").c_str(), 0701));
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("x.zip")));
  zip.SetFolderEntries(true);
  for (const char* name : {"tree/locked/f.txt", "tree/open/g.txt"})
    ASSERT_NE(0, zip.AddFile(folder.Path(std::string("src/") + name), K(name)));
  ASSERT_NE(0, zip.Close()) << ov::test::ToUtf8(zip.GetLastErrorText());
  chmod(Src("tree/locked").c_str(), 0755);

  // "tree" is there before the restore: it is left as it is.
  fs::create_directories(Out("tree"));
  chmod(Out("tree").c_str(), 0750);
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("x.zip")));
  std::vector<CUnzFile::CExtractRequest> requests(2);
  for (int64_t i = 0; i < unz.GetEntryCount(); ++i) {
    CZipEntryInfo info;
    unz.GetEntryInfo(i, info);
    const std::string name = ov::test::ToUtf8(info.Name);
    if (name == "tree/locked/f.txt") requests[0].Index = i;
    if (name == "tree/open/g.txt") requests[1].Index = i;
  }
  unz.ExtractEntries(requests, folder.Path("out"), {});
  for (const auto& request : requests) EXPECT_EQ(0, request.Result) << ov::test::ToUtf8(request.ErrorText);
  unz.FinishFolders({});
  EXPECT_TRUE(unz.GetLastWarningText().IsEmpty()) << ov::test::ToUtf8(unz.GetLastWarningText());

  EXPECT_EQ("in a folder without write permission", folder.Read("out/tree/locked/f.txt"));
  struct {
    const char* name;
    mode_t mode;
    int64_t seconds;
    long nanoseconds;
  } const rows[] = {{"tree/locked", 0555, 1400000100, 0}, {"tree/open", 0701, 1400000000, 500}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const struct stat status = StatOf(Out(row.name));
    EXPECT_EQ(row.mode, status.st_mode & 07777);
    EXPECT_EQ(row.seconds, status.st_mtim.tv_sec);
    EXPECT_EQ(row.nanoseconds, status.st_mtim.tv_nsec);
  }
  EXPECT_EQ("green", AttributeOf(Out("tree/open"), "user.colour"));
  EXPECT_EQ(0750u, StatOf(Out("tree")).st_mode & 07777);
  chmod(Out("tree/locked").c_str(), 0755);
}

TEST_F(ZipFileAttributesTest, AnEncipheredArchiveKeepsNoAttributeValueInTheClear) {
  folder.Write("src/secret/file.txt", "hidden");
  SetAttribute(Src("secret/file.txt"), "user.origin", "https://example.invalid/private-path");
  SetAttribute(Src("secret"), "user.label", "private-label");
  SetAttribute(Src("secret/file.txt"), "system.posix_acl_access", PosixAclValue(4242));
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("x.zip")));
  zip.SetPassword(_T("pass word"));
  zip.SetFolderEntries(true);
  ASSERT_NE(0, zip.AddFile(folder.Path("src/secret/file.txt"), K("secret/file.txt")));
  ASSERT_NE(0, zip.Close());
  const std::string bytes = folder.Read("x.zip");
  EXPECT_EQ(std::string::npos, bytes.find("private-path"));
  EXPECT_EQ(std::string::npos, bytes.find("private-label"));

  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("x.zip")));
  unz.SetPassword(_T("pass word"));
  ASSERT_EQ(0, unz.LocateFile(_T("secret/file.txt"), 1));
  fs::create_directories(folder.Native("out"));
  ASSERT_EQ(0, unz.ExtractEntry(unz.GetCurrentIndex(), folder.Path("out"), {}));
  EXPECT_EQ("hidden", folder.Read("out/secret/file.txt"));
  EXPECT_EQ(PosixAclValue(4242), AttributeOf(Out("secret/file.txt"), "system.posix_acl_access"));
  EXPECT_EQ("<none>", AttributeOf(Out("secret/file.txt"), "user.origin"));
}

TEST_F(ZipFileAttributesTest, ASecondNameThatLeadsToNoFileIsRefused) {
  // Made up: two names each saying the other holds the contents, and one
  // naming an entry that is not there.
  int error = 0;
  zip_t* zip = zip_open(folder.Native("x.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, zip);
  const struct {
    const char* name;
    const char* first;
  } rows[] = {{"a", "b"}, {"b", "a"}, {"c", "missing"}};
  for (const auto& row : rows) {
    zip_int64_t index = zip_file_add(zip, row.name, zip_source_buffer(zip, row.first, strlen(row.first), 0), 0);
    ASSERT_GE(index, 0);
    zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    zip_file_extra_field_set(zip, static_cast<zip_uint64_t>(index), ZipMeta::HARD_LINK_EXTRA, ZIP_EXTRA_FIELD_NEW,
                             reinterpret_cast<const zip_uint8_t*>(row.first), static_cast<zip_uint16_t>(strlen(row.first)),
                             ZIP_FL_CENTRAL);
  }
  ASSERT_EQ(0, zip_close(zip));
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("x.zip")));
  fs::create_directories(folder.Native("out"));
  for (int64_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(EIO, unz.ExtractEntry(i, folder.Path("out"), {}));
    EXPECT_FALSE(fs::exists(Out(rows[i].name)));
  }
  EXPECT_TRUE(fs::is_empty(folder.Native("out")));
}
