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
