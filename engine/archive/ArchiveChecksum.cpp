/*
 * Keeps SHA-256 digests of archives in small text files beside them and checks archives against
 * those digests later. Write hashes each archive and stores its digest under the bare file name.
 * Verify, Refresh and Forget take only an archive path: they first scan its folder for the
 * checksum file that lists it, then parse that file in full and work on the entry with the same
 * bare name. Changes to a checksum file rewrite it from the whole entry list, so entries for other
 * archives must be carried along. No state is held between calls; the files on disk are the only
 * memory.
 */
#include "engine/archive/ArchiveChecksum.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/base/BackupFileNames.h"
#include "engine/base/PrivateFiles.h"
#include "platform/win32/OpenSsl.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"

namespace {


// Entries are matched by this name alone, so "/backup/s1/a.zip" is stored and looked up as
// "a.zip". A path without a slash is returned whole.
std::string BareName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Accepts upper-case digits too, since Read turns them to lower case afterwards.
bool IsHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

BOOL CArchiveChecksum::IsAvailable() { return OpenSslDigest() != nullptr; }

BOOL CArchiveChecksum::ComputeFile(const TCHAR* path, std::string& hex, KString* error) {
  const OpenSslDigestFunctions* f = OpenSslDigest();
  if (!f) {
    if (error) *error = FromNativeText(OpenSslLoadError());
    return FALSE;
  }
  std::ifstream in(NativeText(path ? path : _T("")), std::ios::binary);
  if (!in) {
    if (error) *error = KString(_T("The file cannot be read: ")) + path;
    return FALSE;
  }
  // The deleter comes from the function table loaded at run time, so each early return below frees
  // the context.
  std::unique_ptr<EVP_MD_CTX, decltype(f->EVP_MD_CTX_free)> context(f->EVP_MD_CTX_new(), f->EVP_MD_CTX_free);
  if (!context || !f->EVP_DigestInit_ex(context.get(), f->EVP_sha256(), nullptr)) {
    if (error) *error = _T("OpenSSL cannot compute SHA-256.");
    return FALSE;
  }
  std::vector<char> buffer(1 << 20);
  // The last read usually comes up short and sets the fail state while still delivering bytes, so
  // the count is hashed before the stream is tested again. With the 1 MiB buffer, a file of 1.5
  // MiB takes two rounds, the second hashing 0.5 MiB.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize count = in.gcount();
    if (count > 0 && !f->EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(count))) {
      if (error) *error = _T("OpenSSL cannot compute SHA-256.");
      return FALSE;
    }
  }
  // The loop ends the same way at the end of the file and on a read error; only the bad bit tells
  // them apart. Without this test a partly read file would get a digest.
  if (in.bad()) {
    if (error) *error = KString(_T("The file cannot be read: ")) + path;
    return FALSE;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!f->EVP_DigestFinal_ex(context.get(), digest, &length)) {
    if (error) *error = _T("OpenSSL cannot compute SHA-256.");
    return FALSE;
  }
  static const char kHex[] = "0123456789abcdef";
  // The output is touched only once the digest is complete, so a failed call leaves the caller's
  // old value. Each byte gives two digits, high half first: 0xAF becomes "af".
  hex.clear();
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return TRUE;
}

BOOL CArchiveChecksum::WriteEntries(const TCHAR* checksumFile, const std::vector<CEntry>& entries, KString* error) {
  std::string text;
  for (const CEntry& entry : entries) {
    std::string escaped;
    for (const char c : entry.Name)
      escaped += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
    // The mark in front of the line is set only when escaping changed the name. A name a\b is
    // written as a\\b behind a marked digest, and Read undoes the escapes only on marked lines.
    if (escaped != entry.Name) text += '\\';
    text += entry.Hex + "  " + escaped + "\n";
  }
  CSafeFileWriter writer;
  bool made = false;
  if (!MakePrivateFile(checksumFile, made) || !writer.Open(checksumFile) || !writer.Write(text.data(), text.size()) || !writer.Commit()) {
    if (error) *error = KString(_T("The checksum file cannot be written: ")) + checksumFile;
    return FALSE;
  }
  return TRUE;
}

BOOL CArchiveChecksum::Write(const TCHAR* checksumFile, const KStringArray& archives, KString* error) {
  std::vector<CEntry> entries;
  for (int i = 0; i < archives.GetSize(); ++i) {
    CEntry entry;
    // One archive that cannot be hashed ends the call before the checksum file is opened, so no
    // partial list is written.
    if (!ComputeFile(archives[i], entry.Hex, error)) return FALSE;
    entry.Name = BareName(NativeText(archives[i]));
    entries.push_back(std::move(entry));
  }
  return WriteEntries(checksumFile, entries, error);
}

// Recomputes the digest after an archive's content has changed. Its own line is replaced and the
// others are written back with the digests they had, without hashing those archives.
BOOL CArchiveChecksum::Refresh(const TCHAR* archive, KString* error) {
  const KString checksumFile = FindChecksumFile(archive);
  if (checksumFile.IsEmpty()) return TRUE;
  std::vector<CEntry> entries;
  if (!Read(checksumFile, entries, error)) return FALSE;
  const std::string name = BareName(NativeText(archive));
  for (CEntry& entry : entries)
    if (entry.Name == name && !ComputeFile(archive, entry.Hex, error)) {
      // A checksum that can no longer be vouched for must not stay.
      Forget(archive, nullptr);
      return FALSE;
    }
  return WriteEntries(checksumFile, entries, error);
}

BOOL CArchiveChecksum::Forget(const TCHAR* archive, KString* error) {
  const KString checksumFile = FindChecksumFile(archive);
  if (checksumFile.IsEmpty()) return TRUE;
  std::vector<CEntry> entries;
  if (!Read(checksumFile, entries, error)) return FALSE;
  const std::string name = BareName(NativeText(archive));
  std::vector<CEntry> kept;
  for (CEntry& entry : entries)
    if (entry.Name != name) kept.push_back(std::move(entry));
  // The file is deleted only when no other archive is left in it.
  if (!kept.empty()) return WriteEntries(checksumFile, kept, error);
  std::error_code failure;
  // remove also returns false when the file is already gone, but then sets no error code, so that
  // case counts as done.
  if (!std::filesystem::remove(NativeText(checksumFile), failure) && failure) {
    if (error) *error = KString(_T("The checksum file cannot be deleted: ")) + checksumFile;
    return FALSE;
  }
  return TRUE;
}

BOOL CArchiveChecksum::Read(const TCHAR* checksumFile, std::vector<CEntry>& entries, KString* error) {
  entries.clear();
  std::ifstream in(NativeText(checksumFile ? checksumFile : _T("")), std::ios::binary);
  if (!in) {
    if (error) *error = KString(_T("The checksum file cannot be read: ")) + checksumFile;
    return FALSE;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Lines ending in CR LF are accepted; otherwise the CR would become part of the name and no
    // lookup would match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const bool escaped = line[0] == '\\';
    // The mark must go before the line is cut up, because the fixed columns below count from the
    // first hex digit.
    if (escaped) line.erase(0, 1);
    // "<hex>  <name>" or "<hex> *<name>" (binary mode).
    CEntry entry;
    entry.Hex = line.substr(0, 64);
    // The shortest valid line has 67 characters: 64 digits, two separators and a name of one
    // character. One bad line rejects the whole file and empties the list, so callers don't act on
    // half of it.
    if (!IsHexDigest(entry.Hex) || line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
      if (error) error->Format(_T("The checksum file is damaged at line %d: %s"), number, checksumFile);
      entries.clear();
      return FALSE;
    }
    const std::string name = line.substr(66);
    for (size_t i = 0; i < name.size(); ++i) {
      if (escaped && name[i] == '\\' && i + 1 < name.size()) {
        entry.Name += name[i + 1] == 'n' ? '\n' : name[i + 1];
        ++i;
      } else {
        entry.Name += name[i];
      }
    }
    // Verify compares digests as plain text with the lower-case output of ComputeFile, so the case
    // has to be made equal here.
    for (char& c : entry.Hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entries.push_back(std::move(entry));
  }
  return TRUE;
}

// Opens every regular file with the checksum prefix until one lists the archive. Files that do not
// parse are passed over, so a damaged one looks to callers like no checksum at all. Directory
// order is unspecified: if two files list the same archive, either may be found.
KString CArchiveChecksum::FindChecksumFile(const TCHAR* archive) {
  namespace fs = std::filesystem;
  const fs::path path = NativeText(archive ? archive : _T(""));
  const std::string name = path.filename().string();
  const std::string prefix = NativeText(CBackupFileNames::CHECKSUM_FILE_PREFIX);
  std::error_code failure;
  // An archive given without a folder is looked for in the current directory.
  for (fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), failure), end;
       !failure && it != end; it.increment(failure)) {
    const std::string file = it->path().filename().string();
    if (file.compare(0, prefix.size(), prefix) != 0 || !it->is_regular_file(failure)) continue;
    std::vector<CEntry> entries;
    if (!Read(FromNativeText(it->path().string()), entries, nullptr)) continue;
    for (const CEntry& entry : entries)
      if (entry.Name == name) return FromNativeText(it->path().string());
  }
  return KString();
}

int CArchiveChecksum::Verify(const TCHAR* archive, KString* error) {
  const KString checksumFile = FindChecksumFile(archive);
  if (checksumFile.IsEmpty()) return VERIFY_NO_CHECKSUM;
  std::vector<CEntry> entries;
  if (!Read(checksumFile, entries, error)) return VERIFY_CANNOT_CHECK;
  const std::string name = BareName(NativeText(archive));
  std::string actual;
  if (!ComputeFile(archive, actual, error)) return VERIFY_CANNOT_CHECK;
  // The first line with the archive's name decides; a later duplicate is not consulted.
  for (const CEntry& entry : entries) {
    if (entry.Name != name) continue;
    if (entry.Hex == actual) return VERIFY_OK;
    if (error) *error = KString(_T("The archive does not match its checksum in ")) + checksumFile + _T(": ") + archive;
    return VERIFY_MISMATCH;
  }
  // Reached only if the checksum file changed between the search and the second read, since the
  // search has already seen the name in it.
  return VERIFY_NO_CHECKSUM;
}
