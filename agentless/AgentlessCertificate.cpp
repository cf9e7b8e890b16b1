/*
 * Generates a P-256 key and a self-signed certificate through OpenSSL functions bound at run time,
 * stores both in one PEM file and reports the certificate's fingerprint. Ensure is the usual way
 * in: it calls Make when the file is missing, then reads the fingerprint from the file itself,
 * whether old or just written. Make goes through Maker for the function table and MakePem for the
 * text, and touches the disk only once the complete PEM is in memory. The only state kept between
 * calls is the table that Maker binds once.
 */
#include "agentless/AgentlessCertificate.h"

#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/win32/OpenSsl.h"
#include "platform/win32/KnownFolders.h"
#include "util/NativeText.h"
#include "util/NetworkSocket.h"
#include "util/SafeFileWriter.h"

namespace fs = std::filesystem;

namespace {

// Days the certificate is valid: the agent's identity does not expire with
// it, but TLS libraries refuse an expired one.
constexpr long kValidDays = 36500;

// Pointers to the OpenSSL functions used here. Each type is taken with decltype from the OpenSSL
// header, so a call with wrong arguments fails to compile, yet nothing is linked against the
// library. A new function needs a member here and an entry in Maker's table: a member without an
// entry stays null and crashes when called.
struct CMakerFunctions {
  decltype(&::EVP_PKEY_CTX_new_from_name) EVP_PKEY_CTX_new_from_name;
  decltype(&::EVP_PKEY_keygen_init) EVP_PKEY_keygen_init;
  decltype(&::EVP_PKEY_CTX_set_group_name) EVP_PKEY_CTX_set_group_name;
  decltype(&::EVP_PKEY_generate) EVP_PKEY_generate;
  decltype(&::EVP_PKEY_CTX_free) EVP_PKEY_CTX_free;
  decltype(&::EVP_PKEY_free) EVP_PKEY_free;
  decltype(&::EVP_sha256) EVP_sha256;
  decltype(&::X509_new) X509_new;
  decltype(&::X509_free) X509_free;
  decltype(&::X509_set_version) X509_set_version;
  decltype(&::X509_get_serialNumber) X509_get_serialNumber;
  decltype(&::ASN1_INTEGER_set_int64) ASN1_INTEGER_set_int64;
  decltype(&::X509_getm_notBefore) X509_getm_notBefore;
  decltype(&::X509_getm_notAfter) X509_getm_notAfter;
  decltype(&::X509_gmtime_adj) X509_gmtime_adj;
  decltype(&::X509_set_pubkey) X509_set_pubkey;
  decltype(&::X509_get_subject_name) X509_get_subject_name;
  decltype(&::X509_NAME_add_entry_by_txt) X509_NAME_add_entry_by_txt;
  decltype(&::X509_set_issuer_name) X509_set_issuer_name;
  decltype(&::X509_sign) X509_sign;
  decltype(&::BIO_new) BIO_new;
  decltype(&::BIO_s_mem) BIO_s_mem;
  decltype(&::BIO_ctrl) BIO_ctrl;
  decltype(&::BIO_free) BIO_free;
  decltype(&::PEM_write_bio_PrivateKey) PEM_write_bio_PrivateKey;
  decltype(&::PEM_write_bio_X509) PEM_write_bio_X509;
};

// Returns the bound table, or null when the library or one of its functions could not be bound.
const CMakerFunctions* Maker() {
  // The initialiser runs once, even when several threads arrive together. A failure is remembered
  // too: after one failed bind each later call returns null until the process restarts.
  static const CMakerFunctions* bound = []() -> const CMakerFunctions* {
    // Static, because the pointer handed out must outlive the lambda.
    static CMakerFunctions f;
    const OpenSslFunction table[] = {
        OPENSSL_FUNCTION(f, EVP_PKEY_CTX_new_from_name), OPENSSL_FUNCTION(f, EVP_PKEY_keygen_init),
        OPENSSL_FUNCTION(f, EVP_PKEY_CTX_set_group_name), OPENSSL_FUNCTION(f, EVP_PKEY_generate),
        OPENSSL_FUNCTION(f, EVP_PKEY_CTX_free),           OPENSSL_FUNCTION(f, EVP_PKEY_free),
        OPENSSL_FUNCTION(f, EVP_sha256),                  OPENSSL_FUNCTION(f, X509_new),
        OPENSSL_FUNCTION(f, X509_free),                   OPENSSL_FUNCTION(f, X509_set_version),
        OPENSSL_FUNCTION(f, X509_get_serialNumber),       OPENSSL_FUNCTION(f, ASN1_INTEGER_set_int64),
        OPENSSL_FUNCTION(f, X509_getm_notBefore),         OPENSSL_FUNCTION(f, X509_getm_notAfter),
        OPENSSL_FUNCTION(f, X509_gmtime_adj),             OPENSSL_FUNCTION(f, X509_set_pubkey),
        OPENSSL_FUNCTION(f, X509_get_subject_name),       OPENSSL_FUNCTION(f, X509_NAME_add_entry_by_txt),
        OPENSSL_FUNCTION(f, X509_set_issuer_name),        OPENSSL_FUNCTION(f, X509_sign),
        OPENSSL_FUNCTION(f, BIO_new),                     OPENSSL_FUNCTION(f, BIO_s_mem),
        OPENSSL_FUNCTION(f, BIO_ctrl),                    OPENSSL_FUNCTION(f, BIO_free),
        OPENSSL_FUNCTION(f, PEM_write_bio_PrivateKey),    OPENSSL_FUNCTION(f, PEM_write_bio_X509),
    };
    return OpenSslBind(OpenSslLibrary::Crypto, table, sizeof(table) / sizeof(table[0])) ? &f : nullptr;
  }();
  return bound;
}


// The key and certificate as PEM text; empty when a step failed.
std::string MakePem(const CMakerFunctions& f, const std::string& computer) {
  // The key comes first, since without it there is nothing to certify and no other object to free.
  // The context is needed only for generating and is freed on success and failure alike.
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_CTX* context = f.EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)) {
    if (f.EVP_PKEY_keygen_init(context) != 1 || f.EVP_PKEY_CTX_set_group_name(context, "P-256") != 1 ||
        f.EVP_PKEY_generate(context, &key) != 1)
      key = nullptr;
    f.EVP_PKEY_CTX_free(context);
  }
  if (!key) return std::string();
  std::string pem;
  X509* certificate = f.X509_new();
  BIO* memory = f.BIO_new(f.BIO_s_mem());
  // The serial number is random, so that two certificates made for the same computer name differ
  // in it. The shift by 31 and the mask give a value of at most 63 bits that is never negative; a
  // zero is replaced by 1 below.
  std::random_device random;
  const int64_t serial = ((static_cast<int64_t>(random()) << 31) ^ random()) & 0x7FFFFFFFFFFFFFFF;
  // A certificate needs some common name, so an unknown computer name becomes "agent".
  const std::string name = computer.empty() ? std::string("agent") : computer;
  // The && chain stops at the first failure, so no call receives a null certificate. Version 2
  // means X.509 v3, as the field counts from zero. The end date lies 36500 * 86400 = 3153600000
  // seconds ahead, which needs a 64-bit long.
  bool made = certificate && memory && f.X509_set_version(certificate, 2) == 1 &&
              f.ASN1_INTEGER_set_int64(f.X509_get_serialNumber(certificate), serial ? serial : 1) == 1 &&
              f.X509_gmtime_adj(f.X509_getm_notBefore(certificate), 0) &&
              f.X509_gmtime_adj(f.X509_getm_notAfter(certificate), kValidDays * 86400L) &&
              f.X509_set_pubkey(certificate, key) == 1;
  if (made) {
    // The name belongs to the certificate and is edited in place, so it is not freed here.
    X509_NAME* subject = f.X509_get_subject_name(certificate);
    // The order matters: the subject must be complete before it is copied as the issuer, which
    // makes the certificate self-signed, and signing comes after every field is set, because a
    // later change would break the signature. The key is written before the certificate,
    // unenciphered, as no cipher or password is passed.
    made = f.X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>("Ovindo backup agent"), -1, -1, 0) == 1 &&
           f.X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0) == 1 &&
           f.X509_set_issuer_name(certificate, subject) == 1 && f.X509_sign(certificate, key, f.EVP_sha256()) > 0 &&
           f.PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
           f.PEM_write_bio_X509(memory, certificate) == 1;
  }
  if (made) {
    char* data = nullptr;
    // This is the call behind the BIO_get_mem_data macro. It yields a pointer into the BIO's own
    // buffer, so the text must be copied before BIO_free below.
    const long size = f.BIO_ctrl(memory, BIO_CTRL_INFO, 0, &data);
    if (data && size > 0) pem.assign(data, static_cast<size_t>(size));
  }
  if (memory) f.BIO_free(memory);
  if (certificate) f.X509_free(certificate);
  // X509_set_pubkey took its own reference to the key, so this releases only ours, and it is due
  // on failure as well.
  f.EVP_PKEY_free(key);
  return pem;
}

}  // namespace

KString CAgentlessCertificate::GetDefaultFile() {
  return KString::GetStringFromANSI((OvindoUserDataFolder() + "/agentless.pem").c_str(), CP_UTF8);
}

// Does the steps that can fail without the disk first: an existing file keeps its old identity
// when OpenSSL is missing or the key cannot be made.
BOOL CAgentlessCertificate::Make(const TCHAR* file, const TCHAR* computerName, KString& error) {
  const CMakerFunctions* f = Maker();
  if (!f) {
    error = KString(_T("The agent's certificate cannot be made: ")) +
            KString::GetStringFromANSI(OpenSslLoadError().c_str(), CP_UTF8);
    return FALSE;
  }
  const std::string pem = MakePem(*f, NativeText(computerName));
  if (pem.empty()) {
    error = _T("The agent's key and certificate could not be made.");
    return FALSE;
  }
  // The file exists, owner-only and empty, before the key goes in: the safe
  // writer keeps the mode of the file it replaces.
  const fs::path path(NativeText(file));
  // Each call below overwrites `failed`, so the test before writing sees only the result of
  // setting the mode. A folder or file that could not be created still shows up there, as the mode
  // of a missing file cannot be set.
  std::error_code failed;
  if (!path.parent_path().empty()) fs::create_directories(path.parent_path(), failed);
  // Opened for appending, so that a file which appears between the check and the open is not
  // truncated.
  if (!fs::exists(path, failed)) std::ofstream(path, std::ios::binary | std::ios::app);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, failed);
  CSafeFileWriter writer;
  // The key reaches the real file only with Commit; a failed Open or Write ends the chain before
  // it.
  if (failed || !writer.Open(file) || !writer.Write(pem.data(), pem.size()) || !writer.Commit()) {
    error = KString(_T("The agent's certificate file cannot be written: ")) + file;
    return FALSE;
  }
  return TRUE;
}

BOOL CAgentlessCertificate::Ensure(const TCHAR* file, const TCHAR* computerName, KString& fingerprint, KString& error) {
  // Cleared first, so that a caller never sees an earlier fingerprint after a failure.
  fingerprint.Empty();
  std::error_code failed;
  if (!fs::exists(fs::path(NativeText(file)), failed) && !Make(file, computerName, error)) return FALSE;
  // Read back from the file even when Make has just run, so the result describes what is really
  // stored.
  fingerprint = CNetworkSocket::GetCertificateFingerprint(file);
  if (fingerprint.IsEmpty()) {
    error = KString(_T("The agent's certificate file holds no usable certificate: ")) + file;
    return FALSE;
  }
  return TRUE;
}
