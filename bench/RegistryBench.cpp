// The registry through CRegistryKey against SQLite point queries done
// directly on a plain name/value table, side by side, and the cost of opening
// a key to read one value. Both sides use WAL mode with normal syncing, as the
// registry store does.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/RegistryKey.h"

namespace {

// The count is also the length of the vectors that Names and DirectNames return, so a loop that
// indexes them must not run past it.
constexpr int kValues = 10000;
// Must not exceed kValues, because the sheet benchmarks index a name list of kValues entries.
constexpr int kSheetValues = 50;

// One temporary OVINDO_HOME for the whole run.
const std::string& BenchHome() {
  // The lambda runs on the first call only; later calls return the same folder without touching
  // the environment again.
  static const std::string home = [] {
    char pattern[] = "/tmp/ovbenchXXXXXX";
    std::string folder = mkdtemp(pattern) ? pattern : "/tmp";
    setenv("OVINDO_HOME", folder.c_str(), 1);
    // The handler is registered before home is fully constructed, so at exit home is destroyed
    // first. That is why the folder is read back from the environment and not from home.
    std::atexit([] { std::filesystem::remove_all(getenv("OVINDO_HOME")); });
    return folder;
  }();
  return home;
}

// Zero-padding keeps the numbers at five digits: prefix "Read" gives Read00000 to Read09999.
std::vector<KString> Names(const TCHAR* prefix) {
  std::vector<KString> names;
  for (int i = 0; i < kValues; ++i) names.push_back(KString().Format(_T("%s%05d"), prefix, i));
  return names;
}

// The direct side: one table of names and values, prepared statements.
class DirectTable {
 public:
  // Calls BenchHome itself, so the direct benchmarks need no separate call. The table must exist
  // before the two statements are prepared, since SQLite compiles them against it. Rows outlive
  // the object: a later DirectTable opens the same direct.db, which is why the table is created
  // only if absent and writes replace.
  DirectTable() {
    std::string path = BenchHome() + "/direct.db";
    sqlite3_open(path.c_str(), &db_);
    sqlite3_exec(db_,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE IF NOT EXISTS vals(name TEXT PRIMARY KEY, value) WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO vals(name,value) VALUES(?1,?2)", -1, &write_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT value FROM vals WHERE name=?1", -1, &read_, nullptr);
  }
  // The statements are finalized first, because sqlite3_close refuses to close a connection that
  // still has some.
  ~DirectTable() {
    sqlite3_finalize(write_);
    sqlite3_finalize(read_);
    sqlite3_close(db_);
  }
  // Takes the write lock at once. Without a surrounding Begin and Commit, SQLite commits each
  // Write on its own.
  void Begin() { sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); }
  void Commit() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so name must stay alive until the
  // step is done. The reset readies the statement for the next call, which binds both parameters
  // anew.
  void Write(const std::string& name, int value) {
    sqlite3_bind_text(write_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_int(write_, 2, value);
    sqlite3_step(write_);
    sqlite3_reset(write_);
  }
  // The value column has no declared type, so text stays text here and the int overload stores
  // integers in the same table.
  void Write(const std::string& name, const std::string& text) {
    sqlite3_bind_text(write_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(write_, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_step(write_);
    sqlite3_reset(write_);
  }
  // Returns -1 when the name has no row. The column is read before the reset, which ends access to
  // the current row.
  int ReadInt(const std::string& name) {
    sqlite3_bind_text(read_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    int value = sqlite3_step(read_) == SQLITE_ROW ? sqlite3_column_int(read_, 0) : -1;
    sqlite3_reset(read_);
    return value;
  }
  // Returns an empty string when the name has no row. The bytes are copied before the reset,
  // because SQLite's pointer is valid only until then.
  std::string ReadText(const std::string& name) {
    sqlite3_bind_text(read_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    std::string text;
    if (sqlite3_step(read_) == SQLITE_ROW)
      text.assign(reinterpret_cast<const char*>(sqlite3_column_text(read_, 0)), sqlite3_column_bytes(read_, 0));
    sqlite3_reset(read_);
    return text;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* write_ = nullptr;
  sqlite3_stmt* read_ = nullptr;
};

// Starting at 10000 gives five digits without padding: i = 0 makes Write10000 and i = 9999 makes
// Write19999, as long as the registry side's names.
std::vector<std::string> DirectNames(const char* prefix) {
  std::vector<std::string> names;
  for (int i = 0; i < kValues; ++i) names.push_back(prefix + std::to_string(10000 + i));
  return names;
}

const std::string kText = "/home/someone/Documents/Backups/set.ovt";

// Argument 0: DWORD values; 1: string values.
bool Strings(const benchmark::State& state) { return state.range(0) != 0; }

void Fill(CRegistryKey& key, const std::vector<KString>& names, bool strings) {
  // Converted once per fill, so the cost is not repeated for each value.
  KString text = KString::GetStringFromANSI(kText.c_str());
  for (int i = 0; i < kValues; ++i) strings ? key.SetStringValue(names[i], text) : key.SetIntValue(names[i], i);
}

// Opens no transaction itself; the caller decides whether the values share one.
void Fill(DirectTable& table, const std::vector<std::string>& names, bool strings) {
  for (int i = 0; i < kValues; ++i) strings ? table.Write(names[i], kText) : table.Write(names[i], i);
}

// Each write its own transaction, as a plain SetXxxValue call makes it.
void RegistryWrite(benchmark::State& state) {
  // Sets OVINDO_HOME before the first key is made.
  BenchHome();
  auto names = Names(_T("Write"));
  CRegistryKey key(_T("Vorlish"), _T("Bench"));
  // The names are the same in every iteration, so after the first pass the writes replace existing
  // values.
  for (auto _ : state) Fill(key, names, Strings(state));
  state.SetItemsProcessed(state.iterations() * kValues);
}

void DirectWrite(benchmark::State& state) {
  DirectTable table;
  auto names = DirectNames("Write");
  // No Begin here, so each value is its own commit, matching RegistryWrite.
  for (auto _ : state) Fill(table, names, Strings(state));
  state.SetItemsProcessed(state.iterations() * kValues);
}

void RegistryRead(benchmark::State& state) {
  BenchHome();
  auto names = Names(_T("Read"));
  CRegistryKey key(_T("Vorlish"), _T("Bench"));
  // Filling happens before the timed loop; the batch spares it a commit for each value.
  key.BeginBatch();
  Fill(key, names, Strings(state));
  key.EndBatch();
  for (auto _ : state) {
    for (int i = 0; i < kValues; ++i) {
      if (Strings(state))
        benchmark::DoNotOptimize(key.GetStringValue(names[i]));
      else
        benchmark::DoNotOptimize(key.GetIntValue(names[i]));
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void DirectRead(benchmark::State& state) {
  DirectTable table;
  auto names = DirectNames("Read");
  // One transaction for the setup, ended before the timed reads start.
  table.Begin();
  Fill(table, names, Strings(state));
  table.Commit();
  for (auto _ : state) {
    for (int i = 0; i < kValues; ++i) {
      if (Strings(state))
        benchmark::DoNotOptimize(table.ReadText(names[i]));
      else
        benchmark::DoNotOptimize(table.ReadInt(names[i]));
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// A settings sheet saving its values: one commit each, or one batch.
void RegistrySaveSheet(benchmark::State& state) {
  BenchHome();
  const bool batched = state.range(0) != 0;
  auto names = Names(_T("Sheet"));
  for (auto _ : state) {
    // The key is made and destroyed inside the loop, so opening and closing it count towards each
    // save.
    CRegistryKey key(_T("Vorlish"), _T("OVShell"));
    if (batched) key.BeginBatch();
    for (int i = 0; i < kSheetValues; ++i) key.SetIntValue(names[i], i);
    if (batched) key.EndBatch();
  }
  state.SetItemsProcessed(state.iterations() * kSheetValues);
}

// Always one transaction, so its counterpart is RegistrySaveSheet with batched = 1. The table
// stays open across iterations, so opening it is not timed.
void DirectSaveSheet(benchmark::State& state) {
  DirectTable table;
  auto names = DirectNames("Sheet");
  for (auto _ : state) {
    table.Begin();
    for (int i = 0; i < kSheetValues; ++i) table.Write(names[i], i);
    table.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kSheetValues);
}

// What most of the program does: open the program key, read one value, close.
void RegistryOpenAndRead(benchmark::State& state) {
  BenchHome();
  // Stores the value once before timing, through a temporary key that is gone by the end of the
  // statement.
  CRegistryKey(_T("Vorlish"), _T("OVShell")).SetIntValue(_T("AdviserShowLimit"), 3);
  for (auto _ : state) {
    CRegistryKey key;
    key.OpenPath(_T("SOFTWARE\\Vorlish\\OVShell"), FALSE, KEY_READ);
    benchmark::DoNotOptimize(key.GetIntValue(_T("AdviserShowLimit")));
  }
}

}  // namespace

// Each Arg makes a separate result, strings:0 for integers and strings:1 for text.
BENCHMARK(RegistryWrite)->ArgName("strings")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectWrite)->ArgName("strings")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RegistryRead)->ArgName("strings")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectRead)->ArgName("strings")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RegistrySaveSheet)->ArgName("batched")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectSaveSheet)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegistryOpenAndRead)->Unit(benchmark::kMicrosecond);
