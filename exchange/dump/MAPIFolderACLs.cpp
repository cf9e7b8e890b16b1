/*
 * Reads a folder's permission rows one call at a time. The constructor only opens the modify table
 * and keeps quiet about a failure, which GetNextMember then reports. The first call reads all rows
 * at once; later calls just move on through that copy.
 */
#include "exchange/dump/MAPIFolderACLs.h"

CMAPIFolderACLs::CMAPIFolderACLs(IMAPIFolder* folder) {
  IUnknown* table = nullptr;
  HRESULT hr = folder ? folder->OpenProperty(PR_ACL_TABLE, &IID_IExchangeModifyTable, 0, MAPI_DEFERRED_ERRORS, &table)
                      : E_INVALIDARG;
  if (FAILED(hr)) {
    if (table) table->Release();
    return;
  }
  m_pModifyTable = static_cast<IExchangeModifyTable*>(table);
}

CMAPIFolderACLs::~CMAPIFolderACLs() {
  FreeProws(m_pRows);
  if (m_pTable) m_pTable->Release();
  if (m_pModifyTable) m_pModifyTable->Release();
}

HRESULT CMAPIFolderACLs::GetNextMember(ULONG* rights, KString* name, ULONG* entryIdSize, BYTE** entryId) {
  if (!m_pModifyTable) return E_NOINTERFACE;
  // A failed load leaves the row number at -1, so the next call tries again.
  if (m_nCurrentRow < 0) {
    FreeProws(m_pRows);
    m_pRows = nullptr;
    if (m_pTable) m_pTable->Release();
    m_pTable = nullptr;
    if (FAILED(m_pModifyTable->GetTable(0, &m_pTable)) ||
        FAILED(HrQueryAllRows(m_pTable, nullptr, nullptr, nullptr, 0, &m_pRows))) {
      FreeProws(m_pRows);
      m_pRows = nullptr;
      if (m_pTable) m_pTable->Release();
      m_pTable = nullptr;
      return E_NOINTERFACE;
    }
  }
  // The number never goes back, so calls after the last row keep giving MAPI_E_NOT_FOUND.
  ++m_nCurrentRow;
  if (static_cast<ULONG>(m_nCurrentRow) >= m_pRows->cRows) return MAPI_E_NOT_FOUND;
  const SRow& row = m_pRows->aRow[m_nCurrentRow];
  // An output whose column is absent from the row keeps its old value.
  for (ULONG i = 0; i < row.cValues; ++i) {
    const SPropValue& value = row.lpProps[i];
    if (value.ulPropTag == PR_ENTRYID) {
      if (entryIdSize) *entryIdSize = value.Value.bin.cb;
      if (entryId) *entryId = value.Value.bin.lpb;
    } else if (value.ulPropTag == PR_MEMBER_NAME_A) {
      if (name) *name = value.Value.lpszA;
    } else if (value.ulPropTag == PR_MEMBER_RIGHTS) {
      if (rights) *rights = value.Value.ul;
    }
  }
  return S_OK;
}
