#pragma once
// CDovecotAcl: the permission list of one Maildir folder, read from the
// "dovecot-acl" file in the folder's directory, as MAPI permission rows.
//
// Each line is "<identifier> <rights>" (the identifier may be quoted, "#"
// starts a comment, rights after a ":" are named rights and are not letters).
// Members:
//   "authenticated"          -> "Default"   (member id 0)
//   "anyone"                 -> "Anonymous" (member id -1)
//   "owner"                  -> the mailbox's display name
//   "user=X", "group=X", "group-override=X" -> "X"
// "Default" and "Anonymous" come first and are always there (rights 0 when
// the file does not name them); the others follow in file order. Negative
// entries ("-identifier") take rights away in Dovecot and have no MAPI form:
// they are not listed.
//
// Rights letters (RightsFromLetters):
//   l -> frightsVisible      r -> frightsReadAny
//   i, p -> frightsCreate    w -> frightsEditOwned | frightsEditAny
//   t with e -> frightsDeleteOwned | frightsDeleteAny
//   k -> frightsCreateSubfolder   a -> frightsOwner
//   s and x have no MAPI right (the seen state is per user; a folder is
//   deleted by its owner).

#include <string>
#include <vector>

#include "platform/mapi/PropertyList.h"
#include "platform/mapi/UnknownImpl.h"

class CDovecotAcl {
 public:
  struct CMember {
    LONGLONG id;
    std::string name;
    ULONG rights;
    std::string identifier;  // as the file names it; "" for the two specials when absent
  };

  // 0 when read, MAPI_E_NOT_FOUND when the folder has no permission file,
  // MAPI_E_NO_ACCESS or MAPI_E_DISK_ERROR when it cannot be read.
  HRESULT Load(const std::string& folderDirectory, const std::string& ownerName);
  // Parses the file's text (for Load and the tests).
  void Parse(const std::string& text, const std::string& ownerName);
  const std::vector<CMember>& Members() const { return m_members; }

  static ULONG RightsFromLetters(const std::string& letters);

 private:
  std::vector<CMember> m_members;
};

// The modify table of a folder's permissions (IExchangeModifyTable): its
// table has the columns PR_MEMBER_ID, PR_MEMBER_NAME_A, PR_MEMBER_RIGHTS and
// PR_ENTRYID (an address identifier of the member, empty for the specials).
class CAclModifyTable : public CUnknownImpl<IExchangeModifyTable> {
 public:
  CAclModifyTable(const CDovecotAcl& acl, const std::string& server);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetTable(ULONG flags, IMAPITable** table) override;

 private:
  std::vector<CPropertyList> m_rows;
};
