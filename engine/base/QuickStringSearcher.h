#pragma once
// CQuickStringSearcher: a set of texts, each with a value, for fast lookups
// in long lists (paths to skip, names chosen in a tree, names allowed to use
// a template).
//
// A hash table of open addressing over an array of entries kept in the
// order of addition: one allocation for the entries and one for the table,
// each grown by doubling, about 32 bytes per text besides the text itself.
// Texts added with AddReference are not copied: the caller keeps them alive
// and unchanged while the searcher holds them. Texts added with Add are
// copied into the searcher's own blocks.
//
// With the case flag 0 texts compare exactly (paths are case-sensitive
// here); with a non-zero flag they compare ignoring case.
#include <cstdint>
#include <vector>

#include "engine/base/BigBlockStringArray.h"
#include "util/KStringArray.h"

class CQuickStringSearcher {
 public:
  explicit CQuickStringSearcher(int ignoreCase = 0);
  CQuickStringSearcher(const CQuickStringSearcher&) = delete;
  CQuickStringSearcher& operator=(const CQuickStringSearcher&) = delete;
  virtual ~CQuickStringSearcher();

  // Adds the text, kept by reference, with its value; a null value makes
  // the text itself the value, so that Find tells a member by a non-null
  // answer. A text already held keeps its first value: FALSE then.
  BOOL AddReference(const TCHAR* text, const void* value = nullptr);
  // The same with a copy of the text.
  BOOL Add(const TCHAR* text, const void* value = nullptr);
  // The value of the text, null when it is not held.
  void* Find(const TCHAR* text) const;
  BOOL IsExist(const TCHAR* text) const { return Find(text) != nullptr; }

  int GetSize() const { return static_cast<int>(m_Entries.size()); }
  // The texts in the order they were added.
  KStringArray GetStringArray() const;
  // Empties the searcher (the copies it made are freed).
  void Release();
  BOOL IsIgnoreCase() const { return m_bIgnoreCase; }

 private:
  struct CEntry {
    const TCHAR* text;
    const void* value;
    uint32_t hash;
  };
  uint32_t Hash(const TCHAR* text) const;
  BOOL Equal(const TCHAR* a, const TCHAR* b) const;
  // The table slot of the text, or of the empty slot where it would go.
  size_t Slot(const TCHAR* text, uint32_t hash) const;
  void Grow();
  BOOL Insert(const TCHAR* text, const void* value, BOOL copy);

  BOOL m_bIgnoreCase;
  std::vector<CEntry> m_Entries;
  std::vector<uint32_t> m_Table;  // entry index + 1; 0 = empty slot
  CBigBlockStringArray m_Copies;
};
