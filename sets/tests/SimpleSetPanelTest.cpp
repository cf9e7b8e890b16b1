// The simple page's summary of a choice it cannot show as presets: every
// source with its types, as HTML in which a path is text, never markup.
#include "sets/SimpleSetPanel.h"

#include <gtest/gtest.h>

#include "engine/core/FileFilterList.h"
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

}  // namespace
