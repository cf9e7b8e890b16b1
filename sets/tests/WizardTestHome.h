#pragma once
// What the set wizard tests share: a private home with the shipped English
// texts and the branding record, a folder tree to back up, message boxes
// answered and noted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/FileTypesDatabase.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

class WizardTestHome : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    m_files.Write("docs/letters/a.txt", "first letter");
    m_files.Write("docs/letters/b.txt", "second letter");
    m_files.Write("docs/photo.jpg", "not really a picture");
    m_files.MakeFolder("storage");
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_messages.push_back(text);
      return IDOK;
    });
  }
  KString Folder(const char* name) const { return m_files.Path(name) + _T("/"); }
  // Saves a set of that description backing up "docs" into "storage".
  void SaveSet(const TCHAR* description) const {
    CDirInfo set;
    set.m_strDescription = description;
    set.m_IncludeList.Add(TRUE, Folder("docs"), CFileTypesDatabase::AllFilesType, _T(""));
    set.m_strStoragePath = Folder("storage");
    ASSERT_NE(set.Save(), 0);
  }
  // The set of that description in the sets database, or null; the caller
  // frees it with CDirInfoDatabase::Delete.
  static CDirInfo* FindSaved(const TCHAR* description) {
    CDirInfoDatabase database(0);
    while (CDirInfo* set = database.GetNext()) {
      if (set->m_strDescription == KString(description)) return set;
      CDirInfoDatabase::Delete(set);
    }
    return nullptr;
  }
  std::string Crontab() const {
    return HomeFolder().Exists("crontab") ? HomeFolder().Read("crontab") : std::string();
  }

  ov::test::TempFolder m_files;
  std::vector<std::u16string> m_messages;
};
