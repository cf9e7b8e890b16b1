/*
 * Seals texts with AES-256-GCM and finds, makes, wraps and replaces the 32-byte key of a list. Get
 * looks in the cache, then in the secret store if it answers, else in the key file beside the
 * list. That file holds the key as hex digits, or wrapped: sealed by Seal under a key derived from
 * a passphrase. Passphrase and cache are shared by the process under one mutex that is not
 * recursive, so code holding it must not call Get, HasPassphrase or GetKeeping. A replacement
 * writes the key file before the list, so a crash in between loses neither key.
 */
#include "engine/agentclient/SealKey.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "engine/agentclient/SecretStore.h"
#include "engine/base/TextDatabaseFile.h"
#include "platform/win32/OpenSsl.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/PasswordHash.h"
#include "util/UUEncoder.h"

namespace {

// Open and IsSealed compare exactly four characters with this prefix, and Open decodes from the
// fifth: a prefix of another length needs changes there too.
constexpr const TCHAR* kSealedPrefix = _T("aes:");
constexpr const char* kWrappedKeyPrefix = "passphrase:";
// Bounds the work a damaged or foreign key file can ask for. It must not fall below
// PASSPHRASE_ROUNDS, or UnwrapKey would refuse the lines WrapKey writes.
constexpr unsigned long kWrapMaxRounds = 10000000;

// AES-256-GCM, bound from the crypto library like every OpenSSL use.
struct CSealCipherFunctions {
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

// Binds the functions once, on first use. A failed binding is remembered as null for the rest of
// the process: Seal then gives an empty string and Open gives false.
const CSealCipherFunctions* SealCipher() {
  static const CSealCipherFunctions* bound = []() -> const CSealCipherFunctions* {
    static CSealCipherFunctions f;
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

// The lock guards both the passphrase and the map. Each map value is the 32 raw key bytes, not
// their hex form.
struct CSealKeyState {
  std::mutex lock;
  KString passphrase;
  std::map<std::string, std::string> keys;  // list path -> its key, once had
};
CSealKeyState& SealKeyState() {
  static CSealKeyState state;
  return state;
}

// Writes two lower-case digits a byte, the high half first: 0xAF gives 10 and 15, so "af".
std::string KeyHex(const unsigned char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

// Takes exactly two digits a byte, in either case: "7f" gives 7 * 16 + 15 = 127. A bad digit
// further on returns false with the earlier bytes already written, so the output counts only on
// true.
bool FromKeyHex(const std::string& hex, unsigned char* bytes, size_t size) {
  if (hex.size() != size * 2) return false;
  for (size_t i = 0; i < size; ++i) {
    unsigned value = 0;
    for (size_t j = 0; j < 2; ++j) {
      const char c = hex[i * 2 + j];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes[i] = static_cast<unsigned char>(value);
  }
  return true;
}
bool FromKeyHex(const std::string& hex, unsigned char key[32]) { return FromKeyHex(hex, key, 32); }

// The same passphrase, salt and rounds give the same 32 bytes again, which is why a wrapped line
// carries its salt and rounds in the clear.
bool DeriveWrapKey(const KString& passphrase, const std::string& salt, unsigned long rounds, unsigned char out[32]) {
  return CPasswordHash::Derive(passphrase, salt, rounds, out, 32);
}

// The line of a key file wrapped with `passphrase`; empty when it cannot be made.
std::string WrapKey(const unsigned char key[32], const KString& passphrase) {
  unsigned char salt[16], outer[32];
  if (getrandom(salt, sizeof salt, 0) != sizeof salt ||
      !DeriveWrapKey(passphrase, std::string(reinterpret_cast<char*>(salt), sizeof salt), CSealKey::PASSPHRASE_ROUNDS, outer))
    return std::string();
  // The key is sealed as its 64 hex digits, since Seal takes text; UnwrapKey turns them back into
  // bytes.
  const KString sealed = CSealKey::Seal(FromNativeText(KeyHex(key, 32)), outer);
  if (sealed.IsEmpty()) return std::string();
  // The line reads "passphrase:<rounds>:<32 hex digits of salt>:aes:<base64>". UnwrapKey depends
  // on this order and on the salt's length.
  return std::string(kWrappedKeyPrefix) + std::to_string(CSealKey::PASSPHRASE_ROUNDS) + ":" + KeyHex(salt, sizeof salt) + ":" +
         NativeText(sealed);
}

// The key of a wrapped line; false for another passphrase or damage.
bool UnwrapKey(const std::string& line, const KString& passphrase, unsigned char key[32]) {
  if (line.rfind(kWrappedKeyPrefix, 0) != 0) return false;
  const size_t first = std::strlen(kWrappedKeyPrefix);
  const size_t second = line.find(':', first);
  const size_t third = second == std::string::npos ? second : line.find(':', second + 1);
  // Needs one to eight digits of rounds and 32 of salt. Only the first two colons after the prefix
  // are looked for, so the one inside "aes:" stays part of the sealed key.
  if (third == std::string::npos || second == first || second - first > 8 || third - second - 1 != 32) return false;
  unsigned long rounds = 0;
  for (size_t i = first; i < second; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    // Eight digits at most, so the sum ends at 99999999 and cannot overflow; the limit on rounds
    // is checked after the loop.
    rounds = rounds * 10 + static_cast<unsigned long>(line[i] - '0');
  }
  unsigned char saltBytes[16];
  if (rounds == 0 || rounds > kWrapMaxRounds || !FromKeyHex(line.substr(second + 1, 32), saltBytes, sizeof saltBytes))
    return false;
  const std::string salt(reinterpret_cast<char*>(saltBytes), sizeof saltBytes);
  unsigned char outer[32];
  KString hex;
  // A wrong passphrase derives another outer key, and Open then fails on the GCM tag instead of
  // giving a wrong key.
  return DeriveWrapKey(passphrase, salt, rounds, outer) && CSealKey::Open(FromNativeText(line.substr(third + 1)), outer, hex) &&
         FromKeyHex(NativeText(hex), key);
}

// The lines of the key file: the list's key first, then the keys it had
// before replacements that did not finish. Empty when there is none.
std::vector<std::string> KeyFileLines(const KString& file) {
  KStringArray lines;
  std::vector<std::string> read;
  if (!IsFileExist(file) || !ReadTextDatabase(file, lines)) return read;
  for (int i = 0; i < lines.GetSize(); ++i)
    if (!lines[i].IsEmpty()) read.push_back(NativeText(lines[i]));
  return read;
}

// The first line of the key file; empty when there is none.
std::string FirstKeyFileLine(const KString& file) {
  const std::vector<std::string> lines = KeyFileLines(file);
  return lines.empty() ? std::string() : lines[0];
}

bool WriteKeyFileLines(const KString& file, const std::vector<std::string>& given) {
  KStringArray lines;
  for (const std::string& line : given) lines.Add(FromNativeText(line));
  return WriteTextDatabase(file, lines, TRUE) != 0;
}
// Replaces the whole file, so any earlier keys on later lines are dropped.
bool WriteKeyFileLine(const KString& file, const std::string& line) {
  return WriteKeyFileLines(file, std::vector<std::string>{line});
}

std::string StoreLabel(const std::string& list) { return "Ovindo: the key of the passwords in " + list; }

// The key kept in the file beside the list, state.lock held; `wrapped`
// tells that the file holds a wrapped key this process cannot open.
bool ReadKeyBeside(CSealKeyState& state, const KString& file, unsigned char key[32], bool& wrapped) {
  const std::string line = FirstKeyFileLine(file);
  // Set before the passphrase is tried, so a false return with `wrapped` true means a key exists
  // but is locked. Get must then not make a new one.
  wrapped = line.rfind(kWrappedKeyPrefix, 0) == 0;
  if (wrapped) {
    if (state.passphrase.IsEmpty() || !UnwrapKey(line, state.passphrase, key)) return false;
    wrapped = false;
    return true;
  }
  // A missing file gives an empty line, which fails here because 64 digits are needed.
  return FromKeyHex(line, key);
}

}  // namespace

// The extension is cut only when the last dot comes after the last slash: "/a/list.txt" gives
// "/a/list.key", while "/a.b/list" keeps its folder whole and gives "/a.b/list.key".
KString CSealKey::GetKeyFileName(const TCHAR* path) {
  KString file = path ? path : _T("");
  const int dot = file.ReverseFind(TCHAR('.'));
  const int slash = file.ReverseFind(TCHAR('/'));
  if (dot > slash) file = file.Left(dot);
  return file + _T(".key");
}

// A store that answers wins over a passphrase, even when one is set. HasPassphrase takes the lock
// itself, so the caller must not hold it.
CSealKey::Keeping CSealKey::GetKeeping() {
  const std::shared_ptr<CSecretStore> store = CSecretStore::GetCurrent();
  if (store && store->IsAvailable()) return Keeping::SecretStore;
  return HasPassphrase() ? Keeping::Passphrase : Keeping::BesideTheList;
}

// Gives the list's key in `key`, or false when there is none to be had; `make` allows a new one.
// The lock is held throughout, store calls and file writes included, so two threads cannot each
// make a key for the same list.
bool CSealKey::Get(const TCHAR* listPath, bool make, unsigned char key[32]) {
  CSealKeyState& state = SealKeyState();
  std::lock_guard lock(state.lock);
  const std::string name = NativeText(listPath ? listPath : _T(""));
  // A remembered key is used without asking the store or the file again, until SetPassphrase,
  // ForgetKeys or a replacement changes the map.
  if (auto found = state.keys.find(name); found != state.keys.end()) {
    std::memcpy(key, found->second.data(), 32);
    return true;
  }
  const KString file = GetKeyFileName(listPath);
  const auto remember = [&] { state.keys[name].assign(reinterpret_cast<const char*>(key), 32); };
  const std::shared_ptr<CSecretStore> store = CSecretStore::GetCurrent();
  bool wrapped = false;
  if (store && store->IsAvailable()) {
    std::string hex;
    if (store->Lookup(name, hex) && FromKeyHex(hex, key)) {
      // A key file left beside the list (its removal failed) goes now.
      unsigned char beside[32];
      // Only a file holding the very same key is removed; one with a different or locked key
      // stays, as it may be the last copy.
      bool besideWrapped = false;
      if (ReadKeyBeside(state, file, beside, besideWrapped) && std::memcmp(beside, key, 32) == 0)
        unlink(NativeText(file).c_str());
      remember();
      return true;
    }
    // A key kept beside the list moves into the store; the file goes once
    // the store gives the key back.
    if (ReadKeyBeside(state, file, key, wrapped)) {
      // The key is read back and compared before the file is removed. If the store did not keep
      // it, the file remains and the move is tried again once the key is no longer remembered.
      std::string back;
      if (store->Store(name, StoreLabel(name), KeyHex(key, 32)) && store->Lookup(name, back) && back == KeyHex(key, 32))
        unlink(NativeText(file).c_str());
      remember();
      return true;
    }
    // A locked key beside the list may be the one its passwords are sealed with, so no new key is
    // put in the store over it.
    if (wrapped || !make) return false;
    // A new key is handed out only after the store took it; otherwise passwords would be sealed
    // with a key that is kept nowhere.
    if (getrandom(key, 32, 0) != 32 || !store->Store(name, StoreLabel(name), KeyHex(key, 32))) return false;
    remember();
    return true;
  }
  if (ReadKeyBeside(state, file, key, wrapped)) {
    // Given a passphrase, a key kept in the clear is wrapped with it now.
    if (!state.passphrase.IsEmpty() && FirstKeyFileLine(file).rfind(kWrappedKeyPrefix, 0) != 0) {
      // Failing to wrap or write does not fail the call: the key itself was read.
      const std::string line = WrapKey(key, state.passphrase);
      if (!line.empty()) WriteKeyFileLine(file, line);
    }
    // Without a passphrase the key is not remembered, so each call reads the file afresh.
    if (!state.passphrase.IsEmpty()) remember();
    return true;
  }
  // A wrapped key this process cannot open is never replaced.
  if (wrapped || !make || getrandom(key, 32, 0) != 32) return false;
  // A new key goes into the file as 64 hex digits, or as a wrapped line when a passphrase is set,
  // and is given to the caller only once written.
  const std::string line = state.passphrase.IsEmpty() ? KeyHex(key, 32) : WrapKey(key, state.passphrase);
  if (line.empty() || !WriteKeyFileLine(file, line)) return false;
  if (!state.passphrase.IsEmpty()) remember();
  return true;
}

void CSealKey::SetPassphrase(const KString& passphrase) {
  CSealKeyState& state = SealKeyState();
  std::lock_guard lock(state.lock);
  state.passphrase = passphrase;
  // Keys remembered under the former passphrase must go, or Get would keep giving them without
  // trying the new one.
  state.keys.clear();
}

bool CSealKey::HasPassphrase() {
  CSealKeyState& state = SealKeyState();
  std::lock_guard lock(state.lock);
  return !state.passphrase.IsEmpty();
}

bool CSealKey::IsWrapped(const TCHAR* listPath) {
  return FirstKeyFileLine(GetKeyFileName(listPath)).rfind(kWrappedKeyPrefix, 0) == 0;
}

// Tests a passphrase without taking it into use; SetPassphrase does that. True also when the file
// is missing or not wrapped, as there is then nothing to unlock.
bool CSealKey::Opens(const TCHAR* listPath, const KString& passphrase) {
  const std::string line = FirstKeyFileLine(GetKeyFileName(listPath));
  if (line.rfind(kWrappedKeyPrefix, 0) != 0) return true;
  unsigned char key[32];
  return UnwrapKey(line, passphrase, key);
}

// The passphrase stays, so the next Get can unwrap the key file again by itself.
void CSealKey::ForgetKeys() {
  CSealKeyState& state = SealKeyState();
  std::lock_guard lock(state.lock);
  state.keys.clear();
}

namespace {

// Puts a new key in place of the list's, wrapped with `passphrase`, and has
// `reseal` write the list under it. Until then the key file keeps every key
// it held after the new one, wrapped with the same passphrase: the list on
// disk may hold seals of any of them (one replacement cut short leaves two),
// and the passphrase of the first line opens it however a crash left it.
// True when the key file holds the new key, locked with `passphrase`:
// `resealed` tells whether the list was written again under it (a key file
// that could not be put back after a failed reseal still opens the list
// through its later lines).
bool ReplaceKey(const TCHAR* listPath, const KString& passphrase,
                const std::function<bool(const unsigned char key[32])>& reseal, bool& resealed) {
  resealed = false;
  unsigned char old[32], fresh[32];
  // Get is called with `make` false, so a list without a key fails here instead of gaining one.
  // These calls take the lock themselves, which is why this function holds it only in short
  // scopes.
  if (passphrase.IsEmpty() || CSealKey::GetKeeping() != CSealKey::Keeping::Passphrase ||
      !CSealKey::Get(listPath, false, old) || getrandom(fresh, 32, 0) != 32)
    return false;
  CSealKeyState& state = SealKeyState();
  const std::string name = NativeText(listPath ? listPath : _T(""));
  const KString file = CSealKey::GetKeyFileName(listPath);
  // Get wrapped a key it found in the clear: the first line is the old key
  // under this process's passphrase.
  const std::vector<std::string> oldLines = KeyFileLines(file);
  KString before;
  {
    std::lock_guard lock(state.lock);
    before = state.passphrase;
  }
  // Fails when the wrapping in Get could not be written and the first line is still in the clear.
  if (before.IsEmpty() || oldLines.empty() || oldLines[0].rfind(kWrappedKeyPrefix, 0) != 0) return false;
  std::vector<std::string> lines{WrapKey(fresh, passphrase)};
  // With the passphrase unchanged the old lines are kept as they are. A file with K1 becomes K2,
  // K1; if that run is cut short, the next one writes K3, K2, K1, and shrinks to K3 once the list
  // is resealed.
  if (passphrase == before) {
    lines.insert(lines.end(), oldLines.begin(), oldLines.end());
  } else {
    lines.push_back(WrapKey(old, passphrase));
    // A line the passphrase in use does not open is of no use to the list.
    for (size_t i = 1; i < oldLines.size(); ++i) {
      unsigned char earlier[32];
      if (UnwrapKey(oldLines[i], before, earlier)) lines.push_back(WrapKey(earlier, passphrase));
    }
  }
  // WrapKey gives an empty line when it fails, and KeyFileLines skips empty lines, so writing one
  // would lose a key without notice. Nothing has been changed on disk yet.
  for (const std::string& line : lines)
    if (line.empty()) return false;
  // Must come before `reseal`: the list may be written under the new key only when that key is
  // already on disk.
  if (!WriteKeyFileLines(file, lines)) return false;
  // When the passphrase changes, the remembered keys of other lists are dropped too, since they
  // were had under the former one.
  const auto use = [&](const KString& phrase, const unsigned char* key) {
    std::lock_guard lock(state.lock);
    if (state.passphrase != phrase) state.keys.clear();
    state.passphrase = phrase;
    state.keys[name].assign(reinterpret_cast<const char*>(key), 32);
  };
  // Done before `reseal`, and with the lock released again, so a Get made from within it returns
  // the new key and does not block.
  use(passphrase, fresh);
  if (!reseal(fresh)) {
    // If the old lines cannot be put back, the file is still locked with the new passphrase.
    // Memory therefore stays with the new key, and the result is true with `resealed` false.
    if (!WriteKeyFileLines(file, oldLines)) return true;
    use(before, old);
    return false;
  }
  resealed = true;
  // The list now needs only the new key. A failed write here does no harm to it, as the first line
  // is the same either way.
  WriteKeyFileLine(file, lines[0]);
  return true;
}

}  // namespace

bool CSealKey::Replace(const TCHAR* listPath, const std::function<bool(const unsigned char key[32])>& reseal) {
  KString passphrase;
  {
    CSealKeyState& state = SealKeyState();
    std::lock_guard lock(state.lock);
    passphrase = state.passphrase;
  }
  bool resealed = false;
  // Here the aim is a list under a new key, so a key file changed without a resealed list counts
  // as failure.
  return ReplaceKey(listPath, passphrase, reseal, resealed) && resealed;
}

bool CSealKey::ChangePassphrase(const TCHAR* listPath, const KString& passphrase,
                                const std::function<bool(const unsigned char key[32])>& reseal) {
  // Changes a passphrase already in use: GetKeeping answers Passphrase only when one is set and no
  // store answers. A first passphrase is given through SetPassphrase.
  if (passphrase.IsEmpty() || GetKeeping() != Keeping::Passphrase) return false;
  // Nothing sealed yet, no key: the next one is made under the new passphrase.
  if (!IsFileExist(GetKeyFileName(listPath))) {
    SetPassphrase(passphrase);
    return true;
  }
  bool resealed = false;
  // `resealed` is not looked at: once the key file is locked with the new passphrase the change
  // has happened, and OpenWithPrevious reads what is still sealed with an older key.
  return ReplaceKey(listPath, passphrase, reseal, resealed);
}

bool CSealKey::IsPassphrase(const KString& passphrase) {
  CSealKeyState& state = SealKeyState();
  std::lock_guard lock(state.lock);
  // With no passphrase set the answer is false, even for an empty argument.
  return !state.passphrase.IsEmpty() && state.passphrase == passphrase;
}

bool CSealKey::OpenWithPrevious(const TCHAR* listPath, const KString& sealed, KString& text) {
  const std::vector<std::string> lines = KeyFileLines(GetKeyFileName(listPath));
  KString passphrase;
  {
    CSealKeyState& state = SealKeyState();
    std::lock_guard lock(state.lock);
    passphrase = state.passphrase;
  }
  if (passphrase.IsEmpty()) return false;
  for (size_t i = 1; i < lines.size(); ++i) {
    unsigned char key[32];
    if (UnwrapKey(lines[i], passphrase, key) && Open(sealed, key, text)) return true;
  }
  return false;
}

// Picks the message by cause, the most certain first: a key that was found but did not fit, a file
// locked with a passphrase, a store that does not answer with no key file present, and last no key
// at all.
KString CSealKey::DescribeLockedKey(const TCHAR* listPath, bool keyFound) {
  if (keyFound)
    return _T("It was sealed with another key than the list's (the list came from another computer or account, or ")
           _T("its key was lost): enter the password again in the computer's entry.");
  if (IsWrapped(listPath))
    return _T("Its key is locked with a passphrase that was not given: give the passphrase when the program asks for ")
           _T("it.");
  const std::shared_ptr<CSecretStore> store = CSecretStore::GetCurrent();
  if (store && !store->IsAvailable() && !IsFileExist(GetKeyFileName(listPath)))
    return _T("Its key is kept in the desktop's secret store, which does not answer here: no desktop session of ")
           _T("this user is open, or its keyring is locked. Stay logged on to the desktop, with the keyring ")
           _T("unlocked, while the set is due to run, or run the set from the desktop.");
  return _T("Its key is neither in the desktop's secret store nor beside the list: enter the password again in the ")
         _T("computer's entry.");
}

KString CSealKey::Seal(const KString& text, const unsigned char key[32]) {
  const CSealCipherFunctions* f = SealCipher();
  if (!f) return KString();
  const std::string plain = NativeText(text);
  // The layout is a 12-byte nonce, the ciphertext, then a 16-byte tag. GCM keeps the length of the
  // text, so a wrapped key's 64 digits take 12 + 64 + 16 = 92 bytes before base64.
  std::string sealed(12 + plain.size() + 16, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // GCM must not see a nonce twice under one key, so each call draws a fresh one; the same text
  // sealed twice gives different strings.
  if (getrandom(out, 12, 0) != 12) return KString();
  EVP_CIPHER_CTX* context = f->EVP_CIPHER_CTX_new();
  int length = 0, tail = 0;
  const bool done = context && f->EVP_EncryptInit_ex(context, f->EVP_aes_256_gcm(), nullptr, key, out) == 1 &&
                    f->EVP_EncryptUpdate(context, out + 12, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                                         static_cast<int>(plain.size())) == 1 &&
                    f->EVP_EncryptFinal_ex(context, out + 12 + length, &tail) == 1 &&
                    f->EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, out + 12 + plain.size()) == 1;
  // Freed outside the chain above, so a step that fails does not leak the context.
  if (context) f->EVP_CIPHER_CTX_free(context);
  KString encoded;
  if (!done || !CUUEncoder::EncodeToString(CUUEncoder::BASE64, out, static_cast<unsigned>(sealed.size()), encoded))
    return KString();
  return KString(kSealedPrefix) + encoded;
}

bool CSealKey::Open(const KString& stored, const unsigned char key[32], KString& text) {
  const CSealCipherFunctions* f = SealCipher();
  if (!f || stored.Left(4) != kSealedPrefix) return false;
  const std::string encoded = NativeText(stored.Mid(4));
  // Room for three bytes per four characters, with three to spare for a remainder: 124 characters
  // get 96 bytes.
  std::string sealed(encoded.size() / 4 * 3 + 3, '\0');
  const int size = CUUEncoder::Decode64(reinterpret_cast<const unsigned char*>(encoded.data()),
                                        static_cast<int>(encoded.size()), reinterpret_cast<unsigned char*>(sealed.data()));
  // 28 is nonce plus tag, the size of a sealed empty text; anything shorter would make the length
  // below negative.
  if (size < 28) return false;
  auto* in = reinterpret_cast<unsigned char*>(sealed.data());
  std::string plain(static_cast<size_t>(size - 28), '\0');
  EVP_CIPHER_CTX* context = f->EVP_CIPHER_CTX_new();
  int length = 0, tail = 0;
  // EVP_DecryptUpdate gives out plaintext before it is verified. Only EVP_DecryptFinal_ex checks
  // the tag, which must be set before it, so `text` is left untouched until the whole chain has
  // succeeded.
  const bool done =
      context && f->EVP_DecryptInit_ex(context, f->EVP_aes_256_gcm(), nullptr, key, in) == 1 &&
      f->EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &length, in + 12, size - 28) == 1 &&
      f->EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, in + size - 16) == 1 &&
      f->EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + length, &tail) == 1;
  if (context) f->EVP_CIPHER_CTX_free(context);
  if (!done) return false;
  text = KString::GetStringFromANSI(plain.c_str(), CP_UTF8);
  return true;
}

// Looks at the prefix only; whether the rest decodes and opens is known only from Open.
bool CSealKey::IsSealed(const KString& stored) { return stored.Left(4) == kSealedPrefix; }
