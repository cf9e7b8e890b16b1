#pragma once
// A run of text in one font, or the empty line-break marker that block tags
// leave. Fonts come from the process-wide font cache, so every distinct
// font state makes one font for the life of the process.

#include "gui/FormatTextOutCtrl.h"

class CWordInfo : public CFormatTextOutCtrl::CHTMLItem {
 public:
  // A font cache entry: a font state and the font made from it (owned).
  class CLink {
   public:
    explicit CLink(const CFormatTextOutCtrl::CFontInfo& info) : m_info(info), m_pFont(info.CreateFont()) {}
    ~CLink() { delete m_pFont; }
    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;
    CFormatTextOutCtrl::CFontInfo m_info;
    CFont* m_pFont;
  };

  // kind 3 for text, kind 1 (empty text and link) for the line break.
  // Every "&nbsp;" of the text becomes one blank.
  CWordInfo(CFormatTextOutCtrl* owner, int kind, const TCHAR* text, const CFormatTextOutCtrl::CFontInfo& font,
            const TCHAR* link);

  void Measure(CDC* dc, const RECT* available) override;
  int Draw(CDC* dc, int x, int y) override;

  const KString& GetText() const { return m_strText; }
  const CFormatTextOutCtrl::CFontInfo& GetFontInfo() const { return m_fontInfo; }

 private:
  CFont* Font();

  CFormatTextOutCtrl::CFontInfo m_fontInfo;
  KString m_strText;
  CFont* m_pFont = nullptr;  // borrowed from the font cache
};

// The first cached font of an equal state, else a new entry's font. Entries
// are never removed while the program runs, so the pointer stays valid.
CFont* GetCachedFont(const CFormatTextOutCtrl::CFontInfo* info);

// The font cache (entries appended, never removed).
extern CTypedPtrArray<CDynArray, CWordInfo::CLink*> g_FontCache;
