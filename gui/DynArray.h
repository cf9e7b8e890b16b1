#pragma once
// CDynArray: the program's growable array of object pointers that owns what
// it holds. It hands ownership over the Windows way, as raw pointers: the
// removals delete elements when asked to, and the destructor always asks.
// Each element is deleted as the type it was stored as (through its virtual
// destructor when it has one), so any class can be held, not only those of
// one common base. A locked array refuses additions and ignores removals.
//
// The typed arrays are CTypedPtrArray<CDynArray, T*> or classes derived from
// CDynArray. Storing one element in two owning arrays, or keeping a pointer
// to an element after removing it with deletion, is the caller's error. An
// index outside the array throws std::out_of_range.

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "platform/win32/WinTypes.h"

class CDynArray {
 public:
  CDynArray() = default;
  virtual ~CDynArray();
  CDynArray(const CDynArray&) = delete;
  CDynArray& operator=(const CDynArray&) = delete;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_elements.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  BOOL IsEmpty() const { return m_elements.empty(); }
  void* GetAt(INT_PTR index) const { return m_elements.at(Checked(index)).pointer; }
  void* operator[](INT_PTR index) const { return GetAt(index); }

  // The index of the new element; -1, storing nothing, when locked.
  template <class T>
  INT_PTR Add(T* element) {
    return AddElement(element, &DeleteAs<T>);
  }
  INT_PTR Add(std::nullptr_t) { return AddElement(nullptr, nullptr); }
  // Replaces the pointer at `index` without deleting the one it held.
  template <class T>
  void SetAt(INT_PTR index, T* element) {
    m_elements[Checked(index)] = {element, &DeleteAs<T>};
  }
  template <class T>
  void InsertAt(INT_PTR index, T* element) {
    if (index < 0 || index > GetSize()) throw std::out_of_range("CDynArray index out of range");
    m_elements.insert(m_elements.begin() + index, {element, &DeleteAs<T>});
  }

  BOOL IsLocked() const { return m_bLocked; }
  void SetLocked(BOOL locked) { m_bLocked = locked; }

  // When locked nothing happens and the (non-zero) lock flag is returned.
  // Otherwise, with `deleteElements`, every element is deleted in index
  // order; then the array is emptied and its storage freed.
  BOOL RemoveAll(BOOL deleteElements = TRUE);
  // When locked nothing happens. Otherwise deletes the element when asked
  // and removes its position; later elements move down.
  void RemoveAt(INT_PTR index, BOOL deleteElement = TRUE);

 private:
  struct CElement {
    void* pointer;
    void (*deleter)(void*);
  };

  template <class T>
  static void DeleteAs(void* element) {
    delete static_cast<T*>(element);
  }
  size_t Checked(INT_PTR index) const;
  INT_PTR AddElement(void* element, void (*deleter)(void*));

  std::vector<CElement> m_elements;
  BOOL m_bLocked = FALSE;
};

// Typed access over an owning array (BASE is CDynArray or derives from it).
template <class BASE, class TYPE>
class CTypedPtrArray : public BASE {
 public:
  TYPE GetAt(INT_PTR index) const { return static_cast<TYPE>(BASE::GetAt(index)); }
  TYPE operator[](INT_PTR index) const { return GetAt(index); }
  INT_PTR Add(TYPE element) { return BASE::Add(element); }
  void SetAt(INT_PTR index, TYPE element) { BASE::SetAt(index, element); }
  void InsertAt(INT_PTR index, TYPE element) { BASE::InsertAt(index, element); }
};
