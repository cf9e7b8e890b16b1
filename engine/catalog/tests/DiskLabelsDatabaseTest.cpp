/*
 * Stores media labels under archive names in a set's label file and looks them up through a second
 * object on the same file, so the answers come from what was stored. Only the last part of an
 * archive's path counts in a lookup.
 */
#include "engine/catalog/DiskLabelsDatabase.h"

#include <gtest/gtest.h>

#include "engine/core/ReserveSet.h"
#include "testing/TestHome.h"

namespace {

class DiskLabelsDatabaseTest : public ov::test::TestHome {};

TEST_F(DiskLabelsDatabaseTest, EachFileKnowsTheMediaThatHoldIt) {
  CReserveSet set;
  set.m_strName = _T("docs");
  CDiskLabelsDatabase labels(set.GetDiskLabelsFile());
  KStringArray found;
  EXPECT_FALSE(labels.GetLabels(_T("docs_1.zip"), found));
  EXPECT_TRUE(labels.AddLabel(_T("docs/s1/docs_1.zip"), _T("Monday")));
  // The tab and line break are part of the label and must come back unchanged, without splitting
  // the entry.
  EXPECT_TRUE(labels.AddLabel(_T("docs_1.zip"), _T("Tuesday\twith\na tab")));
  EXPECT_TRUE(labels.AddLabel(_T("docs_1.zip"), _T("Monday")));  // once only
  EXPECT_TRUE(labels.AddLabel(_T("docs_2.zip"), _T("100%")));
  // Read by another object, as a restore reads it later.
  CDiskLabelsDatabase again(set.GetDiskLabelsFile());
  found.Add(_T("Monday"));  // already in the caller's list: not added twice
  // GetLabels appends to the caller's list: Monday stays at index 0 and the Tuesday label lands at
  // index 1.
  EXPECT_TRUE(again.GetLabels(_T("other/folder/docs_1.zip"), found));
  ASSERT_EQ(2, found.GetSize());
  EXPECT_EQ(KString(_T("Tuesday\twith\na tab")), found[1]);
  found.RemoveAll();
  EXPECT_TRUE(again.GetLabels(_T("docs_2.zip"), found));
  ASSERT_EQ(1, found.GetSize());
  EXPECT_EQ(KString(_T("100%")), found[0]);
  // Another set keeps its own.
  CReserveSet other;
  other.m_strName = _T("mail");
  found.RemoveAll();
  EXPECT_FALSE(CDiskLabelsDatabase(other.GetDiskLabelsFile()).GetLabels(_T("docs_1.zip"), found));
}

}  // namespace
