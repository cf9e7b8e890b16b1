#pragma once
// A picture of the document: a BMP file, any other picture file the image
// reader knows (kept with its own transparency), or a bitmap resource.
// Pictures are decoded once per distinct key and parse and shared through
// the image cache; items look their entry up at every use, so the cache can
// be cleared at any time.

#include "gui/BitmapEx.h"
#include "gui/FormatTextOutCtrl.h"

class CImageInfo : public CFormatTextOutCtrl::CHTMLItem {
 public:
  // What tells two pictures apart.
  struct CKey {
    KString strSource;
    int bTransparent = 0;
    COLORREF crKey = 0;
    COLORREF crBackground = 0;
    bool operator==(const CKey& o) const {
      return bTransparent == o.bTransparent && crKey == o.crKey && crBackground == o.crBackground &&
             strSource == o.strSource;
    }
  };

  // An image cache entry: loads the picture when made.
  class CLink {
   public:
    explicit CLink(const CKey& key);
    ~CLink();
    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;
    CSize GetSize() const;
    BOOL HasImage() const;
    void Draw(CDC* dc, int x, int y);
    const CKey& GetKey() const { return m_key; }
    // Where a source name is looked for as a file: an absolute path as it
    // is, anything else in the program folder.
    static KString ResolvePath(const KString& source);

   private:
    BOOL Load(const KString& path);

    CKey m_key;
    CBitmapEx m_bitmap;
    // A picture read by the image reader, alpha kept (owned).
    HICON m_hImage = nullptr;
    CSize m_sizeImage;
  };

  CImageInfo(CFormatTextOutCtrl* owner, const TCHAR* source, const TCHAR* link, int transparent, COLORREF key,
             COLORREF background);

  void Measure(CDC* dc, const RECT* available) override;
  int Draw(CDC* dc, int x, int y) override;
  const CKey& GetKey() const { return m_key; }

 private:
  CKey m_key;
};

CImageInfo::CLink* GetImageLink(const CImageInfo::CKey* key);
void ClearImageCache();

extern CTypedPtrArray<CDynArray, CImageInfo::CLink*> g_ImageCache;
