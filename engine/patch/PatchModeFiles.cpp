#include "engine/patch/PatchModeFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "engine/archive/UnzFile.h"
#include "engine/archive/ZipFileInfo.h"
#include "engine/base/PrivateFiles.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/catalog/ProcessLogger.h"
#include "util/CaseTables.h"
#include "util/FileAPI.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

const char SIGNATURE_MAGIC[8] = {'O', 'V', 'S', 'I', 'G', 1, '\r', '\n'};
constexpr size_t SIGNATURE_HEADER = 8 + 8 + 8 + 4 + 4;
// Beyond any path a system takes: a longer length is damage.
constexpr uint32_t MAX_PATH_BYTES = 64 * 1024;

struct CSignatureCloser {
  void operator()(FILE* file) const {
    if (file) fclose(file);
  }
};
using CSignatureFile = std::unique_ptr<FILE, CSignatureCloser>;


std::u16string PatchKeyOf(const KString& path) {
  return std::u16string(static_cast<const TCHAR*>(path), static_cast<size_t>(path.GetLength()));
}

// Writes a signature file's header for `path`, its version and backup time.
bool WriteSignatureHeader(FILE* file, int64_t backupTime, const CFilePatch::CVersion& version, const std::string& path) {
  std::string header(SIGNATURE_HEADER, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(header.data());
  std::memcpy(bytes, SIGNATURE_MAGIC, sizeof(SIGNATURE_MAGIC));
  CFilePatch::PutLittleEndian(bytes + 8, static_cast<uint64_t>(backupTime), 8);
  CFilePatch::PutLittleEndian(bytes + 16, version.Size, 8);
  CFilePatch::PutLittleEndian(bytes + 24, version.Crc, 4);
  CFilePatch::PutLittleEndian(bytes + 28, path.size(), 4);
  header += path;
  return fwrite(header.data(), 1, header.size(), file) == header.size();
}

}  // namespace

CPatchModeFiles::CPatchModeFiles(const CSettings& settings)
    : m_bOn(settings.On),
      m_nThreshold(static_cast<uint64_t>(settings.ThresholdKB > 0 ? settings.ThresholdKB : 0) * 1024),
      m_strFolder(settings.CatalogFolder + _T("signatures/")) {}

CPatchModeFiles::~CPatchModeFiles() {
  std::error_code ignored;
  if (!m_strWork.empty()) fs::remove_all(m_strWork, ignored);
}

bool CPatchModeFiles::Takes(const CFileToBackupInfo& file) const {
  const CFileSearcher::CFileInfo& info = file.GetFileInfo();
  return m_bOn && !file.IsFolder() && !file.IsRegistryKey() && S_ISREG(info.m_stat.st_mode) &&
         !CFileAPI::find_file_system(info.m_strName) && file.GetLength() > m_nThreshold;
}

std::string CPatchModeFiles::GetSignatureFile(const KString& folder, const std::string& path) {
  // FNV-1a of the path; the file names the path it is for, so that two
  // paths of one name cannot be taken for each other.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  char name[32];
  snprintf(name, sizeof(name), "%016llx.sig", static_cast<unsigned long long>(hash));
  return NativeText(folder) + name;
}

KString CPatchModeFiles::GetPatchEntryName(const KString& path) {
  return path + FromNativeText(CFilePatch::PATCH_ENTRY_SUFFIX);
}

bool CPatchModeFiles::ReadBase(const std::string& path, const CBackedFilesList& previous, const KString& session,
                               FILE*& signature, CFilePatch::CVersion& base) const {
  const CBackedUpFileInfo* known = previous.Find(FromNativeText(path));
  if (!known) return false;
  const CBackedFileVersionInfo* last = known->GetLastVersionInfo();
  // Only against a version of this run's session: a session is removed
  // whole, so the patch never outlives what it is made from.
  if (last->m_bDeleted || !(previous.GetBackupOf(*last).SessionFolder == session)) return false;
  CSignatureFile file(fopen(GetSignatureFile(m_strFolder, path).c_str(), "rbe"));
  unsigned char header[SIGNATURE_HEADER];
  if (!file || fread(header, 1, sizeof(header), file.get()) != sizeof(header) ||
      std::memcmp(header, SIGNATURE_MAGIC, sizeof(SIGNATURE_MAGIC)) != 0)
    return false;
  const auto backupTime = static_cast<int64_t>(CFilePatch::GetLittleEndian(header + 8, 8));
  base.Size = CFilePatch::GetLittleEndian(header + 16, 8);
  base.Crc = static_cast<uint32_t>(CFilePatch::GetLittleEndian(header + 24, 4));
  const auto length = static_cast<uint32_t>(CFilePatch::GetLittleEndian(header + 28, 4));
  if (length > MAX_PATH_BYTES) return false;
  std::string named(length, '\0');
  if (fread(named.data(), 1, length, file.get()) != length || named != path) return false;
  if (backupTime != last->m_nBackupTime || base.Size != static_cast<uint64_t>(last->m_nSize)) return false;
  signature = file.release();
  return true;
}

bool CPatchModeFiles::Prepare(const CFilesToBackupArray& files, const CBackedFilesList* previous,
                              const KString& session, CProcessLogger& log, const std::function<bool()>& canceled) {
  if (!m_bOn) return true;
  std::error_code error;
  if (!MakePrivateFolders(m_strFolder, error)) {
    log.LogWarning(KString(_T("Patch mode: the folder of the files' signatures cannot be made; every file is stored whole: ")) +
                   m_strFolder);
    return true;
  }
  // Work folders of killed runs (the set's lock is held: no run uses one).
  for (const auto& entry : fs::directory_iterator(NativeText(m_strFolder), error))
    if (entry.path().filename().string().rfind("work-", 0) == 0) fs::remove_all(entry.path(), error);
  std::string work = NativeText(m_strFolder) + "work-XXXXXX";
  if (!mkdtemp(work.data())) {
    log.LogWarning(_T("Patch mode: no work folder; every file is stored whole."));
    return true;
  }
  m_strWork = work;
  int patched = 0;
  uint64_t saved = 0;
  for (int i = 0; i < files.GetSize(); ++i) {
    if (canceled && canceled()) return false;
    const CFileToBackupInfo& file = *files.GetAt(i);
    if (!Takes(file)) continue;
    const KString& name = file.GetFileName();
    const std::string native = NativeText(name);
    FILE* signature = nullptr;
    CFilePatch::CVersion base;
    // A file whose patch entry's name a file of the run has is stored
    // whole: the archive never holds one name twice.
    const bool chained = previous && !files.Find(GetPatchEntryName(name)) &&
                         ReadBase(native, *previous, session, signature, base);
    CSignatureFile baseSignature(signature);
    const std::string stem = m_strWork + "/" + std::to_string(i);
    CFile made;
    made.NewSignature = stem + ".sig";
    CSignatureFile signatureOut(fopen(made.NewSignature.c_str(), "w+be"));
    CSignatureFile patchOut(chained ? fopen((stem + ".patch").c_str(), "w+be") : nullptr);
    if (!signatureOut || (chained && !patchOut)) {
      log.LogWarning(_T("Patch mode: the work files cannot be written; the rest is stored whole."));
      return true;
    }
    // The header's time is written when the backup is kept.
    if (!WriteSignatureHeader(signatureOut.get(), 0, CFilePatch::CVersion{}, native)) continue;
    bool smaller = false;
    std::string reason;
    struct stat before {};
    const bool stated = stat(native.c_str(), &before) == 0;
    if (!CFilePatch::Make(native, baseSignature.get(), base, patchOut.get(), signatureOut.get(), made.Made, smaller,
                          reason)) {
      // The archive reads the file again and says what is wrong with it.
      log.LogDebug(FromNativeText(reason));
      continue;
    }
    // The version read goes into the header now; Commit adds the time.
    if (fseeko(signatureOut.get(), 0, SEEK_SET) != 0 ||
        !WriteSignatureHeader(signatureOut.get(), 0, made.Made, native) || fflush(signatureOut.get()) != 0)
      continue;
    if (smaller) {
      made.Patch = stem + ".patch";
      ++patched;
      // The entry carries the file's own times, which a restore gives the
      // file it makes again.
      const struct stat& scanned = file.GetFileInfo().m_stat;
      const struct timespec times[2] = {scanned.st_atim, scanned.st_mtim};
      utimensat(AT_FDCWD, made.Patch.c_str(), times, 0);
      struct stat state {};
      if (stat(made.Patch.c_str(), &state) == 0 && made.Made.Size > static_cast<uint64_t>(state.st_size))
        saved += made.Made.Size - static_cast<uint64_t>(state.st_size);
      if (log.IsDebugLogging()) {
        KString line;
        line.Format(_T("%s: stored as its differences to the backup before (%I64d of %I64u bytes)"),
                    static_cast<const TCHAR*>(name), static_cast<int64_t>(state.st_size), made.Made.Size);
        log.LogDebug(line);
      }
    } else {
      struct stat after {};
      // A file that changed while it was read has no version to describe.
      if (!stated || stat(native.c_str(), &after) != 0 || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
          after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_size != before.st_size)
        continue;
      m_Whole[PatchKeyOf(name)] = {made.Made, before.st_mtim.tv_sec, before.st_mtim.tv_nsec,
                                   static_cast<uint64_t>(before.st_ino)};
    }
    m_Files[PatchKeyOf(name)] = std::move(made);
  }
  m_nPatches = patched;
  if (patched) {
    KString line;
    line.Format(_T("Patch mode: %d file(s) stored as their differences to the backup before, %I64u bytes fewer."),
                patched, saved);
    log.LogInfo(line);
  }
  return true;
}

const CPatchModeFiles::CFile* CPatchModeFiles::Find(const KString& path) const {
  const auto found = m_Files.find(PatchKeyOf(path));
  return found == m_Files.end() ? nullptr : &found->second;
}

void CPatchModeFiles::CheckWholeEntries(const KStringArray& archives) {
  if (m_Whole.empty()) return;
  // Each file lies in one of the parts.
  std::vector<std::unique_ptr<CUnzFile>> parts;
  for (int i = 0; i < archives.GetSize(); ++i) {
    parts.push_back(std::make_unique<CUnzFile>());
    if (!parts.back()->Open(archives[i], false)) parts.pop_back();
  }
  for (const auto& [key, whole] : m_Whole) {
    const KString path(key.c_str());
    const KString entry = FromNativeText(ZipMeta::MakeEntryName(path));
    CZipEntryInfo info;
    bool same = false;
    for (const auto& unz : parts) {
      if (unz->LocateFile(entry, 1) != 0) continue;
      same = unz->GetCurrentFileInfo(info) && info.Size == whole.Version.Size;
      break;
    }
    if (same && info.Encrypted && info.Crc == 0) {
      // Its authentication code is no CRC: the file, unchanged since it was
      // read for its signature, is what the archive read.
      struct stat now {};
      same = stat(NativeText(path).c_str(), &now) == 0 && now.st_mtim.tv_sec == whole.Seconds &&
             now.st_mtim.tv_nsec == whole.Nanoseconds && static_cast<uint64_t>(now.st_ino) == whole.Inode &&
             static_cast<uint64_t>(now.st_size) == whole.Version.Size;
    } else if (same) {
      same = info.Crc == whole.Version.Crc;
    }
    if (!same) m_Files.erase(key);
  }
}

void CPatchModeFiles::Commit(int64_t backupTime) {
  for (auto& [key, file] : m_Files) {
    const std::string target = GetSignatureFile(m_strFolder, NativeText(KString(key.c_str())));
    CSignatureFile signature(fopen(file.NewSignature.c_str(), "r+be"));
    unsigned char time[8];
    CFilePatch::PutLittleEndian(time, static_cast<uint64_t>(backupTime), 8);
    const bool written = signature && fseeko(signature.get(), 8, SEEK_SET) == 0 &&
                         fwrite(time, 1, sizeof(time), signature.get()) == sizeof(time) &&
                         fflush(signature.get()) == 0 && fsync(fileno(signature.get())) == 0;
    signature.reset();
    std::error_code error;
    // One not written keeps the old, which then describes no version in
    // the catalogs: the file is stored whole next time.
    if (written) fs::rename(file.NewSignature, target, error);
    if (!written || error) fs::remove(target, error);
  }
}
