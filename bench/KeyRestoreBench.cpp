// A restore of a set enciphered with a key beside the same restore of the
// same files from a set without a key, in the same iteration: 2,000 files
// of 1-64 KiB and 8 files of 8 MiB (text-like, the same on every run),
// each set backed up once and restored whole into a new folder. The
// counters give the seconds of each side and their ratio plain / key (the
// key set's restore speed as a share of the plain one's; goal: at least
// 0.9), with the machine's load while it ran, and the same ratio of the
// CPU seconds each side used on all its threads (what the key costs in
// work, whatever the load does to the wall time). Nine iterations, each
// restoring every side twice in the order plain, key, key, plain (or the
// other way round, in turn), so that both sides meet the same moments of
// the machine; a restore takes a fraction of a second, and on a shared
// machine a median of a few swings from one run to the next. Each side is
// restored once untimed before the first iteration: the first restore of a
// process pays for what later ones find ready (the libraries' first use,
// the archives' pages).
//
// The restores write into a folder in /dev/shm where it is there: both sides
// write the same files, and the disk's journal, shared with every other
// job on the machine, only added noise (restored to the disk, the ratio's
// median was the same and its spread up to 0.47-0.99 beside 0.52-0.70). The label
// says which it was.
//
// The folder of the last restore is removed right before the next one, after
// everything written was flushed: on a virtual machine whose host takes
// back the memory the guest left free for a second or two, pages freed long
// before are faulted in again by the host as the restore writes into them
// (a restore then took twice as long, or longer, by chance); freed just
// before, they are used again as they are, by both sides alike.
//
// The key set's restore is given the key's password as the run's first
// answer gives it (the request's security record), so what is timed is
// the restore itself: unwrapping each archive's password, deriving each
// entry's keys, deciphering and checking what is read.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/ProcessCpu.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/restore/RestoreInfo.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmallFiles = 2000;
constexpr int kBigFiles = 8;
constexpr size_t kBigSize = size_t(8) << 20;
constexpr const char16_t* kKeyName = u"Bench key";
constexpr const char16_t* kKeyPassword = u"bench key password";

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct KeyRestoreHost {
  ov::test::TempFolder home;
  CDirInfo plain, keyed;
  uint64_t bytes = 0;
  bool ready = false;

  KeyRestoreHost() {
    setenv("OVINDO_HOME", home.Native("home").c_str(), 1);
    bytes = ovbench::WriteTextTree(home, "src", kSmallFiles, 1024, 64 * 1024);
    const std::string pool = ovbench::TextPool(kBigSize + 4096, 3);
    for (int i = 0; i < kBigFiles; ++i)
      home.Write("src/big/b" + std::to_string(i) + ".txt", pool.substr(i * 512, kBigSize));
    bytes += uint64_t(kBigFiles) * kBigSize;
    CSecurityProvider provider;
    if (!provider.GenerateKey(kKeyName, kKeyPassword, 1024, 2048)) return;
    int made = 0;
    for (CDirInfo* set : {&plain, &keyed}) {
      const bool key = set == &keyed;
      set->m_strName = key ? u"keyed" : u"plain";
      set->m_strDescription = set->m_strName;
      set->m_strStoragePath = home.Path(key ? "store-key/" : "store-plain/");
      set->m_IncludeList.Add(TRUE, home.Path("src/"), u"", u"");
      if (key) set->m_strKeyName = kKeyName;
      if (set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1) == CBackupExecutor::RESULT_OK) ++made;
    }
    ready = made == 2;
  }
  ~KeyRestoreHost() {
    std::error_code ignored;
    if (!memoryFolder.empty()) fs::remove_all(memoryFolder, ignored);
    unsetenv("OVINDO_HOME");
  }

  // The folder the restores write into: below /dev/shm when a folder can
  // be made there, else in the benchmark's own folder.
  std::string memoryFolder;
  std::string Target() {
    if (memoryFolder.empty()) {
      std::string pattern = "/dev/shm/ovbench-keyrestore-XXXXXX";
      if (mkdtemp(pattern.data())) memoryFolder = pattern;
    }
    return memoryFolder.empty() ? home.Native("restored") : memoryFolder + "/restored";
  }

  // Restores the whole set into a new folder; the seconds it took, or -1
  // when not every file came back. `cpu` gets the CPU seconds it used.
  double Restore(CDirInfo& set, double& cpu) {
    const std::string target = Target();
    std::error_code ignored;
    sync();
    fs::remove_all(target, ignored);
    fs::create_directories(target);
    CBackedFilesList list;
    set.CreateListOfBackedUpFiles(list, 0);
    CRestoreInfo info;
    info.SetCommonInternalVariables(&set);
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    info.Target = ov::test::FromUtf8(target + "/");
    if (set.m_strKeyName == kKeyName) {
      info.Security.KeyName = kKeyName;
      info.Security.Password = kKeyPassword;
    }
    int result = -1;
    const double cpuBefore = ProcessCpuSeconds();
    const double seconds = Seconds([&] { result = set.RunRestore(info, nullptr); });
    cpu = ProcessCpuSeconds() - cpuBefore;
    return result == 0 && info.RestoredFiles.GetSize() >= kSmallFiles + kBigFiles ? seconds : -1;
  }
};

void BM_RestoreWithKeyBesidePlain(benchmark::State& state) {
  KeyRestoreHost host;
  if (!host.ready) {
    state.SkipWithError("the sets could not be backed up (is OpenSSL there?)");
    return;
  }
  double plainTotal = 0, keyTotal = 0, plainCpuTotal = 0, keyCpuTotal = 0;
  double unused = 0;
  if (host.Restore(host.plain, unused) < 0 || host.Restore(host.keyed, unused) < 0) {
    state.SkipWithError("a restore failed");
    return;
  }
  bool keyFirst = false;
  ovbench::CRatioSpread share("key_speed_share"), cpuShare("key_cpu_share");
  for (auto _ : state) {
    // Each side goes first in turn, and the second round in the other
    // order: neither always finds the other's written-back pages or a
    // cooler machine.
    double plain = 0, keyed = 0, plainCpu = 0, keyCpu = 0;
    bool failed = false;
    for (int round = 0; round < 2; ++round) {
      const bool keyHere = (round == 0) == keyFirst;
      for (int side = 0; side < 2; ++side) {
        const bool key = (side == 0) == keyHere;
        double cpu = 0;
        const double seconds = host.Restore(key ? host.keyed : host.plain, cpu);
        failed = failed || seconds < 0;
        (key ? keyed : plain) += seconds;
        (key ? keyCpu : plainCpu) += cpu;
      }
    }
    keyFirst = !keyFirst;
    if (failed) {
      state.SkipWithError("a restore failed");
      return;
    }
    plainTotal += plain;
    keyTotal += keyed;
    share.Add(plain / keyed);
    plainCpuTotal += plainCpu;
    keyCpuTotal += keyCpu;
    if (keyCpu > 0) cpuShare.Add(plainCpu / keyCpu);
  }
  share.Report(state);
  cpuShare.Report(state);
  // Per restore: every iteration restores each side twice.
  const double restores = 2 * static_cast<double>(state.iterations());
  state.counters["plain_cpu_s"] = plainCpuTotal / restores;
  state.counters["key_cpu_s"] = keyCpuTotal / restores;
  state.counters["plain_s"] = plainTotal / restores;
  state.counters["key_s"] = keyTotal / restores;
  const double n = static_cast<double>(state.iterations());
  state.counters["key_speed_share"] = keyTotal > 0 ? plainTotal / keyTotal : 0;
  state.counters["load"] = ovbench::LoadAverage();
  state.SetLabel(host.memoryFolder.empty() ? "restored to the disk" : "restored to memory (/dev/shm)");
  state.SetBytesProcessed(static_cast<int64_t>(4 * n * static_cast<double>(host.bytes)));
}
BENCHMARK(BM_RestoreWithKeyBesidePlain)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

}  // namespace
