#pragma once
// CRepairDiscTypePage: the kind of recovery media: a CD image (an ISO image
// that starts the computer), or the recovery files in the folder Recovery
// of a removable drive. The drives offered are the mounted volumes the
// kernel calls removable, listed by their mount point; without any, only
// the image can be chosen.
#include "gui/HTMLStatic.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/recovery.h"

struct CRepairMediaInfo;

class CRepairDiscTypePage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("RepairDiscTypePage"); }

  explicit CRepairDiscTypePage(CRepairMediaInfo* info);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  const CToolTipCtrl& GetTips() const { return m_Tips; }

 protected:
  CComboBox m_Drives;
  CHTMLStatic m_RemovableText;
  CHTMLStatic m_ImageText;
  CHTMLStatic m_Header;
  CRepairMediaInfo* m_pInfo;
  // Without a removable drive, the greyed choice and its empty list say why
  // in their tips.
  CToolTipCtrl m_Tips;
};
