#include "engine/rescue/RecoveryImageBurn.h"

#include <sys/stat.h>

#include "engine/rescue/RecoveryTexts.h"

std::vector<KString> CRecoveryImageBurn::FindWriters(CCDRecorder& recorder) {
  std::vector<KString> writers;
  if (recorder.Init() == -1) return writers;
  for (CASPIManager::CUnit* unit = recorder.GetFirstUnit(); unit; unit = recorder.GetNextUnit())
    if (recorder.IsRecordableCDDrive(unit)) writers.push_back(unit->GetTitle());
  return writers;
}

int CRecoveryImageBurn::Burn(CCDRecorder& recorder, const KString& writer, const KString& imagePath,
                             const CProgress& progress, const CAskRetry& askRetry, int& textId, KString& status) {
  textId = 0;
  auto fail = [&](int id) {
    textId = id;
    status = recorder.GetErrorText();
    return -1;
  };
  if (writer.IsEmpty()) return fail(3318);
  if (recorder.GetUnitCount() == 0) recorder.Init();
  if (!recorder.SelectUnitByTitle(writer)) return fail(3319);
  struct stat st;
  if (stat(RecoveryUtf8(imagePath).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(3310);
  // Checked before the disc is touched: a write-once disc is never left
  // with a part of an image.
  if (st.st_size % BLOCK_SIZE != 0) return fail(3314);
  // Wait for a blank disc; the user decides how long.
  for (;;) {
    bool ready = recorder.LoadLockAndWaitMedium() && recorder.GetDrive() &&
                 recorder.GetDrive()->GetMedium() == CDiscDrive::Medium::Blank;
    if (ready) break;
    if (!askRetry || !askRetry()) {
      // Giving up lets the disc go too: the drive is not left locked.
      recorder.LockUnLockRemoval(0);
      textId = 3311;
      return -1;
    }
  }
  int result = 0;
  if (st.st_size > 0) {
    KString reason;
    DWORD error = recorder.GetDrive()->WriteImage(imagePath, progress, reason);
    if (error) {
      textId = 3315;
      status = reason;
      result = -1;
    }
  }
  recorder.LockUnLockRemoval(0);
  recorder.UnLoadMedium();
  return result;
}
