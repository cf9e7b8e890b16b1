#include "gui/BMPLoader.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "util/FileAPI.h"
#include "util/FileHandle.h"

namespace {

// Sizes of the file's parts (all little-endian).
constexpr int64_t kFileHeader = 14;
constexpr DWORD kInfoHeader = 40;  // BITMAPINFOHEADER; later versions extend it
constexpr DWORD kMasks = 12;       // three DWORD colour masks

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadAt(const CFileHandle& file, int64_t pos, void* buffer, unsigned count) {
  if (CFileAPI::seek(file, pos, SEEK_SET) != pos) return false;
  return CFileAPI::read(file, buffer, count) == static_cast<int>(count);
}

}  // namespace

HBITMAP LoadBMPFile(LPCWSTR path, void** bits, HANDLE section, DWORD offset) {
  if (bits) *bits = nullptr;
  if (!path) return nullptr;
  CAutoCloseFileHandle file(CFileAPI::open_rb(path));
  if (file.IsFailed()) return nullptr;
  const int64_t length = CFileAPI::length(file);
  uint8_t head[kFileHeader + kInfoHeader];
  if (length < static_cast<int64_t>(sizeof head) || !ReadAt(file, 0, head, sizeof head)) return nullptr;
  if (head[0] != 'B' || head[1] != 'M') return nullptr;
  const int64_t pixelPos = Le32(head + 10);  // bfOffBits
  const DWORD headerSize = Le32(head + kFileHeader);
  // Core headers (12 bytes) and sizes beyond the file are not ours to show.
  if (headerSize < kInfoHeader || kFileHeader + headerSize > length) return nullptr;

  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + kMasks + 256 * sizeof(RGBQUAD), 0);
  BITMAPINFOHEADER hd;
  std::memcpy(&hd, head + kFileHeader, sizeof hd);
  const int bpp = hd.biBitCount;
  const bool bitfields = hd.biCompression == BI_BITFIELDS;
  if (hd.biWidth <= 0 || hd.biHeight == 0 || hd.biHeight == INT32_MIN || hd.biPlanes != 1) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  if (!(hd.biCompression == BI_RGB || (bitfields && (bpp == 16 || bpp == 32)))) return nullptr;
  if (bpp <= 8 && hd.biClrUsed > (1u << bpp)) return nullptr;
  if (hd.biClrUsed > 256) return nullptr;

  // The masks follow a 40-byte header and lie inside a longer one: either
  // way at the same place of the file. The colour table follows both.
  int64_t tablePos = kFileHeader + headerSize;
  if (bitfields && headerSize == kInfoHeader) tablePos += kMasks;
  const DWORD colours = bpp <= 8 ? (hd.biClrUsed ? hd.biClrUsed : 1u << bpp) : 0;
  const int64_t tableEnd = tablePos + int64_t(colours) * int64_t(sizeof(RGBQUAD));
  if (pixelPos < tableEnd || pixelPos > length) return nullptr;

  const int64_t stride = ((int64_t(hd.biWidth) * bpp + 31) / 32) * 4;
  const int64_t rows = hd.biHeight < 0 ? -int64_t(hd.biHeight) : int64_t(hd.biHeight);
  // A file too short for its pixels is refused before the section is made;
  // rows are compared first, so that a huge width times a huge height is
  // never computed.
  if (rows > 0 && stride > (length - pixelPos) / rows) return nullptr;
  const int64_t pixelBytes = stride * rows;
  if (pixelBytes > length - pixelPos || pixelBytes > INT32_MAX) return nullptr;

  hd.biSize = kInfoHeader;
  std::memcpy(info.data(), &hd, sizeof hd);
  uint8_t* after = info.data() + sizeof hd;
  if (bitfields && !ReadAt(file, kFileHeader + kInfoHeader, after, kMasks)) return nullptr;
  if (colours && !ReadAt(file, tablePos, after, colours * sizeof(RGBQUAD))) return nullptr;

  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                                    &pixels, section, offset);
  if (!bitmap) return nullptr;
  // Bytes after the pixel array (some writers pad files) are left unread.
  if (!pixels || !ReadAt(file, pixelPos, pixels, static_cast<unsigned>(pixelBytes))) {
    DeleteObject(bitmap);
    return nullptr;
  }
  if (bits) *bits = pixels;
  return bitmap;
}
