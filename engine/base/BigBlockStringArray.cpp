#include "engine/base/BigBlockStringArray.h"

#include <cstring>

#include "util/KString.h"

CBigBlockStringArray::CBigBlockStringArray(int blockSize)
    : m_nBlockSize(blockSize > 16 ? static_cast<size_t>(blockSize) : 16) {}

CBigBlockStringArray::~CBigBlockStringArray() = default;

int CBigBlockStringArray::Add(const TCHAR* text) { return Add(text, KStrLen(text)); }

int CBigBlockStringArray::Add(const TCHAR* text, int length) {
  m_Items.push_back(Store(text, length));
  return GetSize() - 1;
}

const TCHAR* CBigBlockStringArray::Store(const TCHAR* text, int length) {
  const size_t need = static_cast<size_t>(length > 0 ? length : 0) + 1;
  TCHAR* target;
  if (need > m_nBlockSize / 2) {
    // A long text gets a block of its own, so the free end of the current
    // block stays in use for the short texts that follow.
    m_Blocks.push_back(std::make_unique_for_overwrite<TCHAR[]>(need));
    target = m_Blocks.back().get();
  } else {
    if (need > m_nFree) {
      m_Blocks.push_back(std::make_unique_for_overwrite<TCHAR[]>(m_nBlockSize));
      m_pFree = m_Blocks.back().get();
      m_nFree = m_nBlockSize;
    }
    target = m_pFree;
    m_pFree += need;
    m_nFree -= need;
  }
  if (need > 1) std::memcpy(target, text, (need - 1) * sizeof(TCHAR));
  target[need - 1] = 0;
  return target;
}

void CBigBlockStringArray::RemoveAll() {
  m_Items.clear();
  m_Items.shrink_to_fit();
  m_Blocks.clear();
  m_pFree = nullptr;
  m_nFree = 0;
}
