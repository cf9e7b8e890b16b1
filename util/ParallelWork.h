#pragma once
// CParallelWork: a piece of work for each index below a count, spread over
// threads that each take the next index as they finish one; the calling
// thread is one of them. A thread that cannot be started leaves its share
// to the others, so the work is always done.
#include <cstddef>
#include <functional>

class CParallelWork {
 public:
  CParallelWork() = delete;

  // Calls `work(i)` once for every i below `count`, on up to `threads`
  // threads (never more than there are indexes), and returns when all are
  // done.
  static void ForEach(size_t count, size_t threads, const std::function<void(size_t)>& work);
};
