/*
 * Packs settings, backup sets, key files and the program's registry values into one zip, and puts
 * the chosen groups back from it. Saving blanks or drops values whose names mark them as secret,
 * and records in a manifest which sets had passwords. Reading loads and checks the whole zip into
 * memory first, and both the query for held parts and the restore work from that result. A restore
 * then stages files beside their targets, swaps them in by rename with a way back, and only
 * afterwards adds keys and the list of sets awaiting passwords. The free functions at the end move
 * the zip to and from a storage through that same class.
 */
#include "engine/rescue/BackupRestoreConfiguration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <sstream>

#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/storages/BackupStorage.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/storages/LocalRemoteBackupStorages.h"
#include "engine/base/PrivateFiles.h"
#include "engine/registry/RegistryFile.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/registry/WinRegistryBackup.h"
#include "engine/archive/ZipFile.h"
#include "platform/win32/Time.h"
#include "util/CaseTables.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/NetworkSocket.h"
#include "util/SafeFileWriter.h"
#include "util/TempFileName.h"

// Save writes this as the first bytes of the manifest and ReadRepairFile compares those bytes, so
// changing the text makes existing repair files unreadable.
const char* const CBackupRestoreConfiguration::HEADER = "OVINDO REPAIR 1";

namespace {

constexpr const char* kManifestEntry = "ovindo-repair.txt";
// A manifest line naming a set whose passwords were left out.
constexpr const char* kPasswordLeftOut = "PasswordLeftOut=";
// Lives in the session's backup home and exists only while at least one set still waits for its
// password.
constexpr const TCHAR* kAwaitingPasswordsFile = _T("repair_passwords.txt");
constexpr const char* kRegistryEntry = "registry.ovreg";
constexpr const char* kKeysFolder = "keys/";
// Both suffixes are appended to the full target path, so the new and old copies share the target's
// folder and a plain rename can swap them.
constexpr const char* kNewSuffix = ".repair-new";
constexpr const char* kOldSuffix = ".repair-old";

// These match the three flags of Restore. The registry entry has no row in the table below and is
// treated as settings by name.
enum RepairPart { PART_SETTINGS, PART_SETS, PART_KEYS };

// The data files of the repair information, each under a fixed entry name.
struct CRepairFile {
  // The name inside the zip is part of the file format: an entry under a name that the reader does
  // not know is skipped, not reported.
  const char* Entry;
  RepairPart Part;
  // When set, Save passes the content through WithoutSecrets. Restore does not look at this flag.
  bool HasSecrets;
  // A function and not a stored string, so the path is asked for at the moment of saving or
  // restoring.
  KString (*Path)();
};

// One row is enough for a file to be saved, recognised and restored. Restore also compares the
// literals "config.dat" and "sets.dat" to choose its extra checks, so renaming either one means
// changing it there too.
const CRepairFile kRepairFiles[] = {
    {"config.dat", PART_SETTINGS, true, &CBackupFileNames::GetConfigDB},
    {"filetypes.dat", PART_SETTINGS, false, &CBackupFileNames::GetFileTypesDB},
    {"hotkeys.dat", PART_SETTINGS, false, &CBackupFileNames::GetHotKeyDB},
    {"remotestorages.dat", PART_SETTINGS, true, &CLocalRemoteBackupStorages::GetFileName},
    {"sets.dat", PART_SETS, true, &CBackupFileNames::GetSetDB},
    {"groups.dat", PART_SETS, false, &CBackupFileNames::GetSetGroupDB},
    {"keyhints.dat", PART_KEYS, false, &CBackupFileNames::GetKeyHintDB},
};


// A whole file of at most `limit` bytes; false when it cannot be read or is
// larger.
bool ReadRepairPart(const std::string& path, std::string& data, uint64_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  data.clear();
  char buffer[65536];
  ssize_t n;
  // Leaving through the limit keeps n above zero and a read error leaves it negative, so only a
  // true end of file passes the test at the end. A file of exactly `limit` bytes is accepted.
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > limit) break;
  }
  close(fd);
  return n == 0 && data.size() <= limit;
}

// Gives null for the manifest, the registry entry and key files as well as for unknown names, so
// callers test for those separately.
const CRepairFile* FindRepairFile(const std::string& entry) {
  for (const CRepairFile& file : kRepairFiles)
    if (entry == file.Entry) return &file;
  return nullptr;
}

// A key file name as the key store writes them: the key name's letters,
// digits, blanks, '-', '_' and "%XX" escapes, then ".pem". Nothing else
// (no '/', no "..", no leading '.') can come through.
bool IsKeyFileName(const std::string& name) {
  // The size test demands at least one character before ".pem" and also keeps the subtraction from
  // wrapping below zero.
  if (name.size() <= 4 || name.size() > 255 || name.compare(name.size() - 4, 4, ".pem") != 0) return false;
  for (size_t i = 0; i + 4 < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '-' || c == '_';
    if (plain) continue;
    // Both hex digits must lie before the ".pem". In "a%20b.pem" the '%' is at 1 and 3 is below 5,
    // so it passes; in "a%2.pem" 3 is not below 3, so the name is refused.
    if (c != '%' || i + 2 >= name.size() - 4 || !isxdigit(static_cast<unsigned char>(name[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(name[i + 2])))
      return false;
    // Steps over the two digits; the loop's own increment then moves past the last of them.
    i += 2;
  }
  return true;
}

// A key file that keeps its private half enciphered (or has none).
bool IsKeyAtRest(const std::string& text) {
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return false;
  return !CSecurityProvider::HoldsClearPrivateKey(text);
}

// An entry name that could lead anywhere when taken as a path.
bool IsUnsafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    return true;
  size_t start = 0;
  // Each part between slashes is looked at, including the last one, so "keys/../x" and "a/.." are
  // both refused while a name such as "a..b" is not.
  while (start <= name.size()) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == ".." || part == ".") return true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return false;
}

// The program key of the current user, as a saved registry path.
KString ProgramKeyPath() {
  return KString(_T("HKEY_CURRENT_USER\\")) + CBackupSettingNames::PROGRAM_KEY;
}

bool IsBelowProgramKey(const KString& path) {
  const KString top = ProgramKeyPath();
  if (path.GetLength() < top.GetLength()) return false;
  if (CompareStringsNoCase(path.Left(top.GetLength()), top) != 0) return false;
  // The character after the prefix must be a backslash, otherwise a sibling key whose name merely
  // begins with the program key's name would count as lying below it.
  return path.GetLength() == top.GetLength() || path[top.GetLength()] == TCHAR('\\');
}

// Copies the keys and values of `from` below the program key into `to`,
// without secret values and without marking any key whole (a restore then
// adds and replaces values, and keeps what this computer has beside them).
// False when `from` holds a value outside the program key.
bool CopyProgramKey(CRegistryFile::CKey* from, CRegistryFile& to, bool* outside) {
  // Walks the tree depth first. A key is either at or below the program key and copied, or on the
  // way to it and passed through without values; anything else ends the whole walk with false.
  const KString path = from->GetPath();
  const bool below = !path.IsEmpty() && IsBelowProgramKey(path);
  // `outside` may be null when the caller does not need to know why the copy stopped.
  if (from->GetValueCount() > 0 && !below) {
    if (outside) *outside = true;
    return false;
  }
  if (below) {
    CRegistryFile::CKey* key = to.AddKey(path, FALSE);
    if (!key) return false;
    for (int i = 0; i < from->GetValueCount(); ++i) {
      const CRegistryFile::CValue* value = from->GetValue(i);
      // Restore runs a loaded file through here too, so a value with a secret name is dropped on
      // the way in as well as on the way out.
      if (CBackupRestoreConfiguration::IsSecretName(value->GetName())) continue;
      to.SetValue(key, value->GetName(), value->GetType(), value->GetData().data(), value->GetData().size());
    }
  } else if (!path.IsEmpty()) {
    // A key on the way to the program key may only lead there.
    const KString top = ProgramKeyPath();
    // The path must be a shorter prefix of the program key that ends at a backslash:
    // "HKEY_CURRENT_USER" passes, "HKEY_CURRENT" fails because '_' follows it, and
    // "HKEY_LOCAL_MACHINE" fails the comparison. The length test comes first so that the index
    // stays inside `top`.
    if (top.GetLength() <= path.GetLength() || CompareStringsNoCase(top.Left(path.GetLength()), path) != 0 ||
        top[path.GetLength()] != TCHAR('\\')) {
      if (outside) *outside = true;
      return false;
    }
  }
  for (int i = 0; i < from->GetChildCount(); ++i)
    if (!CopyProgramKey(from->GetChild(i), to, outside)) return false;
  return true;
}

// Lets a unique_ptr release the archive on each early return of the reader. Discarding fits
// because the archive is only read.
struct CZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// A file of this restore written beside its place, put in place by Commit.
struct CStagedFile {
  // The final path. The staged copy and the set-aside old file are found by adding the two
  // suffixes to it.
  std::string Target;
  // True while an old file has been moved aside and must be moved back on failure or deleted on
  // success.
  bool HadTarget = false;
  // Set only after the new file has taken the target's name; the rollback skips entries without
  // it.
  bool Placed = false;
};

}  // namespace

// The folder is put in front as it stands, so it must end with its separator; null gives a bare
// name. Local time 5 March 2024, 14:07:09 gives "repair_backup_05.03.2024_14.07.09.rep".
KString CBackupRestoreConfiguration::MakeRepairFileName(const TCHAR* folder) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  KString name;
  name.Format(_T("%srepair_backup_%02d.%02d.%04d_%02d.%02d.%02d.rep"), folder ? folder : _T(""), now.wDay,
              now.wMonth, now.wYear, now.wHour, now.wMinute, now.wSecond);
  return name;
}

// A missing file simply means that no set is waiting, and gives an empty list.
KStringArray CBackupRestoreConfiguration::GetSetsAwaitingPasswords() {
  KStringArray names;
  const KString path = GetFNFromSessionBackupHome(kAwaitingPasswordsFile, 0);
  if (IsFileExist(path)) names.ReadFromFile(path, 4096, 1, CHARSET_UTF8);
  return names;
}

// Reads the list from disk on each call, so it sees changes at once; the name must match exactly,
// case included.
BOOL CBackupRestoreConfiguration::IsAwaitingPasswords(const KString& setName) {
  const KStringArray names = GetSetsAwaitingPasswords();
  for (int i = 0; i < names.GetSize(); ++i)
    if (names[i] == setName) return TRUE;
  return FALSE;
}

void CBackupRestoreConfiguration::PasswordsEntered(const KString& setName) {
  KStringArray names = GetSetsAwaitingPasswords();
  // Runs from the end so that a removal does not shift entries still to be visited, and takes out
  // duplicates of the name too. If nothing is left, the write below deletes the file.
  for (int i = names.GetSize() - 1; i >= 0; --i)
    if (names[i] == setName) names.RemoveAt(i);
  WriteAwaitingPasswords(names);
}

// Replaces the whole list, it does not add to it. Callers who want to keep earlier names must read
// them first, as PasswordsEntered does.
void CBackupRestoreConfiguration::WriteAwaitingPasswords(const KStringArray& names) {
  const KString path = GetFNFromSessionBackupHome(kAwaitingPasswordsFile, 0);
  if (names.GetSize() == 0) {
    RemoveFile(path);
    return;
  }
  bool made = false;
  MakePrivateFile(path, made);
  names.SaveToFile(path, 0, CHARSET_UTF8);
  NarrowToOwner(path);
}

// Ignores case and looks for "password" only at the end but "secret" anywhere: "FtpPassword" and
// "SecretId" match, "PasswordHint" does not. Both the text files and the registry values are
// filtered by this one rule.
BOOL CBackupRestoreConfiguration::IsSecretName(const TCHAR* name) {
  if (!name) return FALSE;
  KString lower(name);
  lower.MakeLower();
  const KString tail(_T("password"));
  return (lower.GetLength() >= tail.GetLength() && lower.Right(tail.GetLength()) == tail) ||
         lower.Find(_T("secret")) >= 0;
}

// Keeps the line and its name but cuts the value, so "FTPPassword=abc" becomes "FTPPassword=" with
// its own line ending. Lines without '=' and lines starting with '#' pass unchanged.
std::string CBackupRestoreConfiguration::WithoutSecrets(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals != std::string::npos && line[0] != '#' && IsSecretName(FromNativeText(line.substr(0, equals)))) {
      // The ending is noted before the value is cut, because it would be cut with it. A last line
      // without a line break stays without one.
      const bool crlf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
      const bool lf = !crlf && !line.empty() && line.back() == '\n';
      line = line.substr(0, equals + 1) + (crlf ? "\r\n" : lf ? "\n" : "");
    }
    out += line;
    start = end;
  }
  return out;
}

// Stores the text and hands the code back, so that a caller can record the error and return in one
// statement.
int CBackupRestoreConfiguration::Fail(int code, const KString& text) {
  m_strError = text;
  return code;
}

BOOL CBackupRestoreConfiguration::Save(const TCHAR* file) {
  m_strError.Empty();
  if (!file || !*file) {
    Fail(RESTORE_WRITE_FAILED, _T("No file was given for the repair information."));
    return FALSE;
  }
  CZipFile zip;
  if (!zip.Open(file, 0)) {
    Fail(RESTORE_WRITE_FAILED, zip.GetLastErrorText());
    return FALSE;
  }
  // This time stamps the zip entries, while the local time below is only written into the manifest
  // as readable text.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  SYSTEMTIME local{};
  GetLocalTime(&local);
  char saved[64];
  std::snprintf(saved, sizeof saved, "%04d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay,
                local.wHour, local.wMinute, local.wSecond);
  std::string manifest =
      std::string(HEADER) + "\r\nSaved=" + saved + "\r\nComputer=" + NativeText(GetHostName()) + "\r\n";
  // The sets whose passwords stay here: a restore asks for them when a run
  // first needs them.
  {
    // The inner block ends the database object's life before the sets file is read as plain bytes
    // further down.
    CDirInfoDatabase database(CBackupFileNames::GetSetDB(), 1);
    for (CDirInfo* set = database.GetNext(); set; set = database.GetNext()) {
      // Either password, the logon's or the set's own, is enough to list the set. Only the set's
      // name goes into the manifest.
      if (!set->m_FTPLogon.m_strPassword.IsEmpty() || !set->m_strPassword.IsEmpty())
        manifest += std::string(kPasswordLeftOut) + NativeText(set->m_strName) + "\r\n";
      // GetNext hands over each set, and it has to be released here before the next is fetched.
      CDirInfoDatabase::Delete(set);
    }
  }
  bool ok = zip.AddBuffer(FromNativeText(kManifestEntry), manifest.data(), manifest.size(), now) != 0;

  for (const CRepairFile& part : kRepairFiles) {
    // A failed add skips the remaining steps, and the common exit at the end reports the zip's
    // error.
    if (!ok) break;
    const std::string path = NativeText(part.Path());
    std::string data;
    if (access(path.c_str(), F_OK) != 0) continue;  // never made here: nothing to keep
    // A file that exists but cannot be read in full ends the save, since a repair file lacking it
    // would look complete.
    if (!ReadRepairPart(path, data, MAX_ENTRY_SIZE)) {
      Fail(RESTORE_WRITE_FAILED, KString(_T("The file cannot be read: ")) + FromNativeText(path));
      zip.Discard();
      return FALSE;
    }
    if (part.HasSecrets) data = WithoutSecrets(data);
    ok = zip.AddBuffer(FromNativeText(part.Entry), data.data(), data.size(), now) != 0;
  }

  // The program key's values, secrets left out.
  if (ok) {
    CRegistryFile exported, kept;
    KStringArray keys, excluded, missing;
    keys.Add(ProgramKeyPath());
    KString error;
    if (!CWinRegistryBackup::ExportKeys(keys, excluded, exported, &missing, &error)) {
      Fail(RESTORE_WRITE_FAILED, error);
      zip.Discard();
      return FALSE;
    }
    CopyProgramKey(exported.GetRootKey(), kept, nullptr);
    const std::string text = kept.ToText();
    ok = zip.AddBuffer(FromNativeText(kRegistryEntry), text.data(), text.size(), now) != 0;
  }

  // The key store as it lies: private keys stay enciphered.
  if (ok) {
    // The folder is joined to the file name without a separator, so it must end with one. If it
    // cannot be opened, no keys are saved and the save still succeeds.
    const std::string folder = CSecurityProvider::GetStoreFolder();
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        std::string text;
        // Unlike the data files above, a file that is no key by name, cannot be read or exceeds 1
        // MiB (1 << 20 bytes) is passed over without an error.
        if (!IsKeyFileName(name) || !ReadRepairPart(folder + name, text, 1 << 20)) continue;
        // A key kept in clear by some other program never leaves here.
        if (!IsKeyAtRest(text)) continue;
        if (!(ok = zip.AddBuffer(FromNativeText(kKeysFolder + name), text.data(), text.size(), now) != 0)) break;
      }
      closedir(dir);
    }
  }

  // Close is not tried after a failed step. Either way the archive is discarded, and the error
  // text is taken before that.
  if (!ok || !zip.Close()) {
    Fail(RESTORE_WRITE_FAILED, zip.GetLastErrorText());
    zip.Discard();
    return FALSE;
  }
  NarrowToOwner(file);
  return TRUE;
}

// Returns 0 with the known entries loaded, or an error code with m_strError set. After a failure
// `entries` may hold part of the content, so callers must not use it.
int CBackupRestoreConfiguration::ReadRepairFile(const TCHAR* file, std::vector<CEntry>& entries) {
  entries.clear();
  m_strError.Empty();
  const std::string path = NativeText(file);
  int error = 0;
  std::unique_ptr<zip_t, CZipCloser> archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, error);
    const KString text = FromNativeText(zip_error_strerror(&reason));
    zip_error_fini(&reason);
    return Fail(RESTORE_NOT_REPAIR_FILE, FromNativeText(path) + _T(": not a repair file (") + text + _T(")"));
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count <= 0 || count > MAX_ENTRIES)
    return Fail(RESTORE_NOT_REPAIR_FILE, FromNativeText(path) + _T(": not a repair file (no entries, or too many)"));
  bool header = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!raw) return Fail(RESTORE_NOT_REPAIR_FILE, FromNativeText(path) + _T(": an entry has no name"));
    const std::string name = raw;
    // Runs before unknown names are skipped, so one bad name refuses the whole file even if
    // nothing would have been read from that entry.
    if (IsUnsafeEntryName(name))
      return Fail(RESTORE_UNSAFE_ENTRY, FromNativeText(path) + _T(": the entry \"") + FromNativeText(name) +
                                            _T("\" names a place outside the repair information"));
    if (!name.empty() && name.back() == '/') continue;  // a folder entry carries nothing
    const bool isKey = name.compare(0, std::strlen(kKeysFolder), kKeysFolder) == 0;
    if (isKey && !IsKeyFileName(name.substr(std::strlen(kKeysFolder))))
      return Fail(RESTORE_UNSAFE_ENTRY, FromNativeText(path) + _T(": the entry \"") + FromNativeText(name) +
                                            _T("\" is not a key file's name"));
    // Entries this build does not know are left alone.
    if (!isKey && name != kManifestEntry && name != kRegistryEntry && !FindRepairFile(name)) continue;
    // Two entries of one name would leave it open which of them is restored. Skipped unknown
    // entries are not compared.
    for (const CEntry& seen : entries)
      if (NativeText(seen.Name) == name)
        return Fail(RESTORE_NOT_REPAIR_FILE, FromNativeText(path) + _T(": the entry \"") + FromNativeText(name) +
                                                 _T("\" occurs twice"));
    zip_stat_t facts;
    zip_stat_init(&facts);
    // The size from the zip directory is checked before memory is reserved for it, so a huge
    // stated size is refused without an allocation. Encrypted entries are refused too.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &facts) != 0 ||
        !(facts.valid & ZIP_STAT_SIZE) || facts.size > MAX_ENTRY_SIZE ||
        ((facts.valid & ZIP_STAT_ENCRYPTION_METHOD) && facts.encryption_method != ZIP_EM_NONE))
      return Fail(RESTORE_NOT_REPAIR_FILE,
                  FromNativeText(path) + _T(": the entry \"") + FromNativeText(name) + _T("\" is too large or cannot be read"));
    CEntry entry;
    entry.Name = FromNativeText(name);
    entry.Data.resize(static_cast<size_t>(facts.size));
    zip_file_t* reader = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
    bool intact = reader != nullptr;
    if (reader) {
      zip_int64_t done = 0;
      // zip_fread may return less than asked, so it is repeated until the stated size is reached.
      // Zero before that means the data ends too soon and counts as damage.
      while (intact && done < static_cast<zip_int64_t>(facts.size)) {
        const zip_int64_t n = zip_fread(reader, entry.Data.data() + done, facts.size - done);
        if (n <= 0) intact = false;
        done += n > 0 ? n : 0;
      }
      // Reading on to the end lets libzip check the CRC; a byte more than
      // the directory says is damage too.
      char extra;
      if (intact && zip_fread(reader, &extra, 1) != 0) intact = false;
      zip_fclose(reader);
    }
    if (!intact)
      return Fail(RESTORE_NOT_REPAIR_FILE,
                  FromNativeText(path) + _T(": the entry \"") + FromNativeText(name) + _T("\" is damaged"));
    // Stays false when there is no manifest at all, so a well-formed zip from elsewhere is refused
    // after the loop.
    if (name == kManifestEntry) header = entry.Data.compare(0, std::strlen(HEADER), HEADER) == 0;
    entries.push_back(std::move(entry));
  }
  if (!header) return Fail(RESTORE_NOT_REPAIR_FILE, FromNativeText(path) + _T(": not a repair file of this program"));
  return 0;
}

// Makes the same full check as a restore, so a damaged file is reported here already. The flags
// are all FALSE on failure, and the registry entry alone is enough to set `settings`.
int CBackupRestoreConfiguration::ReadHeldParts(const TCHAR* file, BOOL& settings, BOOL& keys, BOOL& sets) {
  settings = keys = sets = FALSE;
  std::vector<CEntry> entries;
  if (const int failed = ReadRepairFile(file, entries)) return failed;
  for (const CEntry& entry : entries) {
    const std::string name = NativeText(entry.Name);
    if (const CRepairFile* part = FindRepairFile(name)) {
      // The keys' hints alone are no key.
      settings = settings || part->Part == PART_SETTINGS;
      sets = sets || part->Part == PART_SETS;
    } else if (name == kRegistryEntry) {
      settings = TRUE;
    } else if (name.compare(0, std::strlen(kKeysFolder), kKeysFolder) == 0) {
      keys = TRUE;
    }
  }
  return 0;
}

int CBackupRestoreConfiguration::Restore(const TCHAR* file, int settings, int keys, int sets) {
  m_KeptKeys.RemoveAll();
  std::vector<CEntry> entries;
  if (const int failed = ReadRepairFile(file, entries)) return failed;

  // Everything is checked before anything is written.
  std::vector<std::pair<const CRepairFile*, const CEntry*>> files;
  std::vector<const CEntry*> keyEntries;
  CRegistryFile registry;
  bool haveRegistry = false;
  for (const CEntry& entry : entries) {
    const std::string name = NativeText(entry.Name);
    if (const CRepairFile* part = FindRepairFile(name)) {
      const bool wanted = (part->Part == PART_SETTINGS && settings) || (part->Part == PART_SETS && sets) ||
                          (part->Part == PART_KEYS && keys);
      if (!wanted) continue;
      // These files are handled as text, so a zero byte is taken as a sign of damage. Parts that
      // were not asked for are skipped before this check.
      if (entry.Data.find('\0') != std::string::npos)
        return Fail(RESTORE_NOT_REPAIR_FILE, KString(_T("The repair file's part \"")) + entry.Name + _T("\" is damaged."));
      files.emplace_back(part, &entry);
    } else if (name == kRegistryEntry && settings) {
      CRegistryFile loaded;
      bool outside = false;
      if (!loaded.LoadFromText(entry.Data))
        return Fail(RESTORE_NOT_REPAIR_FILE, KString(_T("The repair file's registry values are damaged: ")) +
                                                 loaded.GetLastErrorText());
      if (!CopyProgramKey(loaded.GetRootKey(), registry, &outside))
        return Fail(RESTORE_UNSAFE_ENTRY, _T("The repair file holds registry values outside the program's own key."));
      // If nothing remains once the secret names are dropped, the import is left out altogether.
      haveRegistry = registry.GetValueCount() > 0;
    } else if (name.compare(0, std::strlen(kKeysFolder), kKeysFolder) == 0 && keys) {
      if (!IsKeyAtRest(entry.Data))
        return Fail(RESTORE_UNSAFE_ENTRY, KString(_T("The repair file's key ")) + entry.Name +
                                              _T(" is not a key of this program, or its private key is not protected."));
      keyEntries.push_back(&entry);
    }
  }

  // Each file is written whole beside its place; the sets database is
  // checked as the engine will read it.
  std::vector<CStagedFile> staged;
  // Can be called at any stage: for a file already moved into place the staged name no longer
  // exists, and unlink then merely fails.
  auto dropStaged = [&staged] {
    for (const CStagedFile& file : staged) unlink((file.Target + kNewSuffix).c_str());
  };
  for (const auto& [part, entry] : files) {
    CStagedFile stage;
    stage.Target = NativeText(part->Path());
    const std::string fresh = stage.Target + kNewSuffix;
    CSafeFileWriter writer;
    if (!writer.Open(FromNativeText(fresh)) || !writer.Write(entry->Data.data(), entry->Data.size()) || !writer.Commit()) {
      dropStaged();
      // This file is not in `staged` yet, so dropStaged does not reach it.
      unlink(fresh.c_str());
      return Fail(RESTORE_WRITE_FAILED, KString(_T("The file cannot be written: ")) + FromNativeText(fresh));
    }
    chmod(fresh.c_str(), 0600);
    // Added before the content checks, so that a failed check removes this file along with the
    // others.
    staged.push_back(stage);
    // Converting to std::string compares the characters; comparing the two literals directly would
    // compare addresses.
    if (part->Entry == std::string("sets.dat")) {
      CDirInfoDatabase check(FromNativeText(fresh), 1);
      if (!check.IsCorrectDatabase()) {
        dropStaged();
        return Fail(RESTORE_NOT_REPAIR_FILE, KString(_T("The repair file's backup sets are damaged: ")) + check.GetError());
      }
    } else if (part->Entry == std::string("config.dat")) {
      // Loads into a local object, so the running configuration is not touched by a file that
      // turns out to be damaged.
      CConfigurationInfo check;
      if (!check.Load(FromNativeText(fresh))) {
        dropStaged();
        return Fail(RESTORE_NOT_REPAIR_FILE, _T("The repair file's configuration is damaged."));
      }
    }
  }

  // The step that counts: every staged file takes its place, the old one
  // kept beside until all are in; any failure puts the old ones back.
  {
    // Held through the swap, the registry import and a possible rollback, and released before the
    // keys are imported.
    CSetsFileLock lock(CBackupFileNames::GetSetDB());
    bool placed = true;
    for (CStagedFile& file : staged) {
      const std::string old = file.Target + kOldSuffix;
      // Recorded before the move, because the rollback must know whether to bring an old file back
      // or just delete the new one.
      file.HadTarget = access(file.Target.c_str(), F_OK) == 0;
      if (file.HadTarget && rename(file.Target.c_str(), old.c_str()) != 0) {
        placed = false;
        break;
      }
      if (rename((file.Target + kNewSuffix).c_str(), file.Target.c_str()) != 0) {
        // The old file is put back right here, since this entry never gets Placed and the rollback
        // below would skip it.
        if (file.HadTarget) rename(old.c_str(), file.Target.c_str());
        file.HadTarget = false;
        placed = false;
        break;
      }
      file.Placed = true;
    }
    KString registryError;
    // Comes after the files are in but before the old ones are deleted, so a failed import can
    // still undo the file swap.
    if (placed && haveRegistry && !CWinRegistryBackup::Import(registry, &registryError)) placed = false;
    if (!placed) {
      for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
        if (!it->Placed) continue;
        // Renaming the old file over the target replaces the new one in one step. Without an old
        // file, removing the new one restores the earlier state.
        if (it->HadTarget)
          rename((it->Target + kOldSuffix).c_str(), it->Target.c_str());
        else
          unlink(it->Target.c_str());
      }
      dropStaged();
      return Fail(RESTORE_WRITE_FAILED, registryError.IsEmpty()
                                            ? KString(_T("The restored files could not be put in place; nothing was changed."))
                                            : KString(_T("The registry values could not be written; nothing was changed: ")) +
                                                  registryError);
    }
    // Reached only when everything is in place; from here on the files can no longer be rolled
    // back.
    for (const CStagedFile& file : staged)
      if (file.HadTarget) unlink((file.Target + kOldSuffix).c_str());
  }

  // Keys are only ever added: a key of that name here stays as it is.
  if (!keyEntries.empty()) {
    CSecurityProvider provider;
    const std::string folder = CSecurityProvider::GetStoreFolder();
    for (const CEntry* entry : keyEntries) {
      // Cuts the folder part, so "keys/abc.pem" is reported to the user as "abc.pem".
      const std::string bare = NativeText(entry->Name).substr(std::strlen(kKeysFolder));
      const KString temp = GenerateTempFileName(nullptr);
      CSafeFileWriter writer;
      const bool written = !temp.IsEmpty() && writer.Open(temp) && writer.Write(entry->Data.data(), entry->Data.size()) &&
                           writer.Commit();
      // A key that could not be written to the temporary file or was not imported is only noted
      // here. The restore still succeeds, because the files are already in place.
      if (!written || !provider.ImportKey(temp)) m_KeptKeys.Add(FromNativeText(bare));
      if (!temp.IsEmpty()) RemoveFile(temp);
    }
  }

  // The sets restored here wait for the passwords the file left out.
  if (sets) {
    KStringArray names;
    for (const CEntry& entry : entries) {
      if (NativeText(entry.Name) != kManifestEntry) continue;
      std::istringstream lines(entry.Data);
      std::string line;
      while (std::getline(lines, line)) {
        // Save ends its lines with CR LF and getline removes only the LF. Without this step the
        // set's name would keep a CR and never match in IsAwaitingPasswords.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Finding the prefix at position 0 makes this a starts-with test; a line with nothing
        // after the '=' names no set and is skipped.
        if (line.rfind(kPasswordLeftOut, 0) == 0 && line.size() > std::strlen(kPasswordLeftOut))
          names.Add(FromNativeText(line.substr(std::strlen(kPasswordLeftOut))));
      }
    }
    // Replaces any earlier list, and deletes the file if the manifest names no set.
    WriteAwaitingPasswords(names);
  }

  // The engine works on with what was restored.
  for (const auto& [part, entry] : files)
    if (part->Entry == std::string("config.dat")) CReserveState::confInfo.Load(nullptr);
  m_strError.Empty();
  return 0;
}

// Builds the repair file in a temporary place and sends it under a fixed name. Failure is reported
// by throwing, with the reasons as lines of the exception.
void SaveRepairInformation(CBackupStorage& storage) {
  CBackupStorageProcessor::Exception failure;
  const KString temp = GenerateTempFileName(nullptr);
  if (temp.IsEmpty()) {
    failure.Lines.Add(_T("No temporary file could be made for the repair information."));
    throw failure;
  }
  CBackupRestoreConfiguration configuration;
  bool ok = configuration.Save(temp) != FALSE;
  if (!ok) failure.Lines.Add(configuration.GetLastErrorText());
  if (ok && !storage.SendFile(temp, CBackupFileNames::REPAIR_DATABASE_FILE, _T(""), failure.Lines)) {
    ok = false;
    // Makes sure the exception carries at least one line even when the storage gave no reason.
    if (failure.Lines.GetSize() == 0) failure.Lines.Add(_T("The repair information could not be sent."));
  }
  // Comes before the throw, so the temporary file is removed whether or not saving and sending
  // worked.
  RemoveFile(temp);
  if (!ok) throw failure;
}

BOOL GetRepairInformation(CBackupStorage& storage, const KString& configFile, const KString& setsFile,
                          KStringArray& errors) {
  // What the root holds is asked first: a storage retries a file that is
  // not there before it gives up.
  const KString setsName = KString(CBackupFileNames::SHORT_MAIN_INFO_FILE) + _T(".dat");
  bool haveRepair = false, haveSets = false;
  if (!storage.BeginFileListing(0, _T(""), TRUE)) {
    // The listing's own errors are passed on, with a general text only if the whole list would
    // otherwise be empty.
    errors.Append(storage.GetListingErrors());
    if (errors.GetSize() == 0) errors.Add(_T("The storage's listing cannot be read."));
    return FALSE;
  }
  for (CDiskFileInfo file; storage.GetNextFile(file);) {
    haveRepair = haveRepair || file.m_strName == CBackupFileNames::REPAIR_DATABASE_FILE;
    haveSets = haveSets || file.m_strName == setsName;
  }
  if (!haveRepair) {
    errors.Add(KString(_T("The storage holds no repair information (")) + CBackupFileNames::REPAIR_DATABASE_FILE + _T(")."));
    return FALSE;
  }
  if (!storage.GetFile(CBackupFileNames::REPAIR_DATABASE_FILE, configFile, errors)) return FALSE;
  // A sets file beside it is welcome but not needed: the repair file holds
  // the sets too.
  KStringArray ignored;
  // Its errors go into a list that is thrown away, so a failed fetch of the sets file still
  // returns TRUE. The result says only that the repair file has arrived.
  if (haveSets) storage.GetFile(setsName, setsFile, ignored);
  return TRUE;
}
