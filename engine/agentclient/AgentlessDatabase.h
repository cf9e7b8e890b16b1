#pragma once
// CAgentlessDatabase: the list of computers backed up through the agent
// ("agentless.dat" in the per-user data folder), which the agentless list
// edits and the program registers with CAgentlessFileSystem at start.
//
// File, UTF-8, private to its owner (0600):
//   # Ovindo agentless computers
//   Format=1
//   one line per computer: its fields in CComputerData's order, TAB
//   between them ('%', TAB, CR, LF written %25, %09, %0D, %0A); the agent's
//   confirmed certificate fingerprint, the last field, came later: a line
//   of twelve fields (written before it) reads with none confirmed, and
//   older readers skip the thirteenth
// The password is never stored as it is: "aes:" and the Base64 of a random
// 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag. The key is
// the SHA-256 of the key text given to Read and Save, or, for an empty
// text, the list's own 32 random bytes (CSealKey: in the desktop's secret
// store where one answers, else in "agentless.key" beside the list),
// made at the first save; without OpenSSL no password can be stored.
#include <vector>

#include "engine/agentclient/AgentlessFileSystem.h"

class CAgentlessDatabase {
 public:
  // Nonzero when the file was read. A password that cannot be deciphered
  // (its key out of reach, another key) is kept sealed in the record's
  // m_strSealedPassword, with the reason, and Save writes it back as it was.
  BOOL Read(const TCHAR* path, const TCHAR* key);
  // FALSE, writing nothing, when a password cannot be sealed (CanSeal).
  BOOL Save(const TCHAR* path, const TCHAR* key) const;
  void Add(const CAgentlessFileSystem::CComputerData& record) { m_Records.push_back(record); }
  void RemoveAll() { m_Records.clear(); }
  // Cursor over the records in list order; null at the end.
  CAgentlessFileSystem::CComputerData* GetFirst();
  CAgentlessFileSystem::CComputerData* GetNext();
  int GetSize() const { return static_cast<int>(m_Records.size()); }
  // Some record's password stays sealed.
  BOOL HoldsSealedPasswords() const;

  // The key file of the list at `path`.
  static KString GetKeyFileName(const TCHAR* path);
  // A password sealed as the list keeps it ("aes:..."), with the key that
  // Read and Save use for a list at `path` (the list's own key is made at
  // the first seal); empty when it cannot be sealed. Other files of
  // passwords keep theirs the same way.
  // `makeKey` FALSE: only with a key the list has (see CanSeal).
  static KString SealPassword(const KString& password, const TCHAR* path, const TCHAR* key, BOOL makeKey = TRUE);
  // The password of a sealed text; FALSE for another key or a damaged text.
  static BOOL OpenPassword(const KString& stored, const TCHAR* path, const TCHAR* key, KString& password);
  // Whether a new password can be sealed for the list at `path` now: its
  // key can be had, or it has none yet and one may be made. Never while the
  // list holds passwords that stay sealed (`holdsSealed`): their key
  // exists, out of reach, and a second one would leave them unopened.
  static BOOL CanSeal(const TCHAR* path, const TCHAR* key, BOOL holdsSealed);
  // Whether a stored text is sealed (rather than a password written before
  // passwords were sealed).
  static BOOL IsSealed(const KString& stored);

 private:
  std::vector<CAgentlessFileSystem::CComputerData> m_Records;
  size_t m_nCursor = 0;
};
