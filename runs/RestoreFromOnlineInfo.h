#pragma once
// CRestoreFromOnlineInfo: a restore request as the restore wizard fills it:
// the engine's request and whether only the checked items of the tree go
// into it. Built by its owner for one restore, never copied.
#include "engine/core/DirInfo.h"
#include "engine/restore/RestoreInfo.h"

class CRestoreFromOnlineInfo {
 public:
  // The request is bound to the set whose process runs it.
  explicit CRestoreFromOnlineInfo(CDirInfo* set) { Info.SetCommonInternalVariables(set); }
  CRestoreFromOnlineInfo(const CRestoreFromOnlineInfo&) = delete;
  CRestoreFromOnlineInfo& operator=(const CRestoreFromOnlineInfo&) = delete;
  virtual ~CRestoreFromOnlineInfo() { Info.FreeBackupArchiveArray(); }

  alignas(8) CRestoreInfo Info;
  int RestoreCheckedOnly = 0;
};
