// The simple page's summary of a choice it cannot show as presets: every
// source with its types, as HTML in which a path is text, never markup.
#include "sets/SimpleSetPanel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/FileFilterList.h"
#include "platform/win32/KnownFolders.h"
#include "sets/tests/WizardTestHome.h"

namespace {

using SimpleSetPanelTest = WizardTestHome;

TEST_F(SimpleSetPanelTest, SummaryEscapesPathsAndNamesTheirTypes) {
  struct Row {
    const char* what;
    const TCHAR* path;
    const TCHAR* types;
    const TCHAR* shown;   // must be in the summary
    const TCHAR* absent;  // must not
  };
  const Row rows[] = {
      {"markup in a folder name", _T("/home/u/<b>odd</b> & co/"), _T("*.txt"), _T("odd"), _T("<b>")},
      {"a plain folder", _T("/srv/data/"), _T("*.doc"), _T("/srv/data/ (*.doc)"), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CFileFilterList list;
    list.Add(TRUE, row.path, row.types, _T(""));
    const KString html = CSimpleSetPanel::BuildFilterSummaryHtml(list);
    EXPECT_GE(html.Find(row.shown), 0) << ov::test::ToUtf8(html);
    if (row.absent) {
      EXPECT_LT(html.Find(row.absent), 0) << ov::test::ToUtf8(html);
    }
  }
}

TEST_F(SimpleSetPanelTest, ATickedFolderThatIsNotThereIsNamed) {
  const std::string pictures = UserHomeFolder() + "/Pictures";
  std::filesystem::create_directories(UserHomeFolder() + "/Documents");
  std::filesystem::remove_all(pictures);
  CSimpleSetPanel panel;
  panel.m_bDocuments = 1;
  panel.m_bPictures = 1;
  panel.m_nStorage = CSimpleSetPanel::STORAGE_FOLDER;
  panel.m_strFolder = static_cast<const TCHAR*>(Folder("storage"));
  CDirInfo set;
  KString thrown;
  try {
    panel.StoreProperties(&set);
  } catch (const TCHAR* text) {
    thrown = text;
  } catch (int id) {
    FAIL() << "refused with text " << id;
  }
  EXPECT_GE(thrown.Find(ov::test::FromUtf8(pictures)), 0) << ov::test::ToUtf8(thrown);
  EXPECT_GE(thrown.Find(_T("untick Pictures")), 0) << ov::test::ToUtf8(thrown);

  // Once the folder is there, both folders are backed up.
  std::filesystem::create_directories(pictures);
  EXPECT_NO_THROW(panel.StoreProperties(&set));
  EXPECT_EQ(set.m_IncludeList.GetSize(), 2);
}

}  // namespace
