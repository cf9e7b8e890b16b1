#include "engine/BackedFilesList.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "engine/BackupCatalog.h"

namespace {

std::u16string_view View(const KString& text) {
  return std::u16string_view(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
}

}  // namespace

void CBackedFilesList::Release() {
  m_Files.clear();
  m_Files.shrink_to_fit();
  m_Backups.clear();
}

int CBackedFilesList::LoadCatalogs(const KStringArray& catalogs, KStringArray* errors) {
  Release();
  int allRead = 1;

  // Headers first, so that the versions can be merged oldest first.
  std::vector<CBackupEntry> backups;
  uint64_t records = 0;
  for (int i = 0; i < catalogs.GetSize(); ++i) {
    CBackupCatalog catalog;
    if (!catalog.ReadHeader(catalogs[i])) {
      allRead = 0;
      if (errors) errors->Add(catalog.GetLastErrorText());
      continue;
    }
    CBackupEntry entry;
    entry.CatalogPath = catalogs[i];
    entry.ArchiveName = catalog.m_strArchiveName;
    entry.SessionFolder = catalog.m_strSessionFolder;
    entry.BackupTime = catalog.m_nBackupTime;
    entry.BackupType = catalog.m_nBackupType;
    backups.push_back(entry);
    records += catalog.m_nRecordCount;
  }
  // Backups of one second differ by the number after their key ("<key>",
  // "<key>-1", ... "<key>-10"): a longer name of the same second is newer.
  std::stable_sort(backups.begin(), backups.end(), [](const CBackupEntry& a, const CBackupEntry& b) {
    if (a.BackupTime != b.BackupTime) return a.BackupTime < b.BackupTime;
    if (a.CatalogPath.GetLength() != b.CatalogPath.GetLength())
      return a.CatalogPath.GetLength() < b.CatalogPath.GetLength();
    return View(a.CatalogPath) < View(b.CatalogPath);
  });

  // A single catalog names each file once: no look-up is needed then.
  const bool single = backups.size() == 1;
  std::unordered_map<std::u16string_view, CBackedUpFileInfo*> index;
  // Sized for the larger catalog counts only as a hint; damaged counts are
  // capped so that they cannot make the reservation fail.
  const size_t expected = static_cast<size_t>(std::min<uint64_t>(records, 50000000));
  m_Files.reserve(expected);
  if (!single) index.reserve(expected);
  for (const CBackupEntry& entry : backups) {
    const uint32_t archiveIndex = static_cast<uint32_t>(m_Backups.size());
    CBackupCatalog catalog;
    const int read = catalog.Read(entry.CatalogPath, [&](const CBackupCatalog::CRecord& record) {
      KString name = KString::GetStringFromANSI(record.Path.c_str(), CP_UTF8);
      CBackedUpFileInfo* file;
      auto found = single ? index.end() : index.find(View(name));
      if (found != index.end()) {
        file = found->second;
      } else {
        m_Files.push_back(std::make_unique<CBackedUpFileInfo>(name));
        file = m_Files.back().get();
        // The key views the file's own copy of the name, which lives as long.
        if (!single) index.emplace(View(file->GetFileName()), file);
      }
      CBackedFileVersionInfo& version = file->AddVersion();
      version.m_nSize = static_cast<int64_t>(record.Size);
      version.m_nTime = record.ModificationTime;
      version.m_nBackupTime = entry.BackupTime;
      version.m_nMode = record.Mode;
      version.m_nAttributes = record.Attributes;
      version.m_nArchiveIndex = archiveIndex;
      version.m_bDeleted = (record.Flags & CBackupCatalog::FLAG_DELETED) != 0;
      return true;
    });
    // A catalog that turns out damaged halfway still contributed what it had;
    // its versions point at a backup entry that is kept.
    m_Backups.push_back(entry);
    if (!read) {
      allRead = 0;
      if (errors) errors->Add(catalog.GetLastErrorText());
    }
  }
  index.clear();
  std::sort(m_Files.begin(), m_Files.end(), [](const auto& a, const auto& b) {
    return View(a->GetFileName()) < View(b->GetFileName());
  });
  return allRead;
}

CBackedUpFileInfo* CBackedFilesList::Find(const TCHAR* path) const {
  if (!path) return nullptr;
  const std::u16string_view key(path);
  auto it = std::lower_bound(m_Files.begin(), m_Files.end(), key,
                             [](const auto& file, std::u16string_view name) { return View(file->GetFileName()) < name; });
  return it != m_Files.end() && View((*it)->GetFileName()) == key ? it->get() : nullptr;
}
