#pragma once
// CBaseSettingsPage: the base of the settings and set-up pages. Every such
// page has a Help button and F1 help that open the options page of the
// manual, and keeps a pointer to the record it edits (the caller's).

#include "platform/ui/PropertySheet.h"

class CBaseSettingsPage : public CPropertyPage {
 public:
  static constexpr UINT kHelpCommand = 57670;

  CBaseSettingsPage(void* record, UINT templateId);

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  const MessageMap* GetMessageMap() const override;
  // Opens "stdwin\options.htm" of the manual.
  BOOL OnHelp(void* helpInfo);
  // The sheet the page sits in, or null.
  CPropertySheet* GetParentSheet() const;

 protected:
  LRESULT OnHelpInfo(WPARAM wParam, LPARAM lParam);
  void* m_pRecord;
};
