#pragma once
// CMaildirFolder: one folder of a mailbox's Maildir: the Maildir itself (the
// store's root folder, which holds the inbox's messages) or one of its
// Maildir++ folders. Its hierarchy table lists its subfolders in the order of
// their directory names (PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBFOLDERS,
// PR_CONTENT_COUNT); its contents table its messages from cur/ and new/ in
// the order of their base names (PR_ENTRYID first, then PR_SUBJECT_A,
// PR_MESSAGE_SIZE, PR_LAST_MODIFICATION_TIME, PR_RECORD_KEY, PR_MESSAGE_FLAGS).
// PR_ACL_TABLE opens the folder's "dovecot-acl" permissions.

#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/MailServer.h"
#include "platform/mapi/PropertyList.h"
#include "platform/mapi/UnknownImpl.h"

// Where a store's mail lies.
struct CMaildirLocation {
  CMailServer server;
  CMailServer::CMailbox mailbox;

  // The directory of a folder ("" is the Maildir itself).
  std::string FolderPath(const std::string& directory) const {
    return directory.empty() ? mailbox.folder : mailbox.folder + "/" + directory;
  }
  // The Maildir++ folder directories, virtual parents of nested ones included,
  // sorted.
  std::vector<std::string> FolderDirectories() const;
  // The message files of a folder ("cur/<name>", "new/<name>"), sorted by base name.
  std::vector<std::string> MessageFiles(const std::string& directory) const;
};

// The part of a message file name before its flags.
std::string MaildirBaseName(const std::string& file);

class CMaildirFolder : public CReadOnlyPropImpl<IMAPIFolder> {
 public:
  CMaildirFolder(std::shared_ptr<const CMaildirLocation> location, std::string directory);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetProps(SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** values) override;
  HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, IUnknown** object) override;
  HRESULT GetContentsTable(ULONG flags, IMAPITable** table) override;
  HRESULT GetHierarchyTable(ULONG flags, IMAPITable** table) override;
  HRESULT OpenEntry(ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                    IUnknown** object) override;

  // The folder's entry identifier.
  static std::string EntryID(const CMaildirLocation& location, const std::string& directory);

 private:
  CPropertyList Properties() const;
  std::vector<std::string> Children(const std::vector<std::string>& all) const;

  std::shared_ptr<const CMaildirLocation> m_location;
  std::string m_directory;
};
