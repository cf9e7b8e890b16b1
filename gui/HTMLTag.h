#pragma once
// One tag of our markup: its name and its attributes, in the order and the
// case they were written. Only a blank (U+0020) separates attributes; a value
// may be quoted with double quotes to keep its blanks.

#include "platform/ui/WinUser.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CHTMLTag {
 public:
  // The characters between '<' and '>'.
  CHTMLTag(const TCHAR* text, int length);
  virtual ~CHTMLTag() = default;

  const KString& GetName() const { return m_strName; }
  int GetAttributeCount() const { return m_names.GetSize(); }
  const KString& GetAttributeName(int index) const { return m_names[index]; }
  const KString& GetAttributeValue(int index) const { return m_values[index]; }
  // The value of the first attribute of that name (any case); empty when none.
  KString GetAttribute(const TCHAR* name) const;
  BOOL HasAttribute(const TCHAR* name) const;
  // "#rrggbb" only; FALSE, leaving *color alone, for anything else.
  BOOL GetColorAttribute(const TCHAR* name, COLORREF* color) const;
  COLORREF GetBkColor(COLORREF fallback) const;
  int GetAlign() const;
  // The decimal value of side + "MARGIN" (LEFT, RIGHT, TOP, BOTTOM).
  int GetMargin(const TCHAR* side) const;
  // WIDTH and HEIGHT, each kept within 0 .. kMaxSize.
  void GetSize(int* width, int* height) const;
  // The style a tag asks for in the attribute (WND_STYLE when name is
  // null): a comma-separated list whose names are not mapped to style bits,
  // so the caller's style always stands.
  DWORD GetWindowStyle(DWORD fallback, const TCHAR* name = nullptr) const;

  // The C runtime's decimal conversion (blanks, sign, digits; 0 without
  // digits), saturated to the int range instead of overflowing.
  static int Decimal(const TCHAR* text);

  // Sizes of controls and pictures named in markup stop here, so that a
  // typing error cannot ask for a window or a picture of a billion pixels.
  static constexpr int kMaxSize = 4096;

 private:
  void Add(const KString& name, const KString& value);

  KString m_strName;
  KStringArray m_names;
  KStringArray m_values;
};
