#pragma once
// CRecoverySystemFiles: which files of the system go onto a recovery
// medium, in this order: the boot loader, kernels and initial ramdisks
// (/boot), the system's settings (/etc), the program's own folders and key
// store, the kernel modules of the kernels found in /boot, the package
// selection (written by dpkg and apt-mark), the homes of root and the
// users and the default profile (/etc/skel), and the folders or files of the custom file
// list. Never the kernel's and devices' pseudo file systems, runtime and
// temporary folders, caches and logs.
//
// The custom file list is an INI file: each section title is the full path
// of a folder or file; INCLUDE_EXT=<mask> narrows a folder's scan to the
// masks given, EXCLUDE_EXT=<.ext> leaves an extension out and
// EXCLUDE_FOLDER=<path> a folder or file.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/rescue/RecoveryDriveImages.h"

class CRecoverySystemFiles {
 public:
  typedef std::set<std::string> CSet;
  typedef std::function<void(int line, const KString& text)> CStatusSink;

  struct CSettings {
    std::string ProgramFolder;     // the running program's folder (as a path of the system)
    std::string UserDataFolders;   // relative to each home: the program's per-user data folder
    std::string CustomListPath;    // "recovery_cd_custom_filelist.txt"
    std::vector<std::string> TempFiles;  // receives generated files to delete after the build
    std::string TempFolder;        // where generated files are written
    bool SkipLargeFolders = false; // leaves /lib/modules/<version> of kernels other than the newest out
  };

  CRecoverySystemFiles(CRecoveryDriveImages& images, CSettings& settings, CRecoveryDriveImages::CMessageSink sink,
                       CRecoveryDriveImages::CTextSource texts, CStatusSink status);

  void CollectSystemFiles();
  // All paths are paths of the system (as it sees them); the scan reads
  // them below the root.
  int ScanFolderWithExclusions(const std::string& folder, const std::vector<std::string>& masks, CSet& folders,
                               const CSet& extensions);
  static void AddExcludedExtensions(CSet& extensions);
  void CollectUserProfiles();
  void CollectUserProfile(const std::string& home, const std::string& user);
  void ReadCustomFileList();

  // A build's program folder names the product's files in it (folders
  // with a final "/", masks of files): the test programs beside them are
  // never collected.
  static constexpr const char* PROGRAM_FILES_LIST = "program_files.txt";

  // The folders of the system that are never collected.
  static const std::vector<std::string>& NeverCollected();

 private:
  int ScanFolder(const std::string& folder, const std::vector<std::string>& masks, const CSet& folders,
                 const CSet& extensions);
  void AddFile(const std::string& systemPath);
  void CollectProgramFolder(CSet& folders, const CSet& extensions);
  void SavePackageSelection();
  void AddAutostartPrograms(const std::string& home);

  CRecoveryDriveImages& m_Images;
  CSettings& m_Settings;
  CRecoveryDriveImages::CMessageSink m_Sink;
  CRecoveryDriveImages::CTextSource m_Texts;
  CStatusSink m_Status;
  std::string m_Root;
};
