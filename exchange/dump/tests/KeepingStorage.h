/*
 * Test doubles for the receiving side of a mailbox dump. CKeepingCallback makes one
 * CKeepingStorage for each mailbox opened and copies its own settings into it at that moment, so a
 * test sets the failure switches and known keys before the run. The storage then copies what each
 * call passes in, and the test reads the public fields afterwards. CReportLog gathers text reports
 * separately, through a static function and a user pointer. The callback and the log each guard
 * their containers with their own mutex.
 */
#pragma once
// A callback object whose storages keep what they receive: the folders with
// their permission blocks, the messages with their message files, and what
// was asked of them, so that the tests can check every hand-over.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/dump/ExchangeDumpAPI.h"
#include "platform/mapi/CompoundStorage.h"

namespace dumptest {

struct CKeptFolder {
  std::string path;
  std::string permissions;  // the block's bytes
};

struct CKeptMessage {
  std::string subject;
  std::string recordKey;  // "" when none came
  bool deleted = false;
  std::string file;  // the message file's bytes
};

class CKeepingStorage final : public IExchangeMailboxStorage {
 public:
  int SaveFolder(IMAPIFolder*, const char* path, CDynamicMemoryBlock* permissions) override {
    folders.push_back({path, std::string(reinterpret_cast<char*>(permissions->GetData()), permissions->GetSize())});
    // A refused folder has already been recorded above, so a test can still see that it was
    // offered.
    return refuseFolders ? 0 : 1;
  }
  int SaveMessage(ILockBytes* message, const char* subject, SBinary* recordKey, int* fatal) override {
    CKeptMessage kept;
    kept.subject = subject;
    if (recordKey) kept.recordKey.assign(reinterpret_cast<char*>(recordKey->lpb), recordKey->cb);
    // A call without message bytes stands for a deletion; `file` then stays empty.
    kept.deleted = message == nullptr;
    if (message) {
      STATSTG_SIZE stat{};
      message->Stat(&stat, 0);
      // The buffer gets its full size first, since ReadAt fills it in place from offset 0.
      kept.file.resize(static_cast<size_t>(stat.cbSize.QuadPart));
      ULARGE_INTEGER at{};
      ULONG read = 0;
      message->ReadAt(at, kept.file.data(), static_cast<ULONG>(kept.file.size()), &read);
    }
    messages.push_back(std::move(kept));
    // Counts the message just kept. With fatalAfter at 2 the first call returns 1, and the second
    // and later ones set `fatal` and return 0. Zero turns this off.
    if (fatalAfter && messages.size() >= static_cast<size_t>(fatalAfter)) {
      *fatal = 1;
      return 0;
    }
    return 1;
  }
  int FinishMailbox() override {
    ++finished;
    return 1;
  }
  void SetStoreEntryID(const BYTE* id, ULONG size) override { storeId.assign(reinterpret_cast<const char*>(id), size); }
  int NeedMessage(SPropValue* properties, int) override {
    // The first property must be the binary record key; its bytes are copied with their length, so
    // zero bytes survive.
    seen.emplace_back(reinterpret_cast<char*>(properties[0].Value.bin.lpb), properties[0].Value.bin.cb);
    return 1;
  }
  // Reports the known keys that NeedMessage was not asked about. With known {A, B} and seen {B},
  // `function` is called for A alone.
  int MarkDeletedMessages(DeletedMessageFunction function, void* user) override {
    ++markCalls;
    for (const std::string& key : known)
      if (std::find(seen.begin(), seen.end(), key) == seen.end())
        function(reinterpret_cast<const BYTE*>(key.data()), static_cast<ULONG>(key.size()), user);
    return 1;
  }

  bool refuseFolders = false;
  int fatalAfter = 0;
  std::vector<std::string> known;  // record keys of an earlier run
  std::vector<std::string> seen;
  std::vector<CKeptFolder> folders;
  std::vector<CKeptMessage> messages;
  std::string storeId;
  int finished = 0;
  int markCalls = 0;
};

class CKeepingCallback : public CExchangeDumpAPI::CCallbackInfo {
 public:
  IExchangeMailboxStorage* OpenMailBox(const char* name, const char* dn) override {
    std::lock_guard<std::mutex> guard(lock);
    auto& storage = storages[name];
    // Opening the same name again destroys the earlier storage and what it kept. The map owns the
    // storage; the caller gets a plain pointer.
    storage = std::make_unique<CKeepingStorage>();
    storage->refuseFolders = refuseFolders;
    storage->fatalAfter = fatalAfter;
    storage->known = known;
    dns[name] = dn;
    return storage.get();
  }
  int ReportError(int kind, HRESULT code, const char* text) override {
    std::lock_guard<std::mutex> guard(lock);
    errors.push_back({kind, code, text});
    return 1;
  }
  int IsInterrupted() override { return interrupted; }

  struct CError {
    int kind;
    HRESULT code;
    std::string text;
  };
  std::mutex lock;
  std::map<std::string, std::unique_ptr<CKeepingStorage>> storages;
  std::map<std::string, std::string> dns;
  std::vector<CError> errors;
  bool refuseFolders = false;
  int fatalAfter = 0;
  int interrupted = 0;
  std::vector<std::string> known;
};

// Every report of the dump, in order.
struct CReportLog {
  struct CLine {
    int code;
    std::string context, text;
  };
  // `user` must be the CReportLog itself. Both texts are copied, so the log does not depend on the
  // caller's buffers.
  static void Callback(int code, const char* context, const char* text, void* user) {
    auto* log = static_cast<CReportLog*>(user);
    std::lock_guard<std::mutex> guard(log->lock);
    log->lines.push_back({code, context, text});
  }
  // Context and code must match on the same line, not on two different ones.
  bool Has(const std::string& context, int code) {
    std::lock_guard<std::mutex> guard(lock);
    for (const CLine& line : lines)
      if (line.context == context && line.code == code) return true;
    return false;
  }
  std::mutex lock;
  std::vector<CLine> lines;
};

}  // namespace dumptest
