/*
 * Prepares what the network tests need before they can talk: PEM files for TLS and a listening
 * loopback socket. MakeCertificate binds the OpenSSL functions, builds and signs the certificate
 * in memory, then writes key and certificate into the caller's folder and hands back their paths,
 * which tests pass on to the sockets' TLS calls. Failure comes back as false or 0 and no test
 * assertion is raised here, so callers must check the result.
 */
#pragma once
// Shared by the socket and listener tests: short names for the text
// conversions of both builds, and self-signed TLS certificates made through
// the run-time bound crypto library.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/OpenSsl.h"
#include "testing/TempFolder.h"
#include "util/KString.h"
#include "util/NetworkSocket.h"

namespace nettest {

inline KString Text(const std::string& utf8) { return ov::test::FromUtf8(utf8); }
inline std::string Utf8(const KString& text) { return ov::test::ToUtf8(text); }

// Both members are paths of PEM files, not the PEM text itself.
struct CertificatePair {
  std::string key;
  std::string certificate;
};

// A P-256 key and a certificate for it, signed by itself, valid for a day.
// With a password the key file is enciphered with it (PKCS #8, AES-256).
inline bool MakeCertificate(const ov::test::TempFolder& folder, const std::string& name, CertificatePair& out,
                            const std::string& password = std::string()) {
  // decltype only takes the type of each OpenSSL function from its header, so these members create
  // no link-time need for the library. The leading :: is required because each member has the same
  // name as the function it points to.
  struct {
    decltype(&::EVP_PKEY_Q_keygen) EVP_PKEY_Q_keygen;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free;
    decltype(&::X509_new) X509_new;
    decltype(&::X509_free) X509_free;
    decltype(&::X509_set_version) X509_set_version;
    decltype(&::X509_get_serialNumber) X509_get_serialNumber;
    decltype(&::ASN1_INTEGER_set) ASN1_INTEGER_set;
    decltype(&::X509_gmtime_adj) X509_gmtime_adj;
    decltype(&::X509_getm_notBefore) X509_getm_notBefore;
    decltype(&::X509_getm_notAfter) X509_getm_notAfter;
    decltype(&::X509_set_pubkey) X509_set_pubkey;
    decltype(&::X509_get_subject_name) X509_get_subject_name;
    decltype(&::X509_NAME_add_entry_by_txt) X509_NAME_add_entry_by_txt;
    decltype(&::X509_set_issuer_name) X509_set_issuer_name;
    decltype(&::X509_sign) X509_sign;
    decltype(&::EVP_sha256) EVP_sha256;
    decltype(&::BIO_new_file) BIO_new_file;
    decltype(&::BIO_free) BIO_free;
    decltype(&::PEM_write_bio_PrivateKey) PEM_write_bio_PrivateKey;
    decltype(&::PEM_write_bio_X509) PEM_write_bio_X509;
    decltype(&::PEM_write_bio_PKCS8PrivateKey) PEM_write_bio_PKCS8PrivateKey;
    decltype(&::EVP_aes_256_cbc) EVP_aes_256_cbc;
  } f;
  const OpenSslFunction table[] = {
      OPENSSL_FUNCTION(f, EVP_PKEY_Q_keygen),  OPENSSL_FUNCTION(f, EVP_PKEY_free),
      OPENSSL_FUNCTION(f, X509_new),           OPENSSL_FUNCTION(f, X509_free),
      OPENSSL_FUNCTION(f, X509_set_version),   OPENSSL_FUNCTION(f, X509_get_serialNumber),
      OPENSSL_FUNCTION(f, ASN1_INTEGER_set),   OPENSSL_FUNCTION(f, X509_gmtime_adj),
      OPENSSL_FUNCTION(f, X509_getm_notBefore), OPENSSL_FUNCTION(f, X509_getm_notAfter),
      OPENSSL_FUNCTION(f, X509_set_pubkey),    OPENSSL_FUNCTION(f, X509_get_subject_name),
      OPENSSL_FUNCTION(f, X509_NAME_add_entry_by_txt), OPENSSL_FUNCTION(f, X509_set_issuer_name),
      OPENSSL_FUNCTION(f, X509_sign),          OPENSSL_FUNCTION(f, EVP_sha256),
      OPENSSL_FUNCTION(f, BIO_new_file),       OPENSSL_FUNCTION(f, BIO_free),
      OPENSSL_FUNCTION(f, PEM_write_bio_PrivateKey), OPENSSL_FUNCTION(f, PEM_write_bio_X509),
      OPENSSL_FUNCTION(f, PEM_write_bio_PKCS8PrivateKey), OPENSSL_FUNCTION(f, EVP_aes_256_cbc),
  };
  // The pointers in f are uninitialised until this succeeds, so nothing may be called through f
  // before it.
  if (!OpenSslBind(OpenSslLibrary::Crypto, table, sizeof(table) / sizeof(table[0]))) return false;
  EVP_PKEY* key = f.EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* certificate = f.X509_new();
  bool ok = key && certificate;
  if (ok) {
    // The version field counts from zero: 2 means X.509 version 3.
    f.X509_set_version(certificate, 2);
    f.ASN1_INTEGER_set(f.X509_get_serialNumber(certificate), 1);
    // The offsets are seconds from now: valid since one minute ago, until 86400 seconds (24 hours)
    // ahead. Starting in the past keeps the certificate from being not yet valid when it is used
    // at once.
    f.X509_gmtime_adj(f.X509_getm_notBefore(certificate), -60);
    f.X509_gmtime_adj(f.X509_getm_notAfter(certificate), 86400);
    f.X509_set_pubkey(certificate, key);
    X509_NAME* subject = f.X509_get_subject_name(certificate);
    // The first -1 lets OpenSSL measure the string, the second appends the entry at the end of the
    // name, and 0 makes it a component of its own.
    f.X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()),
                                 -1, -1, 0);
    // Issuer equal to subject is what makes the certificate self-issued. The signature covers all
    // fields set above, so signing must come last; X509_sign returns the signature's length, or 0
    // on failure.
    f.X509_set_issuer_name(certificate, subject);
    ok = f.X509_sign(certificate, key, f.EVP_sha256()) > 0;
  }
  // The paths are filled in even when an earlier step failed, so only the return value tells
  // whether the files exist.
  out.key = folder.Native(name + "-key.pem");
  out.certificate = folder.Native(name + "-cert.pem");
  if (ok) {
    BIO* file = f.BIO_new_file(out.key.c_str(), "w");
    if (password.empty())
      ok = file && f.PEM_write_bio_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    else
      ok = file && f.PEM_write_bio_PKCS8PrivateKey(file, key, f.EVP_aes_256_cbc(), password.data(),
                                                   static_cast<int>(password.size()), nullptr, nullptr);
    // Freeing the BIO also closes the file, so the key is completely written before a caller opens
    // it.
    if (file) f.BIO_free(file);
  }
  if (ok) {
    BIO* file = f.BIO_new_file(out.certificate.c_str(), "w");
    ok = file && f.PEM_write_bio_X509(file, certificate);
    if (file) f.BIO_free(file);
  }
  // One of the two objects may have been created while the other failed, so each is freed on its
  // own.
  if (certificate) f.X509_free(certificate);
  if (key) f.EVP_PKEY_free(key);
  return ok;
}

// Makes `listener` listen on a loopback port the system chooses; that
// port, or 0.
inline int ListenOnAnyPort(CNetworkSocket& listener, int backlog = 1) {
  // Port 0 asks the system for a free port, so the number is known only from GetAddress
  // afterwards. The listener must stay open for as long as the port is to remain taken.
  int port = 0;
  char address[CNetworkSocket::ADDRESS_LENGTH];
  if (!listener.Listen(0, backlog, _T("127.0.0.1")) || !listener.GetAddress(address, &port, 0)) return 0;
  return port;
}

}  // namespace nettest
