/*
 * Computes MD5, SHA-256 and HMAC-SHA-256 through OpenSSL functions looked up at run time, and
 * converts bytes to and from hex and Base64. Functions() is the single gate to the library: the
 * digest code gets its entry points there, and a null from it turns into empty results instead of
 * an error. Md5 and Sha256 are one-piece uses of CDigest, while HmacSha256 makes a single call of
 * its own. Hex and the Base64 pair do not touch OpenSSL.
 */
#include "engine/storages/online/OnlineStorageCrypto.h"

#include <cctype>
#include <cstdint>

#include "platform/win32/OpenSsl.h"
#include "util/UUEncoder.h"

namespace onlinecrypto {

namespace {

struct CMacFunctions {
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
  decltype(&::EVP_md5) EVP_md5;
  decltype(&::EVP_sha256) EVP_sha256;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
  decltype(&::EVP_Q_mac) EVP_Q_mac;
};

const CMacFunctions* Functions() {
  // The static initializer runs once even when several threads arrive together. Its outcome is
  // kept either way, so a failed bind is not tried again and stays null for the rest of the
  // process.
  static const CMacFunctions* bound = []() -> const CMacFunctions* {
    static CMacFunctions f;
    const OpenSslFunction table[] = {
        OPENSSL_FUNCTION(f, EVP_MD_CTX_new),   OPENSSL_FUNCTION(f, EVP_MD_CTX_free),
        OPENSSL_FUNCTION(f, EVP_md5),          OPENSSL_FUNCTION(f, EVP_sha256),
        OPENSSL_FUNCTION(f, EVP_DigestInit_ex), OPENSSL_FUNCTION(f, EVP_DigestUpdate),
        OPENSSL_FUNCTION(f, EVP_DigestFinal_ex), OPENSSL_FUNCTION(f, EVP_Q_mac),
    };
    return OpenSslBind(OpenSslLibrary::Crypto, table, sizeof(table) / sizeof(table[0])) ? &f : nullptr;
  }();
  return bound;
}

}  // namespace

bool IsAvailable() { return Functions() != nullptr; }

struct CDigest::CState {
  EVP_MD_CTX* Context = nullptr;
  // Set by a missing library, a failed OpenSSL call or a finished digest; from then on Update does
  // nothing and Final returns an empty string.
  bool Failed = false;
};

CDigest::CDigest(EKind kind) : m_pState(std::make_unique<CState>()) {
  const CMacFunctions* f = Functions();
  if (!f) {
    m_pState->Failed = true;
    return;
  }
  m_pState->Context = f->EVP_MD_CTX_new();
  if (!m_pState->Context ||
      f->EVP_DigestInit_ex(m_pState->Context, kind == MD5 ? f->EVP_md5() : f->EVP_sha256(), nullptr) != 1)
    m_pState->Failed = true;
}

CDigest::~CDigest() {
  // A context exists only if Functions() gave a table in the constructor, so the pointer needs no
  // second test. A context whose initialization failed is freed here too.
  if (m_pState->Context) Functions()->EVP_MD_CTX_free(m_pState->Context);
}

void CDigest::Update(const void* data, size_t size) {
  // Leaving early on zero bytes also means that the null pointer of an empty view never reaches
  // OpenSSL.
  if (m_pState->Failed || size == 0) return;
  if (Functions()->EVP_DigestUpdate(m_pState->Context, data, size) != 1) m_pState->Failed = true;
}

std::string CDigest::Final() {
  if (m_pState->Failed) return std::string();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (Functions()->EVP_DigestFinal_ex(m_pState->Context, out, &length) != 1) return std::string();
  m_pState->Failed = true;  // a second Final gives nothing
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Md5(std::string_view data) {
  CDigest digest(CDigest::MD5);
  digest.Update(data.data(), data.size());
  return digest.Final();
}

std::string Sha256(std::string_view data) {
  CDigest digest(CDigest::SHA256);
  digest.Update(data.data(), data.size());
  return digest.Final();
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  const CMacFunctions* f = Functions();
  if (!f) return std::string();
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t length = 0;
  // An empty key still needs a valid pointer.
  static const char none = 0;
  // A null return means failure. On success, length holds the bytes written to out, and only those
  // are returned.
  if (!f->EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.empty() ? &none : key.data(), key.size(),
                    reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof out, &length))
    return std::string();
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps the index in 0 to 15 for bytes above 0x7F: 0xAF gives 10 and 15, hence
  // "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  // Every started group of three bytes takes four characters: 4 bytes give 4 * (6 / 3) = 8. The
  // string is then cut to the length the encoder reports.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  out.resize(CUUEncoder::EncodeRaw(CUUEncoder::BASE64, reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size(), out.data()));
  return out;
}

bool FromBase64(std::string_view text, std::string& bytes) {
  bytes.clear();
  // The decoder skips what is not of the alphabet: a key must be all of it.
  for (char c : text)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
  if (text.empty() || text.size() % 4 != 0) return false;
  // Room for the largest result, three bytes for four characters; padding makes the real one
  // shorter, so the decoder's count sets the final size. The contents of bytes count only when
  // true is returned.
  bytes.resize(text.size() / 4 * 3);
  const int size = CUUEncoder::Decode64(reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()), reinterpret_cast<unsigned char*>(bytes.data()));
  if (size <= 0) return false;
  bytes.resize(static_cast<size_t>(size));
  return true;
}

}  // namespace onlinecrypto
