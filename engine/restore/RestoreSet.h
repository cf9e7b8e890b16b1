#pragma once
// IRestoreSet: the set whose archives a restore reads, as the restore asks
// it: the process that carries the restore's questions and progress, and the
// key and password its archives were written with. The set (CDirInfo) fills
// it; the restore's windows reach the set itself through it.
#include "engine/keys/ArchiveKeyProtection.h"

class CDirInfo;
class CProcessObject;

class IRestoreSet {
 public:
  virtual CDirInfo* GetDirInfo() = 0;
  virtual CProcessObject* GetRestoreProcess() = 0;
  virtual CArchiveKeyProtection::CSetKey GetRestoreKey() const = 0;

 protected:
  ~IRestoreSet() = default;
};
