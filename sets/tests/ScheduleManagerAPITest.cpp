// The program's side of the scheduler: what the engine keeps between runs
// lives in the program key (the newest failed run reported, per set; the
// scheduler's data blob), and no password is ever asked for cron tasks.
#include "sets/ScheduleManagerAPI.h"

#include <gtest/gtest.h>

#include "engine/core/ReserveSet.h"
#include "sets/tests/WizardTestHome.h"

namespace {

using ScheduleManagerAPITest = WizardTestHome;

TEST_F(ScheduleManagerAPITest, ReportedFailuresAreKeptPerSet) {
  CScheduleManagerAPI api;
  CReserveSet documents, photos;
  documents.m_strDescription = _T("Documents");
  photos.m_strDescription = _T("Photos");
  struct Row {
    CReserveSet* set;
    int value;
  };
  // A null set stands for the total over all sets. The negative and the largest int check that the
  // sign and the full range survive storage.
  const Row rows[] = {{&documents, 7}, {&photos, -3}, {nullptr, 0x7fffffff}};
  int value = 0;
  for (const Row& row : rows) EXPECT_FALSE(api.GetLogHashStorage().Get(row.set, value));
  // All three are written before any is read back, so rows sharing a value name would overwrite
  // each other and show up below.
  for (const Row& row : rows) EXPECT_TRUE(api.GetLogHashStorage().Set(row.set, row.value));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // A new object has to find the values in the store, not in the memory of the one that wrote
    // them.
    CScheduleManagerAPI again;
    ASSERT_TRUE(again.GetLogHashStorage().Get(row.set, value));
    EXPECT_EQ(value, row.value);
  }
  EXPECT_EQ(CScheduleManagerAPI::CLHStorage::GetValueName(&documents), KString(_T("SchedErrorCode_Documents")));
  EXPECT_EQ(CScheduleManagerAPI::CLHStorage::GetValueName(nullptr), KString(_T("SchedErrorCode_total")));
}

TEST_F(ScheduleManagerAPITest, DataBlobIsStoredReadAndDeleted) {
  CScheduleManagerAPI api;
  // The zero in the middle would cut the blob short if it were kept as text.
  const unsigned char blob[5] = {1, 2, 0, 255, 9};
  unsigned char read[16] = {};
  DWORD size = sizeof(read);
  EXPECT_FALSE(api.GetPasswordStorage().Load(read, size));
  ASSERT_TRUE(api.GetPasswordStorage().Save(blob, sizeof(blob)));
  // The size is the buffer's capacity going in and the blob's length coming out, here 16 and then
  // 5, so it is set again before each Load.
  size = sizeof(read);
  ASSERT_TRUE(api.GetPasswordStorage().Load(read, size));
  ASSERT_EQ(size, sizeof(blob));
  EXPECT_EQ(0, memcmp(read, blob, sizeof(blob)));
  EXPECT_TRUE(api.GetPasswordStorage().Delete());
  size = sizeof(read);
  EXPECT_FALSE(api.GetPasswordStorage().Load(read, size));
}

TEST_F(ScheduleManagerAPITest, CronTasksNeedNoPasswordSoNoQuestionOpens) {
  CScheduleManagerAPI api;
  bool opened = false;
  // Any modal window would set the flag, so the answer 1 must come without a dialog.
  ui::SetModalHook([&](HWND) { opened = true; });
  EXPECT_TRUE(api.IsPasswordDisabled());
  EXPECT_EQ(api.AskAuthInformation(), 1);
  EXPECT_FALSE(opened);
}

}  // namespace
