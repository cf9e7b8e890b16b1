/*
 * Brings the help requests of a settings page together in OnHelp, which opens one fixed manual
 * page and ignores its argument. The Help button arrives as a command, F1 as a key message before
 * dispatch, and WM_HELP through the message map. Other commands and key messages go on to
 * CPropertyPage.
 */
#include "gui/BaseSettingsPage.h"

#include "gui/HelpPages.h"

CBaseSettingsPage::CBaseSettingsPage(void* record, UINT templateId) : CPropertyPage(templateId), m_pRecord(record) {
  // The sheet enables its Help button only for pages with this flag.
  m_psp.dwFlags |= PSP_HASHELP;
}

const MessageMap* CBaseSettingsPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CBaseSettingsPage>(CPropertyPage::GetMessageMap())
                                    .Message(WM_HELP, &CBaseSettingsPage::OnHelpInfo);
  return &map;
}

BOOL CBaseSettingsPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The layer's sheets send IDHELP for their Help button; the tree sheet
  // sends the framework's help command.
  if (LOWORD(wParam) == kHelpCommand || (LOWORD(wParam) == IDHELP && lParam == 0)) return OnHelp(nullptr);
  return CPropertyPage::OnCommand(wParam, lParam);
}

BOOL CBaseSettingsPage::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) return OnHelp(nullptr);
  return CPropertyPage::PreTranslateMessage(msg);
}

LRESULT CBaseSettingsPage::OnHelpInfo(WPARAM, LPARAM lParam) { return OnHelp(reinterpret_cast<void*>(lParam)); }

BOOL CBaseSettingsPage::OnHelp(void*) {
  OpenHelpPage(m_hWnd, _T("stdwin\\options.htm"));
  return TRUE;
}

// A parent of another type also gives null.
CPropertySheet* CBaseSettingsPage::GetParentSheet() const { return dynamic_cast<CPropertySheet*>(GetParent()); }
