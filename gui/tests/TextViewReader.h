#pragma once
// What the program's own text window shows, read in a modal hook.
#include <string>

#include "gui/TextViewDlg.h"

namespace ov::test {

struct ShownText {
  std::u16string text, title;
};

// The text and caption of `window` when it is a text window; empty ones
// for any other window.
inline ShownText ReadTextView(HWND window) {
  ShownText shown;
  auto* view = dynamic_cast<CTextViewDlg*>(CWnd::FromHandlePermanent(window));
  if (!view) return shown;
  CString text, caption;
  view->GetDlgItemText(IDC_TEXT_VIEW_EDIT, text);
  view->GetWindowText(caption);
  shown.text = text.GetString();
  shown.title = caption.GetString();
  return shown;
}

}  // namespace ov::test
