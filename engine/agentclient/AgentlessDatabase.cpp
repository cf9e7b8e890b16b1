#include "engine/agentclient/AgentlessDatabase.h"

#include <sys/random.h>

#include <cstdlib>
#include <string>

#include "engine/base/TabFieldText.h"
#include "engine/base/TextDatabaseFile.h"
#include "platform/win32/OpenSsl.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/UUEncoder.h"

namespace {

constexpr const TCHAR* kHeader = _T("# Ovindo agentless computers");
constexpr const TCHAR* kFormat = _T("Format=1");
constexpr const TCHAR* kCipherPrefix = _T("aes:");

// AES-256-GCM, bound from the crypto library like every OpenSSL use.
struct CCipherFunctions {
  decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
  decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
  decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl;
  decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm;
  decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
  decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
  decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
  decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
  decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
  decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
};

const CCipherFunctions* Cipher() {
  static const CCipherFunctions* bound = [] () -> const CCipherFunctions* {
    static CCipherFunctions f;
    const OpenSslFunction table[] = {
        OPENSSL_FUNCTION(f, EVP_CIPHER_CTX_new), OPENSSL_FUNCTION(f, EVP_CIPHER_CTX_free),
        OPENSSL_FUNCTION(f, EVP_CIPHER_CTX_ctrl), OPENSSL_FUNCTION(f, EVP_aes_256_gcm),
        OPENSSL_FUNCTION(f, EVP_EncryptInit_ex), OPENSSL_FUNCTION(f, EVP_EncryptUpdate),
        OPENSSL_FUNCTION(f, EVP_EncryptFinal_ex), OPENSSL_FUNCTION(f, EVP_DecryptInit_ex),
        OPENSSL_FUNCTION(f, EVP_DecryptUpdate), OPENSSL_FUNCTION(f, EVP_DecryptFinal_ex),
    };
    return OpenSslBind(OpenSslLibrary::Crypto, table, sizeof(table) / sizeof(table[0])) ? &f : nullptr;
  }();
  return bound;
}


// The 32-byte key: the SHA-256 of a given key text, else the list's own
// random key (made when `make`).
bool GetKey(const TCHAR* listPath, const TCHAR* keyText, bool make, unsigned char key[32]) {
  if (keyText && *keyText) {
    const OpenSslDigestFunctions* digest = OpenSslDigest();
    if (!digest) return false;
    const std::string text = NativeText(keyText);
    EVP_MD_CTX* context = digest->EVP_MD_CTX_new();
    unsigned length = 0;
    const bool done = context && digest->EVP_DigestInit_ex(context, digest->EVP_sha256(), nullptr) == 1 &&
                      digest->EVP_DigestUpdate(context, text.data(), text.size()) == 1 &&
                      digest->EVP_DigestFinal_ex(context, key, &length) == 1 && length == 32;
    if (context) digest->EVP_MD_CTX_free(context);
    return done;
  }
  const KString file = CAgentlessDatabase::GetKeyFileName(listPath);
  KStringArray lines;
  if (IsFileExist(file) && ReadTextDatabase(file, lines) && lines.GetSize() > 0 && lines[0].GetLength() == 64) {
    const std::string hex = NativeText(lines[0]);
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    return true;
  }
  if (!make) return false;
  if (getrandom(key, 32, 0) != 32) return false;
  KString hex;
  for (int i = 0; i < 32; ++i) {
    KString pair;
    pair.Format(_T("%02x"), key[i]);
    hex += pair;
  }
  KStringArray keyLines;
  keyLines.Add(hex);
  return WriteTextDatabase(file, keyLines, TRUE) != 0;
}

KString Encipher(const KString& password, const unsigned char key[32]) {
  const CCipherFunctions* f = Cipher();
  if (!f) return KString();
  const std::string plain = NativeText(password);
  std::string sealed(12 + plain.size() + 16, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  if (getrandom(out, 12, 0) != 12) return KString();
  EVP_CIPHER_CTX* context = f->EVP_CIPHER_CTX_new();
  int length = 0, tail = 0;
  const bool done = context && f->EVP_EncryptInit_ex(context, f->EVP_aes_256_gcm(), nullptr, key, out) == 1 &&
                    f->EVP_EncryptUpdate(context, out + 12, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                                         static_cast<int>(plain.size())) == 1 &&
                    f->EVP_EncryptFinal_ex(context, out + 12 + length, &tail) == 1 &&
                    f->EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, out + 12 + plain.size()) == 1;
  if (context) f->EVP_CIPHER_CTX_free(context);
  KString text;
  if (!done || !CUUEncoder::EncodeToString(CUUEncoder::BASE64, out, static_cast<unsigned>(sealed.size()), text))
    return KString();
  return KString(kCipherPrefix) + text;
}

bool Decipher(const KString& stored, const unsigned char key[32], KString& password) {
  const CCipherFunctions* f = Cipher();
  if (!f || stored.Left(4) != kCipherPrefix) return false;
  const std::string text = NativeText(stored.Mid(4));
  std::string sealed(text.size() / 4 * 3 + 3, '\0');
  const int size = CUUEncoder::Decode64(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                                        reinterpret_cast<unsigned char*>(sealed.data()));
  if (size < 28) return false;
  auto* in = reinterpret_cast<unsigned char*>(sealed.data());
  std::string plain(static_cast<size_t>(size - 28), '\0');
  EVP_CIPHER_CTX* context = f->EVP_CIPHER_CTX_new();
  int length = 0, tail = 0;
  const bool done =
      context && f->EVP_DecryptInit_ex(context, f->EVP_aes_256_gcm(), nullptr, key, in) == 1 &&
      f->EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &length, in + 12, size - 28) == 1 &&
      f->EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, in + size - 16) == 1 &&
      f->EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + length, &tail) == 1;
  if (context) f->EVP_CIPHER_CTX_free(context);
  if (!done) return false;
  password = KString::GetStringFromANSI(plain.c_str(), CP_UTF8);
  return true;
}

}  // namespace

KString CAgentlessDatabase::GetKeyFileName(const TCHAR* path) {
  KString file = path ? path : _T("");
  const int dot = file.ReverseFind(TCHAR('.'));
  const int slash = file.ReverseFind(TCHAR('/'));
  if (dot > slash) file = file.Left(dot);
  return file + _T(".key");
}

KString CAgentlessDatabase::SealPassword(const KString& password, const TCHAR* path, const TCHAR* key) {
  unsigned char secret[32];
  return GetKey(path, key, true, secret) ? Encipher(password, secret) : KString();
}

BOOL CAgentlessDatabase::OpenPassword(const KString& stored, const TCHAR* path, const TCHAR* key, KString& password) {
  unsigned char secret[32];
  return GetKey(path, key, false, secret) && Decipher(stored, secret, password) ? TRUE : FALSE;
}

BOOL CAgentlessDatabase::IsSealed(const KString& stored) { return stored.Left(4) == kCipherPrefix; }

BOOL CAgentlessDatabase::Read(const TCHAR* path, const TCHAR* key) {
  m_Records.clear();
  m_nCursor = 0;
  KStringArray lines;
  if (!ReadTextDatabase(path, lines)) return FALSE;
  unsigned char secret[32];
  const bool haveKey = GetKey(path, key, false, secret);
  for (int i = 0; i < lines.GetSize(); ++i) {
    if (lines[i].IsEmpty() || lines[i][0] == '#' || lines[i] == kFormat) continue;
    KStringArray f;
    lines[i].DivideOnParts(f, TCHAR('\t'));
    if (f.GetSize() < 12) continue;
    CAgentlessFileSystem::CComputerData record;
    record.m_strComputerName = UnescapeTabField(f[0]);
    record.m_strUserName = UnescapeTabField(f[1]);
    if (!haveKey || !Decipher(UnescapeTabField(f[2]), secret, record.m_strPassword)) record.m_strPassword.Empty();
    record.m_strSecondPEMFile = UnescapeTabField(f[3]);
    record.m_strFirstPEMFile = UnescapeTabField(f[4]);
    record.m_bTLS = static_cast<int>(strtol(NativeText(f[5]).c_str(), nullptr, 10));
    record.m_nPort = static_cast<int>(strtol(NativeText(f[6]).c_str(), nullptr, 10));
    record.m_nTimeout = static_cast<int>(strtol(NativeText(f[7]).c_str(), nullptr, 10));
    record.m_strServiceName = UnescapeTabField(f[8]);
    record.m_strAgentFolder = UnescapeTabField(f[9]);
    record.m_strLogFile = UnescapeTabField(f[10]);
    record.m_strAddress = UnescapeTabField(f[11]);
    if (f.GetSize() > 12) record.m_strAgentFingerprint = UnescapeTabField(f[12]);
    m_Records.push_back(record);
  }
  return TRUE;
}

BOOL CAgentlessDatabase::Save(const TCHAR* path, const TCHAR* key) const {
  unsigned char secret[32];
  bool needKey = false;
  for (const auto& record : m_Records) needKey = needKey || !record.m_strPassword.IsEmpty();
  if (needKey && !GetKey(path, key, true, secret)) return FALSE;
  KStringArray lines;
  lines.Add(kHeader);
  lines.Add(kFormat);
  for (const auto& record : m_Records) {
    KString sealed;
    if (!record.m_strPassword.IsEmpty()) {
      sealed = Encipher(record.m_strPassword, secret);
      if (sealed.IsEmpty()) return FALSE;  // never written in clear
    }
    KString line;
    line.Format(_T("%s\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t%s"), static_cast<const TCHAR*>(EscapeTabField(record.m_strComputerName)),
                static_cast<const TCHAR*>(EscapeTabField(record.m_strUserName)), static_cast<const TCHAR*>(sealed),
                static_cast<const TCHAR*>(EscapeTabField(record.m_strSecondPEMFile)),
                static_cast<const TCHAR*>(EscapeTabField(record.m_strFirstPEMFile)), record.m_bTLS, record.m_nPort,
                record.m_nTimeout, static_cast<const TCHAR*>(EscapeTabField(record.m_strServiceName)),
                static_cast<const TCHAR*>(EscapeTabField(record.m_strAgentFolder)),
                static_cast<const TCHAR*>(EscapeTabField(record.m_strLogFile)), static_cast<const TCHAR*>(EscapeTabField(record.m_strAddress)),
                static_cast<const TCHAR*>(EscapeTabField(record.m_strAgentFingerprint)));
    lines.Add(line);
  }
  return WriteTextDatabase(path, lines, TRUE);
}

CAgentlessFileSystem::CComputerData* CAgentlessDatabase::GetFirst() {
  m_nCursor = 0;
  return GetNext();
}

CAgentlessFileSystem::CComputerData* CAgentlessDatabase::GetNext() {
  return m_nCursor < m_Records.size() ? &m_Records[m_nCursor++] : nullptr;
}
