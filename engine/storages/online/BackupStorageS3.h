#pragma once
// CBackupStorageS3: a bucket of Amazon S3 or of any server that speaks its
// protocol (Ceph's gateway, MinIO, Garage...), and Google Cloud Storage
// through its S3-interoperable interface ("s3://..." and "gs://..."; see
// COnlineStorageAddress). Requests are signed with AWS Signature Version 4
// by libcurl, the payload's SHA-256 included; uploads above one part go as
// multipart uploads (CreateMultipartUpload, UploadPart, Complete...; an
// abandoned one is ended with AbortMultipartUpload); listings are
// ListObjectsV2 with continuation tokens.
//
// An abort the server did not hear (it went down with the upload) is kept
// (COnlineUploadAborts) and made again when the server next answers a
// logon; and before a key is sent in parts, the unfinished uploads of that
// key the server lists (ListMultipartUploads) are aborted: an earlier
// send's parts never stay behind where no listing of objects shows them.
//
// Each upload records its part size in the object's metadata
// ("x-amz-meta-ovindo-part-size"), so that a download can check a
// multipart object's ETag (the MD5 of its parts' MD5s) as it arrives.
#include "engine/storages/online/BackupStorageOnline.h"

class CBackupStorageS3 : public CBackupStorageOnline {
 public:
  explicit CBackupStorageS3(const CBackupStorageInfo& info) : CBackupStorageOnline(info) {}

  // "k=v&k=v" with the names in the order S3's signature wants (sorted)
  // and the values encoded as it wants them.
  static std::string Query(std::vector<std::pair<std::string, std::string>> parameters);

 protected:
  BOOL CheckCredentials(KString& reason) override;
  void Authorize(COnlineStorageHttp::CRequest& request) override;
  void Configure(COnlineStorageHttp& http) override;
  BOOL PutObject(COnlineStorageHttp& http, const std::string& key, const std::string& data, const std::string& md5,
                 KStringArray& errors) override;
  BOOL PutObjectFromFile(COnlineStorageHttp& http, const std::string& key, int file, uint64_t size,
                         KStringArray& errors) override;
  BOOL BeginUpload(const std::string& key, uint64_t partSize, std::string& uploadId, KStringArray& errors) override;
  BOOL PutPart(COnlineStorageHttp& http, const std::string& key, const std::string& uploadId, int number,
               const std::string& data, const std::string& md5, std::string& tag, KStringArray& errors) override;
  BOOL CompleteUpload(const std::string& key, const std::string& uploadId, const std::vector<std::string>& tags,
                      const std::vector<std::string>& md5s, const std::string& wholeMd5, KStringArray& errors) override;
  void AbortUpload(const std::string& key, const std::string& uploadId) override;
  void AbortStaleUploads(const std::string& key) override;
  BOOL CheckAccess(KStringArray& errors) override;
  BOOL Stat(const std::string& key, CObjectInfo& info, BOOL& missing, KStringArray& errors) override;
  BOOL ListPage(const std::string& prefix, bool delimited, std::string& token, std::vector<CEntry>& entries,
                size_t maxBytes, KStringArray& errors) override;

 private:
  // Whether an ETag of the server is an object's MD5 (it is not for
  // objects enciphered with a KMS key, nor for multipart objects).
  static bool IsMd5ETag(const COnlineStorageHttp::CResponse& response, const std::string& etag);
  BOOL CheckETag(const COnlineStorageHttp::CResponse& response, const std::string& md5, const std::string& what,
                 std::string* tag, KStringArray& errors);
  // AbortMultipartUpload of the upload: TRUE once the server answered for
  // good (ended it, knows no such upload, or refused: asking again changes
  // nothing); FALSE when it was not heard.
  BOOL EndUpload(const std::string& key, const std::string& uploadId);
};
