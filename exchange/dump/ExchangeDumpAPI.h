#pragma once
// CExchangeDumpAPI: the mailbox-level reader of a mail server through MAPI.
// It lists the mailboxes of the session's home server, opens each store
// with administrator privilege, walks its folder tree and hands every folder
// (with its permission block) and every message (as a message file) to the
// storage that the caller's callback object makes for that mailbox. Up to
// four mailboxes are dumped at once; the public folders follow as the
// mailbox "Public Folders".
//
// Permission block handed to SaveFolder (32-bit little-endian, no padding):
// count, then per member its rights, the size of its name with the
// terminator, and the name (ANSI code page) with its terminator.
// Message file handed to SaveMessage: a compound file in memory whose root
// has the class {00020D0B-0000-0000-C000-000000000046} and the message's
// properties, recipients and attachments in the message-file form.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/mapi/MAPIFunctions.h"
#include "util/ClassLinkList2.h"
#include "util/DynamicMemoryBlock.h"
#include "util/KStringArray.h"

// (code, context, text, user value); code 0 means the step succeeded.
typedef void (*ExchangeReportCallback)(int code, const char* context, const char* text, void* user);
// Called by a storage for each message it knew that the walk did not meet.
typedef int (*DeletedMessageFunction)(const BYTE* recordKey, ULONG recordKeySize, void* user);

// One mailbox's storage; all its calls come from that mailbox's worker.
class IExchangeMailboxStorage {
 public:
  // 0 refuses the folder: the mailbox ends with 29.
  virtual int SaveFolder(IMAPIFolder* folder, const char* path, CDynamicMemoryBlock* permissions) = 0;
  // `message` is null for a deleted message. Non-zero: saved. 0 with *fatal
  // set ends the mailbox with 29; 0 without it is reported and the dump goes on.
  virtual int SaveMessage(ILockBytes* message, const char* subject, SBinary* recordKey, int* fatal) = 0;
  // Once at the end of the mailbox; 0 is a failure.
  virtual int FinishMailbox() = 0;
  virtual void SetStoreEntryID(const BYTE* entryId, ULONG size) = 0;
  // PR_RECORD_KEY, PR_MESSAGE_SIZE and PR_LAST_MODIFICATION_TIME; 0 skips the message.
  virtual int NeedMessage(SPropValue* properties, int interrupted) = 0;
  // Calls `function` for each message it knew that was not met; 0 is a failure.
  virtual int MarkDeletedMessages(DeletedMessageFunction function, void* user) = 0;
};

// The result of a path operation for a folder that does not exist.
constexpr HRESULT DUMP_E_NOT_FOUND = static_cast<HRESULT>(0x800B0001u);
// The dump's general failure (ERROR_WRITE_FAULT) and a folder not found.
constexpr int DUMP_FAILURE = 29;
constexpr int DUMP_PATH_NOT_FOUND = 3;

class CExchangeDumpAPI {
 public:
  class CCallbackInfo {
   public:
    uint32_t m_nUserValue1 = 0;  // for the implementation's storages
    uint32_t m_nUserValue2 = 0;
    int m_bListOnly = 0;
    // List mode: receives the names of the mailboxes whose store opened.
    // Dump mode: the mailboxes to dump (ignoring case); null for all.
    KStringArray* m_pMailboxNames = nullptr;

    // The storage of a mailbox, or null.
    virtual IExchangeMailboxStorage* OpenMailBox(const char* name, const char* dn) = 0;
    // Kinds: 1 store not opened, 2 folder not opened, 3 contents table, 4
    // hierarchy table, 5 message not saved. Non-zero goes on.
    virtual int ReportError(int kind, HRESULT code, const char* text) = 0;
    virtual int IsInterrupted() = 0;
  };

  class BackupMainboxInfo {
   public:
    KString m_strName;
    KString m_strDN;  // empty for the public folders
  };

  CExchangeDumpAPI(IMAPISession* session, const char* baseFolder, CCallbackInfo* callback,
                   ExchangeReportCallback report, void* user);
  CExchangeDumpAPI(const CExchangeDumpAPI&) = delete;
  CExchangeDumpAPI& operator=(const CExchangeDumpAPI&) = delete;
  virtual ~CExchangeDumpAPI();

  virtual int DumpFolder(IMsgStore* store, IMAPIFolder* folder, const char* path, IExchangeMailboxStorage* storage);
  virtual int SaveMessage(IMAPIFolder* folder, const char* folderPath, const char* subject, SBinary* entryId,
                          IExchangeMailboxStorage* storage);

  // Dumps (or in list mode lists) every mailbox of the private stores
  // (non-zero) or the public store; the last error.
  HRESULT GetMailboxes(int privateStores);
  HRESULT DumpStore(IMsgStore* stockStore, ClassLinkList2<BackupMainboxInfo>& list);
  int DumpMailbox(IMsgStore* stockStore, const char* name, const char* dn);
  // Dumps the folder at `path` (the root with none) and all below it.
  int DumpFolderTree(IMsgStore* container, const char* path, IExchangeMailboxStorage* storage);

  // The folder made for a mailbox: the base folder and the name as one file name.
  KString GetMailboxFolder(const char* name) const;
  HRESULT GetLastError() const;

  // Session, profiles and stores.
  static HRESULT MAPIInit();
  static HRESULT LogonToProfile(const char* profile, IMAPISession** session);
  static void LogoffSession(IMAPISession* session);
  static HRESULT GetMAPIProfiles(KStringArray& profiles);
  static HRESULT CreateExchangeProfile(const char* profile, const char* server, const char* mailbox);
  static HRESULT DeleteMAPIProfile(const char* profile);

  HRESULT GetServerDN(KString& dn);
  HRESULT GetHomeServerDN(const SBinary& entryId, KString& dn);
  HRESULT GetPrivateMDBDN(KString& dn);
  HRESULT OpenStoreFromGuid(IMAPISession* session, const BYTE* provider, IMsgStore** store);
  HRESULT LogStatusTable();

 private:
  struct CWalk;
  int DumpFolderTree(IMsgStore* container, const SBinary* entryId, const char* path, IExchangeMailboxStorage* storage,
                     CWalk& walk);
  void DumpStockStore(BackupMainboxInfo* record, int privateStores);
  void RunWorkers(ClassLinkList2<BackupMainboxInfo>& list, int privateStores, int slots);
  void Report(int code, const char* context, const char* text);
  // The callback's answer; without a callback object the dump goes on.
  int ReportError(int kind, HRESULT code, const char* text);
  void SetLastError(HRESULT code);
  void AddMailboxName(const char* name);

  IMAPISession* m_pSession;  // not owned
  KString m_strBaseFolder;
  CCallbackInfo* m_pCallback;
  mutable std::mutex m_lock;  // guards the last error and the list of names
  HRESULT m_nLastError = 0;
  ExchangeReportCallback m_pReport;
  void* m_pUser;
};

// A mailbox's store with administrator privilege (the public store for an
// empty mailbox DN).
HRESULT OpenMailboxStore(IMAPISession* session, IMsgStore* stockStore, const char* serverDN, const char* mailboxDN,
                         IMsgStore** store);
// Logs the store off and releases it; *store is cleared.
HRESULT LogoffStore(IMsgStore** store);
