/*
 * Turns the drive library's scan into a list of units and selects one by its address.
 */
#include "engine/devices/ASPIManager.h"

#include "util/CaseTables.h"

KString CASPIManager::CUnit::GetDescription() const {
  KString text = m_strVendor;
  if (!text.IsEmpty() && !m_strProduct.IsEmpty()) text += _T(" ");
  return text + m_strProduct;
}

int CASPIManager::Init() {
  m_Units.RemoveAll(1);
  // The selection points into the list just emptied, so it is dropped before the scan can fail.
  m_pSelected = nullptr;
  m_strError.Empty();
  std::vector<CDiscDriveLibrary::CUnitInfo> found;
  if (!CDiscDriveLibrary::Get().Scan(found, m_strError)) return -1;
  for (const CDiscDriveLibrary::CUnitInfo& info : found) {
    auto* unit = new CUnit;
    unit->m_strTitle = info.Address;
    unit->m_strVendor = info.Vendor;
    unit->m_strProduct = info.Product;
    unit->m_bRecorder = info.Recorder;
    m_Units.InsertAfter(unit);
  }
  return m_Units.GetSize();
}

BOOL CASPIManager::SelectUnitByTitle(const TCHAR* title) {
  m_pSelected = nullptr;
  // The walk moves the list's own cursor, so it disturbs a GetFirstUnit / GetNextUnit loop under
  // way.
  for (CUnit* unit = m_Units.GetFirst(); unit; unit = m_Units.GetNext())
    if (CompareStringsNoCase(unit->m_strTitle, title ? title : _T("")) == 0) {
      m_pSelected = unit;
      return TRUE;
    }
  return FALSE;
}
