#include "engine/catalog/FilesToBackupArray.h"

#include "engine/base/BackupFileNames.h"
#include "platform/win32/FileHandle.h"

namespace {

std::u16string Key(const TCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

BOOL CFileToBackupInfo::IsFolder() const {
  const KString& name = m_Info.m_strName;
  if (!name.IsEmpty() && name[name.GetLength() - 1] == '/') return TRUE;
  return m_Info.m_nAttributes != static_cast<unsigned long>(-1) && (m_Info.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CFileToBackupInfo::IsRegistryKey() const { return CBackupFileNames::IsRegPath(m_Info.m_strName); }

CFileToBackupInfo* CFilesToBackupArray::Add(const CFileSearcher::CFileInfo& info, int) {
  auto [where, added] = m_Index.emplace(Key(info.m_strName), m_Items.size());
  if (!added) return m_Items[where->second].get();
  m_Items.push_back(std::make_unique<CFileToBackupInfo>(info));
  m_nSize.store(static_cast<int>(m_Items.size()), std::memory_order_release);
  m_nTotalLength += m_Items.back()->GetLength();
  return m_Items.back().get();
}

CFileToBackupInfo* CFilesToBackupArray::Add(const TCHAR* name) {
  CFileSearcher::CFileInfo info;
  info.m_strName = name;
  return Add(info, 0);
}

CFileToBackupInfo* CFilesToBackupArray::Find(const TCHAR* path) const {
  const auto where = m_Index.find(Key(path));
  return where == m_Index.end() ? nullptr : m_Items[where->second].get();
}

CFileToBackupInfo* CFilesToBackupArray::GetFirst() {
  m_nCursor = 0;
  return GetNext();
}

CFileToBackupInfo* CFilesToBackupArray::GetNext() {
  if (m_nCursor >= m_Items.size()) return nullptr;
  return m_Items[m_nCursor++].get();
}

void CFilesToBackupArray::Release() {
  m_Items.clear();
  m_nSize.store(0, std::memory_order_release);
  m_Index.clear();
  m_nCursor = 0;
  m_nTotalLength = 0;
}
