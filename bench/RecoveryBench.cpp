// Building a recovery medium of a system whose /etc holds 1 GiB, against
// what the same work costs by hand: mke2fs -d of the tree, then xorriso of
// the image. The medium may take at most 1.5 times as long. The kernel is
// the one scripts/recovery-kernel.sh unpacks (OVINDO_RECOVERY_KERNEL or its
// cache folder).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <memory>

#include "BenchSupport.h"
#include "engine/base/ChildProgram.h"
#include "engine/rescue/RecoveryMediaBuild.h"
#include "engine/rescue/RecoveryTexts.h"
#include "testing/TempFolder.h"

namespace {

struct CRecoveryTree {
  ov::test::TempFolder folder;
  std::string root;
  uint64_t bytes = 0;
  CRecoveryTree() {
    root = folder.MakeFolder("system");
    // About 1 GiB: 1024 files of 512 KiB to 1.5 MiB.
    bytes = ovbench::WriteTextTree(folder, "system/etc", 1024, 512 << 10, 1536 << 10);
  }
};

CRecoveryTree& Tree() {
  static CRecoveryTree tree;
  return tree;
}

std::string NewestEntry(const std::string& folder) {
  std::string best;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* d = readdir(dir))
      if (d->d_name[0] != '.' && std::string(d->d_name) > best) best = d->d_name;
    closedir(dir);
  }
  return best.empty() ? std::string() : folder + "/" + best;
}

std::string KernelFolder() {
  if (const char* given = getenv("OVINDO_RECOVERY_KERNEL")) return given;
  const char* home = getenv("HOME");
  return NewestEntry(std::string(home ? home : "/root") + "/.cache/ovindo/recovery-kernel");
}

// The medium, and the same work by hand, in each iteration (each going
// first in turn), with the ratio medium / by hand and its spread.
void RecoveryMediumBesideByHand(benchmark::State& state) {
  std::string kernel = KernelFolder();
  if (kernel.empty()) {
    state.SkipWithError("no kernel: run scripts/recovery-kernel.sh");
    return;
  }
  CRecoveryTree& tree = Tree();
  auto medium = [&] {
    CRecoveryMediaBuild::CSettings s;
    s.ImagePath = RecoveryText(tree.folder.Native("medium.iso"));
    s.SystemRoot = RecoveryText(tree.root);
    s.TempFolder = RecoveryText(tree.folder.MakeFolder("temp"));
    s.MbrFile = RecoveryText(tree.root + "/etc/d0/f0.txt");
    s.Boot.KernelImage = NewestEntry(kernel + "/boot");
    s.Boot.ModulesFolder = NewestEntry(kernel + "/lib/modules");
    CRecoveryMediaBuild build(s, [](int) { return KString(_T("%s")); });
    build.BuildDosRecoveryMedia();
    const bool built = build.GetErrors().GetSize() == 0;
    if (!built) state.SkipWithError(RecoveryUtf8(build.GetErrors()[0]).c_str());
    unlink(RecoveryUtf8(build.GetInstructionsFile()).c_str());
    unlink(RecoveryUtf8(s.ImagePath).c_str());
    return built;
  };
  auto byHand = [&] {
    std::string work = tree.folder.MakeFolder("hand");
    std::string image = work + "/rdisk_1.img";
    int a = CChildProgram::Run({RecoveryTool("mke2fs"), "-q", "-F", "-t", "ext4", "-d", tree.root, image,
                                std::to_string(tree.bytes / 1024 * 11 / 10 + 16384) + "k"},
                               nullptr, nullptr);
    int b = CChildProgram::Run({RecoveryTool("xorriso"), "-as", "mkisofs", "-R", "-J", "-o", work + ".iso", work},
                               nullptr, nullptr);
    if (a || b) state.SkipWithError("mke2fs or xorriso failed");
    unlink(image.c_str());
    unlink((work + ".iso").c_str());
    return a == 0 && b == 0;
  };
  ovbench::CRatioSpread ratio("medium_per_by_hand");
  ovbench::CSideBySide sides;
  for (auto _ : state) {
    double ours = 0, hand = 0;
    bool mediumOk = false;
    if (!sides.Run(medium, byHand, ours, hand, mediumOk)) break;
    state.SetIterationTime(ours);
    state.counters["medium_s"] = ours;
    state.counters["by_hand_s"] = hand;
    ratio.Add(ours / hand);
  }
  ratio.Report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.bytes));
  state.counters["load"] = ovbench::LoadAverage();
}

}  // namespace

BENCHMARK(RecoveryMediumBesideByHand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
