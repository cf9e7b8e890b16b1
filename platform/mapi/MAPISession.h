#pragma once
// CMAPISession: a logon to a profile's mail server as its mailbox user. The
// session's stores are the user's mailbox (the private store provider) and
// the server's public folders (the public store provider, when the server
// has them); its identity is the user's address-book entry, whose
// PR_EMS_AB_HOME_MTA_A is the server's "HomeMTA" setting. The status table
// lists the subsystem, the mailbox store (the primary identity) and the
// address book.

#include <memory>

#include "platform/mapi/MaildirFolder.h"
#include "platform/mapi/UnknownImpl.h"

class CMAPISession : public CUnknownImpl<IMAPISession> {
 public:
  CMAPISession(std::string profile, CMailServer server, CMailServer::CMailbox user);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetMsgStoresTable(ULONG flags, IMAPITable** table) override;
  HRESULT OpenMsgStore(ULONG_PTR uiParam, ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags,
                       IMsgStore** store) override;
  HRESULT OpenEntry(ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                    IUnknown** object) override;
  HRESULT QueryIdentity(ULONG* entryIdSize, ENTRYID** entryId) override;
  HRESULT GetStatusTable(ULONG flags, IMAPITable** table) override;
  HRESULT Logoff(ULONG_PTR uiParam, ULONG flags, ULONG reserved) override;

 private:
  // The location of a store of this session's server; MAPI_E_NOT_FOUND for
  // another server or an unknown mailbox, MAPI_E_NO_ACCESS for a folder the
  // process may not read.
  HRESULT Locate(const std::string& server, const std::string& account,
                 std::shared_ptr<const CMaildirLocation>& location) const;

  std::string m_profile;
  CMailServer m_server;
  CMailServer::CMailbox m_user;
};
