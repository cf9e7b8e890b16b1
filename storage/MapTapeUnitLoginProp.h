#pragma once
// CMapTapeUnitLoginProp: the second page of the wizard that reaches a
// shared tape unit. Each time it is shown it asks the computer of the
// record which units it shares (over TLS; the computer's certificate is
// remembered at this first contact), listed as the computer names them,
// each with its model beside it where the computer tells one; the user
// picks one and gives its password, which Finish checks with the computer
// before the record takes the unit and the password.
#include "engine/devices/TapeDeviceInfo.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/PropertySheet.h"
#include "resources/storage.h"

class CMapTapeUnitLoginProp : public CPropertyPage {
 public:
  enum { IDD = IDD_MAP_TAPE_UNIT_LOGIN };
  LPCTSTR GetLangBlock() const override { return _T("MapTapeUnitLoginProp"); }

  // The record stays the caller's.
  explicit CMapTapeUnitLoginProp(CTapeDeviceInfo* device) : CPropertyPage(IDD), m_pDevice(device) {}

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnWizardFinish() override;

  CListBox& GetUnitList() { return m_Units; }
  // The name of the unit in row `row` of the list; empty for none.
  KString GetUnitName(int row) const;

 private:
  // The units the record's computer shares, by name and as the list shows
  // them; FALSE after telling why not.
  BOOL ListUnits(KStringArray& names, KStringArray& lines);
  // Whether the computer takes the password for the unit; FALSE after
  // telling why not.
  BOOL CheckLogon(const KString& unit, const KString& password);

  CTapeDeviceInfo* m_pDevice;
  CListBox m_Units;
  KStringArray m_Names;  // the units' names, in the list's order
};
