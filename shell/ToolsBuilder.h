#pragma once
// The tool list: the companion programs and tools the main window offers,
// listed once for the main menu's Tools popup and the ribbon's Tools panel.
#include "platform/ui/Menu.h"
#include "util/KString.h"

class CToolsBuilder {
 public:
  virtual ~CToolsBuilder() = default;
  virtual void AddItem(UINT command, const TCHAR* text) = 0;
  virtual void AddSeparator() = 0;
};

// Fills a popup menu, which it owns until Detach.
class CToolsMenuBuilder : public CToolsBuilder {
 public:
  CToolsMenuBuilder() { m_Menu.CreatePopupMenu(); }
  void AddItem(UINT command, const TCHAR* text) override;
  void AddSeparator() override;
  HMENU GetMenu() const { return m_Menu.m_hMenu; }
  HMENU Detach() { return m_Menu.Detach(); }

 private:
  CMenu m_Menu;
};

// Adds the tools in their order, each only where it exists here, with
// separators between the groups; the network administration console only
// when the branding offers it.
void BuildToolsList(CToolsBuilder& builder, BOOL networkAdmin);
