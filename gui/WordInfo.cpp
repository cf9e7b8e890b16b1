#include "gui/WordInfo.h"

#include <string>

#include "gui/GdiHelpers.h"
#include "platform/ui/WinApi.h"

CTypedPtrArray<CDynArray, CWordInfo::CLink*> g_FontCache;

CFont* GetCachedFont(const CFormatTextOutCtrl::CFontInfo* info) {
  for (INT_PTR i = 0; i < g_FontCache.GetSize(); ++i)
    if (g_FontCache[i]->m_info.IsEqual(*info)) return g_FontCache[i]->m_pFont;
  auto* link = new CWordInfo::CLink(*info);
  g_FontCache.Add(link);
  return link->m_pFont;
}

namespace {

// Numeric character references (&#60; or &#x3C;) stand for one character
// each, so that a text put into a page can show '<', '>' and '&' without
// becoming markup. The named sequences other than &nbsp; stay as written.
KString DecodeCharacterReferences(const KString& text) {
  if (text.Find(u"&#") < 0) return text;
  std::u16string out;
  const std::u16string s(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
  for (size_t i = 0; i < s.size();) {
    if (s[i] == u'&' && i + 2 < s.size() && s[i + 1] == u'#') {
      const bool hex = s[i + 2] == u'x' || s[i + 2] == u'X';
      size_t j = i + (hex ? 3 : 2);
      uint32_t code = 0;
      size_t digits = 0;
      for (; j < s.size() && digits < 6; ++j, ++digits) {
        const char16_t c = s[j];
        int value = c >= u'0' && c <= u'9'             ? c - u'0'
                    : hex && c >= u'a' && c <= u'f'    ? c - u'a' + 10
                    : hex && c >= u'A' && c <= u'F'    ? c - u'A' + 10
                                                       : -1;
        if (value < 0) break;
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(value);
      }
      if (digits && j < s.size() && s[j] == u';' && code > 0 && code <= 0xFFFF && (code < 0xD800 || code > 0xDFFF)) {
        out += static_cast<char16_t>(code);
        i = j + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return KString(out.c_str());
}

}  // namespace

CWordInfo::CWordInfo(CFormatTextOutCtrl* owner, int kind, const TCHAR* text,
                     const CFormatTextOutCtrl::CFontInfo& font, const TCHAR* link)
    : CHTMLItem(owner, kind, link), m_fontInfo(font), m_strText(text ? text : u"") {
  m_strText.Replace(u"&nbsp;", u" ");
  m_strText = DecodeCharacterReferences(m_strText);
}

CFont* CWordInfo::Font() {
  if (!m_pFont) m_pFont = GetCachedFont(&m_fontInfo);
  return m_pFont;
}

// Text is drawn without prefix processing: an ampersand in a document is an
// ampersand, not the mark of an accelerator key.
void CWordInfo::Measure(CDC* dc, const RECT* available) {
  CFont* font = Font();
  CRect rect = available ? CRect(*available) : CRect();
  CFont* previous = font && font->GetSafeHandle() ? dc->SelectObject(font) : nullptr;
  if (m_nKind == CFormatTextOutCtrl::kLineBreak) {
    dc->DrawText(u" ", 1, &rect, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  } else {
    dc->SetTextColor(m_fontInfo.m_crColor);
    if (m_strText.IsEmpty())
      rect.SetRectEmpty();
    else
      dc->DrawText(m_strText, m_strText.GetLength(), &rect, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  }
  if (previous) dc->SelectObject(previous);
  m_cx = m_strText.IsEmpty() ? 0 : rect.Width();
  m_cy = rect.Height();
}

int CWordInfo::Draw(CDC* dc, int x, int y) {
  if (m_nKind == CFormatTextOutCtrl::kLineBreak || m_strText.IsEmpty()) return m_cy;
  CFont* font = Font();
  m_rcItem = CRect(x, y, x + m_cx, y + m_cy);
  // What lies under the word's corner before it is drawn: its page or cell.
  dc->SetTextColor(ReadableOn(m_fontInfo.m_crColor, dc->GetPixel(x, y)));
  CFont* previous = font && font->GetSafeHandle() ? dc->SelectObject(font) : nullptr;
  CRect rect = m_rcItem;
  dc->DrawText(m_strText, m_strText.GetLength(), &rect, DT_NOPREFIX | DT_SINGLELINE);
  if (previous) dc->SelectObject(previous);
  return m_cy;
}
