// Runs killed with SIGKILL at random points (ctest label "faults"): a full
// and a regular backup, a restore and a remote synchronisation, each run in
// a child process and killed after a delay drawn (fixed seeds) over the
// length an uncut run of its kind took. After every kill: each archive on
// the storage is whole (`unzip -t`) or absent, each catalog names an
// archive that is there and lists what it holds, the next run stores
// exactly what the killed one did not make safe, removes the work files
// the killed one left (and logs them), and a restore gives back the source
// byte for byte. And, for a power loss, which a kill does not
// show, the order in which a run syncs its archive, the archive's folder
// and the catalog that names it.
//
// Small trees: a kill costs a fork, a part of a run and the checks.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/archive/ZipFileInfo.h"
#include "engine/base/BackupFileNames.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/core/BackupExecutor.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/sync/BackupStorageSimpleSync.h"
#include "engine/sync/tests/faults/FaultsTestSupport.h"
#include "testing/OnlineServerSupport.h"
#include "testing/RequiredInCI.h"
#include "testing/SimpleSyncTestSupport.h"
#include "testing/StorageTestSupport.h"

namespace fs = std::filesystem;
using faultstest::EndsWith;
using faultstest::Quoted;
using faultstest::UnzipTestFailure;
using onlinetest::CS3Server;
using onlinetest::U8;
using onlinetest::Wide;

namespace {

// The names of the files an archive holds, as `unzip` lists them.
std::set<std::string> UnzipNames(const std::string& archive) {
  std::set<std::string> names;
  FILE* pipe = popen(("unzip -Z1 " + Quoted(archive) + " 2>/dev/null").c_str(), "r");
  if (!pipe) return names;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty() && name.back() != '/') names.insert(name);
  }
  pclose(pipe);
  return names;
}

// A child process that runs `body` and ends with its result, never
// returning into the test.
pid_t StartChild(const std::function<int()>& body) {
  std::cout.flush();
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// Kills the child after `delay` (unless it ended before); true when the
// kill ended it.
bool KillAfter(pid_t pid, std::chrono::microseconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    usleep(200);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// How long an uncut child takes, and its exit status.
std::chrono::microseconds TimeChild(const std::function<int()>& body, int& result) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = StartChild(body);
  int status = 0;
  waitpid(pid, &status, 0);
  result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// What the kills of one case came to.
struct CTally {
  int Killed = 0, Finished = 0, ArchivesChecked = 0, Orphans = 0, Temporaries = 0, LeftoversRemoved = 0;
  std::string Describe() const {
    return std::to_string(Killed) + " runs killed (" + std::to_string(Finished) + " ended before their kill), " +
           std::to_string(ArchivesChecked) + " archives checked, " + std::to_string(Orphans) +
           " whole archives left without a catalog, " + std::to_string(Temporaries) +
           " partial files left beside them, " + std::to_string(LeftoversRemoved) + " removed by the next run";
  }
};

class KilledRunsTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    Remove("src/sub/big.bin");
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = scratch.Path("store/");
    for (int i = 0; i < 16; ++i) WriteTimed("src/f" + std::to_string(i) + ".bin", 6000 + 1500 * i);
  }

  // A file of `size` bytes with contents and a time of its own: a change
  // is always seen, whatever second the runs fall in.
  void WriteTimed(const std::string& name, size_t size) {
    ++m_nWrites;
    Write(name, storagetest::Pattern(size, 900 + m_nWrites));
    const struct timespec times[2] = {{1600000000 + m_nWrites * 7, 0}, {1600000000 + m_nWrites * 7, 0}};
    utimensat(AT_FDCWD, scratch.Native(name).c_str(), times, 0);
  }

  // Changes between runs: two files rewritten, one added, now and then one
  // of the added ones removed.
  void ChangeSource(std::mt19937& random, int index) {
    for (int k = 0; k < 2; ++k)
      WriteTimed("src/f" + std::to_string(random() % 16) + ".bin", 5000 + random() % 25000);
    WriteTimed("src/sub/new" + std::to_string(index) + ".bin", 10000 + random() % 10000);
    if (index % 3 == 2) Remove("src/sub/new" + std::to_string(index - 1) + ".bin");
  }

  int RunBackup(int type) { return set.RunBackup(type, nullptr, 1); }

  std::set<std::string> CatalogsOnStorage() {
    std::set<std::string> found;
    if (!fs::exists(scratch.Native("store"))) return found;
    for (auto& entry : fs::recursive_directory_iterator(scratch.Native("store")))
      if (entry.is_regular_file() && CBackupFileNames::IsCatalogFile(Wide(entry.path().filename().string())))
        found.insert(entry.path().string());
    return found;
  }

  // Every archive of the storage folder is whole, every catalog names an
  // archive beside it that holds exactly the files it lists. Archives seen
  // whole before are tested again only when they changed (which fails).
  void ExpectStorageWhole(const std::string& root, CTally& tally) {
    std::map<std::string, std::set<std::string>> archives;  // path -> entry names
    int temporaries = 0;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().string(), name = entry.path().filename().string();
      if (EndsWith(name, ".zip")) {
        const auto size = static_cast<uint64_t>(entry.file_size());
        auto known = m_Checked.find(path);
        if (known != m_Checked.end()) {
          EXPECT_EQ(known->second.first, size) << path << ": an archive changed after it was written";
          archives[path] = known->second.second;
          continue;
        }
        EXPECT_EQ("", UnzipTestFailure(path)) << path << ": a broken archive under an archive's name";
        archives[path] = UnzipNames(path);
        m_Checked[path] = {size, archives[path]};
        ++tally.ArchivesChecked;
      } else if (name.find(".zip.") != std::string::npos || name.find(".tmp") != std::string::npos) {
        ++temporaries;
      }
    }
    tally.Temporaries = std::max(tally.Temporaries, temporaries);
    std::set<std::string> named;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || !CBackupFileNames::IsCatalogFile(Wide(entry.path().filename().string()))) continue;
      SCOPED_TRACE(path);
      CBackupCatalog catalog;
      ASSERT_TRUE(catalog.Load(Wide(path))) << "a catalog that does not read";
      std::set<std::string> listed;
      for (const CBackupCatalog::CRecord& record : catalog.GetRecords())
        if (!(record.Flags & CBackupCatalog::FLAG_DELETED) && !EndsWith(record.Path, "/"))
          listed.insert(ZipMeta::MakeEntryName(Wide(record.Path)));
      if (catalog.m_strArchiveName.IsEmpty()) {
        EXPECT_TRUE(listed.empty()) << "files listed without an archive";
        continue;
      }
      const std::string archive = (entry.path().parent_path() / U8(catalog.m_strArchiveName)).string();
      ASSERT_EQ(1u, archives.count(archive)) << "a catalog names an archive that is not there: " << archive;
      EXPECT_EQ(listed, archives[archive]) << "the catalog does not list what its archive holds";
      named.insert(archive);
    }
    int orphans = 0;
    for (const auto& [archive, names] : archives) orphans += named.count(archive) ? 0 : 1;
    tally.Orphans = std::max(tally.Orphans, orphans);
  }

  // The work files of killed runs in the storage and in the program's
  // folders: archives being built, files written through a temporary name.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    for (const std::string& root : {scratch.Native("store"), Home()}) {
      std::error_code error;
      for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && (name.find(".zip.") != std::string::npos || EndsWith(name, ".tmp")))
          found.push_back(it->path().string());
      }
    }
    return found;
  }

  // The files stored and the deletions recorded by the catalogs that are
  // not among `before`.
  void NewCatalogContents(const std::set<std::string>& before, std::set<std::string>& stored,
                          std::set<std::string>& deleted) {
    for (const std::string& path : CatalogsOnStorage()) {
      if (before.count(path)) continue;
      CBackupCatalog catalog;
      EXPECT_TRUE(catalog.Load(Wide(path)));
      for (const CBackupCatalog::CRecord& record : catalog.GetRecords()) {
        if (EndsWith(record.Path, "/")) continue;
        (record.Flags & CBackupCatalog::FLAG_DELETED ? deleted : stored).insert(record.Path);
      }
    }
  }

  // After a kill: the storage is whole, the next regular run stores
  // exactly what no complete backup holds yet, and a restore matches.
  void RecoverAndCheck(int type, const std::map<std::string, std::string>& attempted,
                       const std::set<std::string>& catalogsBefore, CTally& tally) {
    ASSERT_NO_FATAL_FAILURE(ExpectStorageWhole(scratch.Native("store"), tally));
    // The killed run counts as made when its catalog reached the storage.
    // A made run holds every file it tried; a regular one also records
    // the files gone (a full one does not: the next regular one does).
    if (CatalogsOnStorage().size() > catalogsBefore.size()) {
      if (type == CReserveSet::BACKUP_REGULAR) m_Committed.clear();
      for (const auto& [path, bytes] : attempted) m_Committed[path] = bytes;
    }
    std::set<std::string> missing, gone;
    for (const auto& [path, bytes] : m_Expected) {
      auto it = m_Committed.find(path);
      if (it == m_Committed.end() || it->second != bytes) missing.insert(path);
    }
    for (const auto& [path, bytes] : m_Committed)
      if (!m_Expected.count(path)) gone.insert(path);
    const std::set<std::string> before = CatalogsOnStorage();
    const std::vector<std::string> leftovers = Leftovers();
    const size_t logged = Log().size();
    ASSERT_EQ(CBackupExecutor::RESULT_OK, RunBackup(CReserveSet::BACKUP_REGULAR)) << Log();
    // The next run removed what the killed one left, and said so.
    EXPECT_EQ(std::vector<std::string>(), Leftovers()) << "left by a killed run, still there after the next";
    for (const std::string& path : leftovers)
      EXPECT_NE(std::string::npos, Log().find(path, logged)) << path << " was removed without a word in the log";
    tally.LeftoversRemoved += static_cast<int>(leftovers.size());
    std::set<std::string> stored, deleted;
    NewCatalogContents(before, stored, deleted);
    EXPECT_EQ(missing, stored) << "the next run did not store exactly what was missing";
    EXPECT_EQ(gone, deleted) << "the next run did not record exactly the files gone since";
    m_Committed = m_Expected;
    ASSERT_NO_FATAL_FAILURE(ExpectStorageWhole(scratch.Native("store"), tally));
    ASSERT_NO_FATAL_FAILURE(ExpectRestoreMatchesSource());
  }

  // The delay before a kill: over the measured length of an uncut run and
  // a little past it.
  static std::chrono::microseconds Delay(std::mt19937& random, std::chrono::microseconds length) {
    return std::chrono::microseconds(random() % static_cast<uint64_t>(length.count() * 11 / 10 + 1));
  }

  // Bytes of the source a fresh restore does not give back.
  uint64_t BytesLost() {
    const std::string target = "lost-check";
    fs::remove_all(scratch.Native(target));
    CBackedFilesList list;
    if (!set.CreateListOfBackedUpFiles(list, 0)) return UINT64_MAX;
    CRestoreInfo info;
    info.Target = scratch.Path(target + "/");
    for (int i = 0; i < list.GetSize(); ++i)
      if (!list.GetAt(i)->GetLastVersionInfo()->m_bDeleted) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    set.RunRestore(info, nullptr);
    uint64_t lost = 0;
    for (const auto& [path, bytes] : m_Expected)
      if (storagetest::ReadAll(scratch.Native(target) + path) != bytes) lost += bytes.size();
    return lost;
  }

  // Fifty kill points of each kind; ten under the address sanitizer,
  // where each fork copies the sanitizer's shadow mappings and a kill
  // costs ten times as much (the label must end within its time there too).
#if defined(__SANITIZE_ADDRESS__)
  static constexpr int KILLS = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr int KILLS = 10;
#else
  static constexpr int KILLS = 50;
#endif
#else
  static constexpr int KILLS = 50;
#endif
  int m_nWrites = 0;
  std::map<std::string, std::string> m_Committed;  // the source as the newest complete backup holds it
  std::map<std::string, std::pair<uint64_t, std::set<std::string>>> m_Checked;  // archive -> size, names
};

}  // namespace

TEST_F(KilledRunsTest, BackupRunsKilledAtRandomPointsLoseNothing) {
  struct CCase {
    const char* Kind;
    int Type;
    unsigned Seed;
  } const cases[] = {{"full", CReserveSet::BACKUP_FULL, 5100}, {"regular", CReserveSet::BACKUP_REGULAR, 5200}};
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Kind);
    fs::remove_all(scratch.Native("store"));
    set.DeleteCatalogFiles();
    m_Checked.clear();
    m_Committed.clear();
    std::mt19937 random(row.Seed);
    // The first backup, uncut, and an uncut run of the kind measured.
    int result = -1;
    TimeChild([&] { return RunBackup(CReserveSet::BACKUP_FULL); }, result);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, result) << Log();
    m_Committed = m_Expected;
    ChangeSource(random, 0);
    std::chrono::microseconds length{};
    CTally tally;
    for (int i = 1; i <= KILLS; ++i) {
      SCOPED_TRACE(i);
      // The runs grow with the tree: an uncut one is measured again now
      // and then, so that the kills stay spread over the whole run.
      if (i % 10 == 1) {
        length = TimeChild([&] { return RunBackup(row.Type); }, result);
        ASSERT_EQ(CBackupExecutor::RESULT_OK, result) << Log();
        m_Committed = m_Expected;
      }
      ChangeSource(random, i);
      const std::map<std::string, std::string> attempted = m_Expected;
      const std::set<std::string> catalogs = CatalogsOnStorage();
      const pid_t child = StartChild([&] { return RunBackup(row.Type); });
      ASSERT_GT(child, 0);
      (KillAfter(child, Delay(random, length)) ? tally.Killed : tally.Finished)++;
      ASSERT_NO_FATAL_FAILURE(RecoverAndCheck(row.Type, attempted, catalogs, tally));
    }
    EXPECT_GT(tally.Killed, 0);
    const uint64_t lost = BytesLost();
    EXPECT_EQ(0u, lost);
    std::cout << row.Kind << " backups: " << tally.Describe() << ", " << lost << " bytes lost (run length "
              << length.count() / 1000 << " ms)\n";
  }
}

TEST_F(KilledRunsTest, RestoresKilledAtRandomPointsLeaveNoPartFileAndTheStorageAsItWas) {
  std::mt19937 random(5300);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunBackup(CReserveSet::BACKUP_FULL)) << Log();
  for (int i = 0; i < 3; ++i) {
    ChangeSource(random, i);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, RunBackup(CReserveSet::BACKUP_REGULAR)) << Log();
  }
  // What the storage holds, which a restore must leave as it is.
  auto storageState = [&] {
    std::map<std::string, std::string> state;
    for (auto& entry : fs::recursive_directory_iterator(scratch.Native("store")))
      if (entry.is_regular_file()) state[entry.path().string()] = storagetest::ReadAll(entry.path().string());
    return state;
  };
  const std::map<std::string, std::string> stored = storageState();
  auto restoreInto = [&](const std::string& target) {
    CBackedFilesList list;
    if (!set.CreateListOfBackedUpFiles(list, 0)) return 90;
    CRestoreInfo info;
    info.Target = scratch.Path(target + "/");
    for (int i = 0; i < list.GetSize(); ++i)
      if (!list.GetAt(i)->GetLastVersionInfo()->m_bDeleted) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    return set.RunRestore(info, nullptr);
  };
  int result = -1;
  const auto length = TimeChild([&] { return restoreInto("measured"); }, result);
  ASSERT_EQ(0, result);
  CTally tally;
  int partial = 0, whole = 0;
  for (int i = 1; i <= KILLS; ++i) {
    SCOPED_TRACE(i);
    const std::string target = "killed" + std::to_string(i);
    const pid_t child = StartChild([&] { return restoreInto(target); });
    ASSERT_GT(child, 0);
    (KillAfter(child, Delay(random, length)) ? tally.Killed : tally.Finished)++;
    // Each file under a source file's name is whole; the restore's own
    // unfinished files may stay beside them, under names of their own.
    const std::string root = scratch.Native(target);
    if (fs::exists(root))
      for (auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string source = entry.path().string().substr(root.size());
        auto expected = m_Expected.find(source);
        if (expected == m_Expected.end()) {
          ++partial;
          continue;
        }
        EXPECT_EQ(expected->second, storagetest::ReadAll(entry.path().string())) << "a part file under its name: " << source;
        ++whole;
      }
    // Restoring again over what the killed one left gives the source.
    ASSERT_EQ(0, restoreInto(target)) << Log();
    for (const auto& [path, bytes] : m_Expected) EXPECT_EQ(bytes, storagetest::ReadAll(root + path)) << path;
    fs::remove_all(root);
  }
  EXPECT_EQ(stored, storageState()) << "a restore changed the storage";
  ASSERT_NO_FATAL_FAILURE(ExpectStorageWhole(scratch.Native("store"), tally));
  ASSERT_NO_FATAL_FAILURE(ExpectRestoreMatchesSource());
  EXPECT_GT(tally.Killed, 0);
  std::cout << "restores: " << tally.Killed << " killed (" << tally.Finished << " ended before their kill), " << whole
            << " files found whole, " << partial << " unfinished files under names of their own, "
            << tally.ArchivesChecked << " archives checked, 0 bytes lost (restore length " << length.count() / 1000
            << " ms)\n";
}

TEST_F(KilledRunsTest, RemoteSyncsKilledAtRandomPointsLeaveWholeArchivesAndEndInLine) {
  CS3Server server;
  CBackupStorageInfo local, remote;
  ASSERT_EQ("", faultstest::StartSyncSides(server, scratch.Native("s3"), scratch.Path("store/"), local, remote));
  auto sync = [&] {
    CBackupStorageSimpleSync syncer(local, remote, CBackupStorageSimpleSync::SYNC_TO_REMOTE_ONLY);
    syncer.StartScan();
    if (!synctest::WaitForScanEnd(syncer) || !syncer.IsScanOK()) return 1;
    try {
      syncer.Compare();
    } catch (const CBackupStorageProcessor::Exception&) {
      return 2;
    }
    return 0;
  };
  // Every archive on the remote side is a whole copy of the local one (it
  // is read back and tested), every catalog there has its archive beside
  // it. Archives seen whole before are only compared by size.
  std::map<std::string, uint64_t> seen;
  CTally tally;
  auto expectRemoteWhole = [&] {
    tally.ArchivesChecked += faultstest::ExpectStoredArchivesWhole(
        remote, scratch.Native("fetched.zip"),
        [&](const std::string& name, const std::string& copy) {
          const std::string failure = UnzipTestFailure(copy);
          if (!failure.empty()) return failure;
          return storagetest::ReadAll(scratch.Native("store/" + name)) == storagetest::ReadAll(copy)
                     ? std::string()
                     : std::string("not a copy of the local archive");
        },
        [&](const std::string& name, uint64_t size) {
          if (!seen.count(name)) {
            seen[name] = size;
            return false;
          }
          EXPECT_EQ(seen[name], size) << name;
          return true;
        },
        [&](const std::string& archive) { return !fs::exists(scratch.Native("store/" + archive)); });
  };
  std::mt19937 random(5400);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunBackup(CReserveSet::BACKUP_FULL)) << Log();
  int result = -1;
  ASSERT_EQ(0, sync());
  // An uncut synchronisation of one new backup, as each below has to make.
  ChangeSource(random, 0);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunBackup(CReserveSet::BACKUP_REGULAR)) << Log();
  const auto length = TimeChild(sync, result);
  ASSERT_EQ(0, result);
  for (int i = 1; i <= KILLS; ++i) {
    SCOPED_TRACE(i);
    // A new backup on the local side, then a synchronisation killed.
    ChangeSource(random, i);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, RunBackup(CReserveSet::BACKUP_REGULAR)) << Log();
    const pid_t child = StartChild(sync);
    ASSERT_GT(child, 0);
    (KillAfter(child, Delay(random, length)) ? tally.Killed : tally.Finished)++;
    ASSERT_NO_FATAL_FAILURE(expectRemoteWhole());
    // The next one, uncut, brings the remote side in line.
    ASSERT_EQ(0, sync());
    const std::map<std::string, uint64_t> files = faultstest::ListedOnStorage(remote);
    // The set's folder: the storage's root may hold the write probe of a
    // killed process, which is no backup's.
    for (auto& entry : fs::recursive_directory_iterator(scratch.Native("store/docs"))) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().string().substr(scratch.Native("store/").size());
      ASSERT_EQ(1u, files.count(name)) << name << " is not on the remote side after an uncut synchronisation";
      EXPECT_EQ(entry.file_size(), files.at(name)) << name;
    }
    ASSERT_NO_FATAL_FAILURE(expectRemoteWhole());
  }
  // The remote side alone restores the source.
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  set.m_strFTPPath = remote.m_strFTPPath;
  set.m_FTPLogon = remote.m_FTPLogon;
  set.DeleteCatalogFiles();
  ASSERT_NO_FATAL_FAILURE(ExpectRestoreMatchesSource());
  EXPECT_GT(tally.Killed, 0);
  std::cout << "remote syncs: " << tally.Killed << " killed (" << tally.Finished << " ended before their kill), "
            << tally.ArchivesChecked << " archives checked, restore from the remote side identical, 0 bytes lost (sync length "
            << length.count() / 1000 << " ms)\n";
}

namespace {

// One system call of a traced run: its name and the paths it names (the
// file an fsync'd descriptor is open on, as strace -y prints it; a
// rename's source and target).
struct CTracedCall {
  std::string Name;
  std::vector<std::string> Paths;
};

// The calls strace recorded, in the order they began.
std::vector<CTracedCall> ReadTrace(const std::string& file) {
  std::vector<CTracedCall> calls;
  std::istringstream lines(storagetest::ReadAll(file));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("resumed>") != std::string::npos) continue;
    const size_t at = line.find_first_not_of(' ', line.find(' '));  // after the thread's id
    const size_t open = line.find('(', at);
    if (at == std::string::npos || open == std::string::npos) continue;
    CTracedCall call;
    call.Name = line.substr(at, open - at);
    const std::string args = line.substr(open + 1);
    if (call.Name == "fsync" || call.Name == "fdatasync") {
      const size_t begin = args.find('<'), end = args.find('>');
      if (begin == std::string::npos || end == std::string::npos) continue;
      call.Paths.push_back(args.substr(begin + 1, end - begin - 1));
    } else {
      for (size_t quote = args.find('"'); quote != std::string::npos; quote = args.find('"', quote)) {
        const size_t close = args.find('"', quote + 1);
        if (close == std::string::npos) break;
        call.Paths.push_back(args.substr(quote + 1, close - quote - 1));
        quote = close + 1;
      }
      if (call.Paths.size() != 2) continue;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

// Power loss, which a kill does not show: the archive's bytes reach the
// disk before its name, its name (the folder) before the catalog that
// names it, and the catalog's bytes before the catalog's name. A backup
// run is traced (strace, the system's own record of the calls) from a
// child process.
TEST_F(KilledRunsTest, ArchiveItsFolderThenItsCatalogAreSyncedInThatOrder) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) OV_SKIP_UNLESS_CI() << "strace is not installed";
  int go[2];
  ASSERT_EQ(0, pipe(go));
  const pid_t child = StartChild([&] {
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);  // where the kernel asks a tracer to be an ancestor
    close(go[1]);
    char c = 0;
    if (read(go[0], &c, 1) != 1) return 90;
    return RunBackup(CReserveSet::BACKUP_FULL);
  });
  ASSERT_GT(child, 0);
  close(go[0]);
  const std::string trace = scratch.Native("trace.txt");
  const std::string pid = std::to_string(child);
  const char* argv[] = {"strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                        "-o", trace.c_str(), "-p", pid.c_str(), nullptr};
  pid_t tracer = 0;
  const bool spawned = posix_spawnp(&tracer, "strace", nullptr, nullptr, const_cast<char**>(argv), environ) == 0;
  // Traced once the kernel says so (or never, when the tracer gave up).
  bool traced = false;
  for (int tries = 0; spawned && tries < 2000 && !traced; ++tries) {
    const std::string status = storagetest::ReadAll("/proc/" + pid + "/status");
    const size_t at = status.find("TracerPid:");
    traced = at != std::string::npos && std::atoi(status.c_str() + at + 10) != 0;
    if (!traced && waitpid(tracer, nullptr, WNOHANG) == tracer) break;
    if (!traced) usleep(5000);
  }
  ASSERT_EQ(1, write(go[1], "g", 1));
  close(go[1]);
  int status = 0;
  waitpid(child, &status, 0);
  if (spawned) waitpid(tracer, nullptr, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, WEXITSTATUS(status)) << Log();
  if (!traced) OV_SKIP_UNLESS_CI() << "strace cannot trace a process here";

  const std::vector<CTracedCall> calls = ReadTrace(trace);
  const std::string store = scratch.Native("store/");
  auto find = [&](size_t from, const std::function<bool(const CTracedCall&)>& match) {
    for (size_t i = from; i < calls.size(); ++i)
      if (match(calls[i])) return i;
    return calls.size();
  };
  auto renamedTo = [&](const std::string& end) {
    return find(0, [&](const CTracedCall& call) {
      return call.Name.rfind("rename", 0) == 0 && call.Paths[1].rfind(store, 0) == 0 && EndsWith(call.Paths[1], end);
    });
  };
  auto synced = [&](size_t from, const std::string& path) {
    return find(from, [&](const CTracedCall& call) {
      return (call.Name == "fsync" || call.Name == "fdatasync") && call.Paths[0] == path;
    });
  };
  const size_t archiveNamed = renamedTo(".zip");
  ASSERT_LT(archiveNamed, calls.size()) << "no archive was renamed into the storage:\n" << storagetest::ReadAll(trace);
  const std::string archiveTemporary = calls[archiveNamed].Paths[0], archive = calls[archiveNamed].Paths[1];
  const size_t catalogNamed = renamedTo(U8(CBackupFileNames::CATALOG_EXT));
  ASSERT_LT(catalogNamed, calls.size()) << "no catalog was renamed into the storage";
  const std::string catalogTemporary = calls[catalogNamed].Paths[0], catalog = calls[catalogNamed].Paths[1];
  ASSERT_EQ(FolderOf(archive), FolderOf(catalog));

  EXPECT_LT(synced(0, archiveTemporary), archiveNamed) << "the archive's bytes are not synced before its name";
  const size_t archiveFolder = synced(archiveNamed, FolderOf(archive));
  EXPECT_LT(archiveFolder, catalogNamed) << "the archive's folder is not synced before its catalog is named";
  EXPECT_LT(synced(0, catalogTemporary), catalogNamed) << "the catalog's bytes are not synced before its name";
  EXPECT_LT(synced(catalogNamed, FolderOf(catalog)), calls.size()) << "the catalog's name is never synced";
  std::cout << "traced: " << calls.size() << " syncs and renames; archive synced, named, its folder synced, then the catalog\n";
}
