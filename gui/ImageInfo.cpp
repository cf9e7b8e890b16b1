/*
 * Loads pictures and shares them among items through g_ImageCache, a list searched from the start
 * by key. An item holds only its key; Measure and Draw each fetch the entry through GetImageLink,
 * which loads the picture on a miss, so a cleared cache refills by itself. An entry holds a
 * bitmap, an icon handle, or neither when nothing could be loaded; such an empty entry is found
 * again like any other, so loading is not retried until the cache is cleared.
 */
#include "gui/ImageInfo.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/FileAttributes.h"
#include "util/PathUtil.h"

CTypedPtrArray<CDynArray, CImageInfo::CLink*> g_ImageCache;

// The entry belongs to the cache, which may be cleared between two uses: use the pointer at once
// and do not store it.
CImageInfo::CLink* GetImageLink(const CImageInfo::CKey* key) {
  for (INT_PTR i = 0; i < g_ImageCache.GetSize(); ++i)
    if (g_ImageCache[i]->GetKey() == *key) return g_ImageCache[i];
  auto* link = new CImageInfo::CLink(*key);
  g_ImageCache.Add(link);
  return link;
}

void ClearImageCache() { g_ImageCache.RemoveAll(TRUE); }

KString CImageInfo::CLink::ResolvePath(const KString& source) {
  if (!source.IsEmpty() && source[0] == '/') return source;
  return GetProgramFolderFileName(source);
}

CImageInfo::CLink::CLink(const CKey& key) : m_key(key) {
  if (m_key.strSource.IsEmpty()) return;
  if (!Load(ResolvePath(m_key.strSource))) {
    // Names such as IDB_ADV_CLOSE reach the program's bitmap resources.
    HBITMAP resource = LoadBitmapW(AfxGetResourceHandle(), m_key.strSource);
    if (resource) m_bitmap.Attach(resource);
  }
  // The replacement is done once, at loading, with the background colour of the key; the same file
  // on two backgrounds therefore takes two entries.
  if (m_bitmap.GetSafeHandle() && m_key.bTransparent)
    m_bitmap.ReplaceTransparentColor(m_key.crKey, m_key.crBackground);
}

CImageInfo::CLink::~CLink() {
  if (m_hImage) DestroyIcon(m_hImage);
}

BOOL CImageInfo::CLink::Load(const KString& path) {
  DWORD attributes = GetFileAttributesW(path);
  // A missing file or a folder is no final failure: FALSE sends the constructor on to the bitmap
  // resources.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  if (m_bitmap.LoadFromFile(path)) return TRUE;
  // Other formats (and BMP files the loader refuses) through the image
  // reader; a file it cannot decode is no picture.
  HICON image = static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  if (!image) return FALSE;
  ICONINFO info{};
  if (!GetIconInfo(image, &info)) {
    DestroyIcon(image);
    return FALSE;
  }
  BITMAP bm{};
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof(bm), &bm)) m_sizeImage = CSize(bm.bmWidth, bm.bmHeight);
  // GetIconInfo makes both bitmaps anew for the caller, who has to delete them; they were needed
  // only for the size.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  // From here the entry owns the icon, and its destructor destroys it.
  m_hImage = image;
  return TRUE;
}

CSize CImageInfo::CLink::GetSize() const {
  if (m_bitmap.GetSafeHandle()) {
    BITMAP bm{};
    if (m_bitmap.GetBitmap(&bm)) return CSize(bm.bmWidth, bm.bmHeight);
    return CSize();
  }
  if (m_hImage) return m_sizeImage;
  return CSize();
}

BOOL CImageInfo::CLink::HasImage() const { return m_bitmap.GetSafeHandle() != nullptr || m_hImage != nullptr; }

void CImageInfo::CLink::Draw(CDC* dc, int x, int y) {
  if (m_bitmap.GetSafeHandle()) m_bitmap.Draw(dc, static_cast<short>(x), static_cast<short>(y));
  if (m_hImage) DrawIconEx(*dc, x, y, m_hImage, m_sizeImage.cx, m_sizeImage.cy, 0, nullptr, DI_NORMAL);
}

CImageInfo::CImageInfo(CFormatTextOutCtrl* owner, const TCHAR* source, const TCHAR* link, int transparent,
                       COLORREF key, COLORREF background)
    : CHTMLItem(owner, CFormatTextOutCtrl::kContent, link) {
  m_key.strSource = source ? source : u"";
  m_key.bTransparent = transparent;
  m_key.crKey = key;
  m_key.crBackground = background;
}

void CImageInfo::Measure(CDC*, const RECT*) {
  CSize size = GetImageLink(&m_key)->GetSize();
  m_cx = size.cx;
  m_cy = size.cy;
}

int CImageInfo::Draw(CDC* dc, int x, int y) {
  CLink* link = GetImageLink(&m_key);
  // An entry without a picture takes no height and leaves m_rcItem as it was. The size used below
  // comes from Measure, which must therefore have run before.
  if (!link->HasImage()) return 0;
  m_rcItem = CRect(x, y, x + m_cx, y + m_cy);
  link->Draw(dc, x, y);
  return m_cy;
}
