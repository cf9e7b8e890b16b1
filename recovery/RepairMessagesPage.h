#pragma once
// CRepairMessagesPage: the last page of the recovery-media road: the
// build's errors, or, after a build without errors, the recovery
// instructions it wrote, in a fixed-pitch list the user can print or save.
// Its only wizard button is Finish.
#include "gui/HTMLStatic.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"

struct CRepairMediaInfo;

class CRepairMessagesPage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("RepairMessagesPage"); }

  explicit CRepairMessagesPage(CRepairMediaInfo* info);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  const MessageMap* GetMessageMap() const override;
  void OnPrint();
  void OnSave();

  // The lines shown, as one text with line ends.
  KString GetText() const;

 protected:
  CListBox m_List;
  CHTMLStatic m_Header;
  CRepairMediaInfo* m_pInfo;
  CFont m_Font;
};
