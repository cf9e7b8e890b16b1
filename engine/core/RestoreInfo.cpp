/*
 * Queues files for a restore by name alone; a null file adds nothing.
 */
#include "engine/core/RestoreInfo.h"

#include "engine/catalog/BackedUpFileInfo.h"

void CRestoreInfo::AddLatestVersionToRestoreList(const CBackedUpFileInfo* file, void* /*reserved*/) {
  if (file) m_RestoreList.push_back(file->GetFileName());
}
