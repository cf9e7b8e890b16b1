#pragma once
// CCopyTargetCombo: the copy wizard's "Copy to" field, which opens with the
// last target in it. Whatever brings the user into the field selects that
// target whole, so that a folder typed then replaces it instead of being
// added to it: the focus arriving (by Tab, by the window opening, by a
// click) and the first click into the field after that, which would
// otherwise put the caret into the selected text. Once the user has typed,
// or chosen a part of the text with the mouse, clicks place the caret as
// in any field.

#include "platform/ui/ComboBox.h"

class CCopyTargetCombo : public CComboBox {
 public:
  const MessageMap* GetMessageMap() const override;

 private:
  LRESULT OnSetFocus(WPARAM, LPARAM);
  LRESULT OnKillFocus(WPARAM, LPARAM);
  LRESULT OnButtonUp(WPARAM, LPARAM);
  LRESULT OnKey(WPARAM, LPARAM);
  LRESULT OnSelectAll(WPARAM, LPARAM);

  // The next click into the field selects its text whole.
  bool m_bSelectOnClick = false;
};
