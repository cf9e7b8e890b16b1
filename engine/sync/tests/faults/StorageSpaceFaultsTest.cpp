// A storage folder that fills up, turns read-only or goes away in the
// middle of a run (ctest label "faults"). The storage lies on a small file
// system of the test's own: a tmpfs with a size limit, mounted in a user
// and mount namespace (`unshare -rm`) that the case runs itself in, so that
// the disk is really full (ENOSPC), really read-only (EROFS) and really
// unmounted. Each case: a good run, the fault, a run that must fail with an
// error that names the storage and leave every earlier file of the storage
// and every local catalog as it was (no partial archive), then the fault
// undone, a run that completes, every archive whole, every catalog beside
// its archive and a restore identical to the source.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ProcessMessages.h"
#include "engine/base/ProcessObject.h"
#include "engine/core/ArchiveFileTester.h"
#include "engine/core/BackupExecutor.h"
#include "testing/RequiredInCI.h"
#include "testing/StorageTestSupport.h"

extern char** environ;

namespace fs = std::filesystem;
using ov::test::FromUtf8;

namespace {

// Set in the copy of the program that runs a case inside its namespace.
constexpr const char* INSIDE = "OV_FAULTS_IN_MOUNT_NAMESPACE";

bool InsideNamespace() { return std::getenv(INSIDE) != nullptr; }

// Runs `argv` with the environment less the shard variables of ctest (the
// copy runs one case, which another shard index would leave out); its exit
// status and what it wrote.
int Spawn(const std::vector<std::string>& args, bool inside, std::string& output, const std::string& outputFile) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry)
    if (std::string(*entry).rfind("GTEST_", 0) != 0) variables.emplace_back(*entry);
  if (inside) variables.push_back(std::string(INSIDE) + "=1");
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    output = std::string(argv[0]) + ": " + strerror(spawned);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  output = storagetest::ReadAll(outputFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Stands for the owner of a removable medium: unplugs it the first time
// the run reports progress on its archive. Asked for the medium, it says
// "retry" (a person would put it back first; this one does not, and gives
// up after a few questions): a silent run must never ask.
class CUnplugger : public IProcessMessageController {
 public:
  explicit CUnplugger(std::function<void()> unplug) : m_Unplug(std::move(unplug)) {}
  int ProcessMessage(int type, void* data) override {
    if (type == PM_PROGRESS && !m_bDone.exchange(true)) m_Unplug();
    if (type == PM_DEVICE_ERRORS) return ++m_nAsked < 4 ? 1 : 0;
    return CProcessObject::DefaultAnswer(type, data);
  }
  bool Unplugged() const { return m_bDone; }
  int Asked() const { return m_nAsked; }

 private:
  std::function<void()> m_Unplug;
  std::atomic<bool> m_bDone{false};
  std::atomic<int> m_nAsked{0};
};

class StorageSpaceFaultsTest : public storagetest::CStorageTest {
 protected:
  // Outside the namespace: runs this very case again inside one and takes
  // its result; false when the case ran there (or was skipped here).
  bool RanInNamespace() {
    if (InsideNamespace()) return false;
    std::string output;
    if (Spawn({"unshare", "-rm", "true"}, false, output, scratch.Native("probe.out")) != 0) {
      [&] { OV_SKIP_UNLESS_CI() << "no user and mount namespace can be made here: " << output; }();
      return true;
    }
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(length, 0);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const int status = Spawn({"unshare", "-rm", self, "--gtest_filter=" + filter}, true, output, scratch.Native("case.out"));
    std::cout << output;
    EXPECT_EQ(0, status) << "the case failed in its namespace (its output is above)";
    EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test")) << "the case did not run in its namespace";
    return true;
  }

  void Mount(const std::string& folder, const std::string& options) {
    fs::create_directories(folder);
    ASSERT_EQ(0, mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str())) << strerror(errno);
  }
  void Remount(const std::string& folder, unsigned long flags, const std::string& options) {
    ASSERT_EQ(0, mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | flags, options.c_str())) << strerror(errno);
  }

  // Every file below a folder (or only its catalogs) with its size and a
  // hash of its bytes.
  static std::map<std::string, std::string> Files(const std::string& folder, bool catalogsOnly = false) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().string().substr(folder.size());
      if (!it->is_regular_file() || (catalogsOnly && !CBackupFileNames::IsCatalogFile(FromUtf8(name)))) continue;
      const std::string bytes = storagetest::ReadAll(it->path().string());
      files[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
  }
  // The set's local catalogs.
  std::map<std::string, std::string> LocalCatalogs() {
    return Files(std::string(CImmutableANSIString(set.GetRootCatalogFolder(), CP_UTF8)), true);
  }

  // Every archive of the storage passes the archive test, every catalog
  // has its archive beside it; the archives checked.
  int ExpectArchivesWholeAndCatalogsInLine(const std::string& storage) {
    int checked = 0;
    const std::map<std::string, std::string> files = Files(storage);
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(name);
      if (fs::path(name).extension() == ".zip") {
        CArchiveFileTester tester(nullptr);
        EXPECT_EQ(0, tester.Do(FromUtf8(storage + name), 0)) << "a broken archive under an archive's name";
        ++checked;
      } else if (CBackupFileNames::IsCatalogFile(FromUtf8(name))) {
        const std::string ext = std::string(CImmutableANSIString(CBackupFileNames::CATALOG_EXT, CP_UTF8));
        EXPECT_EQ(1u, files.count(name.substr(0, name.size() - ext.size()) + ".zip")) << "a catalog without its archive";
      } else {
        EXPECT_EQ(std::string::npos, name.find(".zip.")) << "a work file of an archive was left";
      }
    }
    return checked;
  }

  // The case's course: a good run to `storage`, then `fault`, a run (with
  // `controller`) that must fail with every line of `expected` in its log
  // and change nothing, then `undo` and a run that completes.
  void RunThroughFault(const std::string& storage, const std::function<void()>& fault,
                       IProcessMessageController* controller, const std::vector<std::string>& expected,
                       const std::function<void()>& undo, const char* what, bool leftoversUntilNextRun = false) {
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
    Write("src/sub/more.txt", storagetest::Pattern(5000, 9));
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1)) << Log();
    const std::map<std::string, std::string> before = Files(storage), catalogs = LocalCatalogs();
    ASSERT_EQ(2, ExpectArchivesWholeAndCatalogsInLine(storage));

    // Incompressible: it takes on the storage what it takes in the source.
    std::mt19937 random(58);
    std::string noise(3 << 20, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    Write("src/noise.bin", noise);
    ASSERT_NO_FATAL_FAILURE(fault());
    const size_t logged = Log().size();
    EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_REGULAR, controller, 1));
    const std::string log = Log().substr(logged);
    for (const std::string& line : expected) EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    ASSERT_NO_FATAL_FAILURE(undo());
    // Nothing earlier went, nothing of the failed run stayed (a medium
    // taken out keeps what the writer had begun until the next run).
    if (!leftoversUntilNextRun) EXPECT_EQ(before, Files(storage));
    EXPECT_EQ(catalogs, LocalCatalogs());
    uint64_t kept = 0;
    for (const auto& [name, described] : before) kept += std::stoull(described);

    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1)) << Log();
    const std::map<std::string, std::string> after = Files(storage);
    for (const auto& [name, described] : before) {
      SCOPED_TRACE(name);
      EXPECT_EQ(1u, after.count(name));
      if (after.count(name)) EXPECT_EQ(described, after.at(name));
    }
    const int checked = ExpectArchivesWholeAndCatalogsInLine(storage);
    EXPECT_EQ(3, checked);
    set.DeleteCatalogFiles();
    ExpectRestoreMatchesSource();
    std::cout << what << ": 1 fault injected, 4 runs (1 failed as it should), " << checked << " archives checked, "
              << kept << " bytes of earlier backups kept, 0 bytes lost\n";
  }
};

}  // namespace

TEST_F(StorageSpaceFaultsTest, AFullStorageFailsTheRunClearlyAndKeepsEarlierBackups) {
  if (RanInNamespace()) return;
  const std::string disk = scratch.Native("disk");
  ASSERT_NO_FATAL_FAILURE(Mount(disk, "size=6m,mode=0700"));
  const std::string storage = disk + "/backups/";
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = FromUtf8(storage);
  // What else the disk holds; removed to make room.
  const std::string other = disk + "/other.bin";
  auto fill = [&] {
    std::ofstream(other, std::ios::binary) << std::string(2 << 20, 'x');
  };
  RunThroughFault(
      storage, fill, nullptr, {"ERROR\tThe storage is full: " + storage + " (", "free; this backup needs up to 3 MB)"},
      [&] { fs::remove(other); }, "disk full");

  // A full run, which starts a session folder of its own, leaves none when
  // the disk has no room for it.
  auto folders = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(storage + "docs")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::map<std::string, std::string> before = Files(storage);
  const std::vector<std::string> sessions = folders();
  const size_t logged = Log().size();
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_NE(std::string::npos, Log().find("ERROR\tThe storage is full: " + storage, logged)) << Log().substr(logged);
  EXPECT_EQ(before, Files(storage));
  EXPECT_EQ(sessions, folders());
  std::cout << "disk full, full run: 1 fault injected, 1 run (failed as it should), no session folder left, 0 bytes lost\n";
}

TEST_F(StorageSpaceFaultsTest, AReadOnlyStorageFailsTheRunClearlyAndKeepsEarlierBackups) {
  if (RanInNamespace()) return;
  const std::string disk = scratch.Native("disk");
  ASSERT_NO_FATAL_FAILURE(Mount(disk, "size=16m,mode=0700"));
  const std::string storage = disk + "/backups/";
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = FromUtf8(storage);
  RunThroughFault(
      storage, [&] { Remount(disk, MS_RDONLY, ""); }, nullptr,
      {"ERROR\tThe storage cannot be used:", "The storage folder cannot be written: " + storage + " (Read-only file system)"},
      [&] { Remount(disk, 0, ""); }, "read-only");
}

TEST_F(StorageSpaceFaultsTest, ARemovableStorageUnmountedMidRunFailsClearlyAndKeepsEarlierBackups) {
  if (RanInNamespace()) return;
  // The medium's own file system, and where it is mounted while plugged in
  // (an automounter removes the mount point with the mount).
  const std::string medium = scratch.Native("medium"), mountPoint = scratch.Native("usb");
  ASSERT_NO_FATAL_FAILURE(Mount(medium, "size=16m,mode=0700"));
  auto plug = [&] {
    fs::create_directories(mountPoint);
    ASSERT_EQ(0, mount(medium.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr)) << strerror(errno);
  };
  ASSERT_NO_FATAL_FAILURE(plug());
  const std::string storage = mountPoint + "/backups/";
  set.m_nStorageType = CBackupStorageInfo::STORAGE_REMOVABLE;
  set.m_strStoragePath = FromUtf8(storage);
  CUnplugger unplugger([&] {
    EXPECT_EQ(0, umount2(mountPoint.c_str(), MNT_DETACH)) << strerror(errno);
    EXPECT_EQ(0, rmdir(mountPoint.c_str())) << strerror(errno);
  });
  RunThroughFault(
      storage, [] {}, &unplugger,
      {"ERROR\tThe storage is no longer there (taken out or unmounted during the backup): " + storage},
      plug, "unmounted mid-run", true);
  EXPECT_TRUE(unplugger.Unplugged());
  EXPECT_EQ(0, unplugger.Asked()) << "a silent run asked for the medium";
}
