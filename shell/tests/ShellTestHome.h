#pragma once
// The fixture of the shell's tests: a private OVINDO_HOME, and the
// program's English language file (packed, as it ships) as the active
// language manager.
#include <gtest/gtest.h>

#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"

namespace ov::test {

class ShellTestHome : public TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    g_pfnLangFilePreprocess = UnpackLanguageFile;
    ASSERT_TRUE(m_lang.Load(GetProgramFolderFileName(u"ENGLISH.lng")));
    g_pLangManager = &m_lang;
  }
  void TearDown() override {
    g_pLangManager = nullptr;
    g_pfnLangFilePreprocess = nullptr;
    TestHome::TearDown();
  }
  CLangManager m_lang;
};

}  // namespace ov::test
