/*
 * Hands out indexes from one shared atomic counter, so a slow item holds up its own thread while
 * the others go on.
 */
#include "util/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void CParallelWork::ForEach(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  // Joined on the way out, also when this thread's work throws.
  std::vector<std::jthread> helpers;
  // Starts at 1: the calling thread counts too.
  for (size_t t = 1; t < std::min(threads, count); ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
}
