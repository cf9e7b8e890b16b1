#pragma once
// What the backup benchmarks share: trees of text-like files (contents
// differ from file to file, deflate about as documents do, and are the same
// on every run, so two sets over two trees made alike do the same work),
// and the machine's load to report beside the figures.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "bench/RatioSpread.h"
#include "testing/TempFolder.h"

namespace ovbench {

inline double LoadAverage() {
  double load = 0;
  if (FILE* file = fopen("/proc/loadavg", "r")) {
    if (fscanf(file, "%lf", &load) != 1) load = 0;
    fclose(file);
  }
  return load;
}

// Text of words drawn from a small vocabulary, as the engine benchmark's
// trees are made of.
inline std::string TextPool(size_t size, uint32_t seed) {
  static const char* const words[] = {"backup", "archive", "the", "of", "file", "folder", "set", "restore",
                                      "session", "catalog", "and", "to", "a", "is", "storage", "version",
                                      "0x1f", "int", "return", "{", "}", "=", ";", "value", "name", "path",
                                      "2026-12-13", "error", "warning", "copy", "time", "size", "mode"};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += words[random() % (sizeof words / sizeof *words)];
    text += random() % 12 == 0 ? '\n' : ' ';
    if (random() % 50 == 0) text += std::to_string(random());
  }
  text.resize(size);
  return text;
}

// Writes `files` files of `minSize`..`maxSize` bytes below `root` (a path
// inside `folder`), 100 to a subfolder; returns the bytes written.
inline uint64_t WriteTextTree(const ov::test::TempFolder& folder, const std::string& root, int files, size_t minSize,
                              size_t maxSize) {
  const std::string pool = TextPool(size_t(8) << 20, 7);
  std::mt19937 random(11);
  uint64_t bytes = 0;
  for (int i = 0; i < files; ++i) {
    const size_t size = minSize + (maxSize > minSize ? random() % (maxSize - minSize + 1) : 0);
    const size_t at = random() % (pool.size() - size);
    std::string name = root;
    name.append("/d").append(std::to_string(i / 100)).append("/f").append(std::to_string(i)).append(".txt");
    folder.Write(name, std::string_view(pool).substr(at, size));
    bytes += size;
  }
  return bytes;
}

}  // namespace ovbench
