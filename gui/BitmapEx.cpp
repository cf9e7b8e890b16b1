/*
 * Copies, draws, loads and recolours bitmaps by way of temporary memory DCs. CopyFrom,
 * LoadFromFile and ReplaceTransparentColor make the new bitmap first and only then delete the old
 * one and attach the result. GDI lets a bitmap be selected into just one DC at a time, so
 * selections are undone before the bitmap is used elsewhere.
 */
#include "gui/BitmapEx.h"

#include "gui/BMPLoader.h"

namespace {

// Block transfer of a whole bitmap to (x, y) of dc.
void DrawBitmap(CDC* dc, CBitmap* bitmap, short x, short y) {
  BITMAP bm{};
  if (!dc || !bitmap || !bitmap->m_hObject || !bitmap->GetBitmap(&bm)) return;
  CDC mem;
  if (!mem.CreateCompatibleDC(dc)) return;
  CBitmap* old = mem.SelectObject(bitmap);
  dc->BitBlt(x, y, bm.bmWidth, bm.bmHeight, &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
}

}  // namespace

BOOL CBitmapEx::CopyFrom(CDC* dc, CBitmap* source) {
  BITMAP bm{};
  if (!dc || !source || !source->m_hObject || !source->GetBitmap(&bm)) return FALSE;
  CDC mem;
  if (!mem.CreateCompatibleDC(dc)) return FALSE;
  CBitmap copy;
  // Made from `dc`, not from `mem`: a new memory DC holds a one-bit bitmap, and a bitmap
  // compatible with that would lose the colours.
  if (!copy.CreateCompatibleBitmap(dc, bm.bmWidth, bm.bmHeight)) return FALSE;
  CBitmap* old = mem.SelectObject(&copy);
  DrawBitmap(&mem, source, 0, 0);
  mem.SelectObject(old);
  DeleteObject();
  return Attach(copy.Detach());
}

void CBitmapEx::Draw(CDC* dc, short x, short y) { DrawBitmap(dc, this, x, y); }

void CBitmapEx::DrawTransparent(CDC* dc, short x, short y, COLORREF key) {
  BITMAP bm{};
  if (!dc || !m_hObject || !GetBitmap(&bm)) return;
  CDC source, back, object, mem, save;
  if (!source.CreateCompatibleDC(dc)) return;
  CBitmap* oldSource = source.SelectObject(this);
  SIZE size{bm.bmWidth, bm.bmHeight};
  source.DPtoLP(&size);
  const int w = size.cx, h = size.cy;
  if (!back.CreateCompatibleDC(dc) || !object.CreateCompatibleDC(dc) || !mem.CreateCompatibleDC(dc) ||
      !save.CreateCompatibleDC(dc)) {
    source.SelectObject(oldSource);
    return;
  }
  CBitmap backBits, objectBits, memBits, saveBits;
  backBits.CreateBitmap(w, h, 1, 1, nullptr);
  objectBits.CreateBitmap(w, h, 1, 1, nullptr);
  memBits.CreateCompatibleBitmap(dc, w, h);
  saveBits.CreateCompatibleBitmap(dc, w, h);
  CBitmap* oldBack = back.SelectObject(&backBits);
  CBitmap* oldObject = object.SelectObject(&objectBits);
  CBitmap* oldMem = mem.SelectObject(&memBits);
  CBitmap* oldSave = save.SelectObject(&saveBits);
  source.SetMapMode(dc->GetMapMode());

  save.BitBlt(0, 0, w, h, &source, 0, 0, SRCCOPY);
  // The mask: 1 where the picture has the key colour.
  COLORREF oldBk = source.SetBkColor(key);
  object.BitBlt(0, 0, w, h, &source, 0, 0, SRCCOPY);
  // Needed before the AND into `source` below: GDI turns the one bits of a mono picture into the
  // target DC's background colour.
  source.SetBkColor(oldBk);
  back.BitBlt(0, 0, w, h, &object, 0, 0, NOTSRCCOPY);
  // At a key pixel `object` is 1 and `back` 0: `mem` keeps the background, `source` turns black,
  // and the OR gives the background. At a red pixel `mem` turns black, `source` stays red, and the
  // OR gives red.
  mem.BitBlt(0, 0, w, h, dc, x, y, SRCCOPY);
  mem.BitBlt(0, 0, w, h, &object, 0, 0, SRCAND);
  source.BitBlt(0, 0, w, h, &back, 0, 0, SRCAND);
  mem.BitBlt(0, 0, w, h, &source, 0, 0, SRCPAINT);
  dc->BitBlt(x, y, w, h, &mem, 0, 0, SRCCOPY);
  // The AND blackened the key pixels of this object's own bitmap; the saved copy puts them back.
  source.BitBlt(0, 0, w, h, &save, 0, 0, SRCCOPY);

  back.SelectObject(oldBack);
  object.SelectObject(oldObject);
  mem.SelectObject(oldMem);
  save.SelectObject(oldSave);
  source.SelectObject(oldSource);
}

BOOL CBitmapEx::LoadFromFile(LPCWSTR path, void** bits, HANDLE section, DWORD offset) {
  HBITMAP loaded = LoadBMPFile(path, bits, section, offset);
  if (!loaded) return FALSE;
  DeleteObject();
  return Attach(loaded);
}

BOOL CBitmapEx::TakeOver(CBitmap* other) {
  DeleteObject();
  if (!other) return FALSE;
  return Attach(other->Detach());
}

BOOL CBitmapEx::ReplaceTransparentColor(COLORREF key, COLORREF background) {
  CDC dc;
  BITMAP bm{};
  if (!m_hObject || !GetBitmap(&bm) || !dc.CreateCompatibleDC(nullptr)) return FALSE;
  // Selected first so that `baked` takes this bitmap's colour format. Selecting `baked` then frees
  // this bitmap for DrawTransparent, which selects it into a DC of its own.
  CBitmap* old = dc.SelectObject(this);
  CBitmap baked;
  if (!baked.CreateCompatibleBitmap(&dc, bm.bmWidth, bm.bmHeight)) {
    dc.SelectObject(old);
    return FALSE;
  }
  dc.SelectObject(&baked);
  dc.FillSolidRect(0, 0, bm.bmWidth, bm.bmHeight, background);
  DrawTransparent(&dc, 0, 0, key);
  dc.SelectObject(old);
  DeleteObject();
  return Attach(baked.Detach());
}
