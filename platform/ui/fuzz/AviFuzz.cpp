// libFuzzer target: AVI clips opened by the animation control, which reads
// the RIFF chunks and decodes the frames (uncompressed or RLE8). The input
// becomes a file with the RIFF and "AVI " marks in place, so that every input
// is taken for a clip.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/AnimateCtrl.h"
#include "testing/fuzz/FuzzGui.h"

namespace {

struct Player {
  CWnd parent;
  CAnimateCtrl animation;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ov::fuzz::StartOffscreenGui();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Player* player = [] {
    auto* made = new Player;
    made->parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0);
    made->animation.Create(WS_VISIBLE, CRect(0, 0, 100, 100), &made->parent, 50);
    return made;
  }();
  if (size < 12) return 0;
  std::string clip(reinterpret_cast<const char*>(data), size);
  clip.replace(0, 4, "RIFF");
  clip.replace(8, 4, "AVI ");
  KString path = ov::fuzz::FuzzFolder::Get().Write("clip.avi", clip);
  if (player->animation.Open(path)) {
    player->animation.Seek(1);
    player->animation.Close();
  }
  return 0;
}
