/*
 * Declares the abstract objects through which callers reach mail, profiles and compound files;
 * nothing here has a body. Control runs from a session to a store, from the store to folders and
 * messages, and from a message to its recipients and attachments, with tables listing what can be
 * opened at each level. Entry IDs are the link: a table row or an identity call yields one, and an
 * OpenEntry or OpenMsgStore call turns it back into an object. The storage interfaces form a
 * separate stack, with streams inside storages and a root storage on top of lock bytes.
 */
#pragma once
// The MAPI and structured-storage interfaces as their callers see them:
// reference-counted objects with the published methods that our code calls.
// An object is freed by its last Release; no interface has a destructor.

#include "platform/mapi/MAPIDefs.h"

// Under COM's rules a successful QueryInterface hands out a reference of its own, which the caller
// must Release as well as the pointer it started from. CMAPISession sets the result to null when
// it does not know the identifier.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

// Realloc may move the block, so the old pointer must not be used after it succeeds.
struct IMalloc : IUnknown {
  virtual void* Alloc(SIZE_T size) = 0;
  virtual void* Realloc(void* block, SIZE_T size) = 0;
  virtual void Free(void* block) = 0;
};

// The column set, the restriction and the cursor belong to the table object, so two users of one
// pointer disturb each other. Set columns and restriction before reading rows, since both change
// what QueryRows returns.
struct IMAPITable : IUnknown {
  virtual HRESULT SetColumns(SPropTagArray* columns, ULONG flags) = 0;
  virtual HRESULT QueryColumns(ULONG flags, SPropTagArray** columns) = 0;
  virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
  virtual HRESULT SeekRow(BOOKMARK origin, LONG rowCount, LONG* rowsSought) = 0;
  virtual HRESULT Restrict(SRestriction* restriction, ULONG flags) = 0;
  // Rows from the cursor on; the caller frees the set with FreeProws.
  virtual HRESULT QueryRows(LONG rowCount, ULONG flags, SRowSet** rows) = 0;
};

struct IMAPIProp : IUnknown {
  // Values in the order of `tags` (all values when `tags` is null). A
  // missing value comes back as PT_ERROR with MAPI_E_NOT_FOUND and the
  // result is MAPI_W_ERRORS_RETURNED. The array is one MAPI buffer.
  virtual HRESULT GetProps(SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** values) = 0;
  // Single properties can fail while the call as a whole succeeds; the problem array then names
  // them, so the result code alone does not prove that each value was stored.
  virtual HRESULT SetProps(ULONG count, SPropValue* values, SPropProblemArray** problems) = 0;
  virtual HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, IUnknown** object) = 0;
  // For a message from OpenIMsgOnIStg this fills the storage's streams, and the root storage's
  // Commit then writes them into the lock bytes. The calls must come in that order, or the bytes
  // lack the latest changes.
  virtual HRESULT SaveChanges(ULONG flags) = 0;
  virtual HRESULT CopyTo(ULONG excludeIidCount, LPCIID excludeIids, SPropTagArray* excludeProps, ULONG_PTR uiParam,
                         void* progress, LPCIID destinationIid, void* destination, ULONG flags,
                         SPropProblemArray** problems) = 0;
};

// Adds no methods, so it serves where a plain property object is wanted: CMAPISession::OpenEntry
// returns an address-book entry through this type.
struct IAttach : IMAPIProp {};

struct IMessage : IMAPIProp {
  virtual HRESULT GetAttachmentTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT OpenAttach(ULONG number, LPCIID iid, ULONG flags, IAttach** attach) = 0;
  virtual HRESULT CreateAttach(LPCIID iid, ULONG flags, ULONG* number, IAttach** attach) = 0;
  virtual HRESULT GetRecipientTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT ModifyRecipients(ULONG flags, ADRLIST* recipients) = 0;
};

struct IMAPIContainer : IMAPIProp {
  virtual HRESULT GetContentsTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT GetHierarchyTable(ULONG flags, IMAPITable** table) = 0;
  // The object comes back as a bare IUnknown, and `objectType` tells the caller which interface it
  // really has. CMAPISession, for example, reports MAPI_STORE for a store and MAPI_MAILUSER for an
  // address-book entry.
  virtual HRESULT OpenEntry(ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                            IUnknown** object) = 0;
};

struct IMAPIFolder : IMAPIContainer {};

struct IMsgStore : IMAPIProp {
  virtual HRESULT OpenEntry(ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                            IUnknown** object) = 0;
  virtual HRESULT GetReceiveFolder(const char* messageClass, ULONG flags, ULONG* entryIdSize, ENTRYID** entryId,
                                   char** explicitClass) = 0;
  virtual HRESULT StoreLogoff(ULONG* flags) = 0;
};

struct IExchangeManageStore : IUnknown {
  virtual HRESULT CreateStoreEntryID(const char* storeDN, const char* mailboxDN, ULONG flags, ULONG* entryIdSize,
                                     ENTRYID** entryId) = 0;
  // Takes `flags` last, unlike the other table getters here, which take them first.
  virtual HRESULT GetMailboxTable(const char* serverDN, IMAPITable** table, ULONG flags) = 0;
};

struct IExchangeModifyTable : IUnknown {
  virtual HRESULT GetTable(ULONG flags, IMAPITable** table) = 0;
};

// Comes from MAPILogonEx, which fails unless MAPIInitialize has been called before.
struct IMAPISession : IUnknown {
  virtual HRESULT GetMsgStoresTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT OpenMsgStore(ULONG_PTR uiParam, ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags,
                               IMsgStore** store) = 0;
  virtual HRESULT OpenEntry(ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                            IUnknown** object) = 0;
  // The entry ID is a buffer for the caller to free with MAPIFreeBuffer. The session's OpenEntry
  // accepts it and gives the user's address-book entry.
  virtual HRESULT QueryIdentity(ULONG* entryIdSize, ENTRYID** entryId) = 0;
  virtual HRESULT GetStatusTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT Logoff(ULONG_PTR uiParam, ULONG flags, ULONG reserved) = 0;
};

// CreateMsgService does not return the new service's MAPIUID, which DeleteMsgService and
// ConfigureMsgService need; it has to be looked up in the service table. MAPILogonEx reads the
// server and mailbox names from the profile's "MSEMS" service, so a logon fails until both are
// set.
struct IMsgServiceAdmin : IUnknown {
  virtual HRESULT GetMsgServiceTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT CreateMsgService(const char* service, const char* displayName, ULONG_PTR uiParam, ULONG flags) = 0;
  virtual HRESULT DeleteMsgService(const MAPIUID* uid) = 0;
  virtual HRESULT ConfigureMsgService(const MAPIUID* uid, ULONG_PTR uiParam, ULONG flags, ULONG count,
                                      SPropValue* values) = 0;
};

struct IProfAdmin : IUnknown {
  virtual HRESULT GetProfileTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT CreateProfile(const char* name, const char* password, ULONG_PTR uiParam, ULONG flags) = 0;
  virtual HRESULT DeleteProfile(const char* name, ULONG flags) = 0;
  virtual HRESULT AdminServices(const char* name, const char* password, ULONG_PTR uiParam, ULONG flags,
                                IMsgServiceAdmin** admin) = 0;
};

// Structured storage.
struct STATSTG_SIZE {
  // Size in bytes, 64 bits wide. ReadAt and WriteAt take a ULONG count, so contents of 4 GB or
  // more need several calls.
  ULARGE_INTEGER cbSize;
};

struct ILockBytes : IUnknown {
  virtual HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT Stat(STATSTG_SIZE* stat, DWORD flags) = 0;
};

// There is no read or seek here: a stream is filled from front to back by successive Write calls.
struct IStream : IUnknown {
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
};

struct IStorage : IUnknown {
  virtual HRESULT CreateStream(const WCHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) = 0;
  virtual HRESULT CreateStorage(const WCHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                IStorage** storage) = 0;
  virtual HRESULT DestroyElement(const WCHAR* name) = 0;
  virtual HRESULT SetClass(REFCLSID clsid) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
};
