#pragma once
// CMaildirStore: the message store of one mailbox (or of the public folders):
// its Maildir with its folders and messages. The store's root folder is the
// Maildir itself; it is also the top of the information store and the
// receive folder. The well-known folders "Sent" and "Trash" are the sent-items
// and deleted-items folders when they exist.
//
// As IExchangeManageStore it lists the mailboxes of its server and makes the
// entry identifiers of their stores; which stores the process may open is
// decided by the rights of its user on their folders.

#include <memory>

#include "platform/mapi/MaildirFolder.h"

class CMaildirStore : public CReadOnlyPropImpl<IMsgStore, IExchangeManageStore> {
 public:
  explicit CMaildirStore(std::shared_ptr<const CMaildirLocation> location);

  // The entry identifier of a mailbox's store ("" account: the public folders).
  static std::string EntryID(const std::string& server, const std::string& account);
  // Opens a folder or message of the store at `location` by identifier.
  static HRESULT OpenEntry(const std::shared_ptr<const CMaildirLocation>& location, ULONG entryIdSize,
                           ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType, IUnknown** object);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetProps(SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** values) override;
  HRESULT OpenEntry(ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                    IUnknown** object) override;
  HRESULT GetReceiveFolder(const char* messageClass, ULONG flags, ULONG* entryIdSize, ENTRYID** entryId,
                           char** explicitClass) override;
  HRESULT StoreLogoff(ULONG* flags) override;
  HRESULT CreateStoreEntryID(const char* storeDN, const char* mailboxDN, ULONG flags, ULONG* entryIdSize,
                             ENTRYID** entryId) override;
  HRESULT GetMailboxTable(const char* serverDN, IMAPITable** table, ULONG flags) override;

 private:
  std::shared_ptr<const CMaildirLocation> m_location;
};
