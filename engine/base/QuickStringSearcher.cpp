/*
 * Keeps a set of texts with one value each and answers lookups by hash. Insert is the one way in
 * for both kinds of addition: it grows the table if needed, hashes the text, probes with Slot and
 * appends an entry, whose index plus one goes into the table. Find takes the same path through
 * Hash and Slot, so both must agree on hash and comparison.
 */
#include "engine/base/QuickStringSearcher.h"

#include "util/CaseTables.h"

CQuickStringSearcher::CQuickStringSearcher(int ignoreCase) : m_bIgnoreCase(ignoreCase != 0), m_Copies(16384) {}

CQuickStringSearcher::~CQuickStringSearcher() = default;

// Texts that Equal calls the same must hash the same, or a duplicate would land in another slot
// and be added twice.
uint32_t CQuickStringSearcher::Hash(const TCHAR* text) const {
  // FNV-1a over the code units (mapped to upper case when case is ignored).
  const WCHAR* upper = m_bIgnoreCase ? GetCaseTable(1) : nullptr;
  uint32_t hash = 2166136261u;
  for (const TCHAR* p = text; *p; ++p) {
    const uint32_t unit = upper ? upper[static_cast<uint16_t>(*p)] : static_cast<uint16_t>(*p);
    hash = (hash ^ (unit & 0xFF)) * 16777619u;
    hash = (hash ^ (unit >> 8)) * 16777619u;
  }
  return hash;
}

BOOL CQuickStringSearcher::Equal(const TCHAR* a, const TCHAR* b) const {
  if (m_bIgnoreCase) return CompareStringsNoCase(a, b) == 0;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

size_t CQuickStringSearcher::Slot(const TCHAR* text, uint32_t hash) const {
  const size_t mask = m_Table.size() - 1;
  // The walk ends because Insert leaves at least half of the slots empty. The mask works as a
  // remainder only while the table size is a power of two.
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t index = m_Table[slot];
    if (index == 0) return slot;
    const CEntry& entry = m_Entries[index - 1];
    if (entry.hash == hash && Equal(entry.text, text)) return slot;
  }
}

void CQuickStringSearcher::Grow() {
  // Kept at most half full, so probes stay short.
  std::vector<uint32_t> table(m_Table.empty() ? 64 : m_Table.size() * 2, 0);
  const size_t mask = table.size() - 1;
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    // The stored hash is reused, and no comparison is needed since the entries are already
    // distinct.
    size_t slot = m_Entries[i].hash & mask;
    while (table[slot]) slot = (slot + 1) & mask;
    table[slot] = static_cast<uint32_t>(i + 1);
  }
  m_Table.swap(table);
}

BOOL CQuickStringSearcher::Insert(const TCHAR* text, const void* value, BOOL copy) {
  if (!text) return FALSE;
  // Growing comes before Slot because it moves the slots. With 64 slots the 33rd text gives 66 >
  // 64 and doubles the table to 128.
  if ((m_Entries.size() + 1) * 2 > m_Table.size()) Grow();
  const uint32_t hash = Hash(text);
  const size_t slot = Slot(text, hash);
  if (m_Table[slot]) return FALSE;
  const TCHAR* kept = copy ? m_Copies.Store(text, KStrLen(text)) : text;
  m_Entries.push_back(CEntry{kept, value ? value : kept, hash});
  m_Table[slot] = static_cast<uint32_t>(m_Entries.size());
  return TRUE;
}

BOOL CQuickStringSearcher::AddReference(const TCHAR* text, const void* value) { return Insert(text, value, FALSE); }

BOOL CQuickStringSearcher::Add(const TCHAR* text, const void* value) { return Insert(text, value, TRUE); }

void* CQuickStringSearcher::Find(const TCHAR* text) const {
  // With an empty table Slot would have no slot to read.
  if (!text || m_Table.empty()) return nullptr;
  const uint32_t index = m_Table[Slot(text, Hash(text))];
  // The values are the caller's; handing them back as given is the contract.
  return index ? const_cast<void*>(m_Entries[index - 1].value) : nullptr;
}

KStringArray CQuickStringSearcher::GetStringArray() const {
  KStringArray texts;
  texts.SetSize(0, static_cast<int>(m_Entries.size()) + 1);
  for (const CEntry& entry : m_Entries) texts.Add(entry.text);
  return texts;
}

void CQuickStringSearcher::Release() {
  // Values that Find gave for copied texts added with a null value point into m_Copies and die
  // here.
  m_Entries.clear();
  m_Entries.shrink_to_fit();
  m_Table.clear();
  m_Table.shrink_to_fit();
  m_Copies.RemoveAll();
}
