#pragma once
// CScheduleManagerAPI: OVShell's side of the engine's scheduler. Every
// caller that touches schedules builds one on its stack. It answers the
// engine's questions about the account the tasks run as, and keeps in the
// program key of HKEY_CURRENT_USER what the engine stores between runs: the
// scheduler's data blob ("SchedInfo", never looked into) and, per set, the
// mark of the newest failed run already reported ("SchedErrorCode_<set>").
//
// Tasks are entries of the account's cron table: cron asks no password, so
// IsPasswordDisabled is always true and the account question never opens
// its dialog; the account is the current user's.
#include "engine/core/DirInfoScheduleManagerAPI.h"

class CScheduleManagerAPI : public CDirInfoScheduleManagerAPI {
 public:
  class CPSWDStorage : public CDirInfoScheduleManagerAPI::CPasswordStorage {
   public:
    BOOL Save(const void* data, DWORD size) override;
    // `size` in: the buffer's size; out: the length read.
    BOOL Load(void* buffer, DWORD& size) override;
    BOOL Delete() override;
  };
  class CLHStorage : public CDirInfoScheduleManagerAPI::CLogHashStorage {
   public:
    BOOL Get(CReserveSet* set, int& value) override;
    BOOL Set(CReserveSet* set, int value) override;
    // "SchedErrorCode_" and the set's description, or "total" for none.
    static KString GetValueName(const CReserveSet* set);
  };

  CScheduleManagerAPI();
  ~CScheduleManagerAPI() override;

  int AskAuthInformation() override;
  BOOL IsPasswordDisabled() override;
  void BeginWait() override;
  void EndWait() override;

  CPSWDStorage& GetPasswordStorage() { return m_PasswordStorage; }
  CLHStorage& GetLogHashStorage() { return m_LogHashStorage; }

 private:
  CPSWDStorage m_PasswordStorage;
  CLHStorage m_LogHashStorage;
  int m_nWaits = 0;
};
