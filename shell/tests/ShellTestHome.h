#pragma once
// The fixture of the shell's tests: a private OVINDO_HOME, and the
// program's English language file (packed, as it ships) as the active
// language manager.
#include <gtest/gtest.h>

#include "engine/BackupFileNames.h"
#include "engine/ReserveState.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"

namespace ov::test {

class ShellTestHome : public TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    // Start-up names the engine's databases, and the engine keeps them: each
    // test works on its own home's.
    CReserveState::SetFileNames(CBackupFileNames::GetSetDB(), CBackupFileNames::GetConfigDB());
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
