#pragma once
// CRecoveryImageBurn: writes a finished recovery image to a blank disc of a
// recorder, the work of the burn page's worker. The page lists the
// recorders (FindWriters), asks the user when the disc is not ready or not
// blank (the question callback: true tries again), shows the progress and,
// on failure, the text of the returned number with the recorder's status.
//
// Results: 0 written; otherwise -1 with the text number of the failure:
// 3318 no recorder chosen, 3319 the recorder cannot be taken, 3310 the
// image cannot be read or has no size, 3314 the image is not a whole number
// of 2048-byte blocks, 3315 writing failed, 3311 the user gave up waiting
// for a blank disc.
#include <functional>
#include <vector>

#include "engine/devices/CDRecorder.h"

class CRecoveryImageBurn {
 public:
  enum { BLOCK_SIZE = 2048 };
  // Bytes of the image written, of all (see CDiscDrive::CWriteProgress).
  typedef CDiscDrive::CWriteProgress CProgress;
  typedef std::function<bool()> CAskRetry;

  // The recorders that write discs; empty when there are none or when the
  // drives cannot be reached.
  static std::vector<KString> FindWriters(CCDRecorder& recorder);

  // `textId` receives the failure's text number, `status` the recorder's
  // status lines for the message.
  static int Burn(CCDRecorder& recorder, const KString& writer, const KString& imagePath, const CProgress& progress,
                  const CAskRetry& askRetry, int& textId, KString& status);
};
