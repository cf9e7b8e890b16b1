#pragma once
// An AVI clip of the document, played by an animation control that the
// layout places where the item stands. The clip is a file of the program
// folder or, when there is none of that name, an AVI resource.

#include "gui/FormatTextOutCtrl.h"
#include "platform/ui/AnimateCtrl.h"

class CAnimationInfo : public CFormatTextOutCtrl::CHTMLItem {
 public:
  CAnimationInfo(CFormatTextOutCtrl* owner, const TCHAR* source);

  // The control window, sized (cx, cy); null when it could not be made.
  CWnd* CreateControl(DWORD style, int cx, int cy, CWnd* parent, UINT id) override;
  // Opens the clip, again only when its resolved path changed.
  void Measure(CDC* dc, const RECT* available) override;
  // Moves the control to (x, y).
  int Draw(CDC* dc, int x, int y) override;

  CAnimateCtrl& GetControl() { return m_animate; }
  const KString& GetOpenedPath() const { return m_strOpenedPath; }

 private:
  CAnimateCtrl m_animate;
  KString m_strSource;
  KString m_strOpenedPath;
};
