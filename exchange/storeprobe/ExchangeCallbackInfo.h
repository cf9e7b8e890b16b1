#pragma once
// storeprobe's callback object and mailbox storage for the mailbox test. The
// storage keeps nothing: it refuses folders and messages, so that a dump
// shows that a mailbox can be opened and its first messages read, and ends.

#include <memory>
#include <mutex>
#include <vector>

#include "exchange/dump/ExchangeDumpAPI.h"

class ExchangeMailboxStorage : public IExchangeMailboxStorage {
 public:
  ExchangeMailboxStorage(uint32_t value1, uint32_t value2) : m_nValue1(value1), m_nValue2(value2) {}
  virtual ~ExchangeMailboxStorage() = default;

  int SaveFolder(IMAPIFolder*, const char*, CDynamicMemoryBlock*) override { return 0; }
  int SaveMessage(ILockBytes*, const char*, SBinary*, int*) override { return 0; }
  int FinishMailbox() override { return 0; }
  void SetStoreEntryID(const BYTE*, ULONG) override {}
  int NeedMessage(SPropValue*, int) override { return 1; }
  int MarkDeletedMessages(DeletedMessageFunction, void*) override { return 1; }

 private:
  [[maybe_unused]] uint32_t m_nValue1;
  [[maybe_unused]] uint32_t m_nValue2;
};

class ExchangeCallbackInfo : public CExchangeDumpAPI::CCallbackInfo {
 public:
  virtual ~ExchangeCallbackInfo() = default;
  // The storages live until the program ends.
  IExchangeMailboxStorage* OpenMailBox(const char* name, const char* dn) override;
  // Prints the kind and the code and lets the dump go on.
  int ReportError(int kind, HRESULT code, const char* text) override;
  int IsInterrupted() override { return 0; }

 private:
  std::mutex m_lock;
  std::vector<std::unique_ptr<ExchangeMailboxStorage>> m_storages;
};
