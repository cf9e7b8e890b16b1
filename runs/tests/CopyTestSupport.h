#pragma once
// The fixture of the copy tools' tests: a private home with the English
// texts, a folder of real files, and message boxes answered by the test
// (every box's text is kept, in order).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalog/FilesToBackupArray.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "testing/TempFolder.h"

namespace copytest {

class CopyToolsTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    // Boxes are noted in m_boxes as the home notes them, but answered by
    // m_answer.
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT type) {
      m_boxes.push_back(text);
      return m_answer ? m_answer(text, type) : 0;
    });
  }
  template <typename... A>
  std::u16string Text(int number, const A&... args) {
    return std::u16string(static_cast<const TCHAR*>(m_lang.GetMessage(number, args...)));
  }
  // How many boxes showed exactly this text.
  int Shown(const std::u16string& text) const {
    int count = 0;
    for (const std::u16string& box : m_boxes) count += box == text ? 1 : 0;
    return count;
  }
  // A list of real files of the folder, in the order given.
  void AddFiles(CFilesToBackupArray& files, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      CFileSearcher::CFileInfo info;
      ASSERT_TRUE(info.Init(m_folder.Path(name))) << name;
      files.Add(info, 0);
    }
  }
  static bool IsDirectory(const std::string& path) { return std::filesystem::is_directory(path); }

  ov::test::TempFolder m_folder;
  std::function<int(const std::u16string& text, UINT type)> m_answer;
};

}  // namespace copytest
