#include "util/CharSet.h"

#include <cstring>
#include <string>

#include "platform/win32/CodePage.h"
#include "util/KString.h"

namespace {

char* CopyBytes(const std::string& bytes) {
  char* data = new char[bytes.size() + 1];
  std::memcpy(data, bytes.c_str(), bytes.size() + 1);
  return data;
}

WCHAR* CopyUnits(const std::u16string& units) {
  WCHAR* data = new WCHAR[units.size() + 1];
  std::memcpy(data, units.c_str(), (units.size() + 1) * sizeof(WCHAR));
  return data;
}

}  // namespace

// The array is sized for the whole converted text, so nothing is ever cut.
CImmutableANSIString::CImmutableANSIString(const WCHAR* text, UINT)
    : m_data(CopyBytes(Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view()))) {}

CImmutableANSIString::CImmutableANSIString(const char* text) : m_data(CopyBytes(text ? text : "")) {}

CImmutableANSIString::~CImmutableANSIString() { delete[] m_data; }

int CImmutableANSIString::GetLength() const { return static_cast<int>(std::strlen(m_data)); }

CImmutableUNICODEString::CImmutableUNICODEString(const char* text, UINT)
    : m_data(CopyUnits(Utf8ToUtf16(text ? std::string_view(text) : std::string_view()))) {}

CImmutableUNICODEString::CImmutableUNICODEString(const WCHAR* text)
    : m_data(CopyUnits(text ? std::u16string(text) : std::u16string())) {}

CImmutableUNICODEString::~CImmutableUNICODEString() { delete[] m_data; }

int CImmutableUNICODEString::GetLength() const { return KStrLen(m_data); }

KString KString::GetStringFromANSI(const char* text, UINT codePage) {
  KString result;
  result.InitFromANSI(text, codePage);
  return result;
}

KString KString::GetStringFromUNICODE(const WCHAR* text, UINT codePage) {
  KString result;
  result.InitFromUNICODE(text, codePage);
  return result;
}

#ifdef UNICODE
void KString::InitFromANSI(const char* text, UINT) {
  std::u16string wide = Utf8ToUtf16(text ? std::string_view(text) : std::string_view());
  AssignCopy(static_cast<int>(wide.size()), wide.data());
}

void KString::InitFromUNICODE(const WCHAR* text, UINT) { *this = text; }
#else
void KString::InitFromANSI(const char* text, UINT) { *this = text; }

void KString::InitFromUNICODE(const WCHAR* text, UINT) {
  std::string bytes = Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
  AssignCopy(static_cast<int>(bytes.size()), bytes.data());
}
#endif
