#pragma once
// CEntryID: the entry identifiers of the mail-store layer. Layout: four zero
// flag bytes, our provider's 16-byte UID, one kind byte, then the kind's
// fields as UTF-8 texts each ended by a zero byte:
//   store    server, account ("" = public folders)
//   folder   server, account, folder directory ("" = the Maildir's root)
//   message  server, account, folder directory, message base name, file
//   address  server, account

#include <string>
#include <vector>

#include "platform/mapi/MAPIDefs.h"

class CEntryID {
 public:
  enum Kind : BYTE { STORE = 1, FOLDER = 2, MESSAGE = 3, ADDRESS = 4 };

  CEntryID() = default;
  CEntryID(Kind kind, std::vector<std::string> fields) : m_kind(kind), m_fields(std::move(fields)) {}

  // False for bytes that are not one of ours or have the wrong field count.
  bool Parse(const void* bytes, ULONG size);
  std::string Bytes() const;
  // The bytes in a new MAPI buffer.
  HRESULT ToBuffer(ULONG* size, ENTRYID** entryId) const;

  Kind GetKind() const { return m_kind; }
  const std::string& Field(size_t i) const { return m_fields[i]; }
  size_t FieldCount() const { return m_fields.size(); }

 private:
  Kind m_kind = STORE;
  std::vector<std::string> m_fields;
};
