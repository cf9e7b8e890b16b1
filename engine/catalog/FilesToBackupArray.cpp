/*
 * Stores file records in the order they were added, in blocks of 256, and finds them by name
 * through an open-addressing hash table. The table holds entry numbers, not pointers or names: a
 * lookup goes from the hash to a slot and from there to the entry, whose own name settles the
 * match. A name must therefore stay unchanged once its entry is added. Adding is the work of one
 * thread; the size is atomic so that another can watch it.
 */
#include "engine/catalog/FilesToBackupArray.h"

#include <functional>

#include "engine/base/BackupFileNames.h"
#include "platform/win32/FileHandle.h"

namespace {

std::u16string_view ViewOf(const KString& text) {
  return std::u16string_view(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
}

}  // namespace

BOOL CFileToBackupInfo::IsFolder() const {
  const KString& name = m_Info.m_strName;
  if (!name.IsEmpty() && name[name.GetLength() - 1] == '/') return TRUE;
  // All bits set means that no attributes are known; the directory bit would then be set too,
  // hence the test before it.
  return m_Info.m_nAttributes != static_cast<unsigned long>(-1) && (m_Info.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CFileToBackupInfo::IsRegistryKey() const { return CBackupFileNames::IsRegPath(m_Info.m_strName); }

uint64_t CFilesToBackupArray::HashOf(std::u16string_view name) { return std::hash<std::u16string_view>{}(name); }

CFilesToBackupArray::CSlot& CFilesToBackupArray::Locate(std::u16string_view name, uint64_t hash) const {
  // Linear probing over a table at most half full: the slot's position
  // comes from the hash's low bits, its tag from the high ones.
  const size_t mask = m_Slots.size() - 1;
  const uint32_t tag = static_cast<uint32_t>(hash >> 32);
  // Ends at a free slot at the latest, which the half-full limit guarantees. The mask wraps the
  // position and needs a table size that is a power of two.
  for (size_t at = static_cast<size_t>(hash) & mask;; at = (at + 1) & mask) {
    CSlot& slot = m_Slots[at];
    if (!slot.Entry) return slot;
    if (slot.Hash == tag && ViewOf(GetAt(static_cast<int>(slot.Entry - 1))->GetFileName()) == name) return slot;
  }
}

void CFilesToBackupArray::Grow() {
  std::vector<CSlot> old;
  old.swap(m_Slots);
  m_Slots.assign(old.empty() ? 64 : old.size() * 2, CSlot());
  for (const CSlot& slot : old) {
    if (!slot.Entry) continue;
    // The slot keeps just the upper half of the hash, and the position needs the lower one, so the
    // name is hashed again.
    const uint64_t hash = HashOf(ViewOf(GetAt(static_cast<int>(slot.Entry - 1))->GetFileName()));
    for (size_t at = static_cast<size_t>(hash) & (m_Slots.size() - 1);; at = (at + 1) & (m_Slots.size() - 1)) {
      if (m_Slots[at].Entry) continue;
      m_Slots[at] = slot;
      break;
    }
  }
}

CFileToBackupInfo* CFilesToBackupArray::Add(const CFileSearcher::CFileInfo& info, int) {
  const size_t count = static_cast<size_t>(GetSize());
  // Must come before Locate, whose reference points into the table that Grow replaces. With 64
  // slots the 33rd entry doubles them, as 66 > 64.
  if ((count + 1) * 2 > m_Slots.size()) Grow();
  const std::u16string_view name = ViewOf(info.m_strName);
  const uint64_t hash = HashOf(name);
  CSlot& slot = Locate(name, hash);
  if (slot.Entry) return GetAt(static_cast<int>(slot.Entry - 1));
  if ((count & (CHUNK - 1)) == 0) {
    m_Chunks.emplace_back();
    // Reserved whole, so that the chunk's entries never move.
    m_Chunks.back().reserve(CHUNK);
  }
  m_Chunks.back().emplace_back(info);
  slot.Hash = static_cast<uint32_t>(hash >> 32);
  slot.Entry = static_cast<uint32_t>(count + 1);
  // Published after the entry is built, so the count never runs ahead of the entries.
  m_nSize.store(static_cast<int>(count + 1), std::memory_order_release);
  m_nTotalLength += m_Chunks.back().back().GetLength();
  return &m_Chunks.back().back();
}

CFileToBackupInfo* CFilesToBackupArray::Add(const TCHAR* name) {
  CFileSearcher::CFileInfo info;
  info.m_strName = name;
  return Add(info, 0);
}

CFileToBackupInfo* CFilesToBackupArray::Find(const TCHAR* path) const {
  // An empty table has no slot to probe, and its mask would wrap to all ones.
  if (m_Slots.empty()) return nullptr;
  const std::u16string_view name = path ? std::u16string_view(path, static_cast<size_t>(KStrLen(path))) : std::u16string_view();
  const CSlot& slot = Locate(name, HashOf(name));
  return slot.Entry ? GetAt(static_cast<int>(slot.Entry - 1)) : nullptr;
}

CFileToBackupInfo* CFilesToBackupArray::GetFirst() {
  m_nCursor = 0;
  return GetNext();
}

CFileToBackupInfo* CFilesToBackupArray::GetNext() {
  if (m_nCursor >= static_cast<size_t>(GetSize())) return nullptr;
  return GetAt(static_cast<int>(m_nCursor++));
}

void CFilesToBackupArray::Release() {
  m_nSize.store(0, std::memory_order_release);
  m_Chunks.clear();
  m_Slots.clear();
  m_nCursor = 0;
  m_nTotalLength = 0;
}
