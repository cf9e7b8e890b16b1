#pragma once
// A bitmap with the few operations the windows need around pictures: copy,
// draw, draw leaving out a key colour, load a BMP file, take over another
// bitmap, and bake the key colour into a background once.

#include "platform/ui/DC.h"

class CBitmapEx : public CBitmap {
 public:
  CBitmapEx() = default;
  ~CBitmapEx() override = default;  // the base deletes the bitmap

  // Becomes a bitmap compatible with `dc` holding a copy of `source`.
  BOOL CopyFrom(CDC* dc, CBitmap* source);
  // The whole bitmap at (x, y) of `dc`.
  void Draw(CDC* dc, short x, short y);
  // The bitmap at (x, y), leaving `dc` unchanged wherever the bitmap has
  // the key colour. The bitmap's own pixels are unchanged afterwards.
  void DrawTransparent(CDC* dc, short x, short y, COLORREF key);
  // LoadBMPFile, attached on success; the object is unchanged on failure.
  BOOL LoadFromFile(LPCWSTR path, void** bits = nullptr, HANDLE section = nullptr, DWORD offset = 0);
  // Deletes this bitmap and takes `other`'s handle from it.
  BOOL TakeOver(CBitmap* other);
  // Replaces every pixel of the key colour by `background`, so that later
  // draws are plain copies.
  BOOL ReplaceTransparentColor(COLORREF key, COLORREF background);
};
