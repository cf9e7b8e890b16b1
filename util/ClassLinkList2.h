#pragma once
// ClassLinkList2<T>: a doubly linked list of item pointers with one built-in
// cursor (GetFirst/GetNext). The list stores the caller's pointers and never
// copies items; items are told apart by pointer only. When it owns its items
// it deletes them as it is destroyed; Remove and RemoveAll delete items when
// their caller asks. No locking: the owner of a list locks it.

#include <algorithm>
#include <vector>

template <class T>
class ClassLinkList2 {
 public:
  struct CNode {
    CNode* pNext;
    CNode* pPrev;
    T* pItem;
  };

  explicit ClassLinkList2(int ownsItems = 0) : m_bOwnsItems(ownsItems) {}
  ClassLinkList2(const ClassLinkList2&) = delete;
  ClassLinkList2& operator=(const ClassLinkList2&) = delete;
  virtual ~ClassLinkList2() { RemoveAll(m_bOwnsItems); }

  // The first item (the cursor moves there), or null for an empty list.
  T* GetFirst() {
    if (!m_pHead) return nullptr;
    m_pCursor = m_pHead;
    return m_pCursor->pItem;
  }

  // The item after the cursor (the cursor moves there); null at the end, and
  // again null on every call until GetFirst.
  T* GetNext() {
    if (!m_pCursor) return nullptr;
    m_pCursor = m_pCursor->pNext;
    return m_pCursor ? m_pCursor->pItem : nullptr;
  }

  int GetSize() const { return m_nCount; }

  // Links `item` behind the first node holding `after`, at the tail when
  // `after` is null or not in the list; returns `item`.
  T* InsertAfter(T* item, T* after = nullptr) {
    CNode* previous = after ? FindNode(after) : nullptr;
    if (!previous) previous = m_pTail;
    CNode* node = new CNode{previous ? previous->pNext : m_pHead, previous, item};
    if (node->pNext)
      node->pNext->pPrev = node;
    else
      m_pTail = node;
    if (previous)
      previous->pNext = node;
    else
      m_pHead = node;
    ++m_nCount;
    return item;
  }

  // Unlinks `node`; a cursor on it moves on to the next node first.
  void Remove(CNode* node, int deleteItem) {
    if (!node) return;
    if (node == m_pCursor) m_pCursor = node->pNext;
    if (node->pPrev)
      node->pPrev->pNext = node->pNext;
    else
      m_pHead = node->pNext;
    if (node->pNext)
      node->pNext->pPrev = node->pPrev;
    else
      m_pTail = node->pPrev;
    --m_nCount;
    // The list is consistent before the item's destructor runs: it may look
    // at the list or remove itself (it is no longer found).
    T* item = node->pItem;
    delete node;
    if (deleteItem) delete item;
  }

  // Removes the node of `item`; FALSE (0) when the item is not in the list.
  int RemoveItem(T* item, int deleteItem) {
    CNode* node = FindNode(item);
    if (!node) return 0;
    Remove(node, deleteItem);
    return 1;
  }

  // Empties the list; the owns-items flag stays as it is.
  void RemoveAll(int deleteItems) {
    CNode* node = m_pHead;
    m_pHead = m_pTail = m_pCursor = nullptr;
    m_nCount = 0;
    while (node) {
      CNode* next = node->pNext;
      if (deleteItems) delete node->pItem;
      delete node;
      node = next;
    }
  }

  // The first node holding `item`, searched from the head; null when none.
  CNode* FindNode(const T* item) const {
    for (CNode* node = m_pHead; node; node = node->pNext)
      if (node->pItem == item) return node;
    return nullptr;
  }

  // Orders the items ascending by the item type's Compare (negative, 0 or
  // positive against another item). Nodes stay where they are; their items
  // are exchanged. Items that compare equal keep their order.
  void Sort() {
    std::vector<T*> items;
    items.reserve(static_cast<size_t>(m_nCount));
    for (CNode* node = m_pHead; node; node = node->pNext) items.push_back(node->pItem);
    std::stable_sort(items.begin(), items.end(), [](const T* a, const T* b) { return a->Compare(*b) < 0; });
    size_t i = 0;
    for (CNode* node = m_pHead; node; node = node->pNext) node->pItem = items[i++];
  }

  CNode* GetHeadNode() const { return m_pHead; }
  CNode* GetTailNode() const { return m_pTail; }
  CNode* GetCursorNode() const { return m_pCursor; }
  int GetOwnsItems() const { return m_bOwnsItems; }
  void SetOwnsItems(int ownsItems) { m_bOwnsItems = ownsItems; }

 private:
  CNode* m_pHead = nullptr;
  CNode* m_pTail = nullptr;
  CNode* m_pCursor = nullptr;
  int m_nCount = 0;
  int m_bOwnsItems;
};
