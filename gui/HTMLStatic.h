#pragma once
// A static control of a dialog that shows its window text as markup. Bind
// it to the template's static (DDX_Control, or SubclassDlgItem) and set the
// markup as the control's text; texts the language manager sets arrive the
// same way. The renderer is made at the first paint, over the static's
// client area, with the brush the dialog gives its statics; link commands
// and notifications go to the dialog.

#include "gui/HTMLCtrl.h"
#include "platform/ui/Controls.h"

class CHTMLStatic : public CStatic {
 public:
  // The id of the renderer inside the static.
  static constexpr UINT kRendererId = 100;

  CHTMLStatic();
  ~CHTMLStatic() override;

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  CHTMLCtrl& GetRenderer() { return m_renderer; }
  // The height (pixels) its text takes at its width, the renderer made now
  // when it was not yet: what a page places below the text goes there.
  int GetContentHeight();
  const CString& GetHTMLText() const { return m_strText; }

 private:
  void OnFirstPaint();
  // Makes the renderer over the client area, on the brush the parent gives
  // its statics for `dc`.
  void CreateRenderer(HDC dc);

  CHTMLCtrl m_renderer;
  CString m_strText;  // the template's own text is not taken over
  CBrush m_brush;     // a copy of the dialog's brush for statics
};
