#pragma once
// The digests and encodings the online storages' protocols are made of:
// MD5 (S3's and Azure's Content-MD5 and ETags), SHA-256 and HMAC-SHA-256
// (Azure's Shared Key), Base64 and lower-case hex. The digests come from
// OpenSSL's crypto library, bound at run time like every OpenSSL use; a
// build without it cannot reach online storages (IsAvailable is false and
// every digest is empty).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace onlinecrypto {

bool IsAvailable();

// A digest fed piece by piece (a file as it arrives).
class CDigest {
 public:
  enum EKind { MD5, SHA256 };
  explicit CDigest(EKind kind);
  ~CDigest();
  CDigest(const CDigest&) = delete;
  CDigest& operator=(const CDigest&) = delete;
  void Update(const void* data, size_t size);
  // The raw digest; empty when the crypto library is missing.
  std::string Final();

 private:
  struct CState;
  std::unique_ptr<CState> m_pState;
};

std::string Md5(std::string_view data);
std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);

std::string Hex(std::string_view bytes);
std::string Base64(std::string_view bytes);
// False for a text that is not Base64 (blanks are not skipped).
bool FromBase64(std::string_view text, std::string& bytes);

}  // namespace onlinecrypto
