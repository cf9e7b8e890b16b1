#pragma once
// KString: the one string type of the system. A single pointer to the
// characters of a reference-counted heap buffer; the buffer header stands
// directly in front of the characters. Copies share the buffer until one of
// them writes (copy-on-write). In the wide build (UNICODE) the characters are
// UTF-16 code units, in the narrow build bytes in the ANSI code page (UTF-8).

#include <cstdint>

#include "platform/win32/WinTypes.h"
#include "util/KFormat.h"

class KStringArray;

// Length of a C string of either width (null counts as empty).
int KStrLen(const char* text);
int KStrLenLong(const char16_t* text);
// Inlined into a call with a short literal, the compiler flags the reads
// past the literal's terminator that the loop never reaches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
inline int KStrLen(const char16_t* text) {
  if (!text) return 0;
  // Most texts are short: a plain loop finds their end before a vector scan pays off.
  for (int n = 0; n < 16; ++n)
    if (!text[n]) return n;
  return 16 + KStrLenLong(text + 16);
}
#pragma GCC diagnostic pop

// Header of a string buffer. The characters follow it, always terminated.
struct KStringData {
  int32_t nRefs;        // sharing strings; -1 = locked buffer or the shared empty buffer
  int32_t nDataLength;  // characters, without the terminator
  int32_t nAllocLength; // characters the buffer holds, without the terminator
  TCHAR* data() { return reinterpret_cast<TCHAR*>(this + 1); }
};

class KString {
 public:
  KString();
  KString(const TCHAR* text);
  KString(const KString& other);
  KString(KString&& other) noexcept;
  KString(TCHAR ch, int count);
  KString(double value, int decimals);
  ~KString();

  KString& operator=(const KString& other);
  KString& operator=(KString&& other) noexcept;
  KString& operator=(const TCHAR* text);

  int GetLength() const { return GetStringData()->nDataLength; }
  BOOL IsEmpty() const { return GetLength() == 0; }
  operator const TCHAR*() const { return m_pchData; }
  TCHAR operator[](int index) const { return m_pchData[index]; }
  TCHAR GetAt(int index) const { return m_pchData[index]; }
  BOOL operator==(const TCHAR* text) const;
  BOOL operator==(const KString& other) const;
  BOOL operator!=(const TCHAR* text) const { return !(*this == text); }
  BOOL operator!=(const KString& other) const { return !(*this == other); }
  void SetAt(int index, TCHAR ch);

  // Direct buffer access.
  TCHAR* GetBuffer(int minLength);
  void ReleaseBuffer(int newLength = -1);
  TCHAR* GetBufferSetLength(int newLength);
  TCHAR* LockBuffer();
  void UnlockBuffer();
  void FreeExtra();
  void Empty();

  // Concatenation.
  KString& operator+=(const TCHAR* text) {
    // The common case, text that fits behind our own text, stays inline.
    int n = KStrLen(text);
    KStringData* data = GetStringData();
    if (n > 0 && data->nRefs <= 1 && data->nDataLength + n <= data->nAllocLength && data->nAllocLength > 0) {
      __builtin_memcpy(m_pchData + data->nDataLength, text, static_cast<size_t>(n) * sizeof(TCHAR));
      data->nDataLength += n;
      m_pchData[data->nDataLength] = 0;
      return *this;
    }
    ConcatInPlace(n, text);
    return *this;
  }
  KString& operator+=(const KString& text);
  KString& operator+=(TCHAR ch);
  KString operator+(TCHAR ch) const;
  friend KString operator+(const KString& a, const TCHAR* b);
  friend KString operator+(const KString& a, const KString& b);
  friend KString operator+(const TCHAR* a, const KString& b);

  // Searching; character indexes, -1 when not found.
  int Find(TCHAR ch) const { return Find(ch, 0); }
  int Find(TCHAR ch, int start) const;
  int Find(const TCHAR* sub) const { return Find(sub, 0); }
  int Find(const TCHAR* sub, int start) const;
  int ReverseFind(TCHAR ch) const;
  BOOL IsPrefixOf(const TCHAR* path) const;

  // Extraction; a result equal to the whole text shares the buffer.
  KString Left(int count) const;
  KString Mid(int first) const;
  KString Mid(int first, int count) const;
  KString Right(int count) const;
  KString GetField(int index, const KString& separator) const;
  void AssignRange(const TCHAR* text, int first, int last);

  // Editing.
  int Insert(int index, const TCHAR* text);
  int Insert(int index, TCHAR ch);
  int Replace(TCHAR oldCh, TCHAR newCh);
  int Replace(const TCHAR* oldText, const TCHAR* newText);
  void ReplaceNoCase(const TCHAR* oldText, const TCHAR* newText);
  KString& MakeLower();
  KString& MakeUpper();
  void TrimLeft() { TrimLeft(TCHAR(' ')); }
  void TrimLeft(TCHAR ch);
  void TrimRight() { TrimRight(TCHAR(' ')); }
  void TrimRight(TCHAR ch);
  void TrimRight(const TCHAR* set);
  void CheckCorrectPath();
  void RemoveLastSymbol(TCHAR ch);
  void RemoveLastSymbol();
  int DivideOnParts(KStringArray& parts, TCHAR separator) const;

  // Formatting with the Windows printf rules (see KFormat.h).
  template <class... A>
  KString& Format(const TCHAR* format, const A&... args) {
    const KFormatArg list[] = {KFormatArg(), KFormatArg(args)...};
    return FormatV(format, KFormatArgs{list + 1, sizeof...(A)});
  }
  KString& FormatV(const TCHAR* format, KFormatArgs args);
  KString& FormatBigNumber(uint64_t number);
  KString& FormatStrSum(double value, int decimals);
  static KString FormatSize(uint64_t bytes);
  void AddThousandSeparators(TCHAR separator);
  double GetDoubleSum() const;
  BOOL IsNumber() const;

  // Conversions between character sets.
  static KString GetStringFromANSI(const char* text, UINT codePage = CP_ACP);
  void InitFromANSI(const char* text, UINT codePage = CP_ACP);
  static KString GetStringFromUNICODE(const WCHAR* text, UINT codePage = CP_ACP);
  void InitFromUNICODE(const WCHAR* text, UINT codePage = CP_ACP);

  // Buffer management, public as the rest of the library uses it.
  KStringData* GetStringData() const { return reinterpret_cast<KStringData*>(m_pchData) - 1; }
  void AssignCopy(int count, const TCHAR* chars);
  void CopyBeforeWrite();
  void AllocBeforeWrite(int length);

 private:
  void Init();
  void AllocBuffer(int length);
  void AllocBuffer(int length, int capacity);
  void Release();
  void ConcatInPlace(int count, const TCHAR* chars);
  void ConcatCopy(int count1, const TCHAR* chars1, int count2, const TCHAR* chars2);
  KString Extract(int first, int count) const;

  TCHAR* m_pchData;
};

