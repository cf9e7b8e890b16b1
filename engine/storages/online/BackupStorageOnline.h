#pragma once
// CBackupStorageOnline: what the online storages (S3 and Google, Azure
// Blob) share behind CBackupStorage; the protocols fill in the requests.
// Storage kinds 3 and 8 whose server text names an online storage (see
// COnlineStorageAddress for the forms). Backups are built locally and sent
// through the send queue, as for FTP.
//
// Uploads: a file up to one part (16 MiB) is sent in one request with its
// MD5 for the server to check, which stores it only whole; a larger one in
// parts (blocks) of at least 16 MiB, four at a time, each with its MD5 for
// the server to check, then committed in one request only when every part
// arrived, so that no object stands under the file's name before it is
// whole. A part that fails is sent again (the retry settings); when it
// keeps failing the upload is abandoned and, where the protocol has it,
// aborted, so that no half file and no stray parts stay. A file counts as
// sent only when the storage shows it under its name with its size (and,
// where the protocol gives one, its checksum), looked at a few times over
// a few seconds for a server that answers before the bytes are down. (A plan may send files up to
// a larger limit in one request streamed from the file; a server that
// keeps what arrived of a broken request would then show a half file.)
//
// Downloads: into a private file beside the target, which takes the
// target's name only when complete; an answer cut off is resumed from
// where it broke (ranged requests that insist on the same version of the
// object); the size, and the MD5 where the protocol keeps one, must match.
//
// Errors: a refused logon, a missing bucket or object, throttling (S3's
// 503 SlowDown, Azure's 503 ServerBusy), server failures and cut
// connections are retried with growing waits (the retry settings, doubled
// each time, at most a minute; a server's Retry-After is honoured up to
// that); what stays an error names the object and the server's own reason,
// never a key or signature. Listings are capped (pages, entries, the bytes
// of their names, bytes of a page, and an overall deadline), so a server
// whose listing never ends can neither hang a run nor fill the memory; a
// request that moves less than the rate limits allow is given up (see
// COnlineStorageHttp).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storages/BackupStorage.h"
#include "engine/storages/online/OnlineStorageAddress.h"
#include "engine/storages/online/OnlineStorageHttp.h"
#include "engine/storages/online/OnlineStorageXml.h"

class CBackupStorageOnline : public CBackupStorage {
 public:
  // How far a listing may go before it is taken for broken.
  // As an FTP listing: a million entries and 64 MiB of names hold the
  // storage of many years of daily sessions, in well under a gigabyte.
  struct CListingLimits {
    int PageSize = 1000;  // entries asked for per page (the protocols allow up to 1,000 and 5,000)
    int MaxPages = 20000;
    size_t MaxEntries = 1000000;
    size_t MaxNameBytes = size_t(64) << 20;
    size_t MaxPageBytes = 16u << 20;
    int DeadlineSeconds = 30 * 60;
  };
  // The sizes of an upload.
  struct CUploadPlan {
    // Up to this size a file goes in one request (streamed from the file
    // above PartSize); above it in parts, which the server joins only when
    // all arrived.
    uint64_t SingleLimit = 16u << 20;
    uint64_t PartSize = 16u << 20;
    int Parallel = 4;
    int MaxParts = 10000;
    // A server may answer a PUT before the object's bytes are down, so
    // that a look at once finds it empty, short or not yet there: the
    // look is made up to this many times, the waits between doubling from
    // the first, before the upload counts as failed.
    int ReadBackTries = 7;
    int ReadBackFirstWaitMs = 100;
  };

  explicit CBackupStorageOnline(const CBackupStorageInfo& info);
  ~CBackupStorageOnline() override;

  BOOL Open(KStringArray& errors) override;
  void Close() override;
  BOOL IsRemote() const override { return TRUE; }
  BOOL SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder, KStringArray& errors) override;
  BOOL GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) override;
  BOOL DeleteFile(const TCHAR* remoteName, KStringArray& errors) override;

  void SetStopTest(std::function<bool()> stop) { m_Stop = std::move(stop); }
  void SetListingLimits(const CListingLimits& limits) { m_Limits = limits; }
  // For the connections made from now on (Open makes the first).
  void SetRateLimits(const COnlineStorageHttp::CRateLimits& limits) { m_Rate = limits; }
  // What a storage starts with (tests shorten the window for storages
  // that a run makes itself).
  static COnlineStorageHttp::CRateLimits& DefaultRateLimits();
  void SetUploadPlan(const CUploadPlan& plan) { m_Plan = plan; }
  const COnlineStorageAddress& GetAddress() const { return m_Address; }
  // What the user does when the storage's listing met the protocol's
  // error `code` for a missing bucket or container: which one is missing
  // and how it is made (or, for an Azure endpoint whose path names no
  // account, where the account goes); empty for any other code.
  static std::string DescribeMissingContainer(const COnlineStorageAddress& address, const std::string& code);

 protected:
  // One entry of a listing page.
  struct CEntry {
    std::string Key;
    uint64_t Size = 0;
    int64_t ModificationTime = 0;
  };
  // What Stat finds of an object.
  struct CObjectInfo {
    uint64_t Size = 0;
    std::string ETag;  // without quotes
    std::string Md5;   // the raw MD5 of the whole object, when the protocol keeps it
    uint64_t PartSize = 0;  // the part size of a multipart upload, when recorded
  };
  // One request with its retries: `make` fills the request anew for each
  // attempt. TRUE for a 2xx answer (or one `accept` takes); otherwise
  // FALSE with a message naming `what` in `errors`, and how often it was
  // tried when that was more than once.
  BOOL Call(COnlineStorageHttp& http, const std::function<void(COnlineStorageHttp::CRequest&)>& make,
            COnlineStorageHttp::CResponse& response, const std::string& what, KStringArray& errors,
            const std::function<bool(long)>& accept = {});
  // A PUT of `data` to `url`.
  static void MakePut(COnlineStorageHttp::CRequest& request, const std::string& url, const std::string& data);
  // A PUT of `size` bytes read from the open `file` to `url`.
  static void MakePut(COnlineStorageHttp::CRequest& request, const std::string& url, int file, uint64_t size);
  // A HEAD of the object `key`: TRUE with its size in `info`; FALSE with
  // `missing` set when there is no such object, or with a message.
  BOOL Head(const std::string& key, COnlineStorageHttp::CResponse& response, CObjectInfo& info, BOOL& missing,
            KStringArray& errors);
  // One listing page: a GET of the container with `query`, kept up to
  // `maxBytes`, whose answer must be an XML document named `rootName`.
  BOOL GetListing(const std::string& query, size_t maxBytes, const char* rootName, const std::string& what,
                  COnlineStorageXml::CElement& root, KStringArray& errors);
  // A size in decimal digits, as the protocols give it in headers and
  // listings.
  static bool ParseSize(const std::string& text, uint64_t& size);
  // A new connection with the storage's credentials (one per thread).
  std::unique_ptr<COnlineStorageHttp> MakeHttp();
  // The local error text of a failed answer: the protocol's code and message.
  virtual std::string DescribeAnswer(const COnlineStorageHttp::CResponse& response) const;
  // The protocol's error code of an answer ("NoSuchBucket"), with its
  // message's first line when `message` is given; empty when it has none.
  static std::string AnswerCode(const COnlineStorageHttp::CResponse& response, std::string* message);

  // The protocol's part.
  virtual BOOL CheckCredentials(KString& reason) = 0;
  virtual void Authorize(COnlineStorageHttp::CRequest& request) = 0;
  virtual void Configure(COnlineStorageHttp& http) { (void)http; }
  // Whether the storage answers with the logon: the first page of the
  // root's listing.
  virtual BOOL CheckAccess(KStringArray& errors);
  // Sends `data` in one request; `md5` is its raw MD5.
  virtual BOOL PutObject(COnlineStorageHttp& http, const std::string& key, const std::string& data,
                         const std::string& md5, KStringArray& errors) = 0;
  // Sends a file in one request straight from the open file; its MD5 is
  // checked against the stored object's afterwards.
  virtual BOOL PutObjectFromFile(COnlineStorageHttp& http, const std::string& key, int file, uint64_t size,
                                 KStringArray& errors) = 0;
  virtual BOOL BeginUpload(const std::string& key, uint64_t partSize, std::string& uploadId, KStringArray& errors) = 0;
  // Sends one part (numbered from 1); `tag` receives what the commit needs.
  virtual BOOL PutPart(COnlineStorageHttp& http, const std::string& key, const std::string& uploadId, int number,
                       const std::string& data, const std::string& md5, std::string& tag, KStringArray& errors) = 0;
  virtual BOOL CompleteUpload(const std::string& key, const std::string& uploadId, const std::vector<std::string>& tags,
                              const std::vector<std::string>& md5s, const std::string& wholeMd5,
                              KStringArray& errors) = 0;
  virtual void AbortUpload(const std::string& key, const std::string& uploadId) = 0;
  // Ends the uploads of `key` that an earlier send left unfinished on the
  // server (broken off, its abort unheard), before the key is sent again;
  // where the protocol keeps such uploads and the server can list them.
  virtual void AbortStaleUploads(const std::string& key) { (void)key; }
  virtual BOOL Stat(const std::string& key, CObjectInfo& info, BOOL& missing, KStringArray& errors) = 0;
  // A GET of the object (the protocols' plain form).
  virtual void MakeGet(COnlineStorageHttp::CRequest& request, const std::string& key);
  // A DELETE of the object; one that is gone already counts as deleted.
  virtual BOOL DeleteObject(const std::string& key, KStringArray& errors);
  // One page of the keys below `prefix` (all levels, or one with
  // `delimited`); `token` is the continuation ("" for the first page) and
  // receives the next one ("" at the end).
  virtual BOOL ListPage(const std::string& prefix, bool delimited, std::string& token, std::vector<CEntry>& entries,
                        size_t maxBytes, KStringArray& errors) = 0;

  BOOL ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files, KStringArray& errors) override;

  // The name of the object in messages: "s3://bucket/key".
  std::string Named(const std::string& key) const;
  void AddError(KStringArray& errors, const std::string& text) const;
  bool IsStopped() const { return m_Stop && m_Stop(); }

  COnlineStorageAddress m_Address;
  std::string m_strUser, m_strSecret;
  std::unique_ptr<COnlineStorageHttp> m_pHttp;
  CListingLimits m_Limits;
  COnlineStorageHttp::CRateLimits m_Rate = DefaultRateLimits();
  CUploadPlan m_Plan;
  std::function<bool()> m_Stop;
  int m_nRetries = 3;
  int m_nRetrySeconds = 10;

 private:
  BOOL SendInParts(const KString& localFile, const std::string& key, uint64_t size, KStringArray& errors);
  BOOL Verify(const std::string& key, uint64_t size, const std::string& md5, KStringArray& errors);
  bool WaitBeforeRetry(int attempt, const COnlineStorageHttp::CResponse& response);
  // False when the storage is stopped before the time is over.
  bool Wait(int64_t milliseconds);
};
