/*
 * Makes a self-signed RSA certificate and writes it with its private key into one PEM file.
 * Generate checks the settings, makes the key, fills in and signs the certificate, collects both
 * PEM blocks in memory and only then opens the file. Its failures go through Fail, which keeps the
 * text for GetErrorText and returns the step's number. EnsureServerCertificate uses Generate to
 * make a server's file once and returns the same file afterwards.
 */
#include "engine/keys/CertificateGenerator.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/base/BackupFileNames.h"
#include "platform/win32/OpenSslKeys.h"
#include "util/CharSet.h"
#include "util/NativeText.h"
#include "util/NetworkSocket.h"
#include "util/SafeFileWriter.h"

// Empties OpenSSL's error queue and keeps the last entry, since the message is rebuilt from `text`
// on each turn. When the library is missing there is no queue, and the loader's own error is added
// instead.
int CCertificateGenerator::Fail(int code, const char* text) {
  std::string message = text;
  if (const OpenSslKeyFunctions* f = OpenSslKeys()) {
    while (const unsigned long error = f->ERR_get_error()) {
      char buffer[256];
      f->ERR_error_string_n(error, buffer, sizeof buffer);
      message = std::string(text) + ": " + buffer;
    }
  } else if (code == ERR_NO_OPENSSL) {
    message += ": " + OpenSslKeysError();
  }
  m_strError = KString::GetStringFromANSI(message.c_str(), CP_UTF8);
  return code;
}

// "1024" gives 3072, "4096" stays 4096, "99999" gives 16384, and "100", "2k" or an empty text give
// 0. At most six digits are let through, so stoi cannot overflow.
int CCertificateGenerator::EffectiveKeyBits(const KString& typed) {
  const std::string text = NativeText(typed);
  if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const int bits = std::stoi(text);
  if (bits < 128) return 0;
  return std::min(MAX_KEY_BITS, std::max(MIN_KEY_BITS, bits));
}

int CCertificateGenerator::Generate(const TCHAR* path) {
  m_strError.Empty();
  const OpenSslKeyFunctions* f = OpenSslKeys();
  if (!f) return Fail(ERR_NO_OPENSSL, "OpenSSL 3 (libcrypto.so.3) is not available");
  // Errors left by earlier calls on this thread would otherwise show up in this run's message.
  f->ERR_clear_error();
  const int bits = EffectiveKeyBits(m_strKeySize);
  if (!bits) return Fail(ERR_KEY_SIZE, "the key size is not a number of at least 128");
  std::string password = NativeText(m_strPassword);
  // An empty password is accepted only when the caller asked for a plain key, so a forgotten
  // password cannot lead to an unprotected file.
  if (password.empty() && !m_bPlainKey) return Fail(ERR_NO_PASSWORD, "the private key needs a password");

  EVP_PKEY* raw = nullptr;
  auto ctx = OwnSslObject(f->EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr), f->EVP_PKEY_CTX_free);
  if (!ctx) return Fail(ERR_KEY_OBJECT, "no key object");
  if (f->EVP_PKEY_keygen_init(ctx.get()) != 1 || f->EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
      f->EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    return Fail(ERR_KEY_GENERATION, "the key could not be generated");
  // EVP_PKEY_keygen allocates the key through `raw`; from here it is freed on every return.
  auto key = OwnSslObject(raw, f->EVP_PKEY_free);

  auto cert = OwnSslObject(f->X509_new(), f->X509_free);
  auto serial = OwnSslObject(f->BN_new(), f->BN_free);
  if (!cert || !serial) return Fail(ERR_CERTIFICATE_OBJECT, "no certificate object");
  // The field counts from zero, so 2 stands for X.509 v3.
  if (f->X509_set_version(cert.get(), 2) != 1) return Fail(ERR_VERSION, "the certificate version could not be set");
  // The name belongs to the certificate and must not be freed. Entries added through this pointer
  // land in the certificate directly.
  X509_NAME* name = f->X509_get_subject_name(cert.get());
  const struct {
    const KString& value;
    const char* field;
    int error;
  } fields[] = {{m_strCountry, "C", ERR_COUNTRY},          {m_strState, "ST", ERR_STATE},
                {m_strLocality, "L", ERR_LOCALITY},        {m_strOrganisation, "O", ERR_ORGANISATION},
                {m_strUnit, "OU", ERR_UNIT},               {m_strCommonName, "CN", ERR_COMMON_NAME},
                {m_strEmail, "emailAddress", ERR_EMAIL}};
  // Entries are added in table order, and each has its own error number so the caller can tell
  // which field was refused. The two -1 and the 0 mean text up to its terminating zero, placed
  // last, as a new element of the name.
  for (const auto& field : fields) {
    if (field.value.IsEmpty()) continue;
    const std::string text = NativeText(field.value);
    if (f->X509_NAME_add_entry_by_txt(name, field.field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text.c_str()),
                                      -1, -1, 0) != 1)
      return Fail(field.error, "a subject field was refused");
  }
  // Zero or negative days become 1, so the end always lies after the start. The default of 999
  // days adds 86313600 seconds.
  const long days = std::max(1, m_nDays);
  // A serial number of at most 159 bits stays positive and fits the 20 bytes that X.509 allows.
  // The issuer is set from the subject, so this must come after the subject fields are filled in.
  if (f->BN_rand(serial.get(), 159, -1, 0) != 1 || !f->BN_to_ASN1_INTEGER(serial.get(), f->X509_get_serialNumber(cert.get())) ||
      f->X509_set_issuer_name(cert.get(), name) != 1 || !f->X509_gmtime_adj(f->X509_getm_notBefore(cert.get()), 0) ||
      !f->X509_gmtime_adj(f->X509_getm_notAfter(cert.get()), days * 86400L) ||
      f->X509_set_pubkey(cert.get(), key.get()) != 1)
    return Fail(ERR_CERTIFICATE_OBJECT, "the certificate could not be filled in");
  // The signature covers all fields, so nothing in the certificate may change after this.
  // X509_sign returns the signature's length, which is why success is a value above 0 and not
  // exactly 1.
  if (f->X509_sign(cert.get(), key.get(), f->EVP_sha256()) <= 0) return Fail(ERR_SIGN, "the certificate could not be signed");

  auto bio = OwnSslObject(f->BIO_new(f->BIO_s_mem()), f->BIO_free);
  if (!bio) return Fail(ERR_FILE, "no output buffer");
  const int keyWritten =
      m_bPlainKey ? f->PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
                  : f->PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), f->EVP_aes_256_cbc(), password.data(),
                                                     static_cast<int>(password.size()), nullptr, nullptr);
  // The password is wiped before the result is looked at, so a failed write of the key clears it
  // as well.
  f->OPENSSL_cleanse(password.data(), password.size());
  if (keyWritten != 1) return Fail(ERR_KEY_WRITE, "the private key could not be written");
  if (f->PEM_write_bio_X509(bio.get(), cert.get()) != 1) return Fail(ERR_CERTIFICATE_WRITE, "the certificate could not be written");
  char* data = nullptr;
  // `data` points into the buffer of `bio` and is valid only while that lives; it is not freed
  // here.
  const long length = f->BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &data);
  CSafeFileWriter writer;
  // The file appears under its name only with Commit. A null path is reported as ERR_FILE like a
  // failed write.
  if (length <= 0 || !path || !writer.Open(path) || !writer.Write(data, static_cast<size_t>(length)) || !writer.Commit())
    return Fail(ERR_FILE, "the file could not be written");
  chmod(NativeText(path).c_str(), 0600);
  return OK;
}

// An existing file is returned without being opened. Making a new one would change the fingerprint
// that clients compare.
KString EnsureServerCertificate(const TCHAR* folderName, const TCHAR* fileName, const TCHAR* organisation,
                                KString& error) {
  const KString folder = GetFNFromSessionBackupHome(folderName, 1);
  // The key inside has no password: the folder is the owner's alone.
  chmod(std::string(CImmutableANSIString(folder, CP_UTF8)).c_str(), 0700);
  const KString file = folder + fileName;
  struct stat info;
  if (stat(std::string(CImmutableANSIString(file, CP_UTF8)).c_str(), &info) == 0) return file;
  CCertificateGenerator generator;
  generator.m_bPlainKey = TRUE;
  generator.m_strCommonName = GetHostName();
  generator.m_strOrganisation = organisation;
  generator.m_nDays = 3650;
  // Any other result passes Generate's reason to the caller, and the empty path marks the failure.
  if (generator.Generate(file) != CCertificateGenerator::OK) {
    error = generator.GetErrorText();
    return KString();
  }
  return file;
}
