#pragma once
// CAdviserSettigsPage: how often one advice may show ("AdviserShowLimit",
// 3 when missing; 0 for no limit) and what the adviser says at start-up
// ("AdviserStartupMessage": 0 the start-up tip, 1 the next advice of the
// series), both in the program key of the current user; and a button that
// forgets every show count. Constructing the page reads both values, which
// is how the adviser and the main frame read them.

#include <cstdint>

#include "platform/ui/PropertySheet.h"
#include "resources/gui.h"

class CAdviserSettigsPage : public CPropertyPage {
 public:
  enum { IDD = IDD_ADVISER_SETTINGS };
  LPCTSTR GetLangBlock() const override { return _T("AdviserSettings"); }

  CAdviserSettigsPage();

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  const MessageMap* GetMessageMap() const override;

  UINT m_nShowLimit = 3;
  int m_nStartupMessage = -1;  // -1: never chosen (first start)

 protected:
  void OnResetCounts();
};
