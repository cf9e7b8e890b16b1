#pragma once
// SplitFile: cuts one file into parts "<name>.001", "<name>.002", ... in a
// target folder (more digits when there are more than 999 parts), so that
// the parts joined in name order (`cat name.[0-9]*`) give the file back byte for
// byte. An archive enciphered for a key takes its wrapped password
// ("<name>.key") along into the folder: joined, the parts are read with the
// key and its password alone. The parts of a split that fails or is stopped
// are removed again: a pass leaves every part or none.
#include <atomic>
#include <cstdint>

#include "util/KString.h"
#include "util/KStringArray.h"

struct HWND__;
typedef HWND__* HWND;
struct SplitFileRequest;
// Asked by SplitFile; see the codes below.
using SplitCallback = int (*)(SplitFileRequest* request, int code, int value);

struct SplitFileRequest {
  // What the callback is asked.
  enum {
    CODE_PROGRESS = 1,      // value: percent of the pass done; the answer is ignored
    CODE_OVERWRITE = 3,     // a part is there already: nonzero overwrites it, 0 stops
    CODE_NEXT_PART = 4,     // value: the number of the part about to begin (2, 3, ...): nonzero stops
  };
  KString strSource;
  KString strTarget;        // the folder
  uint64_t nPartSize = 0;   // 0 when nParts is given
  uint64_t nParts = 0;      // 0 when nPartSize is given
  int nFlag = 1;
  SplitCallback pfnCallback = nullptr;
  HWND hWnd = nullptr;
};

// 0 when every part was written, -1 when the callback or `cancel` (read
// between blocks) stopped it, else the language text number of the
// failure. The parts written are appended to `produced`.
int SplitFile(SplitFileRequest* request, int flags, KStringArray* produced, const std::atomic<int>* cancel);
