/*
 * Makes a file version again from its last whole copy and the patches that follow it, each lying
 * in a different backup archive. GetBackups works out from the catalog which archives are needed,
 * and WalkChain opens them oldest first and hands each entry to a callback. Rebuild applies the
 * patches one after another, while Check only compares what the patch headers say.
 * RebuildIntoArchive runs Rebuild for a list of files and packs the results into one temporary
 * zip. Failures travel as text in the caller's error string.
 */
#include "engine/core/PatchChain.h"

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
#include "engine/catalog/BackedUpFileInfo.h"
#include "engine/core/PatchModeFiles.h"
#include "util/KStringArray.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

// Walks the chain of the version: for each step, oldest first, opens its
// archive on the file's entry (its whole version first, then each patch)
// and hands it to `visit`, which returns false to stop (with `error` set).
// False with `error` when the chain is broken or an archive or entry is
// missing.
bool WalkChain(const KString& name, const CBackedUpFileInfo& file, const CBackedFileVersionInfo& version,
               const CPatchChain::CArchiveOf& archives, KString& error,
               const std::function<bool(size_t step, const CPatchChain::CArchive&, CUnzFile&, const CZipEntryInfo&)>& visit) {
  // An empty chain means GetBackups has already set the error.
  const std::vector<uint32_t> chain = CPatchChain::GetBackups(file, version, error);
  if (chain.empty()) return false;
  const std::string entry = ZipMeta::MakeEntryName(name);
  for (size_t step = 0; step < chain.size(); ++step) {
    const CPatchChain::CArchive* archive = archives(chain[step]);
    if (!archive || archive->Path.IsEmpty()) {
      error = archive ? archive->Error : KString(_T("An archive the file's patches need is missing."));
      return false;
    }
    CUnzFile unz;
    if (!unz.Open(archive->Path, false)) {
      error = KString(_T("The archive cannot be opened: ")) + archive->Path + _T(" ") + unz.GetLastErrorText();
      return false;
    }
    // The whole version is stored under the file's plain entry name, a patch under that name plus
    // the patch suffix, so step 0 must be looked up differently from the rest.
    const std::string wanted = step == 0 ? entry : entry + CFilePatch::PATCH_ENTRY_SUFFIX;
    CZipEntryInfo info;
    if (unz.LocateFile(FromNativeText(wanted), 1) != 0 || !unz.GetCurrentFileInfo(info)) {
      error = KString(step == 0 ? _T("The file's last whole version is not in its archive: ")
                                : _T("A patch of the file is not in its archive: ")) +
              archive->Path;
      return false;
    }
    if (!visit(step, *archive, unz, info)) return false;
  }
  return true;
}

}  // namespace

// Goes through the versions from the first one and keeps the archive indexes since the last whole
// version. A whole version in archive 3 with patches in 4 and 5 gives {3, 4, 5}; a later whole
// version in 7 starts over with {7}. A deletion empties the chain, so a patch right after it has
// no base, and asking for a deleted version is an error.
std::vector<uint32_t> CPatchChain::GetBackups(const CBackedUpFileInfo& file, const CBackedFileVersionInfo& version,
                                              KString& error) {
  std::vector<uint32_t> chain;
  bool broken = false;
  for (const CBackedFileVersionInfo* at = file.GetFirstVersionInfo(); at; at = at->GetNext()) {
    if (at->m_bDeleted) {
      chain.clear();
      broken = false;
    } else if (!at->m_bPatch) {
      chain.assign(1, at->m_nArchiveIndex);
      broken = false;
    } else if (chain.empty()) {
      broken = true;  // a patch with nothing before it to apply to
    } else {
      chain.push_back(at->m_nArchiveIndex);
    }
    // The version is recognised by its address, so it must be an element of this file's own list
    // and not a copy; a copy would let the loop run on to the newest version.
    if (at == &version) break;
  }
  if (broken || chain.empty()) {
    error = _T("The backups hold no whole version of the file before its patches (a catalog is missing).");
    chain.clear();
  }
  return chain;
}

// Keeps one intermediate file at a time: step 0 extracts the base, and each later step applies its
// patch to the current file and makes the next. On success the last one is moved to the result
// path.
bool CPatchChain::Rebuild(const KString& name, const CBackedUpFileInfo& file, const CBackedFileVersionInfo& version,
                          const CArchiveOf& archives, const std::string& work, const std::string& result,
                          KString& error) {
  std::string current;
  // Size and CRC of the current file, passed to Apply with each patch as the description of its
  // base.
  CFilePatch::CVersion known;
  std::error_code ignored;
  const bool walked = WalkChain(name, file, version, archives, error,
                                [&](size_t step, const CArchive& archive, CUnzFile& unz, const CZipEntryInfo& info) {
    // Each entry is checked against its CRC (or code) as it is read.
    const std::string read = work + "/" + std::to_string(step) + (step == 0 ? ".base" : ".patch");
    if (!unz.SaveCurrentFileOnDisk(FromNativeText(read), archive.Password, 0)) {
      error = KString(_T("An archive of the file's chain cannot be read: ")) + archive.Path + _T(" ") +
              unz.GetLastErrorText();
      return false;
    }
    if (step == 0) {
      current = read;
      known = {info.Size, info.Crc};
      // An enciphered entry records no CRC: what was read gives it.
      if (info.Encrypted && info.Crc == 0 && !CFilePatch::Measure(read, known)) {
        error = _T("The file's last whole version cannot be read back.");
        return false;
      }
      return true;
    }
    const std::string next = work + "/" + std::to_string(step) + ".made";
    CFilePatch::CVersion made;
    std::string reason;
    const bool applied = CFilePatch::Apply(current, known, read, next, made, reason);
    fs::remove(read, ignored);
    fs::remove(current, ignored);
    // Set even when Apply failed, so that the removal at the end of Rebuild also clears a partly
    // written output.
    current = next;
    known = made;
    if (!applied) error = FromNativeText(reason) + _T(" (") + archive.Path + _T(")");
    return applied;
  });
  // The size in the catalog is a last check on the whole chain, independent of what the patches
  // say about themselves.
  if (walked && known.Size != static_cast<uint64_t>(version.m_nSize)) {
    error = _T("The file made again from its patches has another size than the catalog names.");
  } else if (walked) {
    // A rename does not cross file systems, so the work folder and the result must lie on the same
    // one.
    fs::rename(current, result, ignored);
    if (!ignored) return true;
    error = KString(_T("The file made again from its patches cannot be kept: ")) + FromNativeText(ignored.message());
  }
  if (!current.empty()) fs::remove(current, ignored);
  return false;
}

// Tests the chain without making the file: each patch's base must equal the result of the step
// before it, starting from the size and CRC recorded for the whole version. Only patches are
// extracted, and of those only the header is used.
bool CPatchChain::Check(const KString& name, const CBackedUpFileInfo& file, const CBackedFileVersionInfo& version,
                        const CArchiveOf& archives, const std::string& work, KString& error) {
  CFilePatch::CVersion known;
  bool crcUnknown = false;
  const bool walked = WalkChain(name, file, version, archives, error,
                                [&](size_t step, const CArchive& archive, CUnzFile& unz, const CZipEntryInfo& info) {
    if (step == 0) {
      known = {info.Size, info.Crc};
      // An enciphered entry records no CRC; the archive test reads it
      // through and checks its code, and its size must be the patch's base.
      crcUnknown = info.Encrypted && info.Crc == 0;
      return true;
    }
    const std::string read = work + "/check.patch";
    CFilePatch::CHeader header;
    bool named = false;
    if (unz.SaveCurrentFileOnDisk(FromNativeText(read), archive.Password, 0)) {
      FILE* patch = fopen(read.c_str(), "rbe");
      named = patch && CFilePatch::ReadHeader(patch, header);
      if (patch) fclose(patch);
    }
    std::error_code ignored;
    fs::remove(read, ignored);
    if (!named) {
      error = KString(_T("A patch of the file cannot be read: ")) + archive.Path + _T(" ") + unz.GetLastErrorText();
      return false;
    }
    // With no CRC recorded for the base, the first patch's own value is adopted once the sizes
    // agree. If they differ, the CRC stays as it was and the comparison below fails on the size.
    // Later steps have a full CRC from the previous header, so this happens once.
    if (crcUnknown && header.Base.Size == known.Size) known.Crc = header.Base.Crc;
    crcUnknown = false;
    if (!(header.Base == known)) {
      error = KString(_T("A patch of the file was made from another version than the one before it in the backups: ")) +
              archive.Path;
      return false;
    }
    known = header.Result;
    return true;
  });
  // For a version that is itself whole there are no patches, and this compares its entry's size
  // with the catalog.
  if (walked && known.Size != static_cast<uint64_t>(version.m_nSize)) {
    error = _T("The file's patches make another size than the catalog names.");
    return false;
  }
  return walked;
}

// One file's failure goes to the failed list and the loop goes on with the next. The return value
// is the archive's path, or empty when no file got into it; names lists what it holds.
KString CPatchChain::RebuildIntoArchive(const std::vector<CRequest>& files, const CArchiveOf& archives,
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
    // Cancelling keeps the files packed so far: the archive is still closed and returned, and the
    // remaining files appear in neither list.
    if (canceled && canceled()) break;
    const std::string rebuilt = work + "/file-" + std::to_string(i);
    KString error;
    if (!Rebuild(request.Name, *request.File, *request.Version, archives, work, rebuilt, error)) {
      failed.Add(request.Name + _T(": ") + error);
      continue;
    }
    // The version's own mode and time, which the restore gives the file.
    chmod(rebuilt.c_str(), request.Version->m_nMode & 07777);
    // Access and modification time both get the catalog's time, in whole seconds.
    const struct timespec times[2] = {{request.Version->m_nTime, 0}, {request.Version->m_nTime, 0}};
    utimensat(AT_FDCWD, rebuilt.c_str(), times, 0);
    if (!zip.AddFile(FromNativeText(rebuilt), request.Name)) {
      failed.Add(request.Name + _T(": ") + zip.GetLastErrorText());
      continue;
    }
    // The rebuilt copies are kept until the archive has been closed, then removed together.
    made.push_back(rebuilt);
    names.Add(request.Name);
  }
  const bool closed = zip.Close() != 0;
  std::error_code ignored;
  for (const std::string& file : made) fs::remove(file, ignored);
  // An archive that did not close cannot be used, so files already counted as packed move to the
  // failed list.
  if (!closed) {
    for (int i = 0; i < names.GetSize(); ++i) failed.Add(names[i] + _T(": ") + zip.GetLastErrorText());
    names.RemoveAll();
    return KString();
  }
  return names.GetSize() ? archive : KString();
}
