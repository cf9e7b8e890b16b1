#pragma once
// CPatchChain: a file's version that patch mode stored as its differences
// to the version before (CPatchModeFiles), made again: from the file's last
// whole version before it, each patch after that applied in order, each
// step checked against the sizes and CRCs its patch names and the result
// against the catalog's size.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/KString.h"
#include "util/KStringArray.h"

class CBackedFilesList;
class CBackedUpFileInfo;
class CBackedFileVersionInfo;
struct CZipTime;

class CPatchChain {
 public:
  // An archive of the chain as the caller found and opened it.
  struct CArchive {
    KString Path;      // empty: not found (Error says why)
    KString Password;  // empty: not enciphered
    KString Error;
  };
  using CArchiveOf = std::function<const CArchive*(uint32_t backupIndex)>;
  // The archives a caller found and opened before, by backup index (the
  // map outlives what is returned).
  static CArchiveOf OpenedArchives(const std::map<uint32_t, CArchive>& archives);

  // The backups (indexes of `list`, which owns the file) that hold the
  // version's last whole version and its patches, oldest first; empty with
  // `error` when the chain is broken (no whole version before the patches,
  // or patches that leave its session or name one backup twice).
  static std::vector<uint32_t> GetBackups(const CBackedFilesList& list, const CBackedUpFileInfo& file,
                                          const CBackedFileVersionInfo& version, KString& error);

  // Makes the version of `file` (`name`: its path as backed up) into the
  // file `result`, with `work` a private folder for the steps, and gives the
  // times it was stored with. False with `error` when an archive of the
  // chain is missing, an entry cannot be read or a check fails.
  static bool Rebuild(const CBackedFilesList& list, const KString& name, const CBackedUpFileInfo& file,
                      const CBackedFileVersionInfo& version, const CArchiveOf& archives, const std::string& work,
                      const std::string& result, CZipTime& modified, CZipTime& accessed, KString& error);

  // Makes the version as Rebuild does, into nothing: every entry of the
  // chain is read and checked, every patch applied and what it makes
  // checked against its size and CRC, so that a chain that passes restores.
  // False with `error` saying what is wrong.
  static bool Check(const CBackedFilesList& list, const KString& name, const CBackedUpFileInfo& file,
                    const CBackedFileVersionInfo& version, const CArchiveOf& archives, const std::string& work,
                    KString& error);

  // Rebuilds each of `files` (path and version) into a ZIP archive of their
  // own, made in `work` and stored without compression, each under the
  // file's own entry name with the version's time and mode, so that the
  // restore writes them as it writes any entry. The files that could not
  // be made go to `failed`, each with why, the others to `made`. The
  // archive's path, or empty when none could be made.
  struct CRequest {
    KString Name;
    const CBackedUpFileInfo* File = nullptr;
    const CBackedFileVersionInfo* Version = nullptr;
  };
  static KString RebuildIntoArchive(const CBackedFilesList& list, const std::vector<CRequest>& files,
                                    const CArchiveOf& archives,
                                    const std::string& work, KStringArray& made, KStringArray& failed,
                                    const std::function<bool()>& canceled);
};
