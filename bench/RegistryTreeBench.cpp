// The registry backup tree over a saved registry file of 200,000 values in
// 2,000 keys: read and shown from the GUI thread, and from a worker as the
// set viewer loads it (the file read there, the items made in one call to
// the GUI thread). The file is written once, outside the measured time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench/TreeBenchHost.h"
#include "engine/registry/RegistryFile.h"
#include "platform/ui/WinApi.h"
#include "runs/RegistryFileTreeCtrl.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kKeys = 2000;
constexpr int kValuesPerKey = 100;

const ov::test::TempFolder& SavedFile() {
  static ov::test::TempFolder* folder = [] {
    auto* made = new ov::test::TempFolder;
    std::string text = std::string(CRegistryFile::FILE_HEADER) + "\n";
    for (int k = 0; k < kKeys; ++k) {
      text += "[HKEY_CURRENT_USER\\Software\\Bench\\Group" + std::to_string(k % 20) + "\\Key" + std::to_string(k) +
              "]\n";
      for (int v = 0; v < kValuesPerKey; ++v)
        text += "\"Value" + std::to_string(v) + "\"=sz:\"text of value " + std::to_string(v) + "\"\n";
    }
    made->Write("bench.ovreg", text);
    return made;
  }();
  return *folder;
}

using Host = ovbench::TreeBenchHost<CRegistryFileTreeCtrl>;

void BM_RegistryTreeLoad(benchmark::State& state) {
  const KString path = SavedFile().Path("bench.ovreg");
  Host host;
  for (auto _ : state) {
    host.tree.Load(path, nullptr, nullptr);
    benchmark::DoNotOptimize(host.tree.GetCount());
  }
  state.counters["items"] = static_cast<double>(host.tree.GetTotal());
}
BENCHMARK(BM_RegistryTreeLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegistryTreeLoadFromWorker(benchmark::State& state) {
  const KString path = SavedFile().Path("bench.ovreg");
  Host host;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      host.tree.Load(path, nullptr, nullptr);
      done = true;
      ui::WakeGuiThread();
    });
    ui::PumpMessagesUntil([&] { return done.load(); });
    worker.join();
  }
  state.counters["items"] = static_cast<double>(host.tree.GetTotal());
}
BENCHMARK(BM_RegistryTreeLoadFromWorker)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
