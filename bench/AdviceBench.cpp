// The adviser's texts: indexing a large folder of advice pages, and finding
// one advice by its id in it.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gui/AdviseDatabase.h"
#include "util/KString.h"

namespace {

// 200 pages of 50 advices each, written once per process.
const std::filesystem::path& AdviceFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path path = std::filesystem::temp_directory_path() / "ovbench-advice";
    // Pages left by an earlier run would otherwise be indexed too.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "sub");
    for (int page = 0; page < 200; ++page) {
      // Odd pages go into the subfolder, so half of the advices are found only if the index
      // descends into it.
      std::ofstream out(path / (page % 2 ? "sub" : ".") / ("page" + std::to_string(page) + ".htm"));
      out << "<html><body><h1>Tips</h1>\n";
      for (int i = 0; i < 50; ++i) {
        // Ids run without gaps from 10000 to 19999: the last is 10000 + 199 * 50 + 49.
        const int id = 10000 + page * 50 + i;
        if (i % 2)
          out << "<p><A NAME=\"ADVISE_" << id << "\"></A>Advice number " << id
              << " says something useful about backups.<!-- --></p>\n";
        else
          out << "<p><!--ADVISE " << id << "-->Advice number " << id << " in the comment form.<!-- --></p>\n";
      }
      out << "</body></html>\n";
    }
    return path;
  }();
  return folder;
}

KString FolderText() { return KString::GetStringFromANSI(AdviceFolder().string().c_str(), CP_UTF8); }

void BM_AdviceIndexOf10000(benchmark::State& state) {
  const KString folder = FolderText();
  // A new database for each pass, so that every load starts from an empty index; the pages were
  // written before timing began.
  for (auto _ : state) {
    CAdviseDatabase db;
    benchmark::DoNotOptimize(db.Load(folder, nullptr));
  }
}
BENCHMARK(BM_AdviceIndexOf10000)->Unit(benchmark::kMillisecond);

void BM_AdviceFindById(benchmark::State& state) {
  CAdviseDatabase db;
  db.Load(FolderText(), nullptr);
  unsigned id = 10000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.GetAdvice(id));
    // 4999 shares no factor with 10000, so every id comes up once before any repeats: 10000,
    // 14999, 19998, 14997 and so on.
    id = 10000 + (id - 10000 + 4999) % 10000;  // pages all over the index
  }
}
BENCHMARK(BM_AdviceFindById)->Unit(benchmark::kMicrosecond);

}  // namespace
