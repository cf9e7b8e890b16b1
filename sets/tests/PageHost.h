#pragma once
// A modeless sheet that shows one page of a set's sheets, for tests that
// drive the page by control id and press OK.
#include <gtest/gtest.h>

#include "platform/ui/PropertySheet.h"
#include "testing/ui/TestHelper.h"

class PageHost {
 public:
  explicit PageHost(CPropertyPage* page) : m_sheet(_T("Test")) {
    ui::EnsureApplication();
    m_sheet.AddPage(page);
  }
  ~PageHost() {
    if (m_sheet.m_hWnd) m_sheet.DestroyWindow();
  }
  bool Open() { return m_sheet.Create() != FALSE; }
  bool PressOk() { return m_sheet.PressButton(PSBTN_OK) != FALSE; }
  CPropertySheet& Sheet() { return m_sheet; }

 private:
  CPropertySheet m_sheet;
};
