#pragma once
// Read-only converted copies of a string, for calls that need the other
// character set, and the selector of the encoding of text files.

#include "platform/win32/WinTypes.h"

// Fixed type: a mode read from a caller or a file may hold any number and is refused, not undefined.
enum CStringCharSetMode : int { CHARSET_ANSI = 0, CHARSET_UTF8 = 1, CHARSET_UNICODE = 2 };

// Multibyte text (ANSI code page or UTF-8; both are UTF-8 here).
class CImmutableANSIString {
 public:
  explicit CImmutableANSIString(const WCHAR* text) : CImmutableANSIString(text, CP_ACP) {}
  CImmutableANSIString(const WCHAR* text, UINT codePage);
  explicit CImmutableANSIString(const char* text);
  CImmutableANSIString(const char* text, int) : CImmutableANSIString(text) {}
  ~CImmutableANSIString();
  CImmutableANSIString(const CImmutableANSIString&) = delete;
  CImmutableANSIString& operator=(const CImmutableANSIString&) = delete;

  const unsigned char* GetData() const { return reinterpret_cast<const unsigned char*>(m_data); }
  operator const char*() const { return m_data; }
  int GetLength() const;

 private:
  char* m_data;
};

class CImmutableUNICODEString {
 public:
  explicit CImmutableUNICODEString(const char* text) : CImmutableUNICODEString(text, CP_ACP) {}
  CImmutableUNICODEString(const char* text, UINT codePage);
  explicit CImmutableUNICODEString(const WCHAR* text);
  CImmutableUNICODEString(const WCHAR* text, int) : CImmutableUNICODEString(text) {}
  ~CImmutableUNICODEString();
  CImmutableUNICODEString(const CImmutableUNICODEString&) = delete;
  CImmutableUNICODEString& operator=(const CImmutableUNICODEString&) = delete;

  const unsigned char* GetData() const { return reinterpret_cast<const unsigned char*>(m_data); }
  operator const WCHAR*() const { return m_data; }
  int GetLength() const;

 private:
  WCHAR* m_data;
};
