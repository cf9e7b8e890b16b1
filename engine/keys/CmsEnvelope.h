#pragma once
// CCmsEnvelope: data enciphered for the holder of a key, in the standard
// container of RFC 5083 (CMS AuthEnvelopedData), which `openssl cms
// -decrypt` opens with the key and its password.
//
// Written (DER, with indefinite lengths around the content so that any size
// streams through without being held in memory):
//   ContentInfo { id-ct-authEnvelopedData,
//     AuthEnvelopedData { version 0,
//       recipientInfos { KeyTransRecipientInfo { version 0,
//           issuer and serial number of the key's certificate,
//           RSAES-OAEP with SHA-256 and MGF1-SHA-256,
//           the content key enciphered with the key's public half } },
//       EncryptedContentInfo { id-data, AES-256-GCM { 12-byte nonce, 16-byte tag },
//           [0] the enciphered content as OCTET STRING chunks },
//       mac: the GCM tag } }
// The content key and nonce are random for each container. Read: the same
// with definite or indefinite lengths, and key transport by RSAES-OAEP
// (SHA-1 or SHA-256) or PKCS #1 v1.5, as openssl writes it.
//
// The tag is checked only at the end: a reader must not trust what it wrote
// before Decrypt returned true.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <openssl/x509.h>

struct OpenSslKeyFunctions;

class CCmsEnvelope {
 public:
  // Fills the buffer with up to `size` bytes; 0 at the end, -1 on an error.
  using Source = std::function<long(void* buffer, size_t size)>;
  // Takes all the bytes; false on an error.
  using Sink = std::function<bool(const void* data, size_t size)>;

  explicit CCmsEnvelope(const OpenSslKeyFunctions& functions) : f(functions) {}

  bool Encrypt(X509* recipient, const Source& in, const Sink& out);
  // `certificate` picks the recipient entry to try first; every entry is
  // tried with the key when none names it.
  bool Decrypt(X509* certificate, EVP_PKEY* key, const Source& in, const Sink& out);

  // Why the last call failed.
  const std::string& GetError() const { return m_strError; }

  static constexpr size_t CHUNK = 1 << 20;

 private:
  class BerStream;
  // A recipient entry whose content key RSA key transport may unwrap.
  struct CRecipient {
    std::vector<uint8_t> id;  // issuer and serial number, as DER
    std::vector<uint8_t> oaepHash;
    std::vector<uint8_t> wrapped;
    bool oaep = false;
  };
  // The steps of Decrypt, in the order of the container.
  bool ReadRecipientInfos(BerStream& ber, std::vector<uint8_t>& recipients);
  std::vector<uint8_t> RecipientId(X509* certificate);
  // The entries we may open, the one naming `ownId` first.
  std::vector<CRecipient> ParseRecipients(const std::vector<uint8_t>& recipients, const std::vector<uint8_t>& ownId);
  // The content key from the first entry the key opens; empty when none does.
  std::vector<uint8_t> UnwrapContentKey(EVP_PKEY* key, const std::vector<CRecipient>& candidates);
  bool ReadContentAlgorithm(BerStream& ber, bool& infoIndefinite, std::vector<uint8_t>& nonce, size_t& tagSize);
  bool DecipherContent(BerStream& ber, EVP_CIPHER_CTX* ctx, const Sink& out);
  bool CheckTag(BerStream& ber, EVP_CIPHER_CTX* ctx, size_t tagSize);

  bool Fail(const std::string& error);
  std::string OpenSslError();
  const OpenSslKeyFunctions& f;
  std::string m_strError;
};
