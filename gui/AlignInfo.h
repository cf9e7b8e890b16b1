#pragma once
// An alignment change inside a column: the lines that follow start in this
// alignment. It takes no room and draws nothing.

#include "gui/FormatTextOutCtrl.h"

class CAlignInfo : public CFormatTextOutCtrl::CHTMLItem {
 public:
  CAlignInfo(CFormatTextOutCtrl* owner, int align)
      : CHTMLItem(owner, CFormatTextOutCtrl::kAlignChange), m_nAlign(align) {}
  void Measure(CDC*, const RECT*) override {}
  int Draw(CDC*, int, int) override { return 0; }
  int GetAlign() const { return m_nAlign; }

 private:
  int m_nAlign;
};
