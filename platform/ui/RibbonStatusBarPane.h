#pragma once
// A text element of a ribbon frame's status bar. Its width is measured by
// the "almost large" text when it has one, so that texts of about that
// length fit without the bar moving its other elements.

#include "platform/ui/RibbonBar.h"

class CMFCRibbonStatusBarPane : public CMFCRibbonBaseElement {
 public:
  CMFCRibbonStatusBarPane(UINT id, LPCTSTR text, BOOL isStatic = FALSE, HICON icon = nullptr,
                          LPCTSTR almostLargeText = nullptr)
      : CMFCRibbonBaseElement(id, text), m_strAlmostLargeText(almostLargeText ? almostLargeText : u"") {
    (void)isStatic, (void)icon;
  }
  void SetAlmostLargeText(LPCTSTR text) { m_strAlmostLargeText = text ? text : u""; }
  const CString& GetAlmostLargeText() const { return m_strAlmostLargeText; }

 private:
  CString m_strAlmostLargeText;
};
