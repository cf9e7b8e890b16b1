#include "gui/WordInfo.h"

#include "platform/ui/WinApi.h"

CTypedPtrArray<CDynArray, CWordInfo::CLink*> g_FontCache;

CFont* GetCachedFont(const CFormatTextOutCtrl::CFontInfo* info) {
  for (INT_PTR i = 0; i < g_FontCache.GetSize(); ++i)
    if (g_FontCache[i]->m_info.IsEqual(*info)) return g_FontCache[i]->m_pFont;
  auto* link = new CWordInfo::CLink(*info);
  g_FontCache.Add(link);
  return link->m_pFont;
}

CWordInfo::CWordInfo(CFormatTextOutCtrl* owner, int kind, const TCHAR* text,
                     const CFormatTextOutCtrl::CFontInfo& font, const TCHAR* link)
    : CHTMLItem(owner, kind, link), m_fontInfo(font), m_strText(text ? text : u"") {
  m_strText.Replace(u"&nbsp;", u" ");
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
  dc->SetTextColor(m_fontInfo.m_crColor);
  CFont* previous = font && font->GetSafeHandle() ? dc->SelectObject(font) : nullptr;
  CRect rect = m_rcItem;
  dc->DrawText(m_strText, m_strText.GetLength(), &rect, DT_NOPREFIX | DT_SINGLELINE);
  if (previous) dc->SelectObject(previous);
  return m_cy;
}
