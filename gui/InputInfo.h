#pragma once
// An INPUT of the document. Only check boxes (TYPE=CHECKBOX, any case) get
// a window; any other type only takes the control height on its line. The
// box is made at the first draw, listed in g_HTMLControlItems and hooked, so
// that everything sent to it is reported to the window holding the renderer.

#include "gui/FormatTextOutCtrl.h"
#include "platform/ui/Controls.h"
#include "platform/ui/WindowHooks.h"

class CInputInfo : public CFormatTextOutCtrl::CHTMLItem, public CFormatTextOutCtrl::CHTMLControlItem {
 public:
  CInputInfo(CFormatTextOutCtrl* owner, const CHTMLTag& tag);
  ~CInputInfo() override;

  void Measure(CDC*, const RECT*) override {}
  int Draw(CDC* dc, int x, int y) override;

  KString GetName() override { return m_strName; }
  HWND GetWindow() override { return m_button.GetSafeHwnd(); }
  CFormatTextOutCtrl* GetOwner() override { return m_pOwner; }

  CButton& GetButton() { return m_button; }
  const KString& GetType() const { return m_strType; }
  HHOOK GetHook() const { return m_hHook; }

 private:
  CButton m_button;
  KString m_strName;
  KString m_strType;
  KString m_strChecked;  // non-empty: the box starts ticked
  int m_nControlWidth = 0;
  int m_nControlHeight = 0;
  HHOOK m_hHook = nullptr;
};
