#pragma once
// An icon of the document: an icon file of the program folder, one of the
// system's stock icons by name, or an icon resource; "IDI_ICON_NOT_FOUND"
// stands in for an icon found nowhere.

#include "gui/FormatTextOutCtrl.h"

class CIconInfo : public CFormatTextOutCtrl::CHTMLItem {
 public:
  // cx, cy: the size to draw at; 0 x 0 draws at 32 x 32.
  CIconInfo(CFormatTextOutCtrl* owner, const TCHAR* name, int cx, int cy);
  ~CIconInfo() override;

  void Measure(CDC* dc, const RECT* available) override;
  int Draw(CDC* dc, int x, int y) override;
  HICON GetIcon() const { return m_hIcon; }
  BOOL OwnsIcon() const { return m_bOwned; }

 private:
  HICON m_hIcon = nullptr;
  BOOL m_bOwned = FALSE;  // loaded from a file: destroyed with the item
};
