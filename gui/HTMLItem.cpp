// The parts of the item model that every item shares: the font state and
// the item base.

#include <algorithm>

#include "gui/FormatTextOutCtrl.h"
#include "gui/Globals.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"

namespace {
// Font heights beyond this many pixels are drawn at this size: a SIZE of a
// million would otherwise ask for glyphs no screen can show.
constexpr int kMaxFontHeight = 400;
}  // namespace

CFormatTextOutCtrl::CFontInfo::CFontInfo() : m_crColor(GetSysColor(COLOR_WINDOWTEXT)) {}

BOOL CFormatTextOutCtrl::CFontInfo::IsEqual(const CFontInfo& o) const {
  return m_crColor == o.m_crColor && m_nSize == o.m_nSize && m_bBold == o.m_bBold && m_bItalic == o.m_bItalic &&
         m_bUnderline == o.m_bUnderline && m_bStrikeOut == o.m_bStrikeOut && m_strFace == o.m_strFace;
}

CFont* CFormatTextOutCtrl::CFontInfo::CreateFont() const {
  LONG baseHeight = -11;
  LOGFONTW stock{};
  if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock) == sizeof(stock)) baseHeight = stock.lfHeight;
  long long height = static_cast<long long>(baseHeight) - 2LL * m_nSize;
  height = std::clamp<long long>(height, -kMaxFontHeight, kMaxFontHeight);

  // The faces in order, then the default face.
  std::vector<KString> faces;
  if (!m_strFace.IsEmpty()) {
    const TCHAR* s = m_strFace;
    const TCHAR* start = s;
    for (;; ++s) {
      if (*s == ',' || *s == 0) {
        faces.emplace_back(KString(std::u16string(start, s).c_str()));
        if (*s == 0) break;
        start = s + 1;
      }
    }
  }
  faces.emplace_back(KString(static_cast<const WCHAR*>(g_strDefaultFontFace)));

  auto* font = new CFont;
  for (const KString& face : faces)
    if (font->CreateFont(static_cast<int>(height), 0, 0, 0, m_bBold ? FW_BOLD : FW_NORMAL, static_cast<BYTE>(m_bItalic),
                         static_cast<BYTE>(m_bUnderline), static_cast<BYTE>(m_bStrikeOut), DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face))
      break;
  return font;
}

CFormatTextOutCtrl::CHTMLItem::CHTMLItem(CFormatTextOutCtrl* owner, int kind, const TCHAR* link)
    : m_strLink(link ? link : u""), m_pOwner(owner), m_nKind(kind) {}

CFormatTextOutCtrl::CHTMLItem* CFormatTextOutCtrl::CHTMLItem::HitTest(const POINT* point) {
  return point && PtInRect(&m_rcItem, *point) ? this : nullptr;
}

CWnd* CFormatTextOutCtrl::CHTMLItem::CreateControl(DWORD, int, int, CWnd*, UINT) { return nullptr; }
