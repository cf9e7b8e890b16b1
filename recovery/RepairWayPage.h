#pragma once
// CRepairWayPage: the first page of the full repair wizard: make recovery
// media, save the repair information, or restore from it. The way chosen
// here is shared with the destination page, which works in the direction
// it gives.
#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"

class CRepairWayPage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("RepairWayPage"); }

  CRepairWayPage();

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;

  // 0 media, 1 save, 2 restore (the radio buttons' order).
  int m_nWay = 0;
  // The sheet has recovery-media pages after this one: without them the
  // media way is not offered.
  BOOL m_bMediaPages = FALSE;

 protected:
  CHTMLStatic m_Header;
  CHTMLStatic m_SaveText;
  CHTMLStatic m_RestoreText;
};
