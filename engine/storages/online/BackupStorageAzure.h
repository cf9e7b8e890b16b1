#pragma once
// CBackupStorageAzure: a container of Azure Blob storage
// ("azure://ACCOUNT/CONTAINER[/PREFIX]", or the emulator through
// "?endpoint=http://127.0.0.1:10000/devstoreaccount1"; see
// COnlineStorageAddress). Requests carry Shared Key authorisation (an
// HMAC-SHA256 of the canonical request under the account key) or, when the
// logon's password is a shared access signature ("?sv=...&sig=..."), that
// signature. Files above one block are sent as blocks (Put Block) and
// committed in one request (Put Block List) that also records the whole
// file's MD5, which every download checks; blocks that were never
// committed are no blob and are discarded by the service.
#include "engine/storages/online/BackupStorageOnline.h"

class CBackupStorageAzure : public CBackupStorageOnline {
 public:
  explicit CBackupStorageAzure(const CBackupStorageInfo& info) : CBackupStorageOnline(info) {}

  // The protocol version the requests are made in.
  static constexpr const char* API_VERSION = "2021-12-02";

  // The Shared Key string-to-sign of a request: for tests that check it
  // against the service's documented examples.
  static std::string StringToSign(const COnlineStorageHttp::CRequest& request, const std::string& account);

 protected:
  BOOL CheckCredentials(KString& reason) override;
  void Authorize(COnlineStorageHttp::CRequest& request) override;
  BOOL PutObject(COnlineStorageHttp& http, const std::string& key, const std::string& data, const std::string& md5,
                 KStringArray& errors) override;
  BOOL PutObjectFromFile(COnlineStorageHttp& http, const std::string& key, int file, uint64_t size,
                         KStringArray& errors) override;
  BOOL BeginUpload(const std::string& key, uint64_t partSize, std::string& uploadId, KStringArray& errors) override;
  BOOL PutPart(COnlineStorageHttp& http, const std::string& key, const std::string& uploadId, int number,
               const std::string& data, const std::string& md5, std::string& tag, KStringArray& errors) override;
  BOOL CompleteUpload(const std::string& key, const std::string& uploadId, const std::vector<std::string>& tags,
                      const std::vector<std::string>& md5s, const std::string& wholeMd5, KStringArray& errors) override;
  void AbortUpload(const std::string&, const std::string&) override {}
  BOOL Stat(const std::string& key, CObjectInfo& info, BOOL& missing, KStringArray& errors) override;
  BOOL ListPage(const std::string& prefix, bool delimited, std::string& token, std::vector<CEntry>& entries,
                size_t maxBytes, KStringArray& errors) override;

 private:
  std::string m_strKey;  // the account key's bytes (Shared Key)
  std::string m_strSas;  // the shared access signature, without '?'
};
