/*
 * Stores each RSA key as a PEM file holding a certificate and, when present, a private half, and
 * uses these keys to encipher files and short secrets. Encryption needs the certificate alone;
 * decryption also opens the private key with its password. Data streams through CCmsEnvelope into
 * a CSafeFileWriter, which is committed only after the envelope reports success. Functions must
 * succeed before the helpers that use OpenSslKeys unchecked, such as Transform and
 * ReadCertificate. Failures leave their reason in m_strLastError.
 */
#include "engine/keys/SecurityProvider.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/keys/CmsEnvelope.h"
#include "engine/keys/KeysHintDatabase.h"
#include "platform/win32/OpenSslKeys.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"

namespace {

// The limit is tested before each append, not after, so a file that ends within one more buffer
// still succeeds: with a limit of 1048576 the text can reach 1056768 bytes. A caller that needs
// the exact limit must test the size itself. A longer file or a read error gives false, possibly
// with part of the text filled in.
bool ReadWholeFile(const std::string& path, std::string& text, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= limit) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

// Writes a private file whole (mode 0600 whether it existed or not).
bool WritePrivateFile(const std::string& path, const std::string& text) {
  CSafeFileWriter writer;
  if (!writer.Open(FromNativeText(path)) || !writer.Write(text.data(), text.size()) || !writer.Commit()) return false;
  return chmod(path.c_str(), 0600) == 0;
}

// Works on bytes, so "a/b" becomes "a%2Fb" and ".." becomes "%2E%2E". Escaping slashes and dots
// keeps a key name from reaching another folder or making a hidden file, and escaping "%" itself
// keeps the result reversible.
std::string EncodeName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '-' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

bool DecodeName(const std::string& file, std::string& name) {
  name.clear();
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] != '%') {
      name += file[i];
      continue;
    }
    // Both digits must exist and be hexadecimal before stoi sees them, as it would throw on other
    // text. "%4" fails here because i + 2 equals the size, and GetKeys then skips that file.
    if (i + 2 >= file.size() || !isxdigit(static_cast<unsigned char>(file[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(file[i + 2])))
      return false;
    name += static_cast<char>(std::stoi(file.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return !name.empty();
}

// A stream over a file descriptor for CCmsEnvelope. `dropBehind`: for a
// file read once (a container being deciphered), the cached pages of what
// was read are dropped as the reading goes on, so the read-ahead fills the
// same few megabytes of pages over and over: pages that memory has not held
// for a while cost several times more to fill the first time (under a
// hypervisor each one is faulted in by the host) than the disk takes to
// read them.
CCmsEnvelope::Source FileSource(int fd, bool dropBehind = false) {
  if (dropBehind) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr off_t kDropStep = off_t(8) << 20;
  // The counters live in the closure and serve as file offsets too, so the descriptor must stand
  // at the start of the file when reading begins. The closure does not own the descriptor; the
  // caller closes it after the last read.
  return [fd, dropBehind, consumed = off_t(0), dropped = off_t(0)](void* buffer, size_t size) mutable -> long {
    for (;;) {
      const ssize_t n = read(fd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) consumed += n;
      // With reads of 1 MiB, the eighth brings the difference to 8 MiB: the range from 0 to 8 MiB
      // is dropped and the next range starts there. A tail shorter than the step stays cached.
      if (dropBehind && consumed - dropped >= kDropStep) {
        posix_fadvise(fd, dropped, consumed - dropped, POSIX_FADV_DONTNEED);
        dropped = consumed;
      }
      return static_cast<long>(n);
    }
  };
}

}  // namespace

CSecurityProvider::CSecurityProvider() = default;
CSecurityProvider::~CSecurityProvider() = default;

// Returns FALSE so that a caller can record the reason and leave in one statement.
BOOL CSecurityProvider::Fail(const std::string& text) {
  m_strLastError = FromNativeText(text);
  return FALSE;
}

BOOL CSecurityProvider::Succeed() {
  m_strLastError.Empty();
  return TRUE;
}

// Besides checking for the library, this empties OpenSSL's error queue, so that a later
// OpenSslError reports this operation and not a leftover of an earlier one.
const OpenSslKeyFunctions* CSecurityProvider::Functions() {
  const OpenSslKeyFunctions* f = OpenSslKeys();
  if (!f) Fail("OpenSSL 3 (libcrypto.so.3) is not available: " + OpenSslKeysError());
  else f->ERR_clear_error();
  return f;
}

std::string CSecurityProvider::OpenSslError() {
  const OpenSslKeyFunctions* f = OpenSslKeys();
  std::string text;
  // ERR_get_error hands out the oldest entry first and removes it, so the loop drains the queue
  // and returns the text of the newest error. The text stays empty when nothing is queued.
  while (f) {
    const unsigned long code = f->ERR_get_error();
    if (!code) break;
    char buffer[256];
    f->ERR_error_string_n(code, buffer, sizeof buffer);
    text = buffer;
  }
  return text;
}

BOOL CSecurityProvider::IsAvailable() { return OpenSslKeys() != nullptr; }

std::string CSecurityProvider::GetStoreFolder() {
  const std::string folder = NativeText(GetFNFromSessionBackupHome(_T("keys"), 1));
  chmod(folder.c_str(), 0700);
  return folder;
}

std::string CSecurityProvider::GetKeyFile(const std::string& name) {
  std::string file = EncodeName(name);
  // The file name is appended without a separator, so the folder text must already end in a slash;
  // UseStoreFolder adds one to its own folder for the same reason.
  return GetStoreFolder() + file + ".pem";
}

// An empty folder switches back to the default store, because StoreFolder and KeyFileOf take an
// empty member to mean that.
void CSecurityProvider::UseStoreFolder(const std::string& folder) {
  m_strStoreFolder = folder;
  if (!m_strStoreFolder.empty() && m_strStoreFolder.back() != '/') m_strStoreFolder += '/';
}

std::string CSecurityProvider::StoreFolder() const {
  return m_strStoreFolder.empty() ? GetStoreFolder() : m_strStoreFolder;
}

std::string CSecurityProvider::KeyFileOf(const std::string& name) const {
  return m_strStoreFolder.empty() ? GetKeyFile(name) : m_strStoreFolder + EncodeName(name) + ".pem";
}

// Looks at each PEM block in turn, since a clear private key may follow a certificate or an
// enciphered key. One clear block is enough for true.
bool CSecurityProvider::HoldsClearPrivateKey(const std::string& pem) {
  static const std::string kBegin = "-----BEGIN ", kDashes = "-----", kPrivate = "PRIVATE KEY";
  for (size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at + 1)) {
    const size_t labelStart = at + kBegin.size();
    const size_t labelEnd = pem.find(kDashes, labelStart);
    if (labelEnd == std::string::npos) return false;  // no block follows
    const std::string label = pem.substr(labelStart, labelEnd - labelStart);
    // Matching the end of the label catches "RSA PRIVATE KEY" and "EC PRIVATE KEY" as well as
    // plain "PRIVATE KEY", while "CERTIFICATE" is passed over. "ENCRYPTED PRIVATE KEY" has the
    // same ending but is enciphered by definition, so it is excluded by name.
    if (label.size() < kPrivate.size() || label.compare(label.size() - kPrivate.size(), kPrivate.size(), kPrivate) != 0 ||
        label == "ENCRYPTED PRIVATE KEY")
      continue;
    // A block without its end line is examined up to the end of the text, so a truncated clear key
    // is still noticed.
    const size_t end = pem.find("-----END " + label + kDashes, labelEnd);
    const std::string body = pem.substr(labelEnd, end == std::string::npos ? std::string::npos : end - labelEnd);
    // The older form names its cipher in a header line before the data.
    const size_t header = body.find("Proc-Type:");
    const bool enciphered = header != std::string::npos &&
                            body.substr(header, body.find('\n', header) - header).find("ENCRYPTED") != std::string::npos;
    if (!enciphered) return true;
  }
  return false;
}

void CSecurityProvider::GetKeys(KStringArray& names) {
  names.RemoveAll();
  std::vector<std::string> found;
  if (DIR* dir = opendir(StoreFolder().c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string file = entry->d_name;
      std::string name;
      // The length test requires a name before ".pem", and a leading dot excludes hidden files.
      // Files whose names do not decode are left out, and a folder that cannot be opened gives an
      // empty list.
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".pem") == 0 && file[0] != '.' &&
          DecodeName(file.substr(0, file.size() - 4), name))
        found.push_back(name);
    }
    closedir(dir);
  }
  // Sorts by byte value, so "Zoe" comes before "anna".
  std::sort(found.begin(), found.end());
  for (const std::string& name : found) names.Add(FromNativeText(name));
}

BOOL CSecurityProvider::HasKey(const TCHAR* name) {
  // Tests only that the file exists; whether it can be read or parsed shows when it is used.
  return name && *name && access(KeyFileOf(NativeText(name)).c_str(), F_OK) == 0;
}

void CSecurityProvider::GetKeyRingFileNames(TCHAR* publicRing, TCHAR* secretRing) {
  const KString folder = FromNativeText(StoreFolder());
  // Both outputs receive the store folder, and either may be null. Each buffer must hold 260
  // characters, as up to 259 are copied before the terminator.
  for (TCHAR* out : {publicRing, secretRing}) {
    if (!out) continue;
    const int n = std::min(folder.GetLength(), 259);
    std::copy(static_cast<const TCHAR*>(folder), static_cast<const TCHAR*>(folder) + n, out);
    out[n] = 0;
  }
}

BOOL CSecurityProvider::GenerateKey(const TCHAR* nameText, const TCHAR* passwordText, int bits, int bits2) {
  const OpenSslKeyFunctions* f = Functions();
  if (!f) return FALSE;
  const std::string name = NativeText(nameText), password = NativeText(passwordText);
  // The limit of 200 counts bytes of the native text, not characters. The cast to unsigned
  // matters: where char is signed, a byte such as 0xC3 would be negative and pass for a control
  // character.
  if (name.empty() || name.size() > 200 ||
      std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return Fail("the key name is empty, too long or holds control characters");
  if (password.empty()) return Fail("a key needs a password");
  if (HasKey(nameText)) return Fail("a key named \"" + name + "\" exists already");
  // The larger request wins and is then held between the two limits, so a size out of range is
  // adjusted and not refused.
  const int size = std::min(MAX_KEY_BITS, std::max({MIN_KEY_BITS, bits, bits2}));

  EVP_PKEY* raw = nullptr;
  auto ctx = OwnSslObject(f->EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr), f->EVP_PKEY_CTX_free);
  if (!ctx || f->EVP_PKEY_keygen_init(ctx.get()) != 1 || f->EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), size) != 1 ||
      f->EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    return Fail("the key could not be generated: " + OpenSslError());
  auto key = OwnSslObject(raw, f->EVP_PKEY_free);

  auto cert = OwnSslObject(f->X509_new(), f->X509_free);
  auto serial = OwnSslObject(f->BN_new(), f->BN_free);
  // Version numbers in X.509 count from zero, so 2 means version 3. A serial of at most 159 bits
  // stays positive within 20 DER bytes. It is random because containers name their recipient by
  // issuer and serial number, and two keys may share a name.
  if (!cert || !serial || f->X509_set_version(cert.get(), 2) != 1 || f->BN_rand(serial.get(), 159, -1, 0) != 1)
    return Fail("the key's certificate could not be made: " + OpenSslError());
  ASN1_INTEGER* number = f->BN_to_ASN1_INTEGER(serial.get(), f->X509_get_serialNumber(cert.get()));
  X509_NAME* subject = f->X509_get_subject_name(cert.get());
  // The subject must be filled before it is copied as the issuer, which makes the certificate
  // self-signed, and signing comes last because the signature covers all the other fields. The
  // lifetime is 3153600000 seconds, more than a 32-bit int holds, hence the long factor.
  if (!number ||
      f->X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()),
                                    -1, -1, 0) != 1 ||
      f->X509_set_issuer_name(cert.get(), subject) != 1 || !f->X509_gmtime_adj(f->X509_getm_notBefore(cert.get()), 0) ||
      !f->X509_gmtime_adj(f->X509_getm_notAfter(cert.get()), 100L * 365 * 86400) ||
      f->X509_set_pubkey(cert.get(), key.get()) != 1 || f->X509_sign(cert.get(), key.get(), f->EVP_sha256()) <= 0)
    return Fail("the key's certificate could not be made: " + OpenSslError());

  auto bio = OwnSslObject(f->BIO_new(f->BIO_s_mem()), f->BIO_free);
  // The certificate goes first and the enciphered private key after it. ExportKey keeps the text
  // up to the certificate's end line when only the public half is wanted, so this order must stay.
  if (!bio || f->PEM_write_bio_X509(bio.get(), cert.get()) != 1 ||
      f->PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), f->EVP_aes_256_cbc(), password.c_str(),
                                       static_cast<int>(password.size()), nullptr, nullptr) != 1)
    return Fail("the key could not be written: " + OpenSslError());
  char* data = nullptr;
  // The BIO keeps ownership of the memory that `data` points to, so the bytes are copied into a
  // string while `bio` is still alive.
  const long length = f->BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &data);
  if (length <= 0 || !WritePrivateFile(KeyFileOf(name), std::string(data, static_cast<size_t>(length))))
    return Fail("the key store could not be written: " + StoreFolder());
  return Succeed();
}

BOOL CSecurityProvider::DeleteKey(const TCHAR* name) {
  if (!HasKey(name)) return Fail("there is no key named \"" + NativeText(name) + "\"");
  if (unlink(KeyFileOf(NativeText(name)).c_str()) != 0) return Fail(std::string("the key could not be deleted: ") + std::strerror(errno));
  // Its password hint means nothing any more.
  CKeysHintDatabase hints;
  hints.RemoveHint(name);
  // The key file is already gone, so a failure to save the hints does not change the result.
  hints.Save();
  return Succeed();
}

BOOL CSecurityProvider::ExportKey(const TCHAR* name, const TCHAR* path, int withPrivate) {
  if (!HasKey(name)) return Fail("there is no key named \"" + NativeText(name) + "\"");
  std::string text;
  // The stored text is exported without being opened, so no password is asked for and a private
  // half stays enciphered under the key's own password.
  if (!ReadWholeFile(KeyFileOf(NativeText(name)), text, 1 << 20)) return Fail("the key could not be read");
  if (!withPrivate) {
    const size_t end = text.find("-----END CERTIFICATE-----");
    if (end == std::string::npos) return Fail("the key file is damaged");
    text = text.substr(0, text.find('\n', end) + 1);
  }
  if (!WritePrivateFile(NativeText(path), text)) return Fail("the file could not be written: " + NativeText(path));
  return Succeed();
}

BOOL CSecurityProvider::ImportKey(const TCHAR* path) {
  const OpenSslKeyFunctions* f = Functions();
  if (!f) return FALSE;
  std::string text;
  // The second test is needed because ReadWholeFile can succeed with up to one buffer more than
  // its limit.
  if (!ReadWholeFile(NativeText(path), text, 1 << 20) || text.size() > (1 << 20))
    return Fail("the key file could not be read: " + NativeText(path));
  // This comes before anything is stored, because the file's text is written to the store
  // unchanged.
  if (HoldsClearPrivateKey(text))
    return Fail("the key file holds a private key that is not protected by a password");
  auto bio = OwnSslObject(f->BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), f->BIO_free);
  auto cert = OwnSslObject(bio ? f->PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, f->X509_free);
  if (!cert) return Fail("the file holds no key of this program (no certificate): " + OpenSslError());
  char cn[1024] = {0};
  const int cnLength = f->X509_NAME_get_text_by_NID(f->X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
  // This pointer is borrowed from the certificate and must not be freed.
  EVP_PKEY* publicKey = f->X509_get0_pubkey(cert.get());
  if (cnLength <= 0 || !publicKey || f->EVP_PKEY_get_base_id(publicKey) != EVP_PKEY_RSA)
    return Fail("the key file names no key, or its key is not an RSA key");
  const std::string name(cn, static_cast<size_t>(cnLength));
  const std::string target = KeyFileOf(name);
  std::string existing;
  // A key already stored under this name is never replaced by a different one. With the same
  // certificate, the file is rewritten only to gain a private half; otherwise the import succeeds
  // without writing. A stored file whose certificate cannot be parsed counts as another key.
  if (ReadWholeFile(target, existing, 1 << 20)) {
    auto oldBio = OwnSslObject(f->BIO_new_mem_buf(existing.data(), static_cast<int>(existing.size())), f->BIO_free);
    auto old = OwnSslObject(oldBio ? f->PEM_read_bio_X509(oldBio.get(), nullptr, nullptr, nullptr) : nullptr, f->X509_free);
    if (old && f->X509_cmp(old.get(), cert.get()) == 0) {
      // The stored key lacks its private half and the file has it: take it.
      if (existing.find("ENCRYPTED PRIVATE KEY") == std::string::npos &&
          text.find("ENCRYPTED PRIVATE KEY") != std::string::npos && !WritePrivateFile(target, text))
        return Fail("the key store could not be written: " + StoreFolder());
      return Succeed();
    }
    return Fail("another key named \"" + name + "\" exists already");
  }
  if (!WritePrivateFile(target, text)) return Fail("the key store could not be written: " + StoreFolder());
  return Succeed();
}

BOOL CSecurityProvider::Transform(const TCHAR* source, const TCHAR* target, const EnvelopeWork& work,
                                  bool dropSource) {
  // Not checked here: the callers reach this point only after Functions has returned the library.
  const OpenSslKeyFunctions* f = OpenSslKeys();
  const int in = open(NativeText(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(NativeText(source) + ": " + std::strerror(errno));
  CSafeFileWriter writer;
  writer.SetWriteBehind(true);
  writer.SetDropBehind(true);
  if (!writer.Open(target)) {
    close(in);
    return Fail(NativeText(target) + ": " + std::strerror(writer.GetError()));
  }
  CCmsEnvelope envelope(*f);
  const bool ok = work(envelope, FileSource(in, dropSource),
                       [&](const void* data, size_t size) { return writer.Write(data, size) != FALSE; });
  close(in);
  // The envelope checks its tag after the content has gone to the writer, so the output must be
  // discarded on failure and committed only when `work` returned true.
  if (!ok) {
    writer.Discard();
    return Fail(envelope.GetError());
  }
  if (!writer.Commit()) return Fail(NativeText(target) + ": " + std::strerror(writer.GetError()));
  return Succeed();
}

// Returns a certificate the caller must free, or null with the error set. `text` receives the
// whole key file, so that ReadPrivateKey can parse the same contents without a second read.
X509* CSecurityProvider::ReadCertificate(const TCHAR* keyName, std::string& text) {
  const OpenSslKeyFunctions* f = OpenSslKeys();
  if (!HasKey(keyName) || !ReadWholeFile(KeyFileOf(NativeText(keyName)), text, 1 << 20)) {
    Fail("there is no key named \"" + NativeText(keyName) + "\"");
    return nullptr;
  }
  // A memory BIO made this way reads straight from `text`, which must stay unchanged until the BIO
  // is done.
  auto bio = OwnSslObject(f->BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), f->BIO_free);
  X509* cert = bio ? f->PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!cert) Fail("the key file is damaged: " + OpenSslError());
  return cert;
}

EVP_PKEY* CSecurityProvider::ReadPrivateKey(const TCHAR* keyName, const std::string& text, const TCHAR* password) {
  const OpenSslKeyFunctions* f = OpenSslKeys();
  auto keyBio = OwnSslObject(f->BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), f->BIO_free);
  // A local copy of the password is made so that it can be wiped once the key has been parsed.
  std::string pass = NativeText(password);
  // The password always goes as the callback's text, so OpenSSL never asks
  // on a terminal.
  auto key = OwnSslObject(keyBio ? f->PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, pass.data()) : nullptr,
                 f->EVP_PKEY_free);
  f->OPENSSL_cleanse(pass.data(), pass.size());
  // The message is chosen from the stored text and not from OpenSSL's error, whose queue is
  // therefore cleared.
  if (!key) {
    f->ERR_clear_error();
    if (text.find("ENCRYPTED PRIVATE KEY") == std::string::npos)
      Fail("only the public half of the key \"" + NativeText(keyName) + "\" is stored here");
    else
      Fail("the password of the key \"" + NativeText(keyName) + "\" is wrong");
  }
  // Ownership passes to the caller, which wraps the key again to have it freed.
  return key.release();
}

BOOL CSecurityProvider::EncryptFile(const TCHAR* source, const TCHAR* target, const TCHAR* keyName, const TCHAR*) {
  const OpenSslKeyFunctions* f = Functions();
  std::string text;
  // Without the library both arguments are null and nothing is called through `f`. A null
  // certificate needs no new message, since Functions or ReadCertificate has already recorded one.
  auto cert = OwnSslObject(f ? ReadCertificate(keyName, text) : nullptr, f ? f->X509_free : nullptr);
  if (!cert) return FALSE;
  return Transform(source, target, [&](CCmsEnvelope& envelope, const CCmsEnvelope::Source& in,
                                       const CCmsEnvelope::Sink& out) { return envelope.Encrypt(cert.get(), in, out); });
}

BOOL CSecurityProvider::DecryptFile(const TCHAR* source, const TCHAR* target, const TCHAR* keyName,
                                    const TCHAR* password) {
  const OpenSslKeyFunctions* f = Functions();
  std::string text;
  auto cert = OwnSslObject(f ? ReadCertificate(keyName, text) : nullptr, f ? f->X509_free : nullptr);
  if (!cert) return FALSE;
  // `f` cannot be null here, because the certificate would then have been null as well.
  auto key = OwnSslObject(ReadPrivateKey(keyName, text, password), f->EVP_PKEY_free);
  if (!key) return FALSE;
  return Transform(
      source, target,
      [&](CCmsEnvelope& envelope, const CCmsEnvelope::Source& in, const CCmsEnvelope::Sink& out) {
        // The certificate only picks the recipient entry to try first; the private key does the
        // opening.
        return envelope.Decrypt(cert.get(), key.get(), in, out);
      },
      true);
}

BOOL CSecurityProvider::WrapSecret(const TCHAR* keyName, const std::string& secret, const TCHAR* path) {
  const OpenSslKeyFunctions* f = Functions();
  std::string text;
  auto cert = OwnSslObject(f ? ReadCertificate(keyName, text) : nullptr, f ? f->X509_free : nullptr);
  if (!cert) return FALSE;
  CSafeFileWriter writer;
  if (!writer.Open(path)) return Fail(NativeText(path) + ": " + std::strerror(writer.GetError()));
  size_t offset = 0;
  CCmsEnvelope envelope(*f);
  const bool ok = envelope.Encrypt(
      cert.get(),
      [&](void* buffer, size_t size) -> long {
        // Hands out the secret piece by piece and returns 0 once it is used up, which ends the
        // content. Asked for 1 MiB at a time, a secret of 43 bytes gives 43 and then 0.
        const size_t n = std::min(size, secret.size() - offset);
        std::memcpy(buffer, secret.data() + offset, n);
        offset += n;
        return static_cast<long>(n);
      },
      [&](const void* data, size_t size) { return writer.Write(data, size) != FALSE; });
  if (!ok) {
    writer.Discard();
    return Fail(envelope.GetError());
  }
  if (!writer.Commit()) return Fail(NativeText(path) + ": " + std::strerror(writer.GetError()));
  chmod(NativeText(path).c_str(), 0600);
  return Succeed();
}

BOOL CSecurityProvider::UnwrapSecret(const TCHAR* keyName, const TCHAR* password, const TCHAR* path,
                                     std::string& secret) {
  secret.clear();
  const OpenSslKeyFunctions* f = Functions();
  std::string text;
  auto cert = OwnSslObject(f ? ReadCertificate(keyName, text) : nullptr, f ? f->X509_free : nullptr);
  if (!cert) return FALSE;
  auto key = OwnSslObject(ReadPrivateKey(keyName, text, password), f->EVP_PKEY_free);
  if (!key) return FALSE;
  const int in = open(NativeText(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(NativeText(path) + ": " + std::strerror(errno));
  CCmsEnvelope envelope(*f);
  // A wrapped secret is short; anything longer is not one of ours.
  const bool ok = envelope.Decrypt(cert.get(), key.get(), FileSource(in), [&](const void* data, size_t size) {
    // The total is tested before appending: with 4000 bytes held, a piece of 96 is accepted and
    // one of 97 stops the decryption with an error.
    if (secret.size() + size > 4096) return false;
    secret.append(static_cast<const char*>(data), size);
    return true;
  });
  close(in);
  // Bytes may have arrived before the tag or a later step failed, so they are wiped and the caller
  // gets an empty secret, never an unverified part.
  if (!ok) {
    f->OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
    return Fail(envelope.GetError());
  }
  return Succeed();
}
