#pragma once
// CDiscDrive and CDiscDriveLibrary: the optical recorders of this computer
// and what the engine does with one: blank, list and read the files of its
// disc, write a session of files, lock the tray, eject. The recorder
// access (CASPIManager, CCDRecorder) and the disc storage work through
// these two interfaces; the process's library is the one of libburn,
// libisofs and libisoburn (CBurnDiscDriveLibrary) unless a test puts a
// stand-in in its place.
//
// Discs carry an ISO 9660 file system with Rock Ridge and Joliet names,
// written session by session: each session adds files to the tree of the
// ones before (on write-once discs as a new session, on overwriteable media
// by growing the image in place).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/devices/DeviceMedium.h"
#include "platform/win32/WinTypes.h"
#include "util/KString.h"

struct CDiscFile {
  KString Path;  // '/'-separated below the disc's root, without a leading '/'
  uint64_t Size = 0;
  int64_t Time = 0;
};

// A file of a session to write: the local file and its path on the disc.
struct CDiscWrite {
  KString LocalFile;
  KString Path;
};

class CDiscDrive {
 public:
  enum class Medium { None, Blank, Appendable, Closed, Unusable };
  // Takes the bytes of a file read from the disc; 0 or the error that stops.
  typedef std::function<DWORD(const void* data, DWORD size)> CSink;
  // Told how far a write is: the bytes written to the disc so far, of all
  // the write puts there (whole sectors of 2048 bytes, as the drive counts
  // them).
  typedef std::function<void(uint64_t done, uint64_t total)> CWriteProgress;

  virtual ~CDiscDrive() = default;

  virtual const KString& GetAddress() const = 0;
  virtual Medium GetMedium() = 0;
  // The medium for showing: its state as GetMedium tells it, with the
  // disc's kind and room where the drive tells them (this default does not).
  virtual CDeviceMedium DescribeMedium();
  // A rewritable disc that blanking empties (CD-RW, DVD-RW).
  virtual bool IsErasable() = 0;
  // A medium written in place (DVD+RW, BD-RE, a file): blanking it means
  // making its file system unreadable.
  virtual bool IsOverwriteable() = 0;
  // Blanks the disc: quickly (only what tells its contents) or fully;
  // `progress` (may be empty) hears the whole percentages blanked, as far as
  // the drive tells them. ERROR_NOT_SUPPORTED for a disc that cannot be
  // blanked.
  virtual DWORD Blank(bool fast, const std::function<void(unsigned percent)>& progress, KString& reason) = 0;
  // The volume name of the disc's file system; empty for none.
  virtual DWORD ReadVolumeId(KString& volumeId, KString& reason) = 0;
  virtual DWORD ListFiles(std::vector<CDiscFile>& files, KString& reason) = 0;
  virtual DWORD ReadFile(const KString& path, const CSink& sink, KString& reason) = 0;
  // Adds the files in one session (replacing files of the same paths);
  // `volumeId` names a new file system; `closeDisc` ends the disc so that
  // nothing more can be written to it. `progress` (may be empty) hears the
  // session's bytes written as the drive tells them, the last time with all
  // of them once the session is written.
  virtual DWORD WriteSession(const std::vector<CDiscWrite>& files, const KString& volumeId, bool closeDisc,
                             const CWriteProgress& progress, KString& reason) = 0;
  // Writes a finished image (an ISO 9660 file, a whole number of 2048-byte
  // blocks) to the disc as one data track and closes the disc; `progress`
  // hears the bytes written as WriteSession's does. Recorders that cannot do
  // it say ERROR_NOT_SUPPORTED.
  virtual DWORD WriteImage(const KString& imagePath, const CWriteProgress& progress, KString& reason) {
    (void)imagePath;
    (void)progress;
    reason = _T("This recorder cannot write a disc image.");
    return ERROR_NOT_SUPPORTED;
  }
  // Lets the medium be taken out (and ejects it), or keeps the tray locked.
  virtual void Release(bool eject) = 0;
};

class CDiscDriveLibrary {
 public:
  struct CUnitInfo {
    KString Address;  // "/dev/sr0", or "stdio:<file>" for a recorder that writes a file
    KString Vendor;
    KString Product;
    bool Recorder = false;  // it writes discs
  };

  virtual ~CDiscDriveLibrary() = default;
  // The optical drives of the computer and the file recorders the
  // configuration lists (environment variable OVINDO_RECORDER_FILES and
  // the program setting "RecorderFiles", absolute file paths separated by
  // ':'). FALSE when the drives cannot be looked for.
  virtual BOOL Scan(std::vector<CUnitInfo>& units, KString& reason) = 0;
  // Takes the drive for this program (locking its tray), loading a medium
  // that sits in it when `load`. Null with the reason.
  virtual std::unique_ptr<CDiscDrive> Open(const KString& address, bool load, DWORD& error, KString& reason) = 0;

  // The process's library: libburn's, or the stand-in a test put in place.
  static CDiscDriveLibrary& Get();
  static void Set(CDiscDriveLibrary* library);

  static constexpr const TCHAR* FILE_RECORDERS_SETTING = _T("RecorderFiles");
  static constexpr const char* FILE_RECORDERS_VARIABLE = "OVINDO_RECORDER_FILES";
  // The file recorders configured, as "stdio:<path>" addresses.
  static std::vector<KString> GetFileRecorders();
};
