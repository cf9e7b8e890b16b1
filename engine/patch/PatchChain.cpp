#include "engine/patch/PatchChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/archive/FilePatch.h"
#include "engine/archive/UnzFile.h"
#include "engine/archive/ZipFile.h"
#include "engine/archive/ZipFileInfo.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedUpFileInfo.h"
#include "engine/patch/PatchModeFiles.h"
#include "util/KStringArray.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

// The versions of the chain of `version`: its last whole version and the
// patches after it, oldest first; empty with `error` when it is broken. A
// patch is only ever made against a version of its own session, one
// backup after another: a chain that leaves its session or names one
// backup twice is no chain a run made, and its length stays bounded by the
// backups of the session whatever a catalog says.
std::vector<const CBackedFileVersionInfo*> GetChain(const CBackedFilesList& list, const CBackedUpFileInfo& file,
                                                    const CBackedFileVersionInfo& version, KString& error) {
  std::vector<const CBackedFileVersionInfo*> chain;
  // The backup of a version: the list's entry of its archive's first part.
  const auto backupOf = [&list](const CBackedFileVersionInfo* at) {
    return at->m_nArchiveIndex - static_cast<uint32_t>(list.GetBackupOf(*at).Part);
  };
  bool broken = false;
  for (const CBackedFileVersionInfo* at = file.GetFirstVersionInfo(); at; at = at->GetNext()) {
    if (at->m_nArchiveIndex >= static_cast<uint32_t>(list.GetBackupCount())) {
      broken = true;
    } else if (at->m_bDeleted) {
      chain.clear();
      broken = false;
    } else if (!at->m_bPatch) {
      chain.assign(1, at);
      broken = false;
    } else if (chain.empty() || backupOf(at) <= backupOf(chain.back()) ||
               !(list.GetBackupOf(*at).SessionFolder == list.GetBackupOf(*chain.front()).SessionFolder)) {
      chain.clear();
      broken = true;  // nothing before it that it can apply to
    } else {
      chain.push_back(at);
    }
    if (at == &version) break;
  }
  if (broken || chain.empty()) {
    error = _T("The backups hold no whole version of the file before its patches (a catalog is missing).");
    chain.clear();
  }
  return chain;
}

// Makes the version of the file again: its last whole version read from its
// archive, each patch after it applied in order, each named by the catalog
// as the size of its step. Into the file `result`, or, when it is empty,
// only checked (the last step made into nothing). `last` gets the entry of
// the chain's last step. False with `error` when an archive or entry is
// missing or a check fails.
bool MakeVersion(const CBackedFilesList& list, const KString& name, const CBackedUpFileInfo& file,
                 const CBackedFileVersionInfo& version, const CPatchChain::CArchiveOf& archives,
                 const std::string& work, const std::string& result, CZipEntryInfo* last, KString& error) {
  const std::vector<const CBackedFileVersionInfo*> chain = GetChain(list, file, version, error);
  if (chain.empty()) return false;
  const std::string entry = ZipMeta::MakeEntryName(name);
  std::string current;
  CFilePatch::CVersion known;
  std::error_code ignored;
  struct CRemove {
    const std::string& Path;
    ~CRemove() {
      std::error_code ignored;
      if (!Path.empty()) fs::remove(Path, ignored);
    }
  } removeCurrent{current};
  for (size_t step = 0; step < chain.size(); ++step) {
    const CPatchChain::CArchive* archive = archives(chain[step]->m_nArchiveIndex);
    if (!archive || archive->Path.IsEmpty()) {
      error = archive ? archive->Error : KString(_T("An archive the file's patches need is missing."));
      return false;
    }
    CUnzFile unz;
    if (!unz.Open(archive->Path, false)) {
      error = KString(_T("The archive cannot be opened: ")) + archive->Path + _T(" ") + unz.GetLastErrorText();
      return false;
    }
    const std::string wanted = step == 0 ? entry : entry + CFilePatch::PATCH_ENTRY_SUFFIX;
    CZipEntryInfo info;
    if (unz.LocateFile(FromNativeText(wanted), 1) != 0 || !unz.GetCurrentFileInfo(info)) {
      error = KString(step == 0 ? _T("The file's last whole version is not in its archive: ")
                                : _T("A patch of the file is not in its archive: ")) +
              archive->Path;
      return false;
    }
    if (last) *last = info;
    // Each entry is checked against its CRC (or code) as it is read.
    const std::string read = work + "/" + std::to_string(step) + (step == 0 ? ".base" : ".patch");
    struct CRemove removeRead{read};
    if (!unz.SaveCurrentFileOnDisk(FromNativeText(read), archive->Password, 0)) {
      error = KString(_T("An archive of the file's chain cannot be read: ")) + archive->Path + _T(" ") +
              unz.GetLastErrorText();
      return false;
    }
    if (step == 0) {
      known = {info.Size, info.Crc};
      // An enciphered entry records no CRC: what was read gives it.
      if (info.Encrypted && info.Crc == 0 && !CFilePatch::Measure(read, known)) {
        error = _T("The file's last whole version cannot be read back.");
        return false;
      }
      fs::rename(read, work + "/0.made", ignored);
      current = work + "/0.made";
      continue;
    }
    // The catalog names the size each step makes: a patch that names
    // another is not applied at all.
    CFilePatch::CHeader header;
    FILE* patch = fopen(read.c_str(), "rbe");
    const bool named = patch && CFilePatch::ReadHeader(patch, header);
    if (patch) fclose(patch);
    if (!named || header.Result.Size != static_cast<uint64_t>(chain[step]->m_nSize)) {
      error = KString(named ? _T("A patch of the file makes another size than the catalog names: ")
                            : _T("A patch of the file cannot be read: ")) +
              archive->Path;
      return false;
    }
    const bool checkOnly = result.empty() && step + 1 == chain.size();
    const std::string next = checkOnly ? std::string() : work + "/" + std::to_string(step) + ".made";
    CFilePatch::CVersion made;
    std::string reason;
    const bool applied = checkOnly ? CFilePatch::Apply(current, known, read, [](const char*, size_t) { return true; },
                                                       made, reason)
                                   : CFilePatch::Apply(current, known, read, next, made, reason);
    fs::remove(current, ignored);
    current = next;
    known = made;
    if (!applied) {
      error = FromNativeText(reason) + _T(" (") + archive->Path + _T(")");
      return false;
    }
  }
  if (known.Size != static_cast<uint64_t>(version.m_nSize)) {
    error = _T("The file made again from its patches has another size than the catalog names.");
    return false;
  }
  if (result.empty()) return true;
  fs::rename(current, result, ignored);
  if (ignored) {
    error = KString(_T("The file made again from its patches cannot be kept: ")) + FromNativeText(ignored.message());
    return false;
  }
  current.clear();
  return true;
}

}  // namespace

CPatchChain::CArchiveOf CPatchChain::OpenedArchives(const std::map<uint32_t, CArchive>& archives) {
  return [&archives](uint32_t index) -> const CArchive* {
    const auto found = archives.find(index);
    return found == archives.end() ? nullptr : &found->second;
  };
}

std::vector<uint32_t> CPatchChain::GetBackups(const CBackedFilesList& list, const CBackedUpFileInfo& file,
                                              const CBackedFileVersionInfo& version, KString& error) {
  std::vector<uint32_t> backups;
  for (const CBackedFileVersionInfo* step : GetChain(list, file, version, error))
    backups.push_back(step->m_nArchiveIndex);
  return backups;
}

bool CPatchChain::Rebuild(const CBackedFilesList& list, const KString& name, const CBackedUpFileInfo& file,
                          const CBackedFileVersionInfo& version, const CArchiveOf& archives, const std::string& work,
                          const std::string& result, CZipTime& modified, CZipTime& accessed, KString& error) {
  CZipEntryInfo last;
  if (!MakeVersion(list, name, file, version, archives, work, result, &last, error)) return false;
  // The patch entry carries the file's own times; an older one, written
  // with the time it was made, is known by its seconds, and the catalog's
  // then serve.
  if (last.ModificationTime.Seconds == version.m_nTime) {
    modified = last.ModificationTime;
    accessed = last.AccessTime.Seconds ? last.AccessTime : last.ModificationTime;
  } else {
    modified = accessed = CZipTime{version.m_nTime, 0};
  }
  return true;
}

bool CPatchChain::Check(const CBackedFilesList& list, const KString& name, const CBackedUpFileInfo& file,
                        const CBackedFileVersionInfo& version, const CArchiveOf& archives, const std::string& work,
                        KString& error) {
  return MakeVersion(list, name, file, version, archives, work, std::string(), nullptr, error);
}

KString CPatchChain::RebuildIntoArchive(const CBackedFilesList& list, const std::vector<CRequest>& files,
                                        const CArchiveOf& archives,
                                        const std::string& work, KStringArray& names, KStringArray& failed,
                                        const std::function<bool()>& canceled) {
  const KString archive = FromNativeText(work + "/rebuilt.zip");
  CZipFile zip;
  if (!zip.Open(archive, 0)) {
    for (const CRequest& request : files) failed.Add(request.Name + _T(": ") + zip.GetLastErrorText());
    return KString();
  }
  // Stored: the files are read once more by the restore, right away.
  zip.SetCompressionLevel(0);
  std::vector<std::string> made;
  for (size_t i = 0; i < files.size(); ++i) {
    const CRequest& request = files[i];
    if (canceled && canceled()) break;
    const std::string rebuilt = work + "/file-" + std::to_string(i);
    KString error;
    CZipTime modified, accessed;
    if (!Rebuild(list, request.Name, *request.File, *request.Version, archives, work, rebuilt, modified, accessed,
                 error)) {
      failed.Add(request.Name + _T(": ") + error);
      continue;
    }
    // The version's own mode and time, which the restore gives the file.
    chmod(rebuilt.c_str(), request.Version->m_nMode & 07777);
    const struct timespec times[2] = {{accessed.Seconds, accessed.Nanoseconds},
                                      {modified.Seconds, modified.Nanoseconds}};
    utimensat(AT_FDCWD, rebuilt.c_str(), times, 0);
    if (!zip.AddFile(FromNativeText(rebuilt), request.Name)) {
      failed.Add(request.Name + _T(": ") + zip.GetLastErrorText());
      continue;
    }
    made.push_back(rebuilt);
    names.Add(request.Name);
  }
  const bool closed = zip.Close() != 0;
  std::error_code ignored;
  for (const std::string& file : made) fs::remove(file, ignored);
  if (!closed) {
    for (int i = 0; i < names.GetSize(); ++i) failed.Add(names[i] + _T(": ") + zip.GetLastErrorText());
    names.RemoveAll();
    return KString();
  }
  return names.GetSize() ? archive : KString();
}
