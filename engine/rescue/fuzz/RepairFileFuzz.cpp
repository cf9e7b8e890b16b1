// libFuzzer target: repair files (".rep"), which come from a folder or a
// server. Whatever the bytes, the reader ends with sound entries or one of
// its refusals and a reason, and never takes an entry by a path it carries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/rescue/BackupRestoreConfiguration.h"
#include "testing/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const KString path = ov::fuzz::FuzzFolder::Get().Write("repair.rep", data, size);
  CBackupRestoreConfiguration configuration;
  std::vector<CBackupRestoreConfiguration::CEntry> entries;
  const int result = configuration.ReadRepairFile(path, entries);
  if (result) {
    if (result != CBackupRestoreConfiguration::RESTORE_NOT_REPAIR_FILE &&
        result != CBackupRestoreConfiguration::RESTORE_UNSAFE_ENTRY)
      std::abort();
    if (configuration.GetLastErrorText().IsEmpty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (entries.size() > static_cast<size_t>(CBackupRestoreConfiguration::MAX_ENTRIES)) std::abort();
  for (const auto& entry : entries) {
    if (entry.Data.size() > CBackupRestoreConfiguration::MAX_ENTRY_SIZE) std::abort();
    const KString name = _T("/") + entry.Name + _T("/");
    if (entry.Name.Left(1) == _T("/") || entry.Name.Find(TCHAR('\\')) >= 0 || name.Find(_T("/../")) >= 0)
      std::abort();
  }
  return 0;
}
