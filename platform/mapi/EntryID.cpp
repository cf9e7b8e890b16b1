/*
 * Converts entry identifiers between a kind with text fields and one flat run of bytes. Bytes
 * writes the flat form, ToBuffer copies it into a MAPI buffer, and Parse takes it back only when
 * prefix, kind and field count all fit.
 */
#include "platform/mapi/EntryID.h"

#include <cstring>

#include "platform/mapi/MAPIFunctions.h"

namespace {

constexpr BYTE kProviderUID[16] = {0x6F, 0x76, 0x69, 0x6E, 0x64, 0x6F, 0x2D, 0x6D,
                                   0x61, 0x69, 0x6C, 0x64, 0x69, 0x72, 0x2B, 0x2B};

// A new kind needs its count here, since 0 makes Parse refuse it.
size_t FieldsOf(BYTE kind) {
  switch (kind) {
    case CEntryID::STORE: return 2;
    case CEntryID::FOLDER: return 3;
    case CEntryID::MESSAGE: return 5;
    case CEntryID::ADDRESS: return 2;
    default: return 0;
  }
}

}  // namespace

bool CEntryID::Parse(const void* bytes, ULONG size) {
  const auto* p = static_cast<const char*>(bytes);
  // 21 is 4 flag bytes, 16 UID bytes and the kind byte.
  if (!p || size < 21 || memcmp(p, "\0\0\0\0", 4) != 0 || memcmp(p + 4, kProviderUID, 16) != 0) return false;
  size_t count = FieldsOf(static_cast<BYTE>(p[20]));
  if (!count) return false;
  std::vector<std::string> fields;
  size_t at = 21;
  while (at < size) {
    const void* end = memchr(p + at, 0, size - at);
    // Each field must end inside the given size. "srv" and "bob" with their zeros move at from 21
    // to 25 to 29.
    if (!end) return false;
    size_t length = static_cast<const char*>(end) - (p + at);
    fields.emplace_back(p + at, length);
    at += length + 1;
  }
  if (fields.size() != count) return false;
  // Assigned only after every check, so a failed Parse leaves the object unchanged.
  m_kind = static_cast<Kind>(p[20]);
  m_fields = std::move(fields);
  return true;
}

std::string CEntryID::Bytes() const {
  std::string bytes(4, '\0');
  bytes.append(reinterpret_cast<const char*>(kProviderUID), 16);
  bytes += static_cast<char>(m_kind);
  for (const std::string& field : m_fields) {
    bytes += field;
    bytes += '\0';
  }
  return bytes;
}

HRESULT CEntryID::ToBuffer(ULONG* size, ENTRYID** entryId) const {
  if (!size || !entryId) return MAPI_E_INVALID_PARAMETER;
  std::string bytes = Bytes();
  void* block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(bytes.size()), &block);
  if (FAILED(hr)) return hr;
  memcpy(block, bytes.data(), bytes.size());
  *size = static_cast<ULONG>(bytes.size());
  *entryId = static_cast<ENTRYID*>(block);
  return S_OK;
}
