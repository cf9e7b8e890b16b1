#pragma once
// CString: the framework's string of UTF-16 text, the type in which window
// texts travel between the layer and our dialogs. Formatting with Windows
// rules lives in util; this type only holds, compares and cuts text.

#include <string>

#include "platform/ui/WinUser.h"

class CString {
 public:
  CString() = default;
  CString(const WCHAR* text);  // a resource number (MAKEINTRESOURCE) loads that string
  CString(const WCHAR* text, int length) : s_(text, static_cast<size_t>(length)) {}
  CString(WCHAR ch, int repeat = 1) : s_(static_cast<size_t>(repeat > 0 ? repeat : 0), ch) {}
  CString(std::u16string text) : s_(std::move(text)) {}

  int GetLength() const { return static_cast<int>(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  operator const WCHAR*() const { return s_.c_str(); }
  const WCHAR* GetString() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  WCHAR GetAt(int i) const { return s_[static_cast<size_t>(i)]; }
  WCHAR operator[](int i) const { return s_[static_cast<size_t>(i)]; }
  void SetAt(int i, WCHAR ch) { s_[static_cast<size_t>(i)] = ch; }

  CString& operator=(const WCHAR* text);
  CString& operator+=(const CString& o) { return s_ += o.s_, *this; }
  CString& operator+=(const WCHAR* text) { return text ? (s_ += text, *this) : *this; }
  CString& operator+=(WCHAR ch) { return s_ += ch, *this; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const WCHAR* b) { return CString(a.s_ + (b ? b : u"")); }
  friend CString operator+(const WCHAR* a, const CString& b) { return CString((a ? a : u"") + b.s_); }
  friend CString operator+(const CString& a, WCHAR b) { return CString(a.s_ + b); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const WCHAR* b) { return a.s_ == (b ? b : u""); }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, const WCHAR* b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

  int Compare(const WCHAR* o) const;
  int CompareNoCase(const WCHAR* o) const;
  int Find(WCHAR ch, int start = 0) const;
  int Find(const WCHAR* sub, int start = 0) const;
  int ReverseFind(WCHAR ch) const;
  int FindOneOf(const WCHAR* set) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString& MakeUpper();
  CString& MakeLower();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  CString& TrimRight(WCHAR ch);
  int Replace(const WCHAR* from, const WCHAR* to);
  int Replace(WCHAR from, WCHAR to);
  int Delete(int index, int count = 1);
  int Insert(int index, const WCHAR* text);
  CString Tokenize(const WCHAR* separators, int& start) const;

  // Direct access, as the Windows functions that fill a buffer need it.
  WCHAR* GetBuffer(int minLength);
  WCHAR* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // The string of that number in the string table of the resources.
  BOOL LoadString(UINT id);

 private:
  std::u16string s_;
};
