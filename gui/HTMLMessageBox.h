#pragma once
// CHTMLMessageBox: a modal box that behaves as the system message box (the
// same style bits choose icon, buttons and default button, the same result
// codes come back) but shows its text as HTML, with formatting, lists and
// working links. The button captions are fixed English words, as those of
// the system box are.

#include <vector>

#include "gui/HTMLCtrl.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "resources/gui.h"

class CHTMLMessageBox : public CDialog {
 public:
  enum { IDD = IDD_HTML_MESSAGE_BOX };
  // The renderer's control id.
  static constexpr UINT kTextId = 100;

  // A null text counts as empty.
  CHTMLMessageBox(const TCHAR* html, UINT style);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;

  // The slots of the buttons shown, in the order they were shown.
  const std::vector<DWORD>& GetShownButtons() const { return m_ShownButtons; }
  CHTMLCtrl& GetTextCtrl() { return m_Text; }
  const CString& GetText() const { return m_strText; }

 protected:
  // Shows the slot's button with the text and makes `result` its id.
  void ShowButton(int slot, const TCHAR* text, int result);
  // Focuses the index-th shown button and makes it the default one; an
  // index beyond the shown buttons leaves the first shown one the default.
  void SetDefaultButton(int index);

  CStatic m_Icon;
  CHTMLCtrl m_Text;
  CString m_strText;
  std::vector<DWORD> m_ShownButtons;
  UINT m_nStyle;

 private:
  // The slot buttons, found once before any of them is renumbered (a
  // renumbered slot may take the number of another one).
  CWnd* m_pSlots[6] = {};
  int m_nButtonTop = 0;
};
