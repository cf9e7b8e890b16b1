#pragma once
// CHugePageAllocator: memory for the large arrays of a set's file list and
// its tree, in huge pages where the kernel has them. The arrays of a load
// are a few hundred MB for a million files, touched once each. Every first
// touch of a page is a fault, and in a new process (the first look at a
// set's files) the faults of 4 KiB pages took about as long as the reading
// itself. Arrays under 2 MiB come from the ordinary heap.
#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

template <class T>
struct CHugePageAllocator {
  using value_type = T;
  CHugePageAllocator() = default;
  template <class U>
  CHugePageAllocator(const CHugePageAllocator<U>&) {}
  static constexpr size_t kLarge = size_t(2) << 20;
  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kLarge) return std::allocator<T>().allocate(count);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Only advice: without huge pages the memory is the same.
    madvise(memory, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kLarge) std::allocator<T>().deallocate(memory, count);
    else munmap(memory, bytes);
  }
  template <class U>
  bool operator==(const CHugePageAllocator<U>&) const { return true; }
};
template <class T>
using CHugeVector = std::vector<T, CHugePageAllocator<T>>;
