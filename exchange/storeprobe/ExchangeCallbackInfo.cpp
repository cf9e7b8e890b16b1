/*
 * Gives the mailbox dump a new storage for each mailbox it opens and prints reported errors; the
 * lock lets several threads open mailboxes at once.
 */
#include "exchange/storeprobe/ExchangeCallbackInfo.h"

#include "exchange/storeprobe/ProbeOutput.h"

IExchangeMailboxStorage* ExchangeCallbackInfo::OpenMailBox(const char*, const char*) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_storages.push_back(std::make_unique<ExchangeMailboxStorage>(m_nUserValue1, m_nUserValue2));
  return m_storages.back().get();
}

int ExchangeCallbackInfo::ReportError(int kind, HRESULT code, const char*) {
  ProbePrint("**> ERROR %u, %08X\n", static_cast<unsigned>(kind), static_cast<unsigned>(code));
  return 1;
}
