#pragma once
// CRestoreInfo: what a restore is to do: which files, from which point in
// time, to where, with which archive password.
#include <cstdint>
#include <vector>

#include "engine/keys/SecurityInfo.h"
#include "engine/restore/RestoreSet.h"
#include "util/KStringArray.h"

class CBackedUpFileInfo;
class CBackedFilesList;

class CRestoreInfo {
 public:
  // Binds the request to the set whose process runs it.
  void SetCommonInternalVariables(IRestoreSet* set) { m_pSet = set; }
  CDirInfo* GetProcess() const { return m_pSet ? m_pSet->GetDirInfo() : nullptr; }
  IRestoreSet* GetRestoreSet() const { return m_pSet; }
  // Empties the restore list.
  void FreeBackupArchiveArray() { m_RestoreList.clear(); }
  // Adds the file; the version restored is the newest one at RestorePoint
  // (0 = the newest of all). `reserved` is not used.
  void AddLatestVersionToRestoreList(const CBackedUpFileInfo* file, void* reserved);
  const std::vector<KString>& GetRestoreList() const { return m_RestoreList; }

  // What the backups in `list` hold of the restore list: how many files
  // have a version at RestorePoint, how many of the others an older backup
  // holds, and which backups those are. A choice none of whose files is
  // there at its point (every one deleted by then, as after a backup of an
  // emptied folder) restores nothing: the newest older backup that holds
  // the most of them is the one to offer instead.
  // Folders count for nothing: the empty folder a choice keeps at its point
  // is no file of it.
  struct CChoiceAtPoint {
    int Files = 0;              // files of the choice the backups know
    int AtPoint = 0;            // files with a version at the restore point
    int InOlder = 0;            // of the others, files an older backup holds
    int64_t PointBackup = 0;    // the backup the restore point stands for (0: none)
    int64_t NewestHolding = 0;  // the newest older backup holding the most of them (0: none)
  };
  CChoiceAtPoint ExamineChoice(const CBackedFilesList& list) const;

  // The archive password; empty = the set's own.
  KString Password;
  // The key and its password for archives enciphered with a key; an empty
  // key name means the set's own.
  CSecurityInfo Security;
  KString ArchiveFolder;   // unused by folder storages (archives are read in place)
  int UseTempFolder = 0;
  // "*" restores each file to its original place; otherwise the folder
  // below which the files are restored with their full paths.
  KString Target = _T("*");
  // Nonzero: registry keys of the list are written back into the registry;
  // zero: only their saved registry files are restored, as files.
  int RestoreRegistry = 0;
  int OptionA = 0;
  int OptionB = 0;
  alignas(8) int64_t RestorePoint = 0;  // C time; 0 = the newest versions
  KStringArray RestoredFiles;
  KString TargetFolder;    // the download folder of storage downloads

 private:
  IRestoreSet* m_pSet = nullptr;
  std::vector<KString> m_RestoreList;
};
