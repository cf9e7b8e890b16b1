#include "engine/core/ArchiveSizeBound.h"

#include <algorithm>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/core/ReserveSet.h"
#include "engine/storages/BackupStorageFtp.h"

namespace {

std::u16string BoundKey(const KString& text) {
  return std::u16string(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
}

}  // namespace

uint64_t CArchiveSizeBound::Compute(uint64_t partSize, uint64_t bytes, uint64_t largest, uint64_t entries,
                                    uint64_t nameBytes) {
  // Saturating: a damaged catalog's sizes make a bound of "unknown", never
  // a small one by wrapping.
  const auto add = [](uint64_t a, uint64_t b) { return a > UNKNOWN - b ? UNKNOWN : a + b; };
  const auto times = [](uint64_t a, uint64_t b) { return b && a > UNKNOWN / b ? UNKNOWN : a * b; };
  uint64_t bound = add(std::max(partSize, bytes), largest);
  // Deflate's stored blocks add five bytes to 64 KiB that do not compress:
  // a 256th is ample.
  bound = add(bound, bytes / 256);
  bound = add(bound, times(entries, ENTRY_BYTES));
  // Each name stands in the local and in the central header.
  bound = add(bound, times(nameBytes, 2));
  // The central directory's end records and the archive's comment.
  return add(bound, uint64_t(1) << 20);
}

uint64_t CArchiveSizeBound::Get(const KString& session, const KString& name) {
  const std::u16string key = BoundKey(session + _T("/") + name);
  if (auto known = m_Bounds.find(key); known != m_Bounds.end()) return known->second;
  if (!m_bHeadersRead) {
    m_bHeadersRead = true;
    const KStringArray catalogs = m_Set.GetCatalogFiles();
    for (int i = 0; i < catalogs.GetSize(); ++i) {
      CBackupCatalog header;
      if (!header.ReadHeader(catalogs[i]) || header.m_strArchiveName.IsEmpty()) continue;
      m_CatalogsOfSession.emplace(BoundKey(header.m_strSessionFolder),
                                  CCatalog{catalogs[i], header.m_strArchiveName, header.m_nArchiveParts});
    }
  }
  const auto [first, last] = m_CatalogsOfSession.equal_range(BoundKey(session));
  for (auto it = first; it != last; ++it) {
    const CCatalog& catalog = it->second;
    bool names = name == catalog.ArchiveName;
    for (uint32_t part = 1; !names && part < catalog.Parts; ++part)
      names = name == CBackupFileNames::GetArchivePartName(catalog.ArchiveName, static_cast<int>(part));
    if (!names) continue;
    ReadBounds(session, catalog);
    if (auto found = m_Bounds.find(key); found != m_Bounds.end()) return found->second;
  }
  return UNKNOWN;
}

void CArchiveSizeBound::ReadBounds(const KString& session, const CCatalog& catalog) {
  struct CPart {
    uint64_t Bytes = 0, Largest = 0, Entries = 0, NameBytes = 0;
  };
  std::vector<CPart> parts(catalog.Parts);
  CBackupCatalog reader;
  const bool read = reader.Read(catalog.Path, [&](const CBackupCatalog::CRecord& record) {
    if (record.Flags & CBackupCatalog::FLAG_DELETED) return true;  // no entry of its own
    CPart& part = parts[record.Part];
    part.Bytes = part.Bytes > UNKNOWN - record.Size ? UNKNOWN : part.Bytes + record.Size;
    part.Largest = std::max(part.Largest, record.Size);
    ++part.Entries;
    part.NameBytes += record.Path.size();
    return true;
  });
  if (!read) return;
  // The parts were made no larger than the archive size of the settings;
  // the setting may have been larger then than now, which the files'
  // bytes of each part show.
  const uint64_t partSize = catalog.Parts > 1 ? CBackupStorageFtp::GetArchivePartSize() : 0;
  for (uint32_t part = 0; part < catalog.Parts; ++part) {
    const CPart& counted = parts[part];
    const KString name = CBackupFileNames::GetArchivePartName(catalog.ArchiveName, static_cast<int>(part));
    m_Bounds[BoundKey(session + _T("/") + name)] =
        Compute(partSize, counted.Bytes, counted.Largest, counted.Entries, counted.NameBytes);
  }
}
