/*
 * Copies a text character by character and replaces what HTML would read as markup; a null pointer
 * gives an empty result.
 */
#include "sets/HtmlSafeText.h"

KString MakeHtmlSafeText(const TCHAR* text) {
  KString safe;
  for (const TCHAR* p = text; p && *p; ++p) {
    switch (*p) {
      case '<': safe += TCHAR(0x2039); break;
      case '>': safe += TCHAR(0x203A); break;
      case '\r':
      case '\n': safe += TCHAR(' '); break;
      default: safe += *p; break;
    }
  }
  return safe;
}

KString MakeHtmlEntityText(const TCHAR* text) {
  KString out;
  for (const TCHAR* p = text; p && *p; ++p) {
    switch (*p) {
      // Each source character is handled once, so the ampersands of entities already written are
      // not escaped again: a&<b becomes a&amp;&lt;b.
      case '&': out += _T("&amp;"); break;
      case '<': out += _T("&lt;"); break;
      case '>': out += _T("&gt;"); break;
      case '"': out += _T("&quot;"); break;
      case '\'': out += _T("&#39;"); break;
      case '\\': out += _T("&#92;"); break;
      case '\r':
      case '\n': out += TCHAR(' '); break;
      default: out += *p; break;
    }
  }
  return out;
}
