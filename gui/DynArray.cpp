/*
 * Pairs every stored pointer with a deleter for its type, so the untyped removals can destroy it
 * correctly; null pointers are skipped.
 */
#include "gui/DynArray.h"

#include <stdexcept>

CDynArray::~CDynArray() { RemoveAll(TRUE); }

size_t CDynArray::Checked(INT_PTR index) const {
  if (index < 0 || index >= GetSize()) throw std::out_of_range("CDynArray index out of range");
  return static_cast<size_t>(index);
}

INT_PTR CDynArray::AddElement(void* element, void (*deleter)(void*)) {
  if (m_bLocked) return -1;
  m_elements.push_back({element, deleter});
  return GetSize() - 1;
}

BOOL CDynArray::RemoveAll(BOOL deleteElements) {
  if (m_bLocked) return m_bLocked;
  if (deleteElements) {
    for (CElement& element : m_elements)
      if (element.pointer && element.deleter) element.deleter(element.pointer);
  }
  std::vector<CElement>().swap(m_elements);
  return m_bLocked;
}

void CDynArray::RemoveAt(INT_PTR index, BOOL deleteElement) {
  if (m_bLocked) return;
  size_t at = Checked(index);
  // Copied and erased before the deleter runs, so a destructor that looks into the array no longer
  // finds the dying element.
  CElement element = m_elements[at];
  m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(at));
  if (deleteElement && element.pointer && element.deleter) element.deleter(element.pointer);
}
