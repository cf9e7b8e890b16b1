#pragma once
// CPatchModeFiles: what patch mode does to one backup run of a set.
//
// In a set with patch mode on, a regular run stores a changed file larger
// than the set's threshold (KB) as the binary differences to its version
// in the backup before (CFilePatch), when those are smaller than the file;
// a full run stores every file whole, and so starts new chains. A patch is
// only ever made against a version of the same session: retention removes
// sessions whole (CBackupRetention), so a kept patch always keeps the
// versions it is made from.
//
// The differences are made against the signature of the version stored
// last, which the set keeps in its local catalog folder ("signatures/", one
// file per backed-up file, private), so a run reads only the changed file
// and never the storage. A signature file:
//   8 bytes  magic "OVSIG\x01\r\n"
//   8 bytes  backup time of the version it describes (C time, little-endian)
//   8 bytes  that version's size
//   4 bytes  its CRC-32
//   4 bytes  length of the file's path, then the path (UTF-8)
//   rest     the librsync signature
// A signature that does not describe the file's last version in the
// catalogs (a run that failed after it was made, a catalog gone) is not
// used: the file is stored whole then, and the chain starts again.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/archive/FilePatch.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CBackedFilesList;
class CFileToBackupInfo;
class CFilesToBackupArray;
class CProcessLogger;

class CPatchModeFiles {
 public:
  // What the run stores of one file of patch mode.
  struct CFile {
    std::string Patch;          // the patch entry's data; empty: stored whole
    CFilePatch::CVersion Made;  // the version read (what the patch makes)
    std::string NewSignature;   // put in place when the backup is kept
  };

  // What patch mode takes of the set it runs for, which the set fills.
  struct CSettings {
    bool On = false;        // the set's runs use patch mode
    int ThresholdKB = 0;    // it takes the files larger than this
    KString CatalogFolder;  // the set's local catalog folder, ending with '/'
  };

  explicit CPatchModeFiles(const CSettings& settings);
  CPatchModeFiles(const CPatchModeFiles&) = delete;
  CPatchModeFiles& operator=(const CPatchModeFiles&) = delete;
  // Removes the work files of the run.
  ~CPatchModeFiles();

  // Whether the set's runs use patch mode.
  bool IsOn() const { return m_bOn; }
  // Whether the file is one patch mode takes (a file of this computer larger
  // than the threshold).
  bool Takes(const CFileToBackupInfo& file) const;

  // Before the archive is written: reads each file patch mode takes, makes
  // its signature and, in a regular run (`previous` set) whose `session`
  // holds the file's last version, its patch when that is smaller. A file
  // that cannot be read here is left to the archive, which reports it.
  // False when the run was cancelled meanwhile.
  bool Prepare(const CFilesToBackupArray& files, const CBackedFilesList* previous, const KString& session,
               CProcessLogger& log, const std::function<bool()>& canceled);
  // The file's part in the run, or null when it is stored whole without a
  // signature.
  const CFile* Find(const KString& path) const;
  // Whether some file of the run is stored as a patch.
  bool HasPatches() const { return m_nPatches > 0; }
  // The entry name of a file's patch in the archive.
  static KString GetPatchEntryName(const KString& path);

  // After the archive is written (all its parts, when it is in parts): a
  // file stored whole whose entry is not what was read for its signature
  // (it changed in between) keeps no signature, so its next version is
  // stored whole.
  void CheckWholeEntries(const KStringArray& archives);
  // Once the backup is kept: the new signatures take the place of the old,
  // each describing the version of the backup at `backupTime`.
  void Commit(int64_t backupTime);

  // The file holding a path's signature.
  static std::string GetSignatureFile(const KString& folder, const std::string& path);

 private:
  // The signature of the file's last version, when a patch can be made
  // against it.
  bool ReadBase(const std::string& path, const CBackedFilesList& previous, const KString& session, FILE*& signature,
                CFilePatch::CVersion& base) const;

  bool m_bOn = false;
  int m_nPatches = 0;
  uint64_t m_nThreshold = 0;  // bytes
  KString m_strFolder;        // the signatures' folder, ending with '/'
  std::string m_strWork;      // this run's private work folder
  std::map<std::u16string, CFile> m_Files;
  // A file stored whole: the version read, and its state as it was read
  // (an enciphered entry records no CRC to compare with).
  struct CWhole {
    CFilePatch::CVersion Version;
    int64_t Seconds = 0, Nanoseconds = 0;
    uint64_t Inode = 0;
  };
  std::map<std::u16string, CWhole> m_Whole;
};
