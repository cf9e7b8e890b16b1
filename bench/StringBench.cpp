// Speed of the string classes beside the standard library doing the same
// work: KString append, Find, Replace and Format against std::u16string,
// KStringArray sorting against std::sort, and CompareStringsNoCase against a
// plain towupper loop. Every pair runs at two sizes ten times apart, so that
// growth that is worse than linear shows as more than ten times the time.
// The names carry the size: compare "KString/Append/1000" with
// "Std/Append/1000", and "/1000" with "/10000".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <random>
#include <string>
#include <vector>

#include "util/CaseTables.h"
#include "util/KString.h"
#include "util/KStringArray.h"

namespace {

// A text of `length` units: words of mixed case and digits, a pattern to
// look for only at the very end.
std::u16string Text(size_t length) {
  static const char16_t* const kWords[] = {u"Backup ", u"set ", u"FILE ", u"folder ", u"Restore ", u"log ",
                                           u"2024 ",   u"Drive ", u"copy ", u"Archive "};
  std::u16string text;
  std::mt19937 random(7);
  while (text.size() < length) text += kWords[random() % 10];
  text.resize(length);
  return text;
}

// File names in random order, in the shape a backup set lists them.
std::vector<std::u16string> Names(size_t count) {
  static const char16_t* const kStems[] = {u"Report", u"invoice", u"IMG_", u"notes", u"Setup", u"data",
                                           u"Budget", u"photo",   u"~tmp", u"Thesis"};
  static const char16_t* const kExtensions[] = {u".docx", u".pdf", u".JPG", u".txt", u".exe", u".dat"};
  std::mt19937 random(11);
  std::vector<std::u16string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::u16string name = kStems[random() % 10];
    const std::string number = std::to_string(random() % 1000000);
    name.append(number.begin(), number.end());
    name += kExtensions[random() % 6];
    names.push_back(std::move(name));
  }
  return names;
}

// ---- Append: `count` pieces of 10 units onto one string ----

constexpr const char16_t* kPiece = u"name_0123,";

void KStringAppend(benchmark::State& state) {
  for (auto _ : state) {
    KString text;
    for (int64_t i = 0; i < state.range(0); ++i) text += kPiece;
    benchmark::DoNotOptimize(text.GetLength());
  }
}

void StdAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += kPiece;
    benchmark::DoNotOptimize(text.size());
  }
}

// ---- Find: a word that occurs only at the end of a text of `length` units ----

constexpr const char16_t* kNeedle = u"Needle";

void KStringFind(benchmark::State& state) {
  const KString text((Text(static_cast<size_t>(state.range(0))) + kNeedle).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(text.Find(kNeedle));
}

void StdFind(benchmark::State& state) {
  const std::u16string text = Text(static_cast<size_t>(state.range(0))) + kNeedle;
  for (auto _ : state) benchmark::DoNotOptimize(text.find(kNeedle));
}

// ---- Replace: every "set " (about one word in ten) becomes "group " ----

void KStringReplace(benchmark::State& state) {
  const KString original(Text(static_cast<size_t>(state.range(0))).c_str());
  for (auto _ : state) {
    KString text = original;
    benchmark::DoNotOptimize(text.Replace(_T("set "), _T("group ")));
  }
}

// The usual standard-library way: one pass that builds the result.
void StdReplace(benchmark::State& state) {
  const std::u16string original = Text(static_cast<size_t>(state.range(0)));
  const std::u16string from = u"set ", to = u"group ";
  for (auto _ : state) {
    std::u16string text;
    text.reserve(original.size());
    size_t at = 0, found;
    while ((found = original.find(from, at)) != std::u16string::npos) {
      text.append(original, at, found - at);
      text += to;
      at = found + from.size();
    }
    text.append(original, at, std::u16string::npos);
    benchmark::DoNotOptimize(text.size());
  }
}

// ---- Format: a status line with a text of `length` units and three numbers ----

void KStringFormat(benchmark::State& state) {
  const KString name(Text(static_cast<size_t>(state.range(0))).c_str());
  int files = 0;
  for (auto _ : state) {
    KString line;
    line.Format(_T("%s: %d files, %I64u bytes (%x)"), static_cast<const TCHAR*>(name), ++files,
                uint64_t{123456789012}, 0xBEEFu);
    benchmark::DoNotOptimize(line.GetLength());
  }
}

// The C library's wide formatter into a buffer, then the UTF-16 string.
void StdFormat(benchmark::State& state) {
  const std::u16string text = Text(static_cast<size_t>(state.range(0)));
  const std::wstring name(text.begin(), text.end());
  std::vector<wchar_t> buffer(name.size() + 100);
  int files = 0;
  for (auto _ : state) {
    const int n = std::swprintf(buffer.data(), buffer.size(), L"%ls: %d files, %llu bytes (%x)", name.c_str(),
                                ++files, 123456789012ULL, 0xBEEFu);
    std::u16string line(buffer.data(), buffer.data() + (n > 0 ? n : 0));
    benchmark::DoNotOptimize(line.size());
  }
}

// ---- Sorting `count` file names ----

void SortArray(benchmark::State& state, int caseSensitive) {
  KStringArray names;
  for (const std::u16string& name : Names(static_cast<size_t>(state.range(0)))) names.Add(name.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    KStringArray copy = names;
    state.ResumeTiming();
    copy.SortLines(caseSensitive);
    benchmark::DoNotOptimize(copy[0].GetLength());
  }
}

void SortStd(benchmark::State& state, int caseSensitive) {
  const std::vector<std::u16string> names = Names(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::u16string> copy = names;
    state.ResumeTiming();
    if (caseSensitive) {
      std::sort(copy.begin(), copy.end());
    } else {
      std::sort(copy.begin(), copy.end(), [](const std::u16string& a, const std::u16string& b) {
        return CompareStringsNoCase(a.c_str(), b.c_str()) < 0;
      });
    }
    benchmark::DoNotOptimize(copy[0].size());
  }
}

void KStringArraySort(benchmark::State& state) { SortArray(state, 1); }
void StdSort(benchmark::State& state) { SortStd(state, 1); }
void KStringArraySortNoCase(benchmark::State& state) { SortArray(state, 0); }
void StdSortNoCase(benchmark::State& state) { SortStd(state, 0); }

// ---- Comparing two texts that differ only in case, up to the last unit ----

std::pair<std::u16string, std::u16string> CasePair(size_t length) {
  std::u16string a = Text(length), b = a;
  for (char16_t& c : b) c = static_cast<char16_t>(std::towlower(c));
  a.back() = u'a';
  b.back() = u'b';
  return {a, b};
}

void CompareNoCase(benchmark::State& state) {
  const auto [a, b] = CasePair(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CompareStringsNoCase(a.c_str(), b.c_str()));
}

void CompareTowupper(benchmark::State& state) {
  const auto [a, b] = CasePair(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    const char16_t* x = a.c_str();
    const char16_t* y = b.c_str();
    while (*x && std::towupper(*x) == std::towupper(*y)) ++x, ++y;
    const wint_t ux = std::towupper(*x), uy = std::towupper(*y);
    benchmark::DoNotOptimize(ux < uy ? -1 : ux > uy ? 1 : 0);
  }
}

}  // namespace

// Each pair side by side, the smaller size first.
BENCHMARK(KStringAppend)->Name("KString/Append")->Arg(1000)->Arg(10000);
BENCHMARK(StdAppend)->Name("Std/Append")->Arg(1000)->Arg(10000);
BENCHMARK(KStringFind)->Name("KString/Find")->Arg(100000)->Arg(1000000);
BENCHMARK(StdFind)->Name("Std/Find")->Arg(100000)->Arg(1000000);
BENCHMARK(KStringReplace)->Name("KString/Replace")->Arg(100000)->Arg(1000000);
BENCHMARK(StdReplace)->Name("Std/Replace")->Arg(100000)->Arg(1000000);
BENCHMARK(KStringFormat)->Name("KString/Format")->Arg(100)->Arg(1000);
BENCHMARK(StdFormat)->Name("Std/Format")->Arg(100)->Arg(1000);
BENCHMARK(KStringArraySort)->Name("KStringArray/Sort")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(StdSort)->Name("Std/Sort")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(KStringArraySortNoCase)
    ->Name("KStringArray/SortNoCase")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StdSortNoCase)->Name("Std/SortNoCase")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CompareNoCase)->Name("CompareStringsNoCase")->Arg(1000)->Arg(10000);
BENCHMARK(CompareTowupper)->Name("Std/CompareTowupper")->Arg(1000)->Arg(10000);
