#pragma once
// CMAPIFolderACLs: the permission list of one folder, read row by row through
// the modify table of its PR_ACL_TABLE. "Default" (member 0) and "Anonymous"
// (member -1) arrive as ordinary rows.

#include "platform/mapi/MAPIFunctions.h"
#include "util/KString.h"

class CMAPIFolderACLs {
 public:
  explicit CMAPIFolderACLs(IMAPIFolder* folder);
  CMAPIFolderACLs(const CMAPIFolderACLs&) = delete;
  CMAPIFolderACLs& operator=(const CMAPIFolderACLs&) = delete;
  virtual ~CMAPIFolderACLs();

  // The next member; every output may be null. E_NOINTERFACE without a
  // permission table, MAPI_E_NOT_FOUND past the last row. The identifier's
  // bytes stay owned by this object.
  HRESULT GetNextMember(ULONG* rights, KString* name, ULONG* entryIdSize, BYTE** entryId);

 private:
  IExchangeModifyTable* m_pModifyTable = nullptr;
  IMAPITable* m_pTable = nullptr;
  SRowSet* m_pRows = nullptr;
  int m_nCurrentRow = -1;
};
