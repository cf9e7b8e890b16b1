#pragma once
// CBackupRestoreConfiguration: the program's repair information: what a
// user needs to get the program back as it was after the configuration was
// lost (a new disk, a new computer): the configuration, the sets, the
// program key's registry values and the encryption keys.
//
// A repair file (".rep", and REPAIR_DATABASE_FILE on a storage) is a
// standard ZIP archive whose entries are known by their names:
//   ovindo-repair.txt    "OVINDO REPAIR 1" first, then "Saved=" and
//                        "Computer=" lines (for the reader)
//   config.dat           the configuration              (settings)
//   filetypes.dat        the file types                 (settings)
//   hotkeys.dat          the shortcut keys              (settings)
//   remotestorages.dat   the local and remote storages  (settings)
//   registry.ovreg       the program key's values, a saved registry file
//                        (CRegistryFile) of HKEY_CURRENT_USER\<PROGRAM_KEY>
//                        (settings)
//   sets.dat             the sets database              (sets)
//   groups.dat           the set groups                 (sets)
//   keyhints.dat         the keys' password hints       (keys)
//   keys/<file>.pem      each key of the key store as it lies at rest: its
//                        certificate and its private key enciphered under
//                        the key's password (keys)
// The file leaves this computer (a folder, a server), so no secret goes in
// it in clear: every field and registry value whose name ends with
// "Password" is written empty, and a key whose private half is in clear is
// left out. After a restore those passwords are asked for again; the keys
// need their own passwords, which were never stored.
//
// Reading trusts nothing in the file: the entries are taken by their fixed
// names (a "keys/" entry by its bare file name, which must be a key file's
// name) and never extracted by a path they carry; every part is read into
// memory and checked before anything is written, so a damaged or hostile
// file is refused as a whole and changes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storages/BackupStorageProcessor.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CBackupStorage;

class CBackupRestoreConfiguration {
 public:
  // Restore's results besides 0: numbers of the program's language texts.
  enum {
    RESTORE_NOT_REPAIR_FILE = 2755,  // missing, damaged or not a repair file
    RESTORE_UNSAFE_ENTRY = 2756,     // an entry name that points elsewhere
    RESTORE_WRITE_FAILED = 2757,     // a file could not be put in place
  };

  // The largest entry read back; a larger one makes the file damaged.
  static constexpr uint64_t MAX_ENTRY_SIZE = 64u << 20;
  static constexpr int MAX_ENTRIES = 4096;
  // The first line of the entry ovindo-repair.txt.
  static const char* const HEADER;
  // The name a repair file gets in a folder, for the local time:
  // "repair_backup_05.03.2024_09.07.03.rep" (day, month, year, hour,
  // minute, second).
  static KString MakeRepairFileName(const TCHAR* folder);

  // Writes the current repair information into `file` (replaced whole, or
  // left as it was on failure; private to its owner). Nonzero on success.
  BOOL Save(const TCHAR* file);
  // Puts back what `file` holds: the settings when `settings` is set, the
  // keys with `keys`, the sets with `sets`. The file is checked whole first;
  // then every chosen part is written beside its place and put in place in
  // one step, and a failure on the way puts back every file already
  // replaced. A key that exists here already is kept as it is. 0 on success,
  // else one of the RESTORE_ numbers (GetLastErrorText tells more).
  int Restore(const TCHAR* file, int settings, int keys, int sets);

  const KString& GetLastErrorText() const { return m_strError; }
  // The key files the last Restore left as they were here.
  const KStringArray& GetKeptKeys() const { return m_KeptKeys; }

  // One entry of a repair file as read back.
  struct CEntry {
    KString Name;
    std::string Data;
  };
  // Reads and checks every entry of a repair file (names, sizes, the
  // header) without writing anything. 0 when the file is a sound repair
  // file; else one of the RESTORE_ numbers and the text.
  int ReadRepairFile(const TCHAR* file, std::vector<CEntry>& entries);
  // What a repair file holds, as Restore's choices: the settings, keys of
  // the key store, the sets. 0 when it is a sound repair file, else one of
  // the RESTORE_ numbers, and then it holds nothing.
  int ReadHeldParts(const TCHAR* file, BOOL& settings, BOOL& keys, BOOL& sets);

  // The sets a restore brought back without the passwords they had (the
  // file names them, never their passwords): a run asks for them when it
  // first needs them, then PasswordsEntered forgets the set.
  static KStringArray GetSetsAwaitingPasswords();
  static BOOL IsAwaitingPasswords(const KString& setName);
  static void PasswordsEntered(const KString& setName);

  // Field and value names whose values are secrets.
  static BOOL IsSecretName(const TCHAR* name);
  // The lines of a text database with every secret field's value removed.
  static std::string WithoutSecrets(const std::string& text);

 private:
  int Fail(int code, const KString& text);
  static void WriteAwaitingPasswords(const KStringArray& names);
  KString m_strError;
  KStringArray m_KeptKeys;
};

// Saves the program's repair information on a storage, under
// CBackupFileNames::REPAIR_DATABASE_FILE at its root (replacing the one
// there; a half sent file never shows under that name). Throws
// CBackupStorageProcessor::Exception with the reasons on failure.
void SaveRepairInformation(CBackupStorage& storage);
// Fetches a storage's repair information into `configFile` (REPAIR_DATABASE_FILE)
// and its sets file into `setsFile` when the storage has one
// (SHORT_MAIN_INFO_FILE + ".dat"; missing is no failure). FALSE with the
// reasons in `errors` when there is no repair information.
BOOL GetRepairInformation(CBackupStorage& storage, const KString& configFile, const KString& setsFile,
                          KStringArray& errors);
