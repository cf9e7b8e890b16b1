#pragma once
// CPropertyList: the properties of one object or table row, owned. String
// values are kept in the width of their tag; a value asked for in the other
// string width is converted (UTF-8 and UTF-16), so that callers of either
// build read the same text.

#include <string>
#include <vector>

#include "platform/mapi/MAPIInterfaces.h"
#include "platform/win32/FileFind.h"

class CPropertyList {
 public:
  struct CValue {
    ULONG tag = 0;
    LONGLONG number = 0;  // PT_LONG, PT_BOOLEAN, PT_I8, PT_SYSTIME (as 100 ns ticks)
    std::string bytes;    // PT_STRING8 (UTF-8), PT_UNICODE (UTF-16 units), PT_BINARY
  };

  void SetString(ULONG tag, const std::string& utf8);
  void SetLong(ULONG tag, LONGLONG value);
  void SetTime(ULONG tag, const FILETIME& time);
  void SetBinary(ULONG tag, const void* bytes, size_t size);
  void SetBinary(ULONG tag, const std::string& bytes) { SetBinary(tag, bytes.data(), bytes.size()); }
  // Takes the bytes over: a decoded attachment is not copied again.
  void SetBinary(ULONG tag, std::string&& bytes);
  // Takes a caller's value; FALSE for a type the list does not keep.
  bool Set(const SPropValue& value);
  void Remove(ULONG tag);

  // The value of this property id (any string width for strings).
  const CValue* Find(ULONG tag) const;
  std::string GetString(ULONG tag) const;  // UTF-8, empty when missing
  LONGLONG GetLong(ULONG tag, LONGLONG missing = 0) const;
  const std::vector<CValue>& Values() const { return m_values; }

  // The values of `tags` (every value with `tags` null) in one new MAPI
  // buffer, as IMAPIProp::GetProps answers: 0, or MAPI_W_ERRORS_RETURNED
  // when some were missing (those are PT_ERROR values).
  HRESULT GetProps(const SPropTagArray* tags, ULONG* count, SPropValue** values) const;

 private:
  std::vector<CValue> m_values;
  CValue& Slot(ULONG tag);
};
