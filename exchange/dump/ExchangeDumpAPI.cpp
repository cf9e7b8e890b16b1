/*
 * Dumps the mailboxes of a mail server into storages that the caller supplies. GetMailboxes reads
 * the mailbox table into a sorted list and runs a bounded number of threads, each opening its own
 * store for one mailbox. DumpMailbox applies list mode and the name filter, gets a storage and
 * walks the folders depth first: permissions, messages, then subfolders. In the walk 0 means go on
 * and anything else ends that mailbox. A separate flag records that a folder or table was missed,
 * which holds back the marking of deleted messages. Threads share the last error, guarded by a
 * lock.
 */
#include "exchange/dump/ExchangeDumpAPI.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "exchange/dump/FolderPaths.h"
#include "exchange/dump/MAPIFolderACLs.h"
#include "platform/win32/Handle.h"
#include "util/CaseTables.h"
#include "util/FileUtil.h"
#include "util/CharEscapeText.h"
#include "util/ThreadManager.h"

// What a walk of one mailbox met: only a walk that met every folder and
// message may tell the storage which of the messages it knew are gone.
struct CExchangeDumpAPI::CWalk {
  // Starts true and is only ever cleared. It is kept apart from the result code because a walk can
  // go on after a missed folder and still return 0.
  bool complete = true;
};

namespace {

constexpr LONG kRowChunk = 250;
// Mailboxes dumped at once.
constexpr int kWorkerSlots = 4;

const BYTE* ProviderOf(int privateStores) {
  return privateStores ? pbExchangeProviderPrimaryUserGuid : pbExchangeProviderPublicGuid;
}

// Owns the opened message and its property array, so each early return of SaveMessage releases
// both.
struct CMessageHandle {
  IMessage* message = nullptr;
  HRESULT openResult = S_OK;
  ULONG count = 0;
  SPropValue* values = nullptr;
  ~CMessageHandle() {
    if (message) message->Release();
    MAPIFreeBuffer(values);
  }
  // SaveMessage asks for three properties and sets the count to 0 unless all were read, so a
  // partial answer counts as none.
  bool PropertiesRead() const { return count == 3; }
};

// The deleted-message function handed to MarkDeletedMessages.
int SaveDeletedMessage(const BYTE* recordKey, ULONG recordKeySize, void* user) {
  // The pointer comes back from void* without adjustment, so it must have been passed as an
  // IExchangeMailboxStorage*, as DumpMailbox does.
  auto* storage = static_cast<IExchangeMailboxStorage*>(user);
  SBinary key{recordKeySize, const_cast<BYTE*>(recordKey)};
  int fatal = 0;
  // A null message tells the storage that the message with this key is gone.
  return storage->SaveMessage(nullptr, "", &key, &fatal);
}

// Null when the row lacks the property. A column the server could not fill carries an error type
// in its tag, so it does not match either.
const SPropValue* FindValue(const SRow& row, ULONG tag) {
  return PpropFindProp(row.lpProps, row.cValues, tag);
}

// Every message is read, decoded and written through buffers of its own size,
// made and dropped by the worker in turn. By default the allocator maps each
// buffer above 128 KiB afresh and hands a thread heap's free top back to the
// system as soon as it passes twice the last such size, so each message's
// pages were faulted in anew: over a third of the dump's processor time.
// Buffers up to 4 MiB now come from the heaps, and up to 16 MiB of a heap's
// free top stays for the next message. The setting holds for the whole
// process; the allocator's own adaptive limits reach further (32 and 64 MiB).
void KeepMessageBuffers() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
  });
}

// What one thread needs. The last three pointers lead to local variables of RunWorkers, which stay
// valid because it waits for every thread before it returns. The block itself is deleted by the
// thread, or by RunWorkers when no thread could be made.
struct CWorkerBlock {
  CExchangeDumpAPI* dump;
  CExchangeDumpAPI::BackupMainboxInfo* record;
  int privateStores;
  std::mutex* lock;
  std::condition_variable* done;
  int* running;
};

}  // namespace

CExchangeDumpAPI::CExchangeDumpAPI(IMAPISession* session, const char* baseFolder, CCallbackInfo* callback,
                                   ExchangeReportCallback report, void* user)
    : m_pSession(session), m_strBaseFolder(baseFolder ? baseFolder : ""), m_pCallback(callback), m_pReport(report),
      m_pUser(user) {}

CExchangeDumpAPI::~CExchangeDumpAPI() = default;

void CExchangeDumpAPI::Report(int code, const char* context, const char* text) {
  if (m_pReport) m_pReport(code, context, text ? text : "", m_pUser);
}

int CExchangeDumpAPI::ReportError(int kind, HRESULT code, const char* text) {
  return m_pCallback ? m_pCallback->ReportError(kind, code, text) : 1;
}

void CExchangeDumpAPI::SetLastError(HRESULT code) {
  // Several workers may fail at the same time; the last one to get here decides the code.
  std::lock_guard<std::mutex> guard(m_lock);
  m_nLastError = code;
}

HRESULT CExchangeDumpAPI::GetLastError() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_nLastError;
}

// The caller must have checked that the callback and its list exist. The lock is needed because in
// list mode several workers add names to one array. In dump mode nothing is added here, so
// DumpMailbox searches the array without it.
void CExchangeDumpAPI::AddMailboxName(const char* name) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pCallback->m_pMailboxNames->Add(name);
}

KString CExchangeDumpAPI::GetMailboxFolder(const char* name) const {
  KString folder;
  // The name is encoded first, so that it makes a single path component below the base folder.
  AppendPathComponent(m_strBaseFolder, EncodeSpecialCharFileName(name).c_str(), folder);
  return folder;
}

// The store opened here serves only to read the mailbox table and is logged off before the workers
// start. The returned code starts from the table's result and is replaced when a worker cannot
// open its store; what DumpMailbox returns is not carried into it, so those outcomes are told
// through the report functions.
HRESULT CExchangeDumpAPI::GetMailboxes(int privateStores) {
  IMsgStore* stock = nullptr;
  HRESULT hr = OpenStoreFromGuid(m_pSession, ProviderOf(privateStores), &stock);
  SetLastError(hr);
  if (FAILED(hr)) {
    Report(hr, "DumpStockStore::OpenStoreFromGuid", "");
    return hr;
  }
  ClassLinkList2<BackupMainboxInfo> list(1);
  hr = DumpStore(stock, list);
  SetLastError(hr);
  LogoffStore(&stock);
  if (FAILED(hr)) return hr;
  // Done before the threads start, so their first messages already use the new limits.
  KeepMessageBuffers();
  RunWorkers(list, privateStores, kWorkerSlots);
  return GetLastError();
}

HRESULT CExchangeDumpAPI::DumpStore(IMsgStore* stockStore, ClassLinkList2<BackupMainboxInfo>& list) {
  LogStatusTable();
  KString serverDN;
  HRESULT hr = GetServerDN(serverDN);
  if (FAILED(hr)) {
    Report(hr, "DumpStore::GetServerDN", serverDN);
    return hr;
  }
  IExchangeManageStore* manage = nullptr;
  hr = stockStore->QueryInterface(IID_IExchangeManageStore, reinterpret_cast<void**>(&manage));
  if (FAILED(hr)) {
    Report(hr, "DumpStore::QueryInterface", "");
    return hr;
  }
  IMAPITable* table = nullptr;
  hr = manage->GetMailboxTable(serverDN, &table, 0);
  if (FAILED(hr)) {
    Report(hr, "DumpStore::GetMailboxTable", serverDN);
    manage->Release();
    return hr;
  }
  std::vector<BackupMainboxInfo*> records;
  // Rows come in chunks until an empty one: 600 mailboxes are read as 250, 250, 100 and 0. The
  // empty set is freed too, before the loop ends.
  for (;;) {
    SRowSet* rows = nullptr;
    hr = table->QueryRows(kRowChunk, 0, &rows);
    if (FAILED(hr)) {
      Report(hr, "DumpStore::QueryRows", "");
      // The rows read so far still go into the list, but the failed code is returned and
      // GetMailboxes then starts no worker.
      break;
    }
    ULONG count = rows->cRows;
    for (ULONG i = 0; i < count; ++i) {
      auto* record = new BackupMainboxInfo;
      const SPropValue* name = FindValue(rows->aRow[i], PR_DISPLAY_NAME_A);
      const SPropValue* dn = FindValue(rows->aRow[i], PR_EMAIL_ADDRESS_A);
      // A row without a name or address is kept, with an empty text in its place.
      record->m_strName = name ? name->Value.lpszA : "";
      record->m_strDN = dn ? dn->Value.lpszA : "";
      records.push_back(record);
    }
    FreeProws(rows);
    if (!count) break;
  }
  // The sort is stable, so names that differ only in case keep the order of the table.
  std::stable_sort(records.begin(), records.end(), [](const BackupMainboxInfo* a, const BackupMainboxInfo* b) {
    return CompareStringsNoCase(a->m_strName.operator const char*(), b->m_strName.operator const char*()) < 0;
  });
  for (BackupMainboxInfo* record : records) list.InsertAfter(record);
  // Its address stays empty, which is how OpenMailboxStore knows to open the public store.
  auto* publicFolders = new BackupMainboxInfo;
  publicFolders->m_strName = "Public Folders";
  list.InsertAfter(publicFolders);
  table->Release();
  manage->Release();
  return hr;
}

void CExchangeDumpAPI::RunWorkers(ClassLinkList2<BackupMainboxInfo>& list, int privateStores, int slots) {
  // A worker that ends frees its slot at once: no polling between mailboxes.
  std::mutex lock;
  std::condition_variable done;
  int running = 0;
  std::vector<HANDLE> threads;
  for (BackupMainboxInfo* record = list.GetFirst(); record; record = list.GetNext()) {
    {
      std::unique_lock<std::mutex> guard(lock);
      // With four slots the fifth mailbox waits here until one of the first four has ended.
      done.wait(guard, [&] { return running < slots; });
      // The slot is taken before the thread exists. If the thread took it itself, this loop could
      // start further ones before the first had counted itself.
      ++running;
    }
    auto* block = new CWorkerBlock{this, record, privateStores, &lock, &done, &running};
    HANDLE thread = CThreadManager::Create(
        [](LPVOID argument) -> DWORD {
          auto* work = static_cast<CWorkerBlock*>(argument);
          work->dump->DumpStockStore(work->record, work->privateStores);
          {
            std::lock_guard<std::mutex> guard(*work->lock);
            // The count changes under the lock, so the change cannot fall between the waiter's
            // test and its sleep and leave the wake-up unheard.
            --*work->running;
          }
          work->done->notify_one();
          delete work;
          return 0;
        },
        block, 0, 0);
    if (thread) {
      threads.push_back(thread);
      continue;
    }
    // No thread to be had: this mailbox is dumped here rather than lost.
    DumpStockStore(record, privateStores);
    // No thread took the block over, so it is deleted here. The slot is then given back without a
    // notification, because this thread is the only one that waits for slots.
    delete block;
    std::lock_guard<std::mutex> guard(lock);
    --running;
  }
  // Waiting for all threads is what keeps the lock, the condition variable, the counter and the
  // records alive for as long as a worker uses them.
  for (HANDLE thread : threads) {
    CThreadManager::WaitForThread(thread);
    CloseHandle(thread);
  }
}

// Runs on a worker, or on the thread of RunWorkers when no worker could be made. Each call opens a
// store of its own from the shared session and logs it off at the end.
void CExchangeDumpAPI::DumpStockStore(BackupMainboxInfo* record, int privateStores) {
  IMsgStore* stock = nullptr;
  HRESULT hr = OpenStoreFromGuid(m_pSession, ProviderOf(privateStores), &stock);
  if (FAILED(hr)) {
    Report(hr, "DumpStockStore::OpenStoreFromGuid", "");
    SetLastError(hr);
    return;
  }
  DumpMailbox(stock, record->m_strName, record->m_strDN);
  LogoffStore(&stock);
}

int CExchangeDumpAPI::DumpMailbox(IMsgStore* stockStore, const char* name, const char* dn) {
  KString mdb;
  IMsgStore* store = nullptr;
  HRESULT hr = GetPrivateMDBDN(mdb);
  if (FAILED(hr)) {
    Report(hr, "DumpMailbox::GetMailBoxDN", dn);
  } else {
    hr = OpenMailboxStore(m_pSession, stockStore, mdb, dn, &store);
    // Reported on success as well, where the code tells that the store was opened.
    Report(hr, "DumpMailbox", name);
  }
  if (FAILED(hr)) {
    // A mailbox that cannot be opened is reported and passed over; the callback's answer makes no
    // difference here.
    ReportError(1, hr, name);
    return 0;
  }
  if (!m_pCallback) {
    LogoffStore(&store);
    return 0;
  }
  // List mode ends here, after the store was opened, so only mailboxes that can be opened are
  // named. No folder is made and no storage is asked for.
  if (m_pCallback->m_bListOnly) {
    if (m_pCallback->m_pMailboxNames) AddMailboxName(name);
    LogoffStore(&store);
    return 0;
  }
  if (m_pCallback->m_pMailboxNames && m_pCallback->m_pMailboxNames->FindNoCase(name) < 0) {
    LogoffStore(&store);
    return 0;
  }
  // The mailbox's folder lies below the base folder, whatever its name; a
  // dump without a base folder has nowhere to put it.
  KString folder = GetMailboxFolder(name);
  if (m_strBaseFolder.IsEmpty() || !MakeDirectory(folder)) {
    Report(DUMP_PATH_NOT_FOUND, "DumpMailbox::MakeDirectory", folder);
    LogoffStore(&store);
    Report(DUMP_FAILURE, "HrMailboxLogoff", "");
    return DUMP_FAILURE;
  }
  IExchangeMailboxStorage* storage = m_pCallback->OpenMailBox(name, dn);
  if (!storage) {
    Report(DUMP_FAILURE, "CallbackInfo->OpenMailBox", name);
    LogoffStore(&store);
    Report(DUMP_FAILURE, "HrMailboxLogoff", "");
    return DUMP_FAILURE;
  }
  SPropValue* storeId = nullptr;
  // The entry ID is optional: when it cannot be read, the dump goes on without it. It is given to
  // the storage before the first folder or message.
  if (SUCCEEDED(HrGetOneProp(store, PR_STORE_ENTRYID, &storeId))) {
    storage->SetStoreEntryID(storeId->Value.bin.lpb, storeId->Value.bin.cb);
    MAPIFreeBuffer(storeId);
  }
  CWalk walk;
  int result = DumpFolderTree(store, nullptr, nullptr, storage, walk);
  // Messages that a partial walk did not meet are not gone.
  if (result == 0 && walk.complete && !storage->MarkDeletedMessages(SaveDeletedMessage, storage)) {
    Report(DUMP_FAILURE, "MarkDeletedMessages", "");
    result = DUMP_FAILURE;
  }
  // Called after a failed walk too, so that the storage can end its work. A 0 from it fails the
  // mailbox even when the walk went well.
  int finish = storage->FinishMailbox();
  LogoffStore(&store);
  if (result != 0 || finish == 0) {
    Report(result, "HrMailboxLogoff", "");
    return DUMP_FAILURE;
  }
  return 0;
}

int CExchangeDumpAPI::DumpFolderTree(IMsgStore* container, const char* path, IExchangeMailboxStorage* storage) {
  // The completeness flag is dropped here, since this form marks no messages as deleted.
  CWalk walk;
  return DumpFolderTree(container, nullptr, path, storage, walk);
}

// The folder is opened by entry ID if there is one, else by path, else as the root. The path is
// still needed beside an entry ID for reports and for the storage. Every return after the folder
// is open has to release it, along with the table and rows held at that point.
int CExchangeDumpAPI::DumpFolderTree(IMsgStore* container, const SBinary* entryId, const char* path,
                                     IExchangeMailboxStorage* storage, CWalk& walk) {
  const char* shownPath = path ? path : "";
  IMAPIFolder* folder = nullptr;
  HRESULT hr;
  if (entryId) {
    ULONG type = 0;
    IUnknown* object = nullptr;
    hr = container->OpenEntry(entryId->cb, reinterpret_cast<ENTRYID*>(entryId->lpb), nullptr,
                              MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, &type, &object);
    // An entry ID may name another kind of object. That one is released and treated as a folder
    // that could not be opened.
    if (SUCCEEDED(hr) && type != MAPI_FOLDER) {
      object->Release();
      hr = E_FAIL;
    } else if (SUCCEEDED(hr)) {
      folder = static_cast<IMAPIFolder*>(object);
    }
  } else if (path && *path) {
    hr = OpenFolderByPath(container, '\\', path, &folder);
  } else {
    ULONG type = 0;
    IUnknown* object = nullptr;
    hr = container->OpenEntry(0, nullptr, nullptr, MAPI_DEFERRED_ERRORS, &type, &object);
    if (SUCCEEDED(hr)) folder = static_cast<IMAPIFolder*>(object);
  }
  if (FAILED(hr)) {
    walk.complete = false;
    // A missing folder is reported as 3 and other failures with their own code. If the callback
    // answers non-zero, the walk goes on with the next folder and this one counts as 0.
    int code = hr == DUMP_E_NOT_FOUND ? DUMP_PATH_NOT_FOUND : hr;
    return ReportError(2, code, shownPath) ? 0 : code;
  }
  // The root has an empty path and is not saved as a folder, but its messages and subfolders are
  // still dumped.
  if (*shownPath) {
    int r = DumpFolder(container, folder, shownPath, storage);
    if (r) {
      folder->Release();
      return r;
    }
  }

  IMAPITable* contents = nullptr;
  hr = folder->GetContentsTable(MAPI_DEFERRED_ERRORS, &contents);
  if (FAILED(hr)) {
    walk.complete = false;
    // When the callback chooses to go on, the messages of this folder are skipped and its
    // subfolders are still walked.
    if (!ReportError(3, hr, shownPath)) {
      folder->Release();
      return hr;
    }
  } else {
    for (;;) {
      SRowSet* rows = nullptr;
      if (FAILED(contents->QueryRows(kRowChunk, 0, &rows))) {
        walk.complete = false;
        break;
      }
      ULONG count = rows->cRows;
      int r = 0;
      for (ULONG i = 0; i < count && !r; ++i) {
        const SRow& row = rows->aRow[i];
        // The first column is taken as the message's entry ID, so a row without a binary value
        // there is passed over.
        if (row.cValues == 0 || PROP_TYPE(row.lpProps[0].ulPropTag) != PT_BINARY) continue;
        const SPropValue* subject = FindValue(row, PR_SUBJECT_A);
        // This copies only the size and the pointer; the bytes belong to the row set, which must
        // not be freed before SaveMessage returns.
        SBinary id = row.lpProps[0].Value.bin;
        r = SaveMessage(folder, shownPath, subject ? subject->Value.lpszA : "", &id, storage);
      }
      FreeProws(rows);
      if (r) {
        contents->Release();
        folder->Release();
        return r;
      }
      if (!count) break;
    }
    // Released before the subfolders are walked, so each level of the recursion holds only its
    // folder, its hierarchy table and one set of rows.
    contents->Release();
  }

  IMAPITable* hierarchy = nullptr;
  hr = folder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, &hierarchy);
  if (FAILED(hr)) {
    walk.complete = false;
    int answer = ReportError(4, hr, shownPath);
    folder->Release();
    return answer ? 0 : hr;
  }
  int result = 0;
  while (!result) {
    SRowSet* rows = nullptr;
    if (FAILED(hierarchy->QueryRows(kRowChunk, 0, &rows))) {
      walk.complete = false;
      break;
    }
    ULONG count = rows->cRows;
    for (ULONG i = 0; i < count && !result; ++i) {
      const SPropValue* name = FindValue(rows->aRow[i], PR_DISPLAY_NAME_A);
      const SPropValue* id = FindValue(rows->aRow[i], PR_ENTRYID);
      // The root's empty path gives "\Inbox" for its child, and a folder "Old" below that becomes
      // "\Inbox\Old".
      KString child = KString(shownPath) + "\\" + (name ? name->Value.lpszA : "");
      if (!id) {
        walk.complete = false;
        result = ReportError(2, DUMP_PATH_NOT_FOUND, child) ? 0 : DUMP_PATH_NOT_FOUND;
        continue;
      }
      // Each subfolder is opened from its own row: twins that differ in case,
      // and names that hold the separator, are each dumped once.
      result = DumpFolderTree(container, &id->Value.bin, child, storage, walk);
    }
    // Freed only after the recursion, because the entry IDs passed down point into these rows.
    FreeProws(rows);
    if (!count) break;
  }
  hierarchy->Release();
  folder->Release();
  return result;
}

// Builds the permission block and hands it to the storage with the folder. A single member "Bob"
// gives 4 bytes of count, 8 of rights and name size, and 4 of name with terminator, 16 in all.
int CExchangeDumpAPI::DumpFolder(IMsgStore*, IMAPIFolder* folder, const char* path, IExchangeMailboxStorage* storage) {
  CDynamicMemoryBlock block(0, 1024);
  const BYTE zero[4] = {0, 0, 0, 0};
  // Holds the place of the count, which is known only after the last member.
  block.Append(zero, 4);
  uint32_t count = 0;
  CMAPIFolderACLs acls(folder);
  ULONG rights = 0;
  KString name;
  // Any result other than S_OK ends the list. A folder without members still gets a block, with a
  // count of 0.
  while (acls.GetNextMember(&rights, &name, nullptr, nullptr) == S_OK) {
    uint32_t size = static_cast<uint32_t>(name.GetLength() + 1);
    BYTE header[8];
    for (int i = 0; i < 4; ++i) {
      header[i] = static_cast<BYTE>(rights >> (8 * i));
      header[4 + i] = static_cast<BYTE>(size >> (8 * i));
    }
    block.Append(header, 8);
    block.Append(reinterpret_cast<const unsigned char*>(name.operator const char*()), size);
    ++count;
    // Both are cleared so that nothing of this member is carried over into the next.
    rights = 0;
    name.Empty();
  }
  // The data pointer is taken anew because the appends may have moved the buffer.
  for (int i = 0; i < 4; ++i) block.GetData()[i] = static_cast<BYTE>(count >> (8 * i));
  if (!storage->SaveFolder(folder, path, &block)) {
    Report(DUMP_FAILURE, "CallbackInfo->SaveFolder", path);
    return DUMP_FAILURE;
  }
  return 0;
}

// Copies one message into a compound file in memory and hands that to the storage. It returns 0
// for a saved, skipped or failed message alike, so that the folder goes on; only a fatal answer of
// the storage returns 29.
int CExchangeDumpAPI::SaveMessage(IMAPIFolder* folder, const char* folderPath, const char* subject, SBinary* entryId,
                                  IExchangeMailboxStorage* storage) {
  IMalloc* malloc = MAPIGetDefaultMalloc();
  // An interruption does not leave at once: the message is still opened and shown to NeedMessage,
  // so the storage learns that it exists, and only then is the saving skipped.
  int interrupted = m_pCallback ? m_pCallback->IsInterrupted() : 0;
  KString messagePath = KString(folderPath) + "\\" + subject;

  CMessageHandle handle;
  ULONG type = 0;
  IUnknown* object = nullptr;
  handle.openResult = folder->OpenEntry(entryId->cb, reinterpret_cast<ENTRYID*>(entryId->lpb), nullptr,
                                        MAPI_DEFERRED_ERRORS, &type, &object);
  if (SUCCEEDED(handle.openResult)) {
    handle.message = static_cast<IMessage*>(object);
    // The order matters: the record key must come first, because it is taken from index 0 below,
    // and the storage gets the values in this order.
    SizedSPropTagArray<3> tags{3, {PR_RECORD_KEY, PR_MESSAGE_SIZE, PR_LAST_MODIFICATION_TIME}};
    // A warning means that some value holds an error instead of data, so only S_OK counts. Such a
    // message is not offered to NeedMessage and is saved without a record key.
    if (handle.message->GetProps(tags, 0, &handle.count, &handle.values) != S_OK) handle.count = 0;
    if (handle.PropertiesRead() && !storage->NeedMessage(handle.values, interrupted)) return 0;
  }
  if (interrupted) return 0;
  if (FAILED(handle.openResult)) {
    ReportError(5, handle.openResult, messagePath);
    return 0;
  }

  ILockBytes* lockBytes = nullptr;
  IStorage* file = nullptr;
  LPMSGSESS session = nullptr;
  IMessage* copy = nullptr;
  // TRUE ties the memory to the byte array, so the last release frees it.
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, &lockBytes);
  // Each step runs only if all before it succeeded, and the pointers start as null, so one
  // clean-up below serves every point of failure.
  if (SUCCEEDED(hr))
    hr = StgCreateDocfileOnILockBytes(lockBytes, STGM_SIMPLE | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                      &file);
  if (SUCCEEDED(hr)) hr = WriteClassStg(file, CLSID_MailMessage);
  if (SUCCEEDED(hr)) hr = OpenIMsgSession(malloc, 0, &session);
  if (SUCCEEDED(hr))
    hr = OpenIMsgOnIStg(session, MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer, malloc, nullptr, file, nullptr,
                        0, 0, &copy);
  if (SUCCEEDED(hr))
    hr = handle.message->CopyTo(0, nullptr, nullptr, 0, nullptr, &IID_IMessage, copy, 0, nullptr);
  // The copy is first saved into the storage object and the storage then committed; both must be
  // done before the bytes are handed on.
  if (SUCCEEDED(hr)) hr = copy->SaveChanges(KEEP_OPEN_READWRITE);
  if (SUCCEEDED(hr)) hr = file->Commit(0);
  if (file) file->Release();
  if (copy) copy->Release();
  // The session is closed only after the message opened in it has been released.
  if (session) CloseIMsgSession(session);
  if (FAILED(hr)) {
    if (lockBytes) lockBytes->Release();
    ReportError(5, hr, messagePath);
    return 0;
  }

  int fatal = 0;
  SBinary* recordKey = handle.PropertiesRead() ? &handle.values[0].Value.bin : nullptr;
  int saved = storage->SaveMessage(lockBytes, subject, recordKey, &fatal);
  // This drops the only reference held here, so a storage that wants the bytes for longer needs
  // one of its own.
  lockBytes->Release();
  if (saved) return 0;
  if (fatal) {
    Report(DUMP_FAILURE, messagePath, messagePath);
    return DUMP_FAILURE;
  }
  // The code is 0 because no call failed with one: the storage refused this message without ending
  // the mailbox.
  ReportError(5, 0, messagePath);
  return 0;
}
