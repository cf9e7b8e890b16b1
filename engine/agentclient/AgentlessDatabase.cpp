/*
 * Keeps a list of computers in a text file, one record of tab-separated fields a line, with the
 * passwords sealed under a key. The key comes from the caller's key text or, without one, from the
 * key kept for the list's path. Read opens each password it can; where it cannot, the record keeps
 * the sealed text and the reason. Save writes such a text back under its old seal, so a list can
 * be read and saved without its key and lose no password.
 */
#include "engine/agentclient/AgentlessDatabase.h"

#include <sys/random.h>

#include <cstdlib>
#include <string>

#include "engine/agentclient/SealKey.h"
#include "engine/base/TabFieldText.h"
#include "engine/base/TextDatabaseFile.h"
#include "platform/win32/OpenSsl.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/UUEncoder.h"

namespace {

constexpr const TCHAR* kHeader = _T("# Ovindo agentless computers");
constexpr const TCHAR* kFormat = _T("Format=1");

// The 32-byte key: the SHA-256 of a given key text, else the list's own
// random key (CSealKey, made when `make`).
bool GetKey(const TCHAR* listPath, const TCHAR* keyText, bool make, unsigned char key[32]) {
  // An empty key text counts as none. A given one leads to the same key for whatever list path,
  // and no key file is used.
  if (keyText && *keyText) {
    const OpenSslDigestFunctions* digest = OpenSslDigest();
    if (!digest) return false;
    const std::string text = NativeText(keyText);
    EVP_MD_CTX* context = digest->EVP_MD_CTX_new();
    unsigned length = 0;
    const bool done = context && digest->EVP_DigestInit_ex(context, digest->EVP_sha256(), nullptr) == 1 &&
                      digest->EVP_DigestUpdate(context, text.data(), text.size()) == 1 &&
                      digest->EVP_DigestFinal_ex(context, key, &length) == 1 && length == 32;
    // Reached after a failed step as well, so the context is freed either way.
    if (context) digest->EVP_MD_CTX_free(context);
    return done;
  }
  return CSealKey::Get(listPath, make, key);
}

KString Encipher(const KString& password, const unsigned char key[32]) { return CSealKey::Seal(password, key); }

// With the key, or with the one an unfinished replacement left (the list
// may still be sealed under it).
bool Decipher(const KString& stored, const unsigned char key[32], KString& password, const TCHAR* listPath) {
  return CSealKey::Open(stored, key, password) || CSealKey::OpenWithPrevious(listPath, stored, password);
}

}  // namespace

KString CAgentlessDatabase::GetKeyFileName(const TCHAR* path) { return CSealKey::GetKeyFileName(path); }

// An empty result means that no key was to be had or the sealing failed. With `makeKey` the list's
// own key may be made here on first use.
KString CAgentlessDatabase::SealPassword(const KString& password, const TCHAR* path, const TCHAR* key, BOOL makeKey) {
  unsigned char secret[32];
  return GetKey(path, key, makeKey != FALSE, secret) ? Encipher(password, secret) : KString();
}

// Does not make a key: a new one could not open what was sealed before.
BOOL CAgentlessDatabase::OpenPassword(const KString& stored, const TCHAR* path, const TCHAR* key, KString& password) {
  unsigned char secret[32];
  return GetKey(path, key, false, secret) && Decipher(stored, secret, password, path) ? TRUE : FALSE;
}

// Tells, without making anything, whether a password could be sealed now: either the key can be
// had, or a new one could be made. The caller says through `holdsSealed` whether the list has
// passwords still sealed, because a new key would not open those.
BOOL CAgentlessDatabase::CanSeal(const TCHAR* path, const TCHAR* key, BOOL holdsSealed) {
  unsigned char secret[32];
  if (GetKey(path, key, false, secret)) return TRUE;
  // A locked key file is never replaced by a new key either.
  return !holdsSealed && !CSealKey::IsWrapped(path) && OpenSslDigest() != nullptr;
}

// A record with both texts is not counted: its clear password takes the place of the sealed one at
// the next Save.
BOOL CAgentlessDatabase::HoldsSealedPasswords() const {
  for (const auto& record : m_Records)
    if (record.m_strPassword.IsEmpty() && !record.m_strSealedPassword.IsEmpty()) return TRUE;
  return FALSE;
}

BOOL CAgentlessDatabase::IsSealed(const KString& stored) { return CSealKey::IsSealed(stored); }

BOOL CAgentlessDatabase::Read(const TCHAR* path, const TCHAR* key) {
  // Cleared before the file is read, so a failed Read leaves an empty list and not the former one.
  m_Records.clear();
  m_nCursor = 0;
  KStringArray lines;
  if (!ReadTextDatabase(path, lines)) return FALSE;
  unsigned char secret[32];
  // A missing key does not end the reading; the other fields are loaded and the passwords stay
  // sealed.
  const bool haveKey = GetKey(path, key, false, secret);
  for (int i = 0; i < lines.GetSize(); ++i) {
    if (lines[i].IsEmpty() || lines[i][0] == '#' || lines[i] == kFormat) continue;
    KStringArray f;
    lines[i].DivideOnParts(f, TCHAR('\t'));
    // Twelve fields are required. The thirteenth, the agent's fingerprint, is optional, so lines
    // without it still load.
    if (f.GetSize() < 12) continue;
    CAgentlessFileSystem::CComputerData record;
    record.m_strComputerName = UnescapeTabField(f[0]);
    record.m_strUserName = UnescapeTabField(f[1]);
    const KString stored = UnescapeTabField(f[2]);
    // The order of the tests matters: without a key `secret` was never filled and must not reach
    // Decipher.
    if (!stored.IsEmpty() && (!haveKey || !Decipher(stored, secret, record.m_strPassword, path))) {
      // The clear password must be empty here, since that is how HoldsSealedPasswords and Save
      // recognise a record that is still sealed.
      record.m_strPassword.Empty();
      record.m_strSealedPassword = stored;
      record.m_strPasswordProblem = CSealKey::DescribeLockedKey(path, haveKey);
    }
    // The second PEM file stands before the first. Save writes the fields in this same order, so
    // the two methods must be changed together.
    record.m_strSecondPEMFile = UnescapeTabField(f[3]);
    record.m_strFirstPEMFile = UnescapeTabField(f[4]);
    // strtol gives 0 for a field that holds no number.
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
  // A key is needed only when some password is in clear; a list with none is saved without one.
  for (const auto& record : m_Records) needKey = needKey || !record.m_strPassword.IsEmpty();
  // While some password stays sealed its key exists, out of reach: no
  // second key is made beside it.
  if (needKey && !GetKey(path, key, !HoldsSealedPasswords(), secret)) return FALSE;
  KStringArray lines;
  lines.Add(kHeader);
  lines.Add(kFormat);
  for (const auto& record : m_Records) {
    // Starts from the text kept by Read; a clear password, if there is one, is sealed afresh and
    // replaces it.
    KString sealed = record.m_strSealedPassword;
    if (!record.m_strPassword.IsEmpty()) {
      sealed = Encipher(record.m_strPassword, secret);
      if (sealed.IsEmpty()) return FALSE;  // never written in clear
    }
    KString line;
    // A sealed text kept as read was unescaped when read: it is escaped
    // again like every field, or a "%0A" in it would split the line.
    line.Format(_T("%s\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t%s"), static_cast<const TCHAR*>(EscapeTabField(record.m_strComputerName)),
                static_cast<const TCHAR*>(EscapeTabField(record.m_strUserName)), static_cast<const TCHAR*>(EscapeTabField(sealed)),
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

// The pointer leads into m_Records itself, so changes made through it are what Save writes. It is
// no longer valid once Read clears the list or the vector grows. Past the last record the result
// is null, and the cursor stays there until GetFirst or Read resets it.
CAgentlessFileSystem::CComputerData* CAgentlessDatabase::GetNext() {
  return m_nCursor < m_Records.size() ? &m_Records[m_nCursor++] : nullptr;
}
