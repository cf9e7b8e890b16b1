#pragma once
// CRunEndMessageDlg: the message that ends a run that went well, with the
// offer of the run's log. It stands beside the run window, never over the
// counters that tell what the run did, and Escape closes it as No does:
// IDYES shows the log, IDCANCEL (No, OK, Escape) only closes it.
#include "gui/HTMLMessageBox.h"
#include "platform/ui/Rect.h"
#include "util/KString.h"

class CRunEndMessageDlg : public CHTMLMessageBox {
 public:
  // `text` is plain text, "\n" breaking its lines; `runWindow` is the
  // window whose counters stay in view (may be null).
  CRunEndMessageDlg(const TCHAR* text, UINT style, HWND runWindow);

  BOOL OnInitDialog() override;

  const KString& GetPlainText() const { return m_strPlain; }
  UINT GetStyle() const { return m_nStyle; }

  // Where a box of `size` stands beside the run window `run` within the
  // work area `work`: below it, else above it, else to its right, else to
  // its left; where none of these fits, at the work area's bottom edge,
  // which on any screen that shows both lies below the run window's top.
  static CRect PlaceBeside(const CRect& run, CSize size, const CRect& work);

 private:
  KString m_strPlain;
  HWND m_hRunWindow;
};
