#pragma once
// CRecoveryDriveImages: the files chosen for a recovery medium, filed by
// the volume they are restored to, and one ext4 image per volume.
//
// A volume is a real file system of the collected system (its root and
// every file system mounted below it); volume 1 is the one restored as
// "/", the others follow in mount point order. Each collected file has a
// source (the file read now) and an image path (where the restored system
// finds it, always beginning with '/'); the volume whose mount point is the
// longest prefix of the image path takes it. The first entry for an image
// path wins. A path reached through a link of the collected system (/lib
// -> usr/lib on a merged system) is filed under its real path, and the link
// goes into the image as a link, so the restored system has the same links.
//
// Images keep owners, modes, hard and symbolic links, times and extended
// attributes: each volume's files are staged in a folder of the working
// tree (hard links to the sources where the file system allows, copies
// otherwise) and turned into an image by mke2fs -d; what the staging could
// not give a non-root build (owners) is set in the image afterwards with
// debugfs.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/ChildProgram.h"
#include "util/KStringArray.h"

class CRecoveryDriveImages {
 public:
  // One collected file; flags 2 marks a file that was generated for the
  // medium (a package selection list) rather than read from the system.
  struct CListEntry {
    std::string Source;
    std::string ImagePath;
    std::string LinkedPath;  // image path of the same file already in the image (a hard link), or empty
    uint32_t Flags = 0;
    bool Folder = false;  // a folder kept even when nothing below it is collected
  };

  // What mke2fs -d needs to hold a tree, counted file object by file
  // object in 4096-byte blocks: contents rounded up to whole blocks, long
  // link targets, extent and attribute blocks, the entries of each folder,
  // and one inode per file object (a hard link only adds its entry).
  struct CImageNeed {
    uint64_t DataBlocks = 0;
    uint64_t Inodes = 0;
    std::map<std::string, uint64_t> FolderBytes;  // folder below the volume's root ("" the root) -> entry bytes

    // A file object `rel` ("/a/b", below the volume's root) with `xattrBytes`
    // of extended attributes (XattrBytes).
    void AddFile(const std::string& rel, const struct stat& st, uint64_t xattrBytes, bool hardLink);
    void AddFolder(const std::string& rel, uint64_t xattrBytes);
    // Inodes to ask mke2fs for (-N): every file object, with room to spare.
    uint64_t InodeCount() const;
    // The file system's blocks: what the files need, the folders, the
    // journal, the inode tables, bitmaps and group descriptors with their
    // backups and the descriptors reserved for growing, then a margin.
    uint64_t FileSystemBlocks() const;
    // Bytes of a file object's extended attributes as ext4 stores them
    // (entry headers, names and values); 0 without any.
    static uint64_t XattrBytes(const std::string& path);
  };

  struct CDriveEntry {
    std::string MountPoint;  // as the restored system sees it: "/", "/boot", "/home"
    std::string FsType;      // of the original volume
    std::string Uuid;        // of the original volume; empty when unknown
    std::string Label;
    std::vector<std::unique_ptr<CListEntry>> Files;
    std::unordered_map<std::string, CListEntry*> Index;  // image path -> entry
    bool Prepared = false;
    CImageNeed Need;  // of the files as PrepareDriveImage found them
  };

  // Generator results of GenerateDiskImage and the texts they report.
  enum { IMAGE_OK = 0, IMAGE_CANNOT_CREATE = 1, IMAGE_TOO_SMALL = 2, IMAGE_NO_MEMORY = 3, IMAGE_STAGING = 4,
         IMAGE_TOOL = 5 };

  typedef std::function<void(int type, const KString& text)> CMessageSink;  // 1 error, 2 progress, 3 warning
  typedef std::function<KString(int textId)> CTextSource;

  // `root`: the folder that holds the collected system ("/" on a real
  // computer, a sample tree in the tests); its file systems become the
  // volumes, read from /proc/self/mountinfo.
  CRecoveryDriveImages(const std::string& root, CMessageSink sink, CTextSource texts);

  const std::string& GetRoot() const { return m_Root; }
  size_t GetDriveCount() const { return m_Drives.size(); }
  CDriveEntry& GetDrive(size_t index) { return *m_Drives[index]; }
  // The index of the volume an image path is restored to.
  size_t GetDriveIndexOf(const std::string& imagePath) const;
  // The source path of an image path (root + image path).
  std::string GetSourceOf(const std::string& imagePath) const;

  // The adding rule: source required (a file or a link, not a folder), image
  // path null means the source's path below the root.
  void AddFileToDriveImage(const std::string& source, const std::string* imagePath = nullptr,
                           const std::string* linkedPath = nullptr, uint32_t flags = 0);
  // A folder (below the root, by its path there) that the image holds with
  // its owner, mode, attributes and times, also when it stays empty.
  void AddFolderToDriveImage(const std::string& source);
  // `folder` (a path of the collected system) with every link along it
  // followed as that system would follow it (an absolute target from its
  // root); the links met are added as links. A part that does not exist
  // ends the following: the rest is kept as given.
  std::string ResolveFolder(const std::string& folder);

  // Writes the drive's lines to the file list (UTF-16LE, no byte-order
  // mark, "%s | %s | %s | %I64u\n") and counts the image's sectors. Sources
  // that cannot be read now are reported as warnings and left out.
  int PrepareDriveImage(size_t index, const std::string& fileListPath);
  // The image's bytes for what PrepareDriveImage counted (at least 8 MiB).
  uint64_t GetDriveImageSize(const CDriveEntry& entry) const;
  // Stages the drive's files in `stageFolder` and makes the image, sized for
  // the staged tree (files change while the system runs); an image that
  // still runs out of room is made again larger, up to MAX_IMAGE_TRIES
  // times. On failure reports the result's text and the tool's messages and
  // returns the result (the build's guarded block ends). `size`: the
  // image's bytes.
  static constexpr int MAX_IMAGE_TRIES = 4;
  int GenerateDiskImage(size_t index, const std::string& imagePath, const std::string& stageFolder,
                        uint64_t& size);

  // Makes the image of a staged drive, `size` bytes with `inodes` inodes
  // first, and larger while it runs out of room (up to MAX_IMAGE_TRIES
  // tries); `size` ends as the image's bytes. The tools' messages go to
  // `messages`.
  int MakeDriveImage(size_t index, const std::string& imagePath, const std::string& stageFolder, uint64_t& size,
                     uint64_t inodes, KStringArray& messages);

  // Removes every list (the index stays, one build per object).
  void Release();

  static int TextOfResult(int result);

 private:
  void LoadVolumes();
  // One try at the image of `size` bytes with `inodes` inodes.
  static int MakeFileSystem(const CDriveEntry& drive, const std::string& imagePath, const std::string& stageFolder,
                            uint64_t size, uint64_t inodes, const CChildProgram::Receiver& collect,
                            KStringArray& messages);
  int StageDrive(CDriveEntry& drive, const std::string& stage, std::vector<std::string>& fixups,
                 KStringArray& messages);

  std::string m_Root;  // without a trailing '/', empty for "/"
  CMessageSink m_Sink;
  CTextSource m_Texts;
  std::vector<std::unique_ptr<CDriveEntry>> m_Drives;
  std::vector<std::string> m_RealMountPoints;  // per drive, the mount point on this computer
  std::map<std::pair<uint64_t, uint64_t>, std::string> m_SeenInodes;  // (dev, ino) -> first image path
  std::unordered_map<std::string, std::string> m_ResolvedFolders;     // folder -> ResolveFolder's result
};
