#pragma once
// CPrintKeyPage: the second page of the key wizard. It offers to print the
// new key's dump (or to open it in the text editor when no printer exists,
// or when Ctrl is held at the click) or to save it to a file, and asks
// before the wizard ends without any of them.
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"
#include "util/KString.h"

class CPrintKeyPage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("PrintKeyPage"); }

  CPrintKeyPage();

  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  const MessageMap* GetMessageMap() const override;
  void OnPrintOrOpen();
  // Writes the dump into a file the user names.
  void OnSave();

  // The name of the key to dump (the generation page's); set by the wizard.
  const KString* m_pKeyName = nullptr;
  BOOL HasPrinter() const { return m_bPrinter; }
  BOOL IsDone() const { return m_bDone; }

 protected:
  BOOL m_bPrinter = FALSE;
  BOOL m_bDone = FALSE;
};

// The key wizard: name and password, then the dump. The name of the key
// made (empty when none was).
KString RunKeyWizard(CWnd* parent);
