#pragma once
// CSetupPropertySheet: the set-up wizard that "/SETUP" opens: language,
// agreement, connection and mail pages as the branding chooses. Cancel asks
// first (in its confirmation mode) and removes a configuration file that the
// set-up made; Next on the last page finishes.
#include "gui/LogoPropertySheet.h"

class CSetupPropertySheet : public CLogoPropertySheet {
 public:
  CSetupPropertySheet(int confirmationMode, UINT startPage);

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  int m_nConfirmationMode;
  BOOL m_bConfigExisted;
};

// Titles the page with language text `textNumber` and adds it.
void AddSetupPage(CPropertySheet* sheet, CPropertyPage* page, int textNumber);

// Runs the set-up sheet and saves the configuration it edited. FALSE when
// the user declined the agreement (the set-up ended there), else TRUE.
BOOL RunSetupSheet();
