/*
 * Copies a set's catalogs from its storage into a work folder beside the local catalog folder,
 * then puts them in place: one by one for a removable medium, by swapping whole folders otherwise.
 * One result code links the stages, and nothing is put in place unless it is still 0 after the
 * fetching. The controller hears of the progress and can stop the work between two catalogs.
 */
#include "engine/core/BackupStorageDownloadCatalogFilesInfo.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/storages/BackupStorage.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/core/DirInfo.h"
#include "engine/base/PrivateFiles.h"
#include "engine/catalog/ProcessLogger.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {


}  // namespace

int DownloadCatalogFiles(CDirInfo* set, int, CBackupStorageDownloadCatalogFilesInfo& info,
                         IProcessMessageController* controller) {
  if (!set) return 2980;
  // Without a controller the default answers apply, so the code below need not test for one.
  auto ask = [&](int type, void* data) {
    return controller ? controller->ProcessMessage(type, data) : CProcessObject::DefaultAnswer(type, data);
  };
  ask(PM_STATUS_TEXT, ProcessMessageValue(1977));
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(*set, info.Errors);
  int result = 0;
  // Trailing slashes must go, or the suffixes added below would name something inside the folder:
  // "/a/cat/" has to give "/a/cat.download-7", not "/a/cat/.download-7".
  std::string folder = NativeText(set->GetRootCatalogFolder());
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string temporary = folder + ".download-" + std::to_string(getpid());
  std::error_code error;
  // Process numbers come round again: files left under this name would be taken for fetched ones.
  fs::remove_all(temporary, error);
  if (!storage || !storage->Open(info.Errors) || !storage->BeginFileListing(1, set->GetStorageSetName())) {
    result = 2980;
  } else {
    MakePrivateFolders(FromNativeText(temporary), error);
    std::vector<CDiskFileInfo> catalogs;
    // The list is completed before the first fetch because the totals sent below need it.
    for (CDiskFileInfo file; storage->GetNextFile(file);)
      if (CBackupFileNames::IsCatalogFile(file.m_strName.Mid(file.m_strName.ReverseFind(TCHAR('/')) + 1)))
        catalogs.push_back(file);
    // The main window's status bar follows the catalogs: 0 starts it, then
    // the share fetched in hundredths, -1 ends it.
    ask(PM_STATUS_BAR_STEP, ProcessMessageValue(intptr_t{0}));
    CCatalogsFetched fetched;
    fetched.Count = static_cast<int>(catalogs.size());
    for (const CDiskFileInfo& file : catalogs) fetched.Bytes += static_cast<uint64_t>(file.m_stat.st_size);
    ask(PM_CATALOGS_FETCHED, &fetched);
    // The first failure ends the loop. The bar counts catalogs, not bytes: three give 33, 66 and
    // 100, while the first of 250 gives 0, raised to 1.
    for (size_t i = 0; result == 0 && i < catalogs.size(); ++i) {
      const CDiskFileInfo& file = catalogs[i];
      const KString bare = file.m_strName.Mid(file.m_strName.ReverseFind(TCHAR('/')) + 1);
      if (ask(PM_CONTINUE, nullptr) == 0) {
        result = LOG_RESULT_CANCELED;
        break;
      }
      ask(PM_ACTION_FILE, const_cast<TCHAR*>(static_cast<const TCHAR*>(bare)));
      if (!storage->GetFileWithin(file.m_strName, FromNativeText(temporary + "/" + NativeText(bare)),
                                  CBackupCatalog::GetFileSizeBound(), info.Errors))
        result = 2980;
      else
        ++info.Downloaded;
      if (result == 0) {
        ++fetched.Fetched;
        // Adds the size from the listing, as the total does, so both agree at the end.
        fetched.BytesFetched += static_cast<uint64_t>(file.m_stat.st_size);
        ask(PM_CATALOGS_FETCHED, &fetched);
      }
      // A position of 0 would start the bar again.
      ask(PM_STATUS_BAR_STEP, ProcessMessageValue(std::max<intptr_t>(1, static_cast<intptr_t>((i + 1) * 100 / catalogs.size()))));
    }
    // Failure and cancelling leave the loop without returning, so the bar is ended for them too.
    ask(PM_STATUS_BAR_STEP, ProcessMessageValue(-1));
    storage->Close();
  }
  if (result == 0 && set->m_nStorageType == CBackupStorageInfo::STORAGE_REMOVABLE) {
    // A medium holds only the catalogs of the backups written to it; those
    // of the other media of the set stay: each catalog of this medium
    // replaces only the local one of its name.
    MakePrivateFolders(FromNativeText(folder), error);
    error.clear();
    for (const auto& entry : fs::directory_iterator(temporary, error)) {
      std::error_code moved;
      // A failed move does not stop the others, so some catalogs may already be replaced when the
      // result is 2980.
      fs::rename(entry.path(), fs::path(folder) / entry.path().filename(), moved);
      if (moved) {
        info.Errors.Add(KString(_T("The catalog cannot be put in place: ")) +
                        FromNativeText((fs::path(folder) / entry.path().filename()).string()));
        result = 2980;
      }
    }
    if (error) result = 2980;
    if (result == 0) {
      int count = info.Downloaded;
      ask(PM_INFORMATION_VALUE, ProcessMessageValue(count));
    }
  } else if (result == 0) {
    // The complete set of catalogs takes the place of the old one.
    const std::string old = folder + ".old-" + std::to_string(getpid());
    fs::remove_all(old, error);
    // The old folder has to make way first: a rename cannot replace a folder that holds files.
    if (fs::exists(folder, error)) fs::rename(folder, old, error);
    if (!error) fs::rename(temporary, folder, error);
    if (error) {
      if (fs::exists(old)) fs::rename(old, folder, error);
      info.Errors.Add(KString(_T("The catalogs cannot be put in place: ")) + FromNativeText(folder));
      result = 2980;
    }
    fs::remove_all(old, error);
    int count = info.Downloaded;
    ask(PM_INFORMATION_VALUE, ProcessMessageValue(count));
  }
  // Failed and cancelled downloads come here too; after a swap nothing is left under this name.
  fs::remove_all(temporary, error);
  return result;
}
