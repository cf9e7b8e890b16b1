#pragma once
// CDefaultInitAllocator: an allocator whose vectors leave new bytes
// uninitialised on resize. The read and inflate buffers of the archive code
// are filled by whoever reads or inflates into them right after they grow;
// clearing them first cost as much as a sixth of inflating (every byte
// written twice, and fresh pages touched twice).
//
//   CUninitializedBytes buffer;
//   buffer.resize(n);  // n bytes, not cleared

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
class CDefaultInitAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = CDefaultInitAllocator<U>;
  };
  CDefaultInitAllocator() = default;
  template <typename U>
  CDefaultInitAllocator(const CDefaultInitAllocator<U>& other) noexcept : std::allocator<T>(other) {}

  // Value-initialisation (what resize does) becomes default-initialisation.
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), at,
                                                        std::forward<Args>(args)...);
  }
};

// A byte buffer that grows without clearing.
using CUninitializedBytes = std::vector<unsigned char, CDefaultInitAllocator<unsigned char>>;
