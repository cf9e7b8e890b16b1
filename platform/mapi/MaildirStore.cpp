/*
 * Serves a mailbox or the public folders as a MAPI store and turns entry identifiers back into
 * folder and message objects. An identifier is parsed, matched with this store's server and
 * account, checked for well-formed names and then looked up on disk. The static OpenEntry does
 * this work, so a folder can use it without having a store object. An empty account marks the
 * public store, both in the store's own answers and in the identifiers CreateStoreEntryID makes.
 */
#include "platform/mapi/MaildirStore.h"

#include <algorithm>
#include <sys/stat.h>

#include "platform/mapi/EntryID.h"
#include "platform/mapi/MAPIFunctions.h"
#include "platform/mapi/MaildirMessage.h"
#include "platform/mapi/MaildirName.h"
#include "platform/mapi/RowTable.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder directory of the identifier: "" or a Maildir++ name.
bool IsFolderDirectory(const std::string& directory) {
  // The name is appended to the mailbox's path, so it must be a single directory entry.
  // SplitMaildirFolder refuses "..", whose level is empty, and the slash test refuses names that
  // reach deeper, such as ".A/cur".
  return directory.empty() || (!SplitMaildirFolder(directory).empty() && directory.find('/') == std::string::npos);
}

// "cur/<name>" or "new/<name>" with a plain name.
bool IsMessageFile(const std::string& file) {
  // Five characters are the four of the prefix and at least one of a name.
  if (file.size() < 5 || (file.compare(0, 4, "cur/") != 0 && file.compare(0, 4, "new/") != 0)) return false;
  std::string name = file.substr(4);
  // Names with a leading point are refused here just as MessageFiles leaves them out of its
  // listing.
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

}  // namespace

CMaildirStore::CMaildirStore(std::shared_ptr<const CMaildirLocation> location) : m_location(std::move(location)) {}

std::string CMaildirStore::EntryID(const std::string& server, const std::string& account) {
  return CEntryID(CEntryID::STORE, {server, account}).Bytes();
}

HRESULT CMaildirStore::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMAPIProp) || IsEqualGUID(iid, IID_IMsgStore))
    return HandOut<IMsgStore>(this, object);
  if (IsEqualGUID(iid, IID_IExchangeManageStore)) return HandOut<IExchangeManageStore>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CMaildirStore::GetProps(SPropTagArray* tags, ULONG, ULONG* count, SPropValue** values) {
  const CMaildirLocation& at = *m_location;
  bool isPublic = at.mailbox.account.empty();
  CPropertyList props;
  std::string root = CMaildirFolder::EntryID(at, "");
  props.SetBinary(PR_ENTRYID, EntryID(at.server.Name(), at.mailbox.account));
  props.SetBinary(PR_STORE_ENTRYID, EntryID(at.server.Name(), at.mailbox.account));
  props.SetLong(PR_OBJECT_TYPE, MAPI_STORE);
  props.SetString(PR_DISPLAY_NAME_A, isPublic ? at.mailbox.displayName : "Mailbox - " + at.mailbox.displayName);
  props.SetBinary(PR_MDB_PROVIDER, isPublic ? pbExchangeProviderPublicGuid : pbExchangeProviderPrimaryUserGuid, 16);
  // The Maildir itself is the top of the visible folder tree, and in a public store it is the
  // public folders' root as well.
  props.SetBinary(PR_IPM_SUBTREE_ENTRYID, root);
  if (isPublic) props.SetBinary(PR_IPM_PUBLIC_FOLDERS_ENTRYID, root);
  // This and the deleted items folder are announced only when their directories exist, so that no
  // identifier is given for a folder that is not there.
  if (IsFolder(at.FolderPath(".Sent"))) props.SetBinary(PR_IPM_SENTMAIL_ENTRYID, CMaildirFolder::EntryID(at, ".Sent"));
  if (IsFolder(at.FolderPath(".Trash")))
    props.SetBinary(PR_IPM_WASTEBASKET_ENTRYID, CMaildirFolder::EntryID(at, ".Trash"));
  return props.GetProps(tags, count, values);
}

HRESULT CMaildirStore::OpenEntry(const std::shared_ptr<const CMaildirLocation>& location, ULONG entryIdSize,
                                 ENTRYID* entryId, LPCIID, ULONG, ULONG* objectType, IUnknown** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  *object = nullptr;
  CEntryID id;
  if (!entryId) {
    // No identifier means the root folder; it is made into an ordinary folder identifier so that
    // it runs through the same checks as a parsed one.
    id = CEntryID(CEntryID::FOLDER, {location->server.Name(), location->mailbox.account, ""});
  } else if (!id.Parse(entryId, entryIdSize)) {
    return MAPI_E_INVALID_ENTRYID;
  }
  if (id.GetKind() != CEntryID::FOLDER && id.GetKind() != CEntryID::MESSAGE) return MAPI_E_INVALID_ENTRYID;
  // Entries of other stores are not reached through this one.
  if (id.Field(0) != location->server.Name() || id.Field(1) != location->mailbox.account) return MAPI_E_NOT_FOUND;
  const std::string& directory = id.Field(2);
  if (!IsFolderDirectory(directory)) return MAPI_E_INVALID_ENTRYID;
  const bool isMessage = id.GetKind() == CEntryID::MESSAGE;
  std::string base, file;  // a message's fields; a folder has none
  if (isMessage) {
    base = id.Field(3);
    file = id.Field(4);
  }
  // Worked out before the disk is touched but reported further down: a malformed file name gives
  // MAPI_E_INVALID_ENTRYID only after the folder has been found. For a folder it is false, as both
  // strings are empty.
  const bool validFile = IsMessageFile(file) && !base.empty() && base.find('/') == std::string::npos;
  // A message file reached through the mailbox's directory shows that the
  // directory is there: the root folder's messages need no look at it first.
  struct stat st;
  // The order of the tests matters: stat runs only for a well-formed message name, and st holds
  // values only when the result is true.
  const bool reached =
      isMessage && validFile && stat((location->FolderPath(directory) + "/" + file).c_str(), &st) == 0;
  if (!directory.empty()) {
    // The listing is searched instead of asking for the directory, because a virtual parent has
    // none and must still open.
    std::vector<std::string> all = location->FolderDirectories();
    if (std::find(all.begin(), all.end(), directory) == all.end()) return MAPI_E_NOT_FOUND;
  } else if (!reached && !IsFolder(location->mailbox.folder)) {
    return MAPI_E_NOT_FOUND;
  }
  if (!isMessage) {
    *object = static_cast<IMAPIFolder*>(new CMaildirFolder(location, directory));
    if (objectType) *objectType = MAPI_FOLDER;
    return S_OK;
  }
  if (!validFile) return MAPI_E_INVALID_ENTRYID;
  if (reached) {
    // The status just read gives the message its size and times.
    *object = static_cast<IMessage*>(new CMaildirMessage(location, directory, file, st));
  } else {
    // The flags in the name may have changed since the identifier was made.
    file.clear();
    // Both cur/ and new/ are searched, so a message that has moved is found as well: "new/12.host"
    // and "cur/12.host:2,S" share the base name "12.host". If several files share it, the last one
    // listed is taken.
    for (const std::string& candidate : location->MessageFiles(directory))
      if (MaildirBaseName(candidate) == base) file = candidate;
    if (file.empty()) return MAPI_E_NOT_FOUND;
    *object = static_cast<IMessage*>(new CMaildirMessage(location, directory, file));
  }
  if (objectType) *objectType = MAPI_MESSAGE;
  return S_OK;
}

HRESULT CMaildirStore::OpenEntry(ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                                 IUnknown** object) {
  return OpenEntry(m_location, entryIdSize, entryId, iid, flags, objectType, object);
}

// Mail of every message class is received in the root folder, so the class asked for is ignored
// and no explicit class is returned. A public store has no receive folder.
HRESULT CMaildirStore::GetReceiveFolder(const char*, ULONG, ULONG* entryIdSize, ENTRYID** entryId,
                                        char** explicitClass) {
  if (!entryIdSize || !entryId) return MAPI_E_INVALID_PARAMETER;
  if (explicitClass) *explicitClass = nullptr;
  if (m_location->mailbox.account.empty()) return MAPI_E_NOT_FOUND;
  return CEntryID(CEntryID::FOLDER, {m_location->server.Name(), m_location->mailbox.account, ""})
      .ToBuffer(entryIdSize, entryId);
}

HRESULT CMaildirStore::StoreLogoff(ULONG*) { return S_OK; }

HRESULT CMaildirStore::CreateStoreEntryID(const char* storeDN, const char* mailboxDN, ULONG flags,
                                          ULONG* entryIdSize, ENTRYID** entryId) {
  if (!storeDN || !entryIdSize || !entryId) return MAPI_E_INVALID_PARAMETER;
  const CMailServer& server = m_location->server;
  // The store may be named either by the server's private database or by the server itself.
  if (!EqualNoCase(storeDN, server.PrivateMDBDN()) && !EqualNoCase(storeDN, server.ServerDN()))
    return MAPI_E_NOT_FOUND;
  // The flag wins over a mailbox name given with it, and a null or empty name also means the
  // public store. Its identifier carries an empty account.
  if ((flags & OPENSTORE_PUBLIC) || !mailboxDN || !*mailboxDN) {
    if (!server.HasPublicFolders()) return MAPI_E_NOT_FOUND;
    return CEntryID(CEntryID::STORE, {server.Name(), ""}).ToBuffer(entryIdSize, entryId);
  }
  CMailServer::CMailbox mailbox;
  if (!server.FindByDN(mailboxDN, mailbox)) return MAPI_E_NOT_FOUND;
  return CEntryID(CEntryID::STORE, {server.Name(), mailbox.account}).ToBuffer(entryIdSize, entryId);
}

HRESULT CMaildirStore::GetMailboxTable(const char* serverDN, IMAPITable** table, ULONG) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = nullptr;
  const CMailServer& server = m_location->server;
  // A null or empty server name stands for this server.
  if (serverDN && *serverDN && !EqualNoCase(serverDN, server.ServerDN())) return MAPI_E_NOT_FOUND;
  std::vector<CPropertyList> rows;
  for (const CMailServer::CMailbox& mailbox : server.Mailboxes()) {
    CPropertyList row;
    row.SetString(PR_DISPLAY_NAME_A, mailbox.displayName);
    row.SetString(PR_EMAIL_ADDRESS_A, mailbox.dn);
    // The same identifier that the mailbox's own store reports as its PR_ENTRYID, so a row leads
    // to its store.
    row.SetBinary(PR_ENTRYID, EntryID(server.Name(), mailbox.account));
    rows.push_back(std::move(row));
  }
  *table = new CRowTable(std::move(rows), {PR_DISPLAY_NAME_A, PR_EMAIL_ADDRESS_A, PR_ENTRYID});
  return S_OK;
}
