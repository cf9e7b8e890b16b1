#pragma once
// CRecoveryMediaBuild: builds a recovery medium of this computer in one
// worker thread: collects the system's files, writes one ext4 image per
// volume, the rescue system's boot files and the ISO image (or, for a
// removable drive, the files of its Recovery folder), and leaves three
// report files in the per-user data folder: "recovery_gen_file_list.txt",
// "recovery_gen_errors.txt" and "recovery_gen_warnings.txt".
//
// The window that drives it shows the four status lines and the progress
// it reports, refuses to close while OnQueryCancel is FALSE, and reads the
// errors, warnings and instruction file when the worker has ended. The
// callbacks run on the worker thread.
//
// Every build works in a private folder "ovrecovery-*" of the temporary
// folder that it holds locked while it runs; a build that was killed leaves
// it unlocked, and the next build removes it together with the partial
// image it recorded there.
#include <functional>
#include <memory>
#include <string>

#include "engine/rescue/RecoveryBootMedia.h"
#include "engine/rescue/RecoveryDriveImages.h"
#include "platform/win32/WinTypes.h"
#include "util/KStringArray.h"

class CRecoveryMediaBuild {
 public:
  enum { MEDIA_CD_IMAGE = 0, MEDIA_REMOVABLE = 1 };

  struct CSettings {
    int MediaType = MEDIA_CD_IMAGE;
    KString ImagePath;    // the ISO image to write
    KString TargetDrive;  // removable drive: its root
    KString MbrFile;      // a chosen boot record; empty: sector 0 of the first disk
    int SkipLargeFolders = 0;
    KString SystemRoot = _T("/");  // the system whose files are collected
    KString ProgramName = _T("Ovindo");
    KString ProgramFolder;  // collected as the program's folder; empty: none
    KString TempFolder;     // empty: the temporary folder of the user
    CRecoveryBootMedia::CSettings Boot;
  };

  typedef std::function<void(int line, const KString& text)> CStatusSink;  // lines 0..3
  typedef std::function<void(unsigned percent)> CProgressSink;
  typedef CRecoveryDriveImages::CTextSource CTextSource;

  CRecoveryMediaBuild(const CSettings& settings, CTextSource texts);
  ~CRecoveryMediaBuild();
  CRecoveryMediaBuild(const CRecoveryMediaBuild&) = delete;
  CRecoveryMediaBuild& operator=(const CRecoveryMediaBuild&) = delete;

  void SetStatusSink(CStatusSink sink) { m_Status = std::move(sink); }
  void SetProgressSink(CProgressSink sink) { m_Progress = std::move(sink); }

  // Starts the worker (once per object). FALSE when it cannot be started.
  BOOL Start();
  // TRUE only when the worker has ended (or never started): the window
  // may close or go on.
  BOOL OnQueryCancel() const;
  void Wait();

  // The whole build on the calling thread.
  void BuildDosRecoveryMedia();

  const KStringArray& GetErrors() const { return m_Errors; }
  const KStringArray& GetWarnings() const { return m_Warnings; }
  // The generated instruction text (the caller deletes it when done with
  // it); empty when it could not be made.
  const KString& GetInstructionsFile() const { return m_InstructionsFile; }

  // Removes what killed builds left in the temporary folder; the number of
  // builds cleaned up.
  static int RemoveStaleBuilds(const std::string& tempFolder);
  // Whether a folder keeps the medium from other accounts: 0, or the text
  // of the warning: IDS_RECOVERY_PLACE_NO_MODES where its file system keeps
  // no modes (whoever mounts it reads everything), IDS_RECOVERY_PLACE_SHARED
  // where other accounts may replace or remove files in it. The medium's
  // files are written 0600 (its folders 0700), and so are the report files.
  static int CheckPlace(const std::string& folder);
  // The computer's first whole disk ("/dev/sda"): the first of the kernel's
  // list that is no loop, RAM, optical, zram, mapper or RAID device; empty
  // when there is none.
  static std::string FindFirstDisk();
  // Texts of the rescue system's messages, in recover.txt's line order.
  static const std::vector<int>& RecoverTextIds();
  // The file is one sector that ends with the boot signature: a boot record
  // the recovery takes the disk's boot code from.
  static bool IsBootRecordFile(const std::string& path);

 private:
  void Report(int type, const KString& text);
  void ReportBuildError(int textId, const KString& argument = KString());
  bool WriteInstructionFile();
  bool WriteSectorZero(const std::string& path);
  // Puts a paragraph before the instructions (and so before readme.txt).
  void PrependToInstructions(const KString& paragraph);

  CSettings m_Settings;
  CTextSource m_Texts;
  CStatusSink m_Status;
  CProgressSink m_Progress;
  KStringArray m_Errors;
  KStringArray m_Warnings;
  KString m_InstructionsFile;
  HANDLE m_hThread = nullptr;
  int m_nLockFd = -1;
  bool m_bSectorZeroUnread = false;  // the warning naming the unread disk was given
};
