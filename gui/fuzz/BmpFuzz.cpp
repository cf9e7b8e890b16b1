// libFuzzer target: BMP files through the loader of the GUI's pictures,
// which makes a DIB section of what the header declares.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gui/BMPLoader.h"
#include "platform/ui/Gdi.h"
#include "testing/fuzz/FuzzGui.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ov::fuzz::StartOffscreenGui();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KString path = ov::fuzz::FuzzFolder::Get().Write("picture.bmp", data, size);
  void* bits = nullptr;
  HBITMAP bitmap = LoadBMPFile(path, &bits);
  if (!bitmap) return 0;
  // Every pixel byte the section claims must be there to read.
  BITMAP described{};
  if (GetObjectW(bitmap, sizeof described, &described) == sizeof described && bits) {
    const size_t bytes = static_cast<size_t>(described.bmWidthBytes) * static_cast<size_t>(described.bmHeight);
    volatile unsigned char sum = 0;
    for (size_t i = 0; i < bytes; i += 64) sum = sum + static_cast<const unsigned char*>(bits)[i];
  }
  DeleteObject(bitmap);
  return 0;
}
