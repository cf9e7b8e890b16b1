#pragma once
// CSelectLanguagePage: the first page of the set-up sheet. The user picks
// the interface language among the language files beside the program; the
// choice applies at once to the rest of the set-up (the page replaces the
// running language manager) and is stored.
#include "platform/ui/Controls.h"
#include "platform/ui/PropertySheet.h"
#include "resources/shell.h"

class CSelectLanguagePage : public CPropertyPage {
 public:
  enum { IDD = IDD_SELECT_LANGUAGE };

  CSelectLanguagePage() : CPropertyPage(IDD) {}

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  const MessageMap* GetMessageMap() const override;
  void OnListDoubleClick();

  // Loads the language of that title ("GERMAN" for GERMAN.lng); on success
  // it becomes the program's language and the stored choice. On failure
  // nothing changes.
  static BOOL SwitchLanguage(const TCHAR* title);

 protected:
  CListBox m_List;
};
