/*
 * Ties a uniquely named folder to an object's lifetime: the constructor makes it, the destructor
 * deletes it, and an empty path marks failure.
 */
#include "engine/patch/PatchWorkFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/base/BackupFileNames.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

CPatchWorkFolder::CPatchWorkFolder()
    : m_strPath(NativeText(GetFNFromSessionBackupHome(_T("patch-restores"), 1)) + "XXXXXX") {
  std::error_code made;
  // A failure here is not reported itself: mkdtemp then fails too, and its errno gives the reason.
  fs::create_directories(fs::path(m_strPath).parent_path(), made);
  // Replaces the six X's in place, so m_strPath becomes the real name.
  if (!mkdtemp(m_strPath.data())) {
    m_strError = KString(_T("No work folder to make the patched files again in: ")) +
                 FromNativeText(std::strerror(errno));
    // Keeps the destructor from removing a path this object never made.
    m_strPath.clear();
  }
}

CPatchWorkFolder::~CPatchWorkFolder() {
  std::error_code ignored;
  if (!m_strPath.empty()) fs::remove_all(m_strPath, ignored);
}
