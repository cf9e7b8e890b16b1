#pragma once
// CReserveProcess: the process part of a set: the set's lock and messages
// (CProcessObject) over the properties it runs on. CDirInfo joins it with
// the set's properties.
#include "engine/ProcessObject.h"

class CReserveSet;

class CReserveProcess : public CProcessObject {
 public:
  // Not owned: the properties belong to the object this process is part of.
  explicit CReserveProcess(CReserveSet* properties) : m_pProperties(properties) {}
  CReserveProcess(const CReserveProcess&) = delete;
  CReserveProcess& operator=(const CReserveProcess&) = delete;
  ~CReserveProcess() override = default;

  CReserveSet* GetProperties() const { return m_pProperties; }

 private:
  CReserveSet* m_pProperties;
};
