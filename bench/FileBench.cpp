// Speed of the file layer beside the tools it must keep up with: a recursive
// CDirectoryScanner walk with sizes and times over 100,000 files against
// `find -printf '%s %T@'` on the same tree, and CopyFileWithProgress of a
// 1 GiB file against `cp`. The data lives under /tmp and is removed at exit.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "util/DirectoryScanner.h"
#include "util/FileUtil.h"

namespace {

// Both walks read one tree and both copies read one big file, built by a shared object on the
// first call of Files() and removed when that static object is destroyed. Each benchmark makes its
// first such call ahead of its timed loop, so the building is not measured. The two copies write
// to the same target path and delete it after each pass with the clock stopped, so the next pass
// has to create the file anew. Each pair divides by the same number of files or bytes, which keeps
// its two rates comparable.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr size_t kCopySize = size_t(1) << 30;

class CBenchTree {
 public:
  CBenchTree() {
    m_root = std::filesystem::path("/tmp") / ("ovbench-files-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(m_root / "tree");
    std::string content(64, 'x');
    for (int f = 0; f < kFolders; ++f) {
      std::filesystem::path folder = m_root / "tree" / ("folder" + std::to_string(f));
      std::filesystem::create_directory(folder);
      // Sizes run from 0 to 63 bytes, within the 64 of content: file64.dat is empty again, and
      // file999.dat gets 999 % 64 = 39 bytes.
      for (int i = 0; i < kFilesPerFolder; ++i)
        std::ofstream(folder / ("file" + std::to_string(i) + ".dat"), std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(i % 64));
    }
    std::vector<char> block(1 << 20);
    // The fixed seed gives the same bytes on every run.
    std::mt19937_64 random(42);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(random());
    std::ofstream big(m_root / "big.bin", std::ios::binary);
    // Block k flips the low bit of byte k and keeps the earlier flips, so block 2 differs from the
    // random start in bytes 0, 1 and 2. With 1024 blocks the index never wraps at 1 MiB.
    for (size_t done = 0; done < kCopySize; done += block.size()) {
      block[done / block.size() % block.size()] ^= 1;  // no two blocks alike
      big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ~CBenchTree() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  std::string Tree() const { return (m_root / "tree").string(); }
  std::string Big() const { return (m_root / "big.bin").string(); }
  std::string Copy() const { return (m_root / "copy.bin").string(); }

 private:
  std::filesystem::path m_root;
};

CBenchTree& Files() {
  static CBenchTree files;
  return files;
}

KString T(const std::string& text) { return KString::GetStringFromANSI(text.c_str()); }

class CSumVisitor : public CDirectoryScanner::CVisitor {
 public:
  int Visit(CFileSearcher::CFileInfo& info) override {
    bytes += static_cast<uint64_t>(info.m_stat.st_size);
    times += static_cast<uint64_t>(info.m_stat.st_mtime);
    ++entries;
    return 1;
  }
  uint64_t bytes = 0, times = 0, entries = 0;
};

void ScannerWalk(benchmark::State& state) {
  KString tree = T(Files().Tree());
  for (auto _ : state) {
    // A new visitor for each pass starts the count at zero, which the check below relies on.
    CSumVisitor visitor;
    CDirectoryScanner::Enumerate(tree, _T("*.*"), 1, visitor);
    // Folders count beside files, the root does not: 100 * (1000 + 1) = 100,100.
    if (visitor.entries != kFolders * (kFilesPerFolder + 1)) state.SkipWithError("walk missed entries");
    benchmark::DoNotOptimize(visitor.bytes + visitor.times);
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void FindWalk(benchmark::State& state) {
  // The doubled backslash leaves \n for find itself to turn into a line end; the quotes keep the
  // shell from splitting the path.
  std::string command = "find '" + Files().Tree() + "' -printf '%s %T@\\n' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void CopyWithProgress(benchmark::State& state) {
  KString from = T(Files().Big()), to = T(Files().Copy());
  for (auto _ : state) {
    if (!CopyFileWithProgress(from, to, 0, nullptr, nullptr, 0)) state.SkipWithError("copy failed");
    state.PauseTiming();
    std::filesystem::remove(Files().Copy());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopySize));
}

void CpCopy(benchmark::State& state) {
  std::string command = "cp '" + Files().Big() + "' '" + Files().Copy() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    state.PauseTiming();
    std::filesystem::remove(Files().Copy());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopySize));
}

}  // namespace

// Wall time is needed for the rates: find and cp work in child processes, whose CPU time the
// benchmark's own thread does not show.
BENCHMARK(ScannerWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(FindWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(CopyWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CpCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
