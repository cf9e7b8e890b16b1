#pragma once
// ClassMassAllocList<T, N>: a pool that hands out records of T in blocks of
// N and frees them only all at once. Record i lives in block i / N at
// position i % N, so records never move and a record's address stays valid
// until RemoveAll. A tree of a million items costs one allocation per N of
// them and no bookkeeping per record.

#include <memory>
#include <vector>

template <class T, int N>
class ClassMassAllocList {
 public:
  static_assert(N > 0, "a block holds at least one record");

  // One block: N records allocated in one piece.
  struct CNode {
    T records[N]{};
  };

  ClassMassAllocList() = default;
  ClassMassAllocList(const ClassMassAllocList&) = delete;
  ClassMassAllocList& operator=(const ClassMassAllocList&) = delete;

  // A new value-initialised record; its index is GetCount() - 1 afterwards.
  T* Alloc() {
    const size_t block = m_nCount / N;
    if (block >= m_blocks.size()) m_blocks.push_back(std::make_unique<CNode>());
    T* record = &m_blocks[block]->records[m_nCount % N];
    ++m_nCount;
    return record;
  }

  // Record i, or null at or beyond the number handed out.
  T* GetAt(size_t i) const { return i < m_nCount ? &m_blocks[i / N]->records[i % N] : nullptr; }

  // The number of records handed out since the last RemoveAll.
  size_t GetCount() const { return m_nCount; }
  size_t GetBlockCount() const { return m_blocks.size(); }

  void RemoveAll() {
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_nCount = 0;
  }

 private:
  std::vector<std::unique_ptr<CNode>> m_blocks;
  size_t m_nCount = 0;
};
