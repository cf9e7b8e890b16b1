#pragma once
// The status bar of ribbon frames: elements (texts and progress bars)
// added from the left, the extended ones at the right end, a stretch pane
// between them.

#include <vector>

#include "platform/ui/RibbonProgressBar.h"
#include "platform/ui/RibbonStatusBarPane.h"
#include "platform/ui/StatusBar.h"

class CMFCRibbonStatusBar : public CStatusBar {
 public:
  ~CMFCRibbonStatusBar() override;
  // The bar owns the element from here on.
  void AddElement(CMFCRibbonBaseElement* element, LPCTSTR label, BOOL visible = TRUE);
  void AddExtendedElement(CMFCRibbonBaseElement* element, LPCTSTR label, BOOL visible = TRUE);
  CMFCRibbonBaseElement* FindElement(UINT id) const;
  // Sets a text element's text (and repaints); FALSE for an unknown id or
  // an element without text.
  BOOL SetElementText(UINT id, LPCTSTR text);
  // Measures the elements again, after a text or its sizing text changed.
  void RecalcLayout();
  // Repaints the pane of one element.
  void RedrawElement(const CMFCRibbonBaseElement* element);

 protected:
  void DrawPane(CDC& dc, int index, const CRect& r) override;

 private:
  // The element shown in pane `index` (null for the stretch pane).
  CMFCRibbonBaseElement* ElementAt(int index) const;
  void Adopt(CMFCRibbonBaseElement* element);
  std::vector<CMFCRibbonBaseElement*> m_left, m_right;
};
