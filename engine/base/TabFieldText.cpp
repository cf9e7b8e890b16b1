/*
 * Turns a field into text without tabs or line breaks and back again.
 */
#include "engine/base/TabFieldText.h"

KString EscapeTabField(const KString& text) {
  KString out;
  for (int i = 0; i < text.GetLength(); ++i) {
    switch (text[i]) {
      // Escaping '%' itself keeps the way back unambiguous: a literal "%09" is written "%2509" and
      // reads back as "%09", not as a tab.
      case '%': out += _T("%25"); break;
      case '\t': out += _T("%09"); break;
      case '\r': out += _T("%0D"); break;
      case '\n': out += _T("%0A"); break;
      default: out += text[i];
    }
  }
  return out;
}

KString UnescapeTabField(const KString& text) {
  KString out;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == '%' && i + 2 < text.GetLength()) {
      const KString code = text.Mid(i + 1, 2);
      // Zero means no known code; the '%' is then copied alone.
      const TCHAR ch = code == _T("25") ? '%' : code == _T("09") ? '\t' : code == _T("0D") ? '\r' : code == _T("0A") ? '\n' : 0;
      if (ch) {
        out += ch;
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}
