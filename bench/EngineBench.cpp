// Speed of the backup engine beside the zip tools, on one generated tree of
// 20,000 files of 1-64 KiB and 20 files of 16 MiB (text-like, compressible,
// the same on every run):
// - a full backup of a set over the tree to a folder storage against
//   `zip -r -q -6` of the tree, and against a first snapshot by restic and
//   by borg (lz4) when they are installed, and against the compute bound:
//   libdeflate alone deflating the tree's bytes (the tree as one tar, read
//   from the page cache) at the set's level on the cores this process may
//   use (run under `taskset -c 0,1` for the figure on two cores); the bound
//   first in each iteration, then the engine and the snapshot tools, each
//   of these two going first in turn;
// - a restore of the whole session to a new folder against `unzip -q` and
//   the snapshot tools' restores (the engine and the others each going
//   first in turn), and
//   the session's archive extracted at once by CUnzFile::ExtractEntries;
// - a full backup to an FTP server on loopback against `curl -T` of the
//   same archive to the same server;
// - regular backups with nothing and with 1% of the files changed, against
//   restic's next snapshot.
// Each benchmark times both sides in the same iteration and reports them as
// counters (seconds), with the load of the machine while it ran.
// OV_BENCH_NO_ZIP=1 leaves zip out, OV_BENCH_NO_SNAPSHOTS=1 the snapshot
// tools of the full backup and the restore, OV_BENCH_NO_BOUND=1 the compute
// bound of the full backup (these three to profile the engine alone), and
// OV_BENCH_ENGINE_ROOT=<folder> keeps the generated tree there for the
// next run.
// With OV_BENCH_LARGE=1 a tree of 1,000,000 tiny files is backed up too, and
// the listing of its backed-up files and the building of the file tree are
// timed, with the peak memory of the process that does it, and a regular
// backup of it with 100 files changed, with its peak memory, and its full
// backup with the folders read on one thread beside the default walk;
// OV_BENCH_LARGE_FOLDERS=<n> makes it n folders of 1,000 files instead of
// 1,000 (a smaller tree to profile). Its full backup and the restore of
// all of it are also measured beside restic's snapshot and restore, each
// with its time and its peak memory. A kept OV_BENCH_ENGINE_ROOT keeps the
// large tree for the next run as well; OV_BENCH_KEEP_BACKUP=1 keeps that
// full backup too, and OV_BENCH_RESTORE_ONLY=1 then restores the kept
// backup without backing up again or running restic (to profile the
// restore alone).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/ProcessCpu.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedFilesTree.h"
#include "engine/core/BackupExecutor.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/core/DirInfo.h"
#include "engine/archive/ParallelDeflater.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/archive/UnzFile.h"
#include "testing/ServerTestSupport.h"
#include "util/CharSet.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmallFolders = 200;
constexpr int kSmallPerFolder = 100;  // 20,000 files
constexpr int kBigFiles = 20;
constexpr size_t kBigSize = size_t(16) << 20;
constexpr int kLargePerFolder = 1000;

// Folders of 1,000 files in the large tree: 1,000 (1,000,000 files), or
// OV_BENCH_LARGE_FOLDERS (at least 100, one changed file in each of 100
// folders) for a smaller tree to profile.
int LargeFolders() {
  const char* asked = getenv("OV_BENCH_LARGE_FOLDERS");
  return asked && *asked ? std::max(100, atoi(asked)) : 1000;
}

// Built by appending: GCC 12 warns falsely about "literal" + std::string.
std::string Numbered(const char* prefix, long number) {
  std::string name(prefix);
  name.append(std::to_string(number));
  return name;
}

KString K(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using ovbench::LoadAverage;
using ovbench::TextPool;

// Written back before a side is timed: the bytes the side before wrote
// (a repository, an archive, a restored tree) are not flushed while the
// next one runs.
void Settle() { sync(); }

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// The snapshot tools beside the folder storage, each with a fresh
// repository below `root`: restic (its own compression, AES) and borg with
// lz4 and no encryption. The repository password is the benchmark's own,
// passed in the environment, never on a command line.
struct CSnapshotTool {
  const char* Name;
  const char* Init;     // with REPO set
  const char* Backup;   // run in the folder that holds "tree"
  const char* Restore;  // run in an empty target folder
};
const CSnapshotTool kSnapshotTools[] = {
    {"restic", "restic init -q -r \"$REPO\"", "restic backup -q -r \"$REPO\" tree",
     "restic restore -q -r \"$REPO\" latest --target ."},
    {"borg", "borg init -e none \"$REPO\"", "borg create --compression lz4 \"$REPO::one\" tree",
     "borg extract \"$REPO::one\""},
};

int RunIn(const fs::path& folder, const fs::path& repo, const std::string& command) {
  setenv("RESTIC_PASSWORD", "ovindo-bench", 1);
  setenv("BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK", "yes", 1);
  setenv("REPO", repo.c_str(), 1);
  return std::system(("cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1").c_str());
}

uint64_t FolderBytes(const fs::path& folder) {
  uint64_t bytes = 0;
  std::error_code ignored;
  for (auto& entry : fs::recursive_directory_iterator(folder, ignored))
    if (entry.is_regular_file(ignored)) bytes += entry.file_size(ignored);
  return bytes;
}

void WriteFile(const fs::path& path, const char* data, size_t size) {
  std::ofstream(path, std::ios::binary).write(data, static_cast<std::streamsize>(size));
}

// OV_BENCH_KEEP_BACKUP or OV_BENCH_RESTORE_ONLY: the large tree's full
// backup, its catalogs and its storage stay in a kept root for the next
// run.
bool KeepLargeBackup() { return getenv("OV_BENCH_KEEP_BACKUP") || getenv("OV_BENCH_RESTORE_ONLY"); }

class CEngineTree {
 public:
  CEngineTree() {
    // OV_BENCH_ENGINE_ROOT names a folder kept between runs: the tree (the
    // same on every run) is made there once, and what a run adds beside it
    // goes at its end.
    const char* kept = getenv("OV_BENCH_ENGINE_ROOT");
    m_bKeepTree = kept && *kept;
    m_root = m_bKeepTree ? fs::path(kept) : fs::path("/tmp") / ("ovbench-engine-" + std::to_string(std::random_device{}()));
    std::error_code ignored;
    if (!m_bKeepTree || !KeepLargeBackup()) fs::remove_all(m_root / "home", ignored);
    fs::create_directories(m_root / "home");
    // Registry stores and catalogs of the sets live below OVINDO_HOME.
    setenv("OVINDO_HOME", (m_root / "home").c_str(), 1);
    const std::string pool = TextPool(size_t(8) << 20, 7);
    std::mt19937 random(11);
    if (m_bKeepTree && fs::exists(m_root / "tree-complete")) {
      m_nBytes = std::stoull(ReadText(m_root / "tree-complete"));
      return;
    }
    fs::remove_all(m_root / "tree", ignored);
    fs::remove(m_root / "tree.tar", ignored);
    for (int f = 0; f < kSmallFolders; ++f) {
      fs::path folder = m_root / "tree" / Numbered("folder", f);
      fs::create_directories(folder);
      for (int i = 0; i < kSmallPerFolder; ++i) {
        size_t size = 1024 + random() % (63 * 1024);
        size_t at = random() % (pool.size() - size);
        WriteFile(folder / ("file" + std::to_string(i) + ".txt"), pool.data() + at, size);
        m_nBytes += size;
      }
    }
    fs::create_directories(m_root / "tree" / "big");
    for (int b = 0; b < kBigFiles; ++b) {
      std::string content;
      content.reserve(kBigSize);
      while (content.size() < kBigSize) {
        size_t piece = std::min<size_t>(kBigSize - content.size(), 4096 + random() % 60000);
        content.append(pool, random() % (pool.size() - piece), piece);
      }
      WriteFile(m_root / "tree" / "big" / ("big" + std::to_string(b) + ".log"), content.data(), content.size());
      m_nBytes += content.size();
    }
    if (m_bKeepTree) {
      const std::string bytes = std::to_string(m_nBytes);
      WriteFile(m_root / "tree-complete", bytes.data(), bytes.size());
    }
  }
  ~CEngineTree() {
    std::error_code ignored;
    if (!m_bKeepTree) {
      fs::remove_all(m_root, ignored);
      return;
    }
    // The tree and its tar stay; the tree is restored to its first state
    // (the regular backups append to some of its files).
    // The large trees stay too (a million files take minutes to make and
    // to remove); the regular backups' appended lines change no count.
    for (auto& entry : fs::directory_iterator(m_root, ignored)) {
      const std::string name = entry.path().filename().string();
      const bool large = name == "million" || name == "million-complete" ||
                         (name.rfind("large", 0) == 0 && name.find_first_not_of("0123456789", 5) == std::string::npos) ||
                         (name.rfind("large", 0) == 0 && name.size() > 14 && name.compare(name.size() - 9, 9, "-complete") == 0);
      const bool keptBackup = KeepLargeBackup() && (name == "home" || name.find("-kept") != std::string::npos);
      if (name != "tree" && name != "tree.tar" && name != "tree-complete" && !large && !keptBackup)
        fs::remove_all(entry.path(), ignored);
    }
    if (m_nChangeRounds) {
      fs::remove_all(m_root / "tree", ignored);
      fs::remove(m_root / "tree-complete", ignored);
    }
  }
  CEngineTree(const CEngineTree&) = delete;
  CEngineTree& operator=(const CEngineTree&) = delete;

  const fs::path& Root() const { return m_root; }
  std::string Tree() const { return (m_root / "tree").string(); }
  uint64_t Bytes() const { return m_nBytes; }
  int Files() const { return kSmallFolders * kSmallPerFolder + kBigFiles; }

  // A set over `tree` storing to its own folder.
  std::unique_ptr<CDirInfo> NewSet(const std::string& tree, std::string name = std::string()) {
    auto set = std::make_unique<CDirInfo>();
    if (name.empty()) name = Numbered("bench", ++m_nSets);
    set->m_strName = K(name);
    set->m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set->m_strStoragePath = K((m_root / ("store-" + name)).string() + "/");
    set->m_IncludeList.Add(TRUE, K(tree + "/"), _T(""), _T(""));
    return set;
  }
  void DropStorage(CDirInfo& set) {
    std::error_code ignored;
    fs::remove_all(std::string(CImmutableANSIString(set.m_strStoragePath, CP_UTF8)), ignored);
  }

  // A set with one full backup of the tree, made once, for the restore and
  // the regular backup.
  CDirInfo* Backed() {
    if (!m_backed) {
      m_backed = NewSet(Tree());
      if (m_backed->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1) != CBackupExecutor::RESULT_OK) m_backed.reset();
    }
    return m_backed.get();
  }
  // A repository of the tool with a first snapshot of the tree, made once
  // (the restore restores it, the regular backups add to it); empty when
  // the tool is missing or failed.
  fs::path SnapshotRepository(const CSnapshotTool& tool) {
    const fs::path repo = m_root / (std::string("snapshot-repo-") + tool.Name);
    if (fs::exists(repo)) return repo;
    if (HaveTool(tool.Name) && RunIn(m_root, repo, tool.Init) == 0 && RunIn(m_root, repo, tool.Backup) == 0) return repo;
    std::error_code ignored;
    fs::remove_all(repo, ignored);
    return fs::path();
  }
  // Appends a line to 1% of the files (200 of the small ones), other files
  // at each call; returns the count changed.
  int ChangeOnePercent() {
    const int round = m_nChangeRounds++ % kSmallPerFolder;
    for (int f = 0; f < kSmallFolders; ++f)
      std::ofstream(m_root / "tree" / Numbered("folder", f) / ("file" + std::to_string(round) + ".txt"),
                    std::ios::binary | std::ios::app)
          << "changed in round " << m_nChangeRounds << "\n";
    return kSmallFolders;
  }
  // The tree as one tar, made once: the bytes the compute bound deflates.
  std::string Tar() {
    std::string tar = (m_root / "tree.tar").string();
    if (!fs::exists(tar) && std::system(("cd '" + m_root.string() + "' && tar -cf tree.tar tree").c_str()) != 0)
      return std::string();
    return tar;
  }
  // zip's archive of the tree, made once.
  std::string ZipArchive() {
    std::string archive = (m_root / "tool.zip").string();
    if (!fs::exists(archive) && std::system(("cd '" + m_root.string() + "' && zip -r -q -6 tool.zip tree").c_str()) != 0)
      return std::string();
    return archive;
  }

 private:
  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text.empty() ? "0" : text;
  }

  fs::path m_root;
  bool m_bKeepTree = false;
  uint64_t m_nBytes = 0;
  int m_nSets = 0;
  int m_nChangeRounds = 0;
  std::unique_ptr<CDirInfo> m_backed;
};

CEngineTree& Tree() {
  static CEngineTree tree;
  return tree;
}

int UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return static_cast<int>(std::thread::hardware_concurrency());
  return CPU_COUNT(&cores);
}

// The compute bound of a full backup: libdeflate alone, at the level the
// set's zlib level maps to, deflating the tar's bytes in pieces of 16 MiB
// that one thread per usable core claims in turn, each piece read with
// pread (from the page cache after a first pass). The deflated size, or 0
// when the tar cannot be read; `seconds` gets the time.
uint64_t DeflateBound(const std::string& tar, int level, double& seconds) {
  const int fd = open(tar.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  constexpr size_t kPiece = size_t(16) << 20;
  const uint64_t size = fs::file_size(tar);
  const size_t pieces = static_cast<size_t>((size + kPiece - 1) / kPiece);
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> deflated{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(CParallelDeflater::LibdeflateLevel(level));
    // Buffers left uncleared, as the engine's are.
    const size_t room = compressor ? libdeflate_deflate_compress_bound(compressor, kPiece) : 0;
    std::unique_ptr<char[]> in(new char[kPiece]), out(new char[room]);
    for (size_t piece; compressor && (piece = next++) < pieces;) {
      const ssize_t got = pread(fd, in.get(), kPiece, static_cast<off_t>(piece * kPiece));
      const size_t made =
          got > 0 ? libdeflate_deflate_compress(compressor, in.get(), static_cast<size_t>(got), out.get(), room) : 0;
      if (made == 0) failed = true;
      deflated += made;
    }
    if (!compressor) failed = true;
    libdeflate_free_compressor(compressor);
  };
  seconds = Seconds([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < UsableCores(); ++i) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
  });
  close(fd);
  return failed ? 0 : deflated.load();
}

void SetCommonCounters(benchmark::State& state) {
  state.counters["files"] = Tree().Files();
  state.counters["MiB"] = static_cast<double>(Tree().Bytes()) / (1 << 20);
  state.counters["cores"] = UsableCores();
  state.counters["load"] = LoadAverage();
}

void EngineFullBackup(benchmark::State& state) {
  CEngineTree& tree = Tree();
  const bool haveZip = HaveTool("zip") && !getenv("OV_BENCH_NO_ZIP");
  bool zipTimed = false;
  const std::string tar = getenv("OV_BENCH_NO_BOUND") ? std::string() : tree.Tar();
  double warm = 0;
  if (!tar.empty()) DeflateBound(tar, 6, warm);  // brings the tar into the page cache
  ovbench::CRatioSpread perBound("ovindo_per_bound"), cpuPerBound("ovindo_cpu_per_bound"), perRestic("ovindo_per_restic");
  // The same ratio apart by order, to show what going after the other costs.
  ovbench::CRatioSpread perBoundFirst("ovindo_first_per_bound"), perBoundAfter("ovindo_after_snapshots_per_bound");
  int iteration = 0;
  for (auto _ : state) {
    if (!tar.empty()) {
      double bound = 0;
      const double cpu = ProcessCpuSeconds();
      const uint64_t deflated = DeflateBound(tar, 6, bound);
      // On a shared machine the CPU seconds tell the work apart from the
      // wait for a core.
      state.counters["bound_cpu_s"] = ProcessCpuSeconds() - cpu;
      if (!deflated) state.SkipWithError("libdeflate failed on the tar");
      state.counters["bound_s"] = bound;
      state.counters["bound_MiB"] = static_cast<double>(deflated) / (1 << 20);
    }
    // zip takes a minute on one core: timed once, its figure varies little.
    if (haveZip && !zipTimed) {
      zipTimed = true;
      const std::string archive = (tree.Root() / "timed.zip").string();
      fs::remove(archive);
      double zipSeconds = Seconds([&] {
        if (std::system(("cd '" + tree.Root().string() + "' && zip -r -q -6 timed.zip tree").c_str()) != 0)
          state.SkipWithError("zip failed");
      });
      state.counters["zip_s"] = zipSeconds;
      state.counters["zip_MiB"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
      fs::remove(archive);
    }
    auto snapshots = [&] {
      for (const CSnapshotTool& tool : kSnapshotTools) {
        // OV_BENCH_NO_SNAPSHOTS=1 leaves them out, to profile the engine alone.
        if (!HaveTool(tool.Name) || getenv("OV_BENCH_NO_SNAPSHOTS")) continue;
        const fs::path repo = tree.Root() / (std::string("repo-") + tool.Name);
        fs::remove_all(repo);
        if (RunIn(tree.Root(), repo, tool.Init) != 0) continue;
        Settle();
        const double cpu = ChildrenCpuSeconds();
        double seconds = Seconds([&] {
          if (RunIn(tree.Root(), repo, tool.Backup) != 0) state.SkipWithError("a snapshot tool failed");
        });
        state.counters[std::string(tool.Name) + "_s"] = seconds;
        state.counters[std::string(tool.Name) + "_cpu_s"] = ChildrenCpuSeconds() - cpu;
        state.counters[std::string(tool.Name) + "_MiB"] = static_cast<double>(FolderBytes(repo)) / (1 << 20);
        fs::remove_all(repo);
      }
    };
    // The engine and the snapshot tools take turns going first: the side
    // that runs after the other's repository was freed writes into memory
    // the host may have taken back, which neither should always pay.
    const bool snapshotsFirst = ++iteration % 2 == 1;
    if (snapshotsFirst) snapshots();
    std::unique_ptr<CDirInfo> set = tree.NewSet(tree.Tree());
    int result = 0;
    Settle();
    const double cpu = ProcessCpuSeconds();
    double ours = Seconds([&] { result = set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1); });
    state.counters["ovindo_cpu_s"] = ProcessCpuSeconds() - cpu;
    if (result != CBackupExecutor::RESULT_OK) state.SkipWithError("the backup failed");
    uint64_t archived = 0;
    for (auto& entry : fs::recursive_directory_iterator(std::string(CImmutableANSIString(set->m_strStoragePath, CP_UTF8))))
      if (entry.path().extension() == ".zip") archived += entry.file_size();
    state.SetIterationTime(ours);
    state.counters["ovindo_s"] = ours;
    state.counters["ovindo_MiB"] = static_cast<double>(archived) / (1 << 20);
    tree.DropStorage(*set);
    if (!snapshotsFirst) snapshots();
    if (haveZip) state.counters["ovindo_per_zip"] = ours / state.counters["zip_s"];
    if (state.counters.count("restic_s")) {
      state.counters["ovindo_per_restic"] = ours / state.counters["restic_s"];
      perRestic.Add(state.counters["ovindo_per_restic"]);
    }
    if (state.counters.count("bound_s")) {
      state.counters["ovindo_per_bound"] = ours / state.counters["bound_s"];
      state.counters["ovindo_cpu_per_bound"] = state.counters["ovindo_cpu_s"] / state.counters["bound_cpu_s"];
      perBound.Add(state.counters["ovindo_per_bound"]);
      (snapshotsFirst ? perBoundAfter : perBoundFirst).Add(state.counters["ovindo_per_bound"]);
      cpuPerBound.Add(state.counters["ovindo_cpu_per_bound"]);
    }
  }
  perBound.Report(state);
  perBoundFirst.Report(state);
  perBoundAfter.Report(state);
  cpuPerBound.Report(state);
  perRestic.Report(state);
  SetCommonCounters(state);
}

// The listing of a full backup alone (what runs before the first file is
// deflated): the tree's folders read and each file's state and attributes
// taken, with the CPU seconds it used on all threads.
void EngineFullBackupListing(benchmark::State& state) {
  CEngineTree& tree = Tree();
  std::unique_ptr<CDirInfo> set = tree.NewSet(tree.Tree());
  for (auto _ : state) {
    CBackupExecutor executor(*set, 1);
    CFilesToBackupArray files;
    const double cpu = ProcessCpuSeconds();
    const double seconds = Seconds([&] {
      if (!executor.CollectFiles(files, nullptr, nullptr)) state.SkipWithError("the listing was cancelled");
    });
    state.counters["listing_cpu_s"] = ProcessCpuSeconds() - cpu;
    state.counters["listing_s"] = seconds;
    state.counters["listed"] = files.GetSize();
    state.SetIterationTime(seconds);
  }
  SetCommonCounters(state);
}

// Restores the latest version of every file of the set into `target`: the
// restore's result (-1 when its files could not be listed) and how many
// files came back.
int RestoreLatest(CDirInfo& set, const fs::path& target, int& restored) {
  CBackedFilesList list;
  if (!set.CreateListOfBackedUpFiles(list, 0)) return -1;
  CRestoreInfo info;
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  info.Target = K(target.string() + "/");
  const int result = set.RunRestore(info, nullptr);
  restored = info.RestoredFiles.GetSize();
  return result;
}

void EngineRestore(benchmark::State& state) {
  CEngineTree& tree = Tree();
  CDirInfo* set = tree.Backed();
  if (!set) {
    state.SkipWithError("the backup to restore failed");
    return;
  }
  const std::string archive =
      HaveTool("zip") && HaveTool("unzip") && !getenv("OV_BENCH_NO_ZIP") ? tree.ZipArchive() : std::string();
  const fs::path toolOut = tree.Root() / "unzipped", ourOut = tree.Root() / "restored";
  // One snapshot per tool, made once, restored in every iteration.
  std::vector<const CSnapshotTool*> tools;
  for (const CSnapshotTool& tool : kSnapshotTools)
    if (!getenv("OV_BENCH_NO_SNAPSHOTS") && !tree.SnapshotRepository(tool).empty()) tools.push_back(&tool);
  ovbench::CRatioSpread perRestic("ovindo_per_restic"), perUnzip("ovindo_per_unzip");
  // The same ratio apart by order, to show what going after the others costs.
  ovbench::CRatioSpread perResticFirst("ovindo_first_per_restic"), perResticAfter("ovindo_after_others_per_restic");
  int iteration = 0;
  for (auto _ : state) {
    auto others = [&] {
      for (const CSnapshotTool* tool : tools) {
        const fs::path repo = tree.SnapshotRepository(*tool);
        fs::remove_all(toolOut);
        fs::create_directories(toolOut);
        Settle();
        const double cpu = ChildrenCpuSeconds();
        state.counters[std::string(tool->Name) + "_s"] = Seconds([&] {
          if (RunIn(toolOut, repo, tool->Restore) != 0) state.SkipWithError("a snapshot tool failed");
        });
        state.counters[std::string(tool->Name) + "_cpu_s"] = ChildrenCpuSeconds() - cpu;
        fs::remove_all(toolOut);
      }
      if (!archive.empty()) {
        fs::remove_all(toolOut);
        fs::create_directories(toolOut);
        Settle();
        state.counters["unzip_s"] = Seconds([&] {
          if (std::system(("unzip -q '" + archive + "' -d '" + toolOut.string() + "'").c_str()) != 0)
            state.SkipWithError("unzip failed");
        });
        fs::remove_all(toolOut);
      }
    };
    // The engine and the others take turns going first: the side that runs
    // after the other's restored tree was freed writes into memory the host
    // may have taken back, which neither should always pay.
    const bool othersFirst = ++iteration % 2 == 1;
    if (othersFirst) others();
    fs::remove_all(ourOut);
    int result = -1;
    int restored = 0;
    Settle();
    const double cpu = ProcessCpuSeconds();
    double ours = Seconds([&] { result = RestoreLatest(*set, ourOut, restored); });
    state.counters["ovindo_cpu_s"] = ProcessCpuSeconds() - cpu;
    if (result != 0 || restored != tree.Files()) state.SkipWithError("the restore failed");
    state.SetIterationTime(ours);
    state.counters["ovindo_s"] = ours;
    fs::remove_all(ourOut);
    if (!othersFirst) others();
    if (!archive.empty()) {
      state.counters["ovindo_per_unzip"] = ours / state.counters["unzip_s"];
      perUnzip.Add(state.counters["ovindo_per_unzip"]);
    }
    if (state.counters.count("restic_s")) {
      state.counters["ovindo_per_restic"] = ours / state.counters["restic_s"];
      perRestic.Add(state.counters["ovindo_per_restic"]);
      (othersFirst ? perResticAfter : perResticFirst).Add(state.counters["ovindo_per_restic"]);
    }
  }
  perRestic.Report(state);
  perResticFirst.Report(state);
  perResticAfter.Report(state);
  perUnzip.Report(state);
  SetCommonCounters(state);
}

// The whole session's archive extracted through CUnzFile::ExtractEntries,
// on every core: what a restore gains by handing its entries over at once.
void EngineExtractAllParallel(benchmark::State& state) {
  CEngineTree& tree = Tree();
  CDirInfo* set = tree.Backed();
  std::string archive;
  if (set)
    for (auto& entry : fs::recursive_directory_iterator(std::string(CImmutableANSIString(set->m_strStoragePath, CP_UTF8))))
      if (entry.path().extension() == ".zip") archive = entry.path().string();
  if (archive.empty()) {
    state.SkipWithError("the backup to extract failed");
    return;
  }
  const std::string toolArchive =
      HaveTool("zip") && HaveTool("unzip") && !getenv("OV_BENCH_NO_ZIP") ? tree.ZipArchive() : std::string();
  const fs::path toolOut = tree.Root() / "unzipped", ourOut = tree.Root() / "extracted";
  for (auto _ : state) {
    if (!toolArchive.empty()) {
      fs::remove_all(toolOut);
      fs::create_directories(toolOut);
      state.counters["unzip_s"] = Seconds([&] {
        if (std::system(("unzip -q '" + toolArchive + "' -d '" + toolOut.string() + "'").c_str()) != 0)
          state.SkipWithError("unzip failed");
      });
      fs::remove_all(toolOut);
    }
    fs::remove_all(ourOut);
    fs::create_directories(ourOut);
    size_t done = 0, failed = 0;
    double ours = Seconds([&] {
      CUnzFile unz;
      if (!unz.Open(K(archive))) return;
      std::vector<CUnzFile::CExtractRequest> requests(static_cast<size_t>(unz.GetEntryCount()));
      for (size_t i = 0; i < requests.size(); ++i) requests[i].Index = static_cast<int64_t>(i);
      done = unz.ExtractEntries(requests, K(ourOut.string()), {});
      for (const auto& request : requests) failed += request.Result != 0;
    });
    if (done < static_cast<size_t>(tree.Files()) || failed) state.SkipWithError("the extraction failed");
    state.SetIterationTime(ours);
    state.counters["ovindo_s"] = ours;
    if (!toolArchive.empty()) state.counters["ovindo_per_unzip"] = ours / state.counters["unzip_s"];
    fs::remove_all(ourOut);
  }
  SetCommonCounters(state);
}

// A regular backup of the backed-up set beside restic's next snapshot of
// the same tree: with nothing changed (argument 0), or with 1% of the files
// changed (argument 1: a line appended to 200 of the small files, another
// 200 in each iteration). Both sides see the same changes.
void EngineRegular(benchmark::State& state) {
  CEngineTree& tree = Tree();
  CDirInfo* set = tree.Backed();
  if (!set) {
    state.SkipWithError("the full backup failed");
    return;
  }
  const CSnapshotTool& restic = kSnapshotTools[0];
  const fs::path repo = tree.SnapshotRepository(restic);
  const bool changing = state.range(0) != 0;
  ovbench::CRatioSpread perRestic("ovindo_per_restic");
  for (auto _ : state) {
    if (changing) state.counters["changed_files"] = tree.ChangeOnePercent();
    if (!repo.empty()) {
      const double cpu = ChildrenCpuSeconds();
      state.counters["restic_s"] = Seconds([&] {
        if (RunIn(tree.Root(), repo, restic.Backup) != 0) state.SkipWithError("restic failed");
      });
      state.counters["restic_cpu_s"] = ChildrenCpuSeconds() - cpu;
    }
    int result = 0;
    const double cpu = ProcessCpuSeconds();
    double seconds = Seconds([&] {
      CBackupExecutor regular(*set, 1);
      result = regular.Run(CReserveSet::BACKUP_REGULAR);
    });
    state.counters["ovindo_cpu_s"] = ProcessCpuSeconds() - cpu;
    if (result != CBackupExecutor::RESULT_OK) state.SkipWithError("the regular backup failed");
    state.SetIterationTime(seconds);
    state.counters["ovindo_s"] = seconds;
    state.counters["s_per_20000_files"] = seconds * 20000.0 / Tree().Files();
    if (!repo.empty()) {
      state.counters["ovindo_per_restic"] = seconds / state.counters["restic_s"];
      perRestic.Add(state.counters["ovindo_per_restic"]);
    }
  }
  perRestic.Report(state);
  SetCommonCounters(state);
}

// A full backup of the tree to an FTP server on loopback (pyftpdlib, plain
// FTP) against `curl -T` uploading the archive the server received to the
// same server, and against a full backup to a folder in the same iteration
// (the engine builds the archive locally and then sends it); then the same
// archive sent once more through the engine's FTP storage alone, the
// figure to hold against curl's.
void EngineFtpBackup(benchmark::State& state) {
  CEngineTree& tree = Tree();
  if (!HaveTool("curl") || !servertest::HavePythonModule("pyftpdlib")) {
    state.SkipWithError("curl or pyftpdlib is not installed");
    return;
  }
  const fs::path serverFolder = tree.Root() / "ftp";
  fs::create_directories(serverFolder);
  servertest::CFtpServer server;
  if (!server.Start(serverFolder.string(), (serverFolder / "root").string())) {
    state.SkipWithError("the FTP server did not start");
    return;
  }
  // curl's logon comes from a file only the user reads, never the command line.
  const fs::path netrc = serverFolder / "netrc";
  std::ofstream(netrc) << "machine 127.0.0.1 login " << servertest::CFtpServer::USER << " password \""
                       << servertest::CFtpServer::PASSWORD << "\"\n";
  fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);
  for (auto _ : state) {
    std::unique_ptr<CDirInfo> local = tree.NewSet(tree.Tree());
    int result = 0;
    const double localSeconds = Seconds([&] { result = local->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1); });
    tree.DropStorage(*local);
    std::unique_ptr<CDirInfo> set = tree.NewSet(tree.Tree());
    set->m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set->m_strFTPPath = K(Numbered("bench/run", static_cast<long>(state.iterations())));
    set->m_FTPLogon.m_strServer = _T("127.0.0.1");
    set->m_FTPLogon.m_nPort = server.Port();
    set->m_FTPLogon.m_strUser = K(servertest::CFtpServer::USER);
    set->m_FTPLogon.m_strPassword = K(servertest::CFtpServer::PASSWORD);
    int ftpResult = 0;
    const double ftpSeconds = Seconds([&] { ftpResult = set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1); });
    if (result != CBackupExecutor::RESULT_OK || ftpResult != CBackupExecutor::RESULT_OK) {
      state.SkipWithError("a backup failed");
      return;
    }
    std::string archive;
    for (auto& entry : fs::recursive_directory_iterator(serverFolder / "root"))
      if (entry.path().extension() == ".zip" && entry.path().filename().string().rfind("curl", 0) != 0)
        archive = entry.path().string();
    if (archive.empty()) {
      state.SkipWithError("the server holds no archive");
      return;
    }
    const double mib = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    const double curlSeconds = Seconds([&] {
      const std::string command = "curl -s -S --netrc-file '" + netrc.string() + "' -T '" + archive +
                                  "' 'ftp://127.0.0.1:" + std::to_string(server.Port()) + "/curl.zip'";
      if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    });
    // The engine's upload alone: the same archive sent through the FTP
    // storage the backup used.
    double sendSeconds = 0;
    {
      KStringArray errors;
      std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(*set, errors));
      if (!storage) {
        state.SkipWithError("the FTP storage cannot be opened");
        return;
      }
      BOOL sent = FALSE;
      sendSeconds = Seconds([&] { sent = storage->SendFile(K(archive), _T("bench/sent.zip"), _T(""), errors); });
      if (!sent) state.SkipWithError("the engine's upload failed");
    }
    fs::remove_all(serverFolder / "root" / "bench");
    fs::remove(serverFolder / "root" / "curl.zip");
    state.counters["engine_send_s"] = sendSeconds;
    state.counters["send_per_curl"] = curlSeconds / sendSeconds;
    state.SetIterationTime(ftpSeconds);
    state.counters["ftp_backup_s"] = ftpSeconds;
    state.counters["folder_backup_s"] = localSeconds;
    state.counters["curl_s"] = curlSeconds;
    state.counters["archive_MiB"] = mib;
    state.counters["curl_MiB_per_s"] = mib / curlSeconds;
    state.counters["engine_send_MiB_per_s"] = mib / sendSeconds;
    state.counters["whole_per_folder_plus_curl"] = (localSeconds + curlSeconds) / ftpSeconds;
  }
  SetCommonCounters(state);
}

// Runs `work` in a child process and returns the numbers it reports: the
// child's peak memory is its own, not that of the benchmarks run before.
std::vector<double> InChild(const std::function<std::vector<double>()>& work, size_t count) {
  int pipes[2];
  if (pipe(pipes) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    std::vector<double> values = work();
    values.resize(count);
    ssize_t written = write(pipes[1], values.data(), values.size() * sizeof(double));
    _exit(written == static_cast<ssize_t>(values.size() * sizeof(double)) ? 0 : 1);
  }
  close(pipes[1]);
  std::vector<double> values(count);
  size_t got = 0;
  while (child > 0 && got < count * sizeof(double)) {
    ssize_t n = read(pipes[0], reinterpret_cast<char*>(values.data()) + got, count * sizeof(double) - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(pipes[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (got != count * sizeof(double) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return values;
}

// This process's peak resident memory so far.
double PeakMiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* file = fopen("/proc/self/statm", "r")) {
    if (fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(file);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

bool LargeAsked(benchmark::State& state) {
  const char* large = getenv("OV_BENCH_LARGE");
  if (large && std::string(large) == "1") return true;
  state.SkipWithError("set OV_BENCH_LARGE=1 to run (generates 1,000,000 files)");
  for (auto _ : state) {
  }
  return false;
}

// The large tree's folder name, that of its set and of restic's repository.
std::string MillionName() { return LargeFolders() == 1000 ? std::string("million") : Numbered("large", LargeFolders()); }
std::string MillionRoot() { return (Tree().Root() / MillionName()).string(); }

// Writes the tree of 1,000,000 files unless a run before made it whole.
void MakeMillionTree() {
  const fs::path root = MillionRoot();
  const fs::path made = Tree().Root() / (MillionName() + "-complete");
  if (fs::exists(made)) return;
  for (int f = 0; f < LargeFolders(); ++f) {
    fs::path folder = root / Numbered("f", f);
    fs::create_directories(folder);
    for (int i = 0; i < kLargePerFolder; ++i) {
      std::string text = Numbered("file ", f) + Numbered("/", i) + "\n";
      WriteFile(folder / Numbered("n", i), text.data(), text.size());
    }
  }
  WriteFile(made, "", 0);
}

// The tree of 1,000,000 files, made and backed up once, in a child, so that
// this process stays small: {1 when it went well, seconds to generate,
// seconds of the full backup, its peak MiB}; empty when it failed.
const std::vector<double>& MillionBackedUp() {
  static std::vector<double> made;
  static bool tried = false;
  if (tried) return made;
  tried = true;
  CEngineTree& tree = Tree();
  const std::string root = MillionRoot();
  made = InChild(
      [&]() -> std::vector<double> {
        double generate = Seconds(MakeMillionTree);
        std::unique_ptr<CDirInfo> set = tree.NewSet(root, MillionName());
        int result = 0;
        double backup = Seconds([&] { result = set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1); });
        return {result == CBackupExecutor::RESULT_OK ? 1.0 : 0.0, generate, backup, PeakMiB()};
      },
      4);
  if (!made.empty() && made[0] != 1.0) made.clear();
  return made;
}

void EngineMillionFilesList(benchmark::State& state) {
  if (!LargeAsked(state)) return;
  CEngineTree& tree = Tree();
  const std::string root = MillionRoot();
  const std::vector<double>& made = MillionBackedUp();
  if (made.empty()) {
    state.SkipWithError("the backup of the large tree failed");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) {
    const double base = ResidentMiB();
    std::vector<double> values = InChild(
        [&]() -> std::vector<double> {
          std::unique_ptr<CDirInfo> set = tree.NewSet(root, MillionName());
          CBackedFilesList list;
          int listed = 0;
          double listing = Seconds([&] { listed = set->CreateListOfBackedUpFiles(list, 0); });
          int items = 0;
          double building = Seconds([&] {
            CBackedFilesTree files(list, nullptr);
            items = files.GetItemCount();
          });
          return {listed ? 1.0 : 0.0, listing, building, PeakMiB(),
                  static_cast<double>(list.GetSize()), static_cast<double>(items)};
        },
        6);
    if (values.empty() || values[0] != 1.0 || values[4] != LargeFolders() * kLargePerFolder) {
      state.SkipWithError("listing the large set failed");
      continue;
    }
    state.SetIterationTime(values[1] + values[2]);
    state.counters["list_s"] = values[1];
    state.counters["tree_s"] = values[2];
    state.counters["peak_MiB"] = values[3];
    state.counters["base_MiB"] = base;  // resident when the child was forked
    state.counters["files"] = values[4];
    state.counters["tree_items"] = values[5];
  }
  state.counters["generate_s"] = made[1];
  state.counters["backup_s"] = made[2];
  state.counters["backup_peak_MiB"] = made[3];
  state.counters["load"] = LoadAverage();
}

// A regular backup of the tree of 1,000,000 files with 100 of them changed
// (a line appended to one file in each of 100 folders, others in each
// iteration), in a child: its time and its peak memory (getrusage of the
// child, which counts the pages it shares with this process: base_MiB),
// beside restic's next snapshot of the same tree when it is installed, with
// restic's peak memory.
void EngineMillionFilesRegular(benchmark::State& state) {
  if (!LargeAsked(state)) return;
  CEngineTree& tree = Tree();
  const std::string root = MillionRoot();
  if (MillionBackedUp().empty()) {
    state.SkipWithError("the backup of the large tree failed");
    for (auto _ : state) {
    }
    return;
  }
  const CSnapshotTool& restic = kSnapshotTools[0];
  fs::path repo;
  if (HaveTool(restic.Name) && !getenv("OV_BENCH_NO_SNAPSHOTS")) {
    repo = tree.Root() / ("snapshot-repo-" + MillionName());
    if (!fs::exists(repo) && (RunIn(tree.Root(), repo, restic.Init) != 0 ||
                              RunIn(tree.Root(), repo, "restic backup -q -r \"$REPO\" " + MillionName()) != 0))
      repo.clear();
  }
  ovbench::CRatioSpread perRestic("ovindo_per_restic");
  std::vector<double> seconds, peaks, resticPeaks;
  static int round = 0;
  for (auto _ : state) {
    ++round;
    for (int f = 0; f < 100; ++f)
      std::ofstream(fs::path(root) / Numbered("f", f * (LargeFolders() / 100)) / Numbered("n", round % kLargePerFolder),
                    std::ios::binary | std::ios::app)
          << "changed in round " << round << "\n";
    if (!repo.empty()) {
      // restic's peak memory as /usr/bin/time reads it, when it is there.
      const fs::path peakFile = tree.Root() / "restic-peak-kib";
      const bool timed = fs::exists("/usr/bin/time");
      const std::string command = std::string(timed ? "/usr/bin/time -f %M -o '" + peakFile.string() + "' " : "") +
                                  "restic backup -q -r \"$REPO\" " + MillionName();
      state.counters["restic_s"] = Seconds([&] {
        if (RunIn(tree.Root(), repo, command) != 0) state.SkipWithError("restic failed");
      });
      if (timed) {
        std::ifstream peak(peakFile);
        double kib = 0;
        if (peak >> kib) {
          state.counters["restic_peak_MiB"] = kib / 1024;
          resticPeaks.push_back(kib / 1024);
        }
      }
    }
    // The child's peak counts what it shares with this process too.
    state.counters["base_MiB"] = ResidentMiB();
    std::vector<double> values = InChild(
        [&]() -> std::vector<double> {
          std::unique_ptr<CDirInfo> set = tree.NewSet(root, MillionName());
          int result = 0;
          const double took = Seconds([&] {
            CBackupExecutor regular(*set, 1);
            result = regular.Run(CReserveSet::BACKUP_REGULAR);
          });
          return {result == CBackupExecutor::RESULT_OK ? 1.0 : 0.0, took, PeakMiB()};
        },
        3);
    if (values.empty() || values[0] != 1.0) {
      state.SkipWithError("the regular backup of the large tree failed");
      continue;
    }
    state.SetIterationTime(values[1]);
    state.counters["ovindo_s"] = values[1];
    state.counters["peak_MiB"] = values[2];
    seconds.push_back(values[1]);
    peaks.push_back(values[2]);
    if (!repo.empty()) perRestic.Add(values[1] / state.counters["restic_s"]);
  }
  if (!seconds.empty()) {
    state.counters["ovindo_s_min"] = *std::min_element(seconds.begin(), seconds.end());
    state.counters["ovindo_s_max"] = *std::max_element(seconds.begin(), seconds.end());
    state.counters["peak_MiB_max"] = *std::max_element(peaks.begin(), peaks.end());
  }
  if (!resticPeaks.empty()) state.counters["restic_peak_MiB_max"] = *std::max_element(resticPeaks.begin(), resticPeaks.end());
  perRestic.Report(state);
  state.counters["changed_files"] = 100;
  state.counters["load"] = LoadAverage();
}

// A full backup of the tree of 1,000,000 files with the folders read on
// one thread and on the default number (one per usable core), the two side
// by side in each iteration, each in a child of its own: the parallel walk
// must not cost more than it saves where the cores are few or busy.
void EngineMillionFilesFull(benchmark::State& state) {
  if (!LargeAsked(state)) return;
  CEngineTree& tree = Tree();
  const std::string root = MillionRoot();
  const double generate = Seconds(MakeMillionTree);
  auto backup = [&](unsigned threads, double& seconds, double& cpu) {
    static int run = 0;
    const std::string name = MillionName() + Numbered("-full", ++run);
    Settle();
    std::vector<double> values = InChild(
        [&]() -> std::vector<double> {
          std::unique_ptr<CDirInfo> set = tree.NewSet(root, name);
          int result = 0;
          const double cpuBefore = ProcessCpuSeconds();
          const double took = Seconds([&] {
            CBackupExecutor full(*set, 1);
            full.SetScanThreads(threads);
            result = full.Run(CReserveSet::BACKUP_FULL);
          });
          const double used = ProcessCpuSeconds() - cpuBefore;
          tree.DropStorage(*set);
          return {result == CBackupExecutor::RESULT_OK ? 1.0 : 0.0, took, used};
        },
        3);
    if (values.empty() || values[0] != 1.0) return false;
    seconds = values[1];
    cpu = values[2];
    return true;
  };
  ovbench::CSideBySide sides;
  ovbench::CRatioSpread perSerial("parallel_per_serial");
  std::vector<double> serialSeconds, parallelSeconds;
  for (auto _ : state) {
    double serial = 0, parallel = 0, serialCpu = 0, parallelCpu = 0;
    bool serialOk = false;
    if (!sides.Run([&] { return backup(1, serial, serialCpu); }, [&] { return backup(0, parallel, parallelCpu); },
                   serial, parallel, serialOk)) {
      state.SkipWithError(serialOk ? "the backup with the default walk failed" : "the backup with one reader failed");
      continue;
    }
    state.SetIterationTime(parallel);
    state.counters["serial_s"] = serial;
    state.counters["parallel_s"] = parallel;
    state.counters["serial_cpu_s"] = serialCpu;
    state.counters["parallel_cpu_s"] = parallelCpu;
    serialSeconds.push_back(serial);
    parallelSeconds.push_back(parallel);
    perSerial.Add(parallel / serial);
  }
  perSerial.Report(state);
  if (!serialSeconds.empty()) {
    std::sort(serialSeconds.begin(), serialSeconds.end());
    std::sort(parallelSeconds.begin(), parallelSeconds.end());
    state.counters["serial_s_median"] = serialSeconds[serialSeconds.size() / 2];
    state.counters["parallel_s_median"] = parallelSeconds[parallelSeconds.size() / 2];
  }
  state.counters["generate_s"] = generate;
  state.counters["files"] = LargeFolders() * kLargePerFolder;
  state.counters["cores"] = UsableCores();
  state.counters["load"] = LoadAverage();
}

// restic's run of `command` in `folder` with its peak memory as /usr/bin/time
// reads it (0 without it): false when it failed.
bool RunResticTimed(const fs::path& folder, const fs::path& repo, const std::string& command, double& seconds,
                    double& peakMiB) {
  const fs::path peakFile = Tree().Root() / "restic-peak-kib";
  const bool timed = fs::exists("/usr/bin/time");
  std::error_code ignored;
  fs::remove(peakFile, ignored);
  bool ok = true;
  seconds = Seconds([&] {
    ok = RunIn(folder, repo, std::string(timed ? "/usr/bin/time -f %M -o '" + peakFile.string() + "' " : "") + command) == 0;
  });
  peakMiB = 0;
  std::ifstream peak(peakFile);
  double kib = 0;
  if (peak >> kib) peakMiB = kib / 1024;
  return ok;
}

// A full backup of the tree of 1,000,000 files and the restore of all of
// it to a new folder, each in a child of its own (its time and its peak
// memory, getrusage of the child, which counts the pages it shares with
// this process: base_MiB), beside restic's first snapshot of the same tree
// and its restore, with restic's peaks (/usr/bin/time). Run under
// `taskset -c 0,1` for the figures on two cores.
void EngineMillionFilesBackupAndRestore(benchmark::State& state) {
  if (!LargeAsked(state)) return;
  CEngineTree& tree = Tree();
  const std::string root = MillionRoot();
  const double generate = Seconds(MakeMillionTree);
  const int files = LargeFolders() * kLargePerFolder;
  const bool restic = HaveTool("restic") && !getenv("OV_BENCH_NO_SNAPSHOTS");
  const fs::path ourOut = tree.Root() / "million-restored", resticOut = tree.Root() / "million-restic-restored";
  const fs::path repo = tree.Root() / "million-restic-repo";
  std::error_code ignored;
  const bool restoreOnly = getenv("OV_BENCH_RESTORE_ONLY") != nullptr;
  const bool keep = KeepLargeBackup();
  static int run = 0;
  for (auto _ : state) {
    const std::string name = keep ? MillionName() + "-kept" : MillionName() + Numbered("-whole", ++run);
    const fs::path kept = tree.Root() / (name + "-backed-up");
    state.counters["base_MiB"] = ResidentMiB();
    Settle();
    std::vector<double> backup = {1.0, 0.0, 0.0};
    if (!restoreOnly || !fs::exists(kept))
      backup = InChild(
          [&]() -> std::vector<double> {
            std::unique_ptr<CDirInfo> set = tree.NewSet(root, name);
            int result = 0;
            const double took = Seconds([&] { result = set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1); });
            return {result == CBackupExecutor::RESULT_OK ? 1.0 : 0.0, took, PeakMiB()};
          },
          3);
    if (backup.empty() || backup[0] != 1.0) {
      state.SkipWithError("the backup of the large tree failed");
      continue;
    }
    if (keep) WriteFile(kept, "", 0);
    fs::remove_all(ourOut, ignored);
    Settle();
    std::vector<double> restore = InChild(
        [&]() -> std::vector<double> {
          std::unique_ptr<CDirInfo> set = tree.NewSet(root, name);
          int result = -1, restored = 0;
          const double took = Seconds([&] { result = RestoreLatest(*set, ourOut, restored); });
          return {result == 0 ? 1.0 : 0.0, took, PeakMiB(), static_cast<double>(restored)};
        },
        4);
    if (!keep) {
      std::unique_ptr<CDirInfo> set = tree.NewSet(root, name);
      tree.DropStorage(*set);
    }
    fs::remove_all(ourOut, ignored);
    if (restore.empty() || restore[0] != 1.0 || restore[3] != files) {
      state.SkipWithError("the restore of the large tree failed");
      continue;
    }
    state.SetIterationTime(backup[1] > 0 ? backup[1] : restore[1]);
    if (backup[1] > 0) {
      state.counters["ovindo_backup_s"] = backup[1];
      state.counters["ovindo_backup_peak_MiB"] = backup[2];
    }
    state.counters["ovindo_restore_s"] = restore[1];
    state.counters["ovindo_restore_peak_MiB"] = restore[2];
    if (!restic || restoreOnly) continue;
    fs::remove_all(repo, ignored);
    double seconds = 0, peak = 0;
    Settle();
    if (RunIn(tree.Root(), repo, kSnapshotTools[0].Init) != 0 ||
        !RunResticTimed(tree.Root(), repo, "restic backup -q -r \"$REPO\" " + MillionName(), seconds, peak)) {
      state.SkipWithError("restic's backup failed");
      continue;
    }
    state.counters["restic_backup_s"] = seconds;
    state.counters["restic_backup_peak_MiB"] = peak;
    fs::remove_all(resticOut, ignored);
    fs::create_directories(resticOut);
    Settle();
    const bool restored = RunResticTimed(resticOut, repo, kSnapshotTools[0].Restore, seconds, peak);
    fs::remove_all(resticOut, ignored);
    fs::remove_all(repo, ignored);
    if (!restored) {
      state.SkipWithError("restic's restore failed");
      continue;
    }
    state.counters["restic_restore_s"] = seconds;
    state.counters["restic_restore_peak_MiB"] = peak;
    state.counters["backup_per_restic"] = state.counters["ovindo_backup_s"] / state.counters["restic_backup_s"];
    state.counters["backup_peak_per_restic"] =
        state.counters["ovindo_backup_peak_MiB"] / state.counters["restic_backup_peak_MiB"];
    state.counters["restore_per_restic"] = state.counters["ovindo_restore_s"] / state.counters["restic_restore_s"];
    state.counters["restore_peak_per_restic"] =
        state.counters["ovindo_restore_peak_MiB"] / state.counters["restic_restore_peak_MiB"];
  }
  state.counters["generate_s"] = generate;
  state.counters["files"] = files;
  state.counters["cores"] = UsableCores();
  state.counters["load"] = LoadAverage();
}

}  // namespace

BENCHMARK(EngineFullBackup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(EngineFullBackupListing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(EngineRestore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(EngineExtractAllParallel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(EngineFtpBackup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(EngineRegular)->ArgName("changed_percent")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(EngineMillionFilesList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(EngineMillionFilesFull)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(EngineMillionFilesRegular)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(EngineMillionFilesBackupAndRestore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
