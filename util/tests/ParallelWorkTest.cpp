/*
 * Runs CParallelWork::ForEach over several counts and thread numbers, zero of each included, and
 * counts the visits per index in atomics, since callbacks may run at the same time.
 */
#include "util/ParallelWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

// Every index is worked on exactly once, whatever the count and threads.
TEST(ParallelWork, EveryIndexOnce) {
  struct Row {
    size_t Count, Threads;
  } const rows[] = {{0, 4}, {1, 4}, {3, 8}, {100, 1}, {5000, 4}, {5000, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.Count) + " on " + std::to_string(row.Threads));
    // The extra slot catches an index equal to the count.
    std::unique_ptr<std::atomic<int>[]> seen(new std::atomic<int>[row.Count + 1]());
    CParallelWork::ForEach(row.Count, row.Threads, [&](size_t i) { seen[i]++; });
    int wrong = 0;
    for (size_t i = 0; i < row.Count; ++i) wrong += seen[i] != 1;
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(0, seen[row.Count].load()) << "an index past the count";
  }
}
