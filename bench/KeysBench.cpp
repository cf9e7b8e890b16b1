// Speed of keys and schedules:
// - enciphering and deciphering a 1 GiB file for a key (CSecurityProvider)
//   beside `openssl enc -aes-256-ctr` of the same file (and `openssl enc -d`
//   of what it made, for the deciphering) in the same iteration, each
//   writing a file; the counters give the seconds of each and the ratios
//   openssl / ours (goal: at least 0.8 both ways), with their spread over
//   the iterations. Ours returns with the output on the disk, openssl with
//   it in the page cache: the "flushed" figures add the flush of openssl's
//   output. The CPU seconds of the deciphering and of openssl go beside
//   their times;
// - creating, then updating, the scheduled tasks of 500 sets
//   (CDirInfoScheduleManagerAPI::UpdateDatabase into a table file; goal:
//   under 200 ms each).
// Everything lives under a private OVINDO_HOME in the temporary folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/ProcessCpu.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "util/CharSet.h"

namespace fs = std::filesystem;

namespace {

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

KString K(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

// A private data home for one benchmark, removed afterwards.
class BenchHome {
 public:
  BenchHome() {
    char pattern[] = "/tmp/ovbenchXXXXXX";
    if (mkdtemp(pattern)) m_Path = pattern;
    setenv("OVINDO_HOME", m_Path.c_str(), 1);
  }
  ~BenchHome() {
    unsetenv("OVINDO_HOME");
    std::error_code ignored;
    fs::remove_all(m_Path, ignored);
  }
  std::string File(const std::string& name) const { return m_Path + "/" + name; }

 private:
  std::string m_Path;
};

void BM_KeyFileCipher1GiB(benchmark::State& state) {
  BenchHome home;
  CSecurityProvider provider;
  if (!provider.GenerateKey(u"Bench", u"bench password", 3072, 3072)) {
    state.SkipWithError("no key could be generated");
    return;
  }
  const std::string plain = home.File("plain.bin");
  {
    // Incompressible data, the same on every run.
    std::ofstream out(plain, std::ios::binary);
    std::mt19937_64 random(11);
    std::vector<uint64_t> block(1 << 17);
    for (int i = 0; i < 1024; ++i) {
      for (uint64_t& v : block) v = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  const std::string openssl = "openssl enc -aes-256-ctr -nosalt -K " + std::string(64, '7') + " -iv " +
                              std::string(32, '3') + " -in " + plain + " -out " + home.File("ctr.bin");
  const std::string opensslBack = "openssl enc -d -aes-256-ctr -nosalt -K " + std::string(64, '7') + " -iv " +
                                  std::string(32, '3') + " -in " + home.File("ctr.bin") + " -out " + home.File("ctr-back.bin");
  // Each step starts with nothing of the earlier ones left to write.
  auto settle = [] { (void)!std::system("sync"); };
  ovbench::CRatioSpread encryptRatio("encrypt_ratio_flushed"), decryptRatio("decrypt_ratio_flushed");
  for (auto _ : state) {
    settle();
    const double referenceCpu = ChildrenCpuSeconds();
    const double reference = Seconds([&] {
      if (std::system(openssl.c_str()) != 0) state.SkipWithError("openssl enc failed");
    });
    state.counters["openssl_ctr_cpu_s"] = ChildrenCpuSeconds() - referenceCpu;
    // openssl leaves its output to the page cache; ours is on the disk when
    // the call returns. The same with its output flushed:
    const double referenceFlush = Seconds([&] { (void)!std::system(("sync " + home.File("ctr.bin")).c_str()); });
    settle();
    const double encrypt = Seconds([&] {
      if (!provider.EncryptFile(K(plain), K(home.File("sealed.cms")), u"Bench", nullptr))
        state.SkipWithError("enciphering failed");
    });
    settle();
    const double decryptCpu = ProcessCpuSeconds();
    const double decrypt = Seconds([&] {
      if (!provider.DecryptFile(K(home.File("sealed.cms")), K(home.File("back.bin")), u"Bench", u"bench password"))
        state.SkipWithError("deciphering failed");
    });
    state.counters["decrypt_cpu_s"] = ProcessCpuSeconds() - decryptCpu;
    settle();
    const double backCpu = ChildrenCpuSeconds();
    const double back = Seconds([&] {
      if (std::system(opensslBack.c_str()) != 0) state.SkipWithError("openssl enc -d failed");
    });
    state.counters["openssl_ctr_d_cpu_s"] = ChildrenCpuSeconds() - backCpu;
    const double backFlush = Seconds([&] { (void)!std::system(("sync " + home.File("ctr-back.bin")).c_str()); });
    state.counters["openssl_ctr_s"] = reference;
    state.counters["openssl_ctr_flushed_s"] = reference + referenceFlush;
    state.counters["openssl_ctr_d_s"] = back;
    state.counters["openssl_ctr_d_flushed_s"] = back + backFlush;
    state.counters["encrypt_s"] = encrypt;
    state.counters["decrypt_s"] = decrypt;
    state.counters["encrypt_ratio"] = reference / encrypt;
    state.counters["decrypt_ratio"] = back / decrypt;
    state.counters["encrypt_ratio_flushed"] = (reference + referenceFlush) / encrypt;
    state.counters["decrypt_ratio_flushed"] = (back + backFlush) / decrypt;
    encryptRatio.Add(state.counters["encrypt_ratio_flushed"]);
    decryptRatio.Add(state.counters["decrypt_ratio_flushed"]);
    fs::remove(home.File("back.bin"));
    fs::remove(home.File("ctr-back.bin"));
  }
  encryptRatio.Report(state);
  decryptRatio.Report(state);
  state.counters["load"] = ovbench::LoadAverage();
}
BENCHMARK(BM_KeyFileCipher1GiB)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_ScheduleTasksOf500Sets(benchmark::State& state) {
  BenchHome home;
  CReserveState::SetFileNames(K(home.File("sets.dat")), K(home.File("config.dat")));
  for (int i = 0; i < 500; ++i) {
    CDirInfo set;
    set.m_strDescription = K("Set " + std::to_string(i));
    set.m_Trigger.m_bOn = TRUE;
    set.m_Trigger.m_nTriggerCode = i % 3 == 0 ? CScheduleTaskTriggerInfo::TRIGGER_WINDOW : CScheduleTaskTriggerInfo::TRIGGER_DAILY;
    set.m_Trigger.m_nHour = i % 24;
    set.m_Trigger.m_nMinute = i % 60;
    set.m_Trigger.m_nSecondHour = (i + 12) % 24;
    if (set.Save() != CDirInfo::SAVE_OK) {
      state.SkipWithError("the sets could not be saved");
      return;
    }
  }
  CDirInfoScheduleManagerAPI api(u"Ovindo", nullptr);
  for (auto _ : state) {
    fs::remove(home.File("crontab"));
    const double create = Seconds([&] { api.UpdateDatabase(); });
    const double update = Seconds([&] { api.UpdateDatabase(); });
    state.counters["create_ms"] = create * 1000;
    state.counters["update_ms"] = update * 1000;
  }
}
BENCHMARK(BM_ScheduleTasksOf500Sets)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
