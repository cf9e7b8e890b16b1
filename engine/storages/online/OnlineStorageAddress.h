#pragma once
// COnlineStorageAddress: where an online storage keeps a set's backups,
// read from the server text of an FTP-kind storage (kinds 3 and 8) that
// begins with "s3://", "gs://" or "azure://" (compared ignoring case):
//
//   s3://BUCKET[/PREFIX][?OPTIONS]      Amazon S3, or any server that speaks
//                                       S3 (Ceph's gateway, MinIO, Garage...)
//   gs://BUCKET[/PREFIX][?OPTIONS]      Google Cloud Storage through its S3
//                                       interoperable interface (HMAC keys)
//   azure://ACCOUNT/CONTAINER[/PREFIX][?OPTIONS]   Azure Blob storage
//
// OPTIONS are name=value pairs joined by '&':
//   endpoint=URL   the server to talk to instead of the service's own:
//                  "https://HOST[:PORT][/PATH]", or "http://..." for a
//                  server on this computer or network that has no TLS
//                  (the only way plain http is ever used). A URL without
//                  a scheme is https.
//   region=NAME    S3: the region the requests are signed for (default
//                  us-east-1; Google's is "auto").
//   style=path|virtual   S3: the bucket in the path ("HOST/BUCKET/KEY") or
//                  in the host name ("BUCKET.HOST/KEY"). Amazon's default is
//                  virtual (path for a bucket name with dots, which its
//                  certificate cannot cover); another endpoint's is path.
//
// Examples: "s3://office-backups/ovindo?region=eu-central-1" (AWS),
// "s3://backups?endpoint=https://rgw.example.net:7480" (a Ceph gateway),
// "s3://backups/pc1?endpoint=http://127.0.0.1:9000" (MinIO on this
// computer), "gs://office-backups", "azure://officestore/backups/pc1",
// "azure://devstoreaccount1/backups?endpoint=http://127.0.0.1:10000/devstoreaccount1"
// (the Azure emulator).
//
// The logon's user and password are the access key and its secret (S3, and
// Google's HMAC key), or for Azure the account name (empty: the address's)
// and the account key, or a shared access signature ("?sv=...&sig=...").
// The storage root is PREFIX followed by the set's FTP folder, when it has
// one; every name below it is "<set>/<session>/<file>".
#include <string>

#include "util/KString.h"

class COnlineStorageAddress {
 public:
  enum EKind { KIND_NONE, KIND_S3, KIND_GOOGLE, KIND_AZURE };

  // The kind a server text names by its prefix; KIND_NONE for an FTP host.
  static EKind GetKind(const TCHAR* server);

  // Reads the server text and the storage folder. FALSE with the reason
  // (which names the text) when it is not a usable address.
  BOOL Parse(const KString& server, const KString& folder, KString& error);

  // Percent-encodes a key or path for a request line: everything but the
  // unreserved characters (and '/' when `keepSlash`) as %XX, upper case,
  // of its UTF-8 bytes (the form S3's signatures and Azure's expect).
  static std::string Encode(const std::string& text, bool keepSlash);

  // "scheme://host[:port]" of the requests.
  std::string GetOrigin() const;
  // The address of the bucket or container (no trailing '/').
  std::string GetContainerUrl() const;
  // The address of an object by its full key.
  std::string GetObjectUrl(const std::string& key) const;
  // The path part of GetObjectUrl (what Azure signs).
  std::string GetObjectPath(const std::string& key) const;
  std::string GetContainerPath() const;
  // The key of a name below the storage root.
  std::string GetKey(const std::string& name) const { return Root.empty() ? name : Root + "/" + name; }
  // The address as the user wrote it up to the options, for messages.
  const std::string& Describe() const { return m_strShown; }

  EKind Kind = KIND_NONE;
  bool Tls = true;
  std::string Host;
  int Port = 0;               // 0: the scheme's own
  std::string BasePath;       // an endpoint's path ("/devstoreaccount1"), no trailing '/'
  std::string Account;        // Azure
  std::string Bucket;         // the S3 bucket or Azure container
  std::string Root;           // prefix and folder, no leading or trailing '/'
  std::string Region;
  bool PathStyle = true;
  bool CustomEndpoint = false;

 private:
  std::string m_strShown;
};
