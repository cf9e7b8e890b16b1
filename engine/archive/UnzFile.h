#pragma once
// CUnzFile: reads a ZIP archive (ours or any other) and restores its entries.
// An entry is only ever written below the folder it is restored into: names
// that are absolute or climb with ".." are refused, folders on the way are
// opened without following symbolic links (a link made by the archive, or
// one planted in the target, cannot lead outside), and a file appears under
// its name only once it was written completely. A symbolic link is made as
// it was stored, wherever it points (a folder, a file, nothing, outside);
// it is never written through: a link standing at a file's name is
// replaced, and ExtractEntries makes the links after every other entry.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/archive/DefaultInitAllocator.h"
#include "engine/archive/ZipFileInfo.h"
#include "util/KString.h"

struct libdeflate_decompressor;
class CZipAesKeysAhead;

class CUnzFile {
 public:
  CUnzFile();
  CUnzFile(const CUnzFile&) = delete;
  CUnzFile& operator=(const CUnzFile&) = delete;
  ~CUnzFile();

  // Nonzero on success. `checkHeaders` compares every entry's local header
  // with the central directory at once, reading the whole archive's
  // headers (a tenth of a restore's time for many small files). A reader
  // that checks each entry's size and CRC as it extracts it finds the same
  // damage entry by entry and may skip it; the names that occur twice are
  // found either way.
  int Open(const TCHAR* archive, bool checkHeaders = true);
  void Close();
  int IsOpen() const { return m_pZip != nullptr; }
  // For enciphered entries.
  void SetPassword(const TCHAR* password);
  // The archive names this entry more than once (it was opened all the
  // same: its other entries can be read); LocateFile finds the first.
  int IsDuplicateName(const TCHAR* name) const;

  int GetFileInfo(CZipFileInfo& info);
  int64_t GetEntryCount() const;
  int GetEntryInfo(int64_t index, CZipEntryInfo& info);

  // Entry cursor: nonzero while on an entry.
  int GoToFirstFile();
  int GoToNextFile();
  int64_t GetCurrentIndex() const { return m_nCurrent; }
  int GetCurrentFileInfo(CZipEntryInfo& info) { return GetEntryInfo(m_nCurrent, info); }
  // 0 when found (the cursor moves there), -1 when not; caseSensitivity 2
  // ignores case, anything else compares exactly.
  int LocateFile(const TCHAR* name, int caseSensitivity);

  // Writes the current entry's contents to `target` (any path the caller
  // chose), with its times and mode (less setuid and setgid). Nonzero on
  // success.
  int SaveCurrentFileOnDisk(const TCHAR* target, const TCHAR* password, int flags);

  struct CExtractOptions {
    // A restore to the original place: symbolic links on the way (the
    // system's own layout) are followed. Links this restore creates point
    // inside the folder, so following them never leads out.
    bool FollowExistingLinks = false;
    // Restored even when the entry has a name that would replace an existing
    // file; the caller asked its overwrite question before.
    bool Overwrite = true;
    // setuid and setgid are restored too (a restore to the original place,
    // which a system restore needs); otherwise they are dropped, files and
    // folders also lose write for everyone, and folders the sticky bit.
    bool KeepSpecialModes = false;
  };
  // Restores the entry below `folder` under its own name, or under
  // `relativeName` when given. 0 on success, else an errno value (EPERM for
  // a refused name or link, EEXIST when not overwriting); GetLastErrorText
  // tells what failed.
  int ExtractEntry(int64_t index, const TCHAR* folder, const CExtractOptions& options,
                   const TCHAR* relativeName = nullptr);

  struct CExtractRequest {
    int64_t Index = -1;
    KString RelativeName;  // empty: the entry's own name
    // ExtractEntry's result once done (0 or an errno value); -1 while not
    // done.
    int Result = -1;
    KString ErrorText;
    // A restored entry's attributes that could not be put back.
    KString Warning;
  };
  // Gives the folders this handle's restores made, and the folders restored
  // for themselves, their owners, attributes, modes and times from their
  // entries (the deepest first), now that nothing more is written into
  // them: a folder's time moves with every file made in it, and a folder
  // without write permission would take none. Folders that were there
  // before are left as they were. Warnings go to GetLastWarningText.
  void FinishFolders(const CExtractOptions& options);

  // Restores many entries as ExtractEntry does each one, with its
  // guarantees, on several threads. They share this handle's directory
  // (read once: a million entries take hundreds of megabytes), looked up
  // one at a time, and read the entries' data side by side by their
  // offsets. Wherever the order can change the outcome it is
  // kept: an entry whose name an earlier one of the batch had (as a file or
  // as a folder on its way) waits for all entries before it, and those
  // after it wait for it. Symbolic links are made last, one by one, the
  // deepest first (of one depth, in the batch's order): an entry below a
  // link's name meets a folder there, and the link then fails, as a link
  // onto a folder does. `keepGoing`, when set, is
  // asked before each entry is taken, with the count done so far, by
  // whichever thread takes it (one call at a time); false stops every
  // thread, and the entries not started keep Result -1.
  // `threads` 0 takes one per core. Returns the count of entries done.
  size_t ExtractEntries(std::vector<CExtractRequest>& requests, const TCHAR* folder, const CExtractOptions& options,
                        const std::function<bool(size_t done)>& keepGoing = {}, unsigned threads = 0);

  // Readies ExtractEntries' helper threads (`threads` as there, 0 for one
  // per core) and, on a thread of its own while the caller goes on, finds
  // where every entry's data lies (a pass over the directory, which would
  // otherwise hold up the first entries). ExtractEntries waits for it.
  void PrepareHelpers(unsigned threads = 0);

  // Has the keys of the entry `index`, when it is an AES entry (the
  // password set), derived on threads of their own ahead of its
  // extraction (one thread per core but one), while the caller goes on
  // gathering what to restore: each is derived once, by those threads or
  // by whichever reader comes to it first. ExtractEntries on several
  // threads queues its entries itself.
  void DeriveKeysAhead(int64_t index);

  // Reads the entry through to its end, checking its CRC (and, when
  // enciphered, its authentication code). Nonzero when intact.
  int TestEntry(int64_t index);

  const KString& GetLastErrorText() const { return m_strError; }
  // What the last ExtractEntry restored but could not put back whole (an
  // owner, an extended attribute or ACL the target refused); empty when
  // nothing. The owner is put back only by root: for another account a
  // file becomes its own, which is no warning.
  const KString& GetLastWarningText() const { return m_strWarning; }

  // What restores away from the original place left out of the archive's
  // ACLs, on the files and folders they put them on: write for other
  // accounts (named users and groups, others), and folders' default ACLs.
  struct CAclsLeftOut {
    uint64_t Files = 0;
    // By entry name: a folder's attributes may be put on it more than once.
    std::set<std::string> Folders;
    bool Write = false;
    bool Defaults = false;
    void Add(const CAclsLeftOut& other);
  };
  // Those of this handle's restores (and its helpers') since it was opened.
  CAclsLeftOut GetAclsLeftOut() const;

 private:
  // Held around every use of libzip's archive while helpers may run (none
  // when no archive is open).
  std::unique_lock<std::mutex> LockZip() const;
  // Makes this a helper of `owner`: it reads through the owner's archive
  // and directory, which stay the owner's.
  void ShareArchiveOf(const CUnzFile& owner);
  // Finds where each of the archive's `count` entries' local header lies,
  // once per archive.
  void FindHeaderOffsets(int64_t count);
  // Where the entry's data lies, when the offsets are known; false when
  // the entry is read through libzip.
  bool FindDataOffset(int64_t index, uint64_t& offset);
  // Reads the compressed bytes of the entry (its local header at
  // `headerOffset`) into m_Compressed, with one read where its header is
  // of common size; where they begin there, or -1 when they cannot be read.
  ptrdiff_t ReadCompressed(uint64_t headerOffset, size_t compressedSize);
  int WriteEntryToFd(int64_t index, int fd);
  // Inflates a deflated entry that is not enciphered and fits in memory in
  // one go and writes it to `fd` (-1: only checks it): 1 when written, 0 on
  // failure (the text is set), -1 when the entry is not one of those.
  int WriteWholeEntryToFd(int64_t index, int fd);
  // An AES entry (the password set), deciphered through CZipAesDecipher on
  // this thread (with the keys derived ahead from its salt when they were),
  // with its authentication code checked before anything is
  // used (a small entry) or written under a name of its own (a large one):
  // 1 when written, 0 on failure, -1 when the entry is not one of those.
  int WriteAesEntryToFd(int64_t index, int fd);
  // Reads the salt and check of the AES entry `index` into `header`, from
  // any thread; false when it cannot.
  bool ReadAesHeader(int64_t index, int keyBits, uint8_t* header);
  int Fail(int code, const KString& text);
  // The entry's extra field `id` from the central directory; false when it
  // has none.
  bool GetEntryExtra(int64_t index, uint16_t id, std::string& data);
  // Puts the entry's owner, extended attributes and ACLs on the restored
  // file or folder `fd`, before its mode (a new owner drops setuid);
  // without `keepSpecial` (away from the original place) no file
  // capabilities. `madeInKeptFolder`: `fd` is a file this handle just made
  // in the kept folder (whose owner and group are known).
  void RestoreAttributes(int64_t index, int fd, const KString& name, bool keepSpecial, bool madeInKeptFolder);
  // Writes bytes of the entry being restored at the next place of `fd`;
  // within the entry's holes, zeros are left as holes. An errno value.
  int PutBytes(int fd, const unsigned char* data, size_t size);
  // Makes `leaf` in `dirFd` a second name of the file the entry `first`
  // was restored to by this handle's archive: 0, an errno value, or -1 when
  // that file is not there (the caller then restores the contents).
  int LinkToFirstName(int64_t first, int dirFd, const std::string& leaf, bool followLinks);
  void AddWarning(const KString& text);
  // Fills m_Duplicates; true when some name occurs twice.
  bool FindDuplicateNames();

  // What ExtractRange knows of a request before extracting it.
  struct CPlace {
    uint32_t Folder = 0;  // the same number for the same folder
    uint64_t Size = 0;    // the entry's size
  };
  // Restores requests [from, to) on up to `threads` threads; false when
  // stopped.
  bool ExtractRange(std::vector<CExtractRequest>& requests, const std::vector<CPlace>& places, size_t from, size_t to,
                    const TCHAR* folder, const CExtractOptions& options, const std::function<bool(size_t)>& keepGoing,
                    unsigned threads, size_t& done);

  struct zip* m_pZip = nullptr;
  // What a handle and its helpers share: libzip's archive is used by one
  // thread at a time (it keeps state in the archive even to read), and
  // the entries' data are read with pread on one descriptor.
  struct CReadShare {
    CReadShare() = default;
    CReadShare(const CReadShare&) = delete;
    CReadShare& operator=(const CReadShare&) = delete;
    ~CReadShare();
    std::mutex ZipLock;
    int Fd = -1;
    uint64_t FileSize = 0;
    // Each entry's local header, by index; filled once, before Ready is
    // set (empty when the directory was not one the reader follows).
    std::vector<uint64_t> HeaderOffsets;
    std::atomic<bool> Ready{false};
    bool Sought = false;
  };
  std::shared_ptr<CReadShare> m_pShare;
  // A helper's archive is its owner's: it is not closed with the helper.
  bool m_bOwnsZip = true;
  KString m_strArchive;
  std::string m_password;
  // The keys derived ahead for this password, shared with the helpers;
  // null until an entry is queued.
  std::shared_ptr<CZipAesKeysAhead> m_pKeysAhead;
  int64_t m_nCurrent = -1;
  KString m_strError;
  KString m_strWarning;
  // The holes of the entry being restored, and where its next byte goes.
  std::vector<ZipMeta::CHole> m_Holes;
  uint64_t m_nPutAt = 0;
  // The files restored from entries whose other names follow as hard
  // links: where each lies, shared with the helper handles.
  struct CFirstName {
    std::string Folder;   // the restore folder
    std::string Folders;  // the folders below it
    std::string Leaf;
    dev_t Device = 0;
    ino_t Inode = 0;
  };
  // A folder a restore made or restored, for FinishFolders.
  struct CMadeFolder {
    std::string Folder;   // the restore folder
    std::string Folders;  // the folder below it
    int64_t Entry = -1;
  };
  // What a handle and its helpers share of their restores.
  struct CFirstNames {
    std::mutex Lock;
    std::unordered_map<int64_t, CFirstName> ByEntry;
    std::vector<CMadeFolder> Folders;
    CAclsLeftOut AclsLeftOut;
  };
  // The folder `folders` below `base`, opened as ExtractEntry walks to
  // it; -1 when it is not there.
  int OpenFolderBelow(const std::string& base, const std::string& folders, bool followLinks);
  std::shared_ptr<CFirstNames> m_pFirstNames = std::make_shared<CFirstNames>();
  std::set<std::u16string> m_Duplicates;
  // The handles of ExtractEntries' helper threads, kept until the archive
  // is closed, each with its buffers and inflater.
  std::vector<std::unique_ptr<CUnzFile>> m_Helpers;
  // The thread PrepareHelpers started, until it is waited for.
  std::vector<std::thread> m_Opening;
  void WaitForHelpers();
  // While set (inside ExtractRange), the folder fd of the last entry is
  // kept for the next entry of the same folder.
  void ForgetKeptFolder();
  bool m_bKeepFolder = false;
  int m_nKeptFolder = -1;
  std::string m_strKeptFolder;
  // The group a file made in the kept folder gets; -1 when not known.
  gid_t m_nKeptFolderGroup = static_cast<gid_t>(-1);
  // This process's user and group, known inside ExtractRange.
  bool m_bKnowUser = false;
  uid_t m_nUser = 0;
  gid_t m_nGroup = 0;
  // Kept between entries: a new inflater and buffers per file would cost
  // more than inflating a small one.
  libdeflate_decompressor* m_pInflater = nullptr;
  CUninitializedBytes m_Compressed, m_Inflated;
};
