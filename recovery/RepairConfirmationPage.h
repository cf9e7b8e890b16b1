#pragma once
// CRepairConfirmationPage: what the recovery media hold and replace, and a
// choice the user must make before they are made: the wizard goes on only
// with the first choice.
#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"

class CRepairConfirmationPage : public CPropertyPage {
 public:
  // `baseText`: the text of the page; the two choices are the next two.
  explicit CRepairConfirmationPage(int baseText);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  const MessageMap* GetMessageMap() const override;
  void UpdateButtons();

  // -1 none yet, 0 go on, 1 do not.
  int m_nChoice = -1;

 protected:
  CHTMLStatic m_Text;
  int m_nBaseText;
};
