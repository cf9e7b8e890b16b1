/*
 * Copies the text character by character, replacing special ones with decimal references; null
 * gives an empty string, and text already escaped is escaped again.
 */
#include "gui/HtmlSafeText.h"

KString MakeHtmlSafeText(const TCHAR* text) {
  KString out;
  for (const TCHAR* p = text; p && *p; ++p) {
    switch (*p) {
      case '&': out += _T("&#38;"); break;
      case '<': out += _T("&#60;"); break;
      case '>': out += _T("&#62;"); break;
      case '"': out += _T("&#34;"); break;
      case '\'': out += _T("&#39;"); break;
      case '\\': out += _T("&#92;"); break;
      // A CR LF pair becomes two blanks.
      case '\r':
      case '\n': out += TCHAR(' '); break;
      default: out += *p; break;
    }
  }
  return out;
}
