/*
 * Turns the text of a folder's permission file into an ordered member list and offers that list as
 * table rows. Load reads the whole file and hands it to Parse, which splits each line into an
 * identifier and rights letters and maps the letters to MAPI bits. CAclModifyTable copies the
 * members into rows once, in its constructor, so a later Load does not change a table that was
 * already built.
 */
#include "platform/mapi/DovecotAcl.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/mapi/EntryID.h"
#include "platform/mapi/RowTable.h"

namespace {

// The identifier at the start of `line` (quoted form with backslash escapes
// allowed) and the text after it.
bool SplitLine(const std::string& line, std::string& identifier, std::string& rest) {
  identifier.clear();
  size_t at = 0;
  if (!line.empty() && line[0] == '"') {
    // The backslash is dropped and the character after it is kept even if it is a quote:
    // "user=a\"b" lr gives the identifier user=a"b and the rest lr.
    for (at = 1; at < line.size() && line[at] != '"'; ++at) {
      if (line[at] == '\\' && at + 1 < line.size()) ++at;
      identifier += line[at];
    }
    // Without a closing quote the end of the identifier is unknown, so the whole line is refused.
    if (at >= line.size()) return false;
    ++at;
  } else {
    at = line.find(' ');
    identifier = line.substr(0, at);
    if (at == std::string::npos) at = line.size();
  }
  // Here at stands on the separator, which is skipped. A line with an identifier alone has an
  // empty rest and so ends up with rights 0.
  rest = at < line.size() ? line.substr(at + 1) : std::string();
  return !identifier.empty();
}

}  // namespace

ULONG CDovecotAcl::RightsFromLetters(const std::string& letters) {
  ULONG rights = 0;
  bool markDeleted = false, expunge = false;
  for (char c : letters) {
    switch (c) {
      case 'l': rights |= frightsVisible; break;
      case 'r': rights |= frightsReadAny; break;
      case 'i':
      case 'p': rights |= frightsCreate; break;
      case 'w': rights |= frightsEditOwned | frightsEditAny; break;
      case 't': markDeleted = true; break;
      case 'e': expunge = true; break;
      case 'k': rights |= frightsCreateSubfolder; break;
      case 'a': rights |= frightsOwner; break;
      default: break;
    }
  }
  // Deleting needs both letters, in whatever order they came, so this waits for the end of the
  // loop: "lrt" gives 0x401, "lrte" gives 0x451.
  if (markDeleted && expunge) rights |= frightsDeleteOwned | frightsDeleteAny;
  return rights;
}

void CDovecotAcl::Parse(const std::string& text, const std::string& ownerName) {
  // Parse later reaches these two by index, 0 and 1, so their order is fixed.
  m_members = {CMember{0, "Default", 0, ""}, CMember{-1, "Anonymous", 0, ""}};
  std::istringstream in(text);
  LONGLONG next = 1;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string identifier, rest;
    if (!SplitLine(line, identifier, rest) || identifier[0] == '-') continue;
    std::string letters = rest.substr(0, rest.find(':'));
    ULONG rights = RightsFromLetters(letters);
    if (identifier == "authenticated" || identifier == "anyone") {
      CMember& special = m_members[identifier == "anyone" ? 1 : 0];
      special.rights = rights;
      special.identifier = identifier;
      continue;
    }
    std::string name;
    if (identifier == "owner") name = ownerName;
    for (const char* prefix : {"user=", "group-override=", "group="})
      if (identifier.rfind(prefix, 0) == 0) name = identifier.substr(std::string(prefix).size());
    // Unknown identifiers stop here without using up a member id.
    if (name.empty()) continue;
    m_members.push_back(CMember{next++, name, rights, identifier});
  }
}

HRESULT CDovecotAcl::Load(const std::string& folderDirectory, const std::string& ownerName) {
  std::string path = folderDirectory + "/dovecot-acl";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return MAPI_E_NOT_FOUND;
    return errno == EACCES ? MAPI_E_NO_ACCESS : MAPI_E_DISK_ERROR;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return MAPI_E_DISK_ERROR;
  // The list is replaced only after a complete read; a failed Load leaves the earlier members in
  // place.
  Parse(text.str(), ownerName);
  return S_OK;
}

CAclModifyTable::CAclModifyTable(const CDovecotAcl& acl, const std::string& server) {
  for (const CDovecotAcl::CMember& member : acl.Members()) {
    CPropertyList row;
    row.SetLong(PR_MEMBER_ID, member.id);
    row.SetString(PR_MEMBER_NAME_A, member.name);
    row.SetLong(PR_MEMBER_RIGHTS, member.rights);
    // Built from the identifier and not the name, so "user=bob" and "group=bob", both shown as
    // "bob", get different entry identifiers.
    std::string id = member.id > 0 ? CEntryID(CEntryID::ADDRESS, {server, member.identifier}).Bytes() : std::string();
    row.SetBinary(PR_ENTRYID, id);
    m_rows.push_back(std::move(row));
  }
}

HRESULT CAclModifyTable::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IExchangeModifyTable))
    return HandOut<IExchangeModifyTable>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CAclModifyTable::GetTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = new CRowTable(m_rows, {PR_MEMBER_ID, PR_MEMBER_NAME_A, PR_MEMBER_RIGHTS, PR_ENTRYID});
  return S_OK;
}
