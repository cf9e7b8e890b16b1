#pragma once
// The fixture of the windows' tests: a private OVINDO_HOME, the window
// system, the program's English language file (packed, as it ships) as the
// active language manager and a branding record as the program's own.
// Message boxes are noted and answered once NoteMessageBoxes() is called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace ov::test {

class ShellTestHome : public TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    ui::EnsureApplication();
    g_pfnLangFilePreprocess = UnpackLanguageFile;
    ASSERT_TRUE(m_lang.Load(GetProgramFolderFileName(u"ENGLISH.lng")));
    m_lang.SetLanguageName(u"English");
    g_pLangManager = &m_lang;
    g_pOEMInfo = &m_oem;
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    g_pOEMInfo = nullptr;
    g_pLangManager = nullptr;
    g_pfnLangFilePreprocess = nullptr;
    TestHome::TearDown();
  }
  // From now on every message box's text goes to m_boxes, and the box
  // answers m_boxAnswer.
  void NoteMessageBoxes() {
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_boxes.push_back(text);
      return m_boxAnswer;
    });
  }

  CLangManager m_lang;
  COEMInfo m_oem;
  std::vector<std::u16string> m_boxes;
  int m_boxAnswer = IDOK;
};

}  // namespace ov::test
