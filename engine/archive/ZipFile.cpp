#include "engine/archive/ZipFile.h"

#include "util/FileAPI.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/base/PrivateFiles.h"
#include "engine/archive/ZipArchiveWriter.h"
#include "engine/base/ProcessObject.h"
#include "engine/base/ReserveConfDB.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/Security.h"
#include "util/CharEscapeText.h"
#include "util/LocalTimeZone.h"
#include "util/NativeText.h"

namespace {



CZipTime TimeOf(const struct timespec& time) { return CZipTime{time.tv_sec, static_cast<int32_t>(time.tv_nsec)}; }

bool SameContentsState(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// The st_mode in the high half, the Windows attribute bits in the low one.
uint32_t ExternalAttributesOf(const struct stat& status) {
  DWORD attributes = 0;
  if (S_ISDIR(status.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(status.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return (static_cast<uint32_t>(status.st_mode) << 16) | attributes;
}

void AppendExtra(std::string& out, uint16_t id, const std::string& data) {
  out += static_cast<char>(id & 0xFF);
  out += static_cast<char>(id >> 8);
  out += static_cast<char>(data.size() & 0xFF);
  out += static_cast<char>(data.size() >> 8);
  out += data;
}

// The times of an entry, in both of its headers.
std::string TimeExtraOf(const struct stat& status) {
  const CZipTime modification = TimeOf(status.st_mtim);
  std::string extra;
  AppendExtra(extra, ZipMeta::NTFS_EXTRA,
              ZipMeta::EncodeNtfsTimes(modification, TimeOf(status.st_atim), TimeOf(status.st_ctim)));
  AppendExtra(extra, ZipMeta::UNIX_TIME_EXTRA, ZipMeta::EncodeUnixTime(modification, true));
  return extra;
}

std::string ErrorText(int error) { return strerror(error ? error : EIO); }

// How libzip takes an entry name: as UTF-8, or, for a file name that is not
// UTF-8, as its bytes (libzip refuses such a name as UTF-8, and writes it
// unflagged, the way zip tools on Unix keep it).
zip_flags_t NameEncoding(const std::string& name) { return IsValidUtf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW; }

// Room for the extended attributes and for the holes of one entry in its
// headers' extra fields (64 KiB with the times and the ZIP64 sizes).
constexpr size_t SECURITY_EXTRA_ROOM = 48 * 1024;
constexpr size_t HOLES_EXTRA_ROOM = 8 * 1024;

// What a new archive's writer reads at a time from a stored file, and how
// many of its bytes pass between two looks at cancellation.
constexpr size_t READ_PIECE = 1u << 20;
constexpr uint64_t CANCEL_EVERY = 64ull << 20;
// How many of a big file's bytes the run is told of at a time while the
// file is read: a file read whole in one go is told of once, at its end.
constexpr uint64_t REPORT_EVERY = 1ull << 20;

}  // namespace

// An entry of a new archive, kept until Close writes it.
// A backup adds a million of these: a file's slot holds its name and its
// source (which holds its state); only folders, links and buffers have a
// state and bytes of their own.
struct CZipFile::CEntrySlot {
  // HARD_LINK: a second name of a file added before under another name.
  enum EKind : uint8_t { FOLDER, LINK, FILE, BUFFER, HARD_LINK };
  EKind Kind = FILE;
  bool Deleted = false;
  std::string Name;  // a folder's ends with '/'
  bool HasNames = false;  // a file whose other names follow as hard links
  struct CHeld {
    struct stat Status {};
    // A link's target, a buffer's bytes, a folder's path (its attributes
    // are read as it is written), a hard link's first entry name.
    std::string Data;
    std::string Path;  // a link's own path, which the run names it by
  };
  std::unique_ptr<CHeld> Held;  // all but a file's
  CSourceState* Source = nullptr;  // a file's
  std::shared_ptr<const std::string> Password;  // enciphered with it when set

  const struct stat& Status() const;
  size_t DataSize() const { return Held ? Held->Data.size() : 0; }
};

// A file read when the archive is written: it is opened late, so that a
// backup of many files holds one descriptor at a time, and compared before
// and after reading, so that a file written meanwhile is reported.
struct CZipFile::CSourceState {
  std::string Path;
  // The entry's name (UTF-8): the slot's in a new archive, else its own.
  std::string OwnName;
  const std::string* Name = &OwnName;
  KString EntryName() const { return FromNativeText(*Name); }
  // Where the bytes come from another file (a file's differences): the
  // path of the file they stand for.
  std::string ShownPath;
  // The run names a file by the path its user knows, not by its entry name
  // (which has no leading '/').
  KString ShownName() const { return Plugin ? PluginPath : FromNativeText(ShownPath.empty() ? Path : ShownPath); }
  struct stat Before {};
  int Fd = -1;
  zip_error_t Error{};
  CZipFile* Owner = nullptr;
  bool Missing = false;
  // Deflated on the workers; otherwise libzip reads and compresses it.
  bool Parallel = false;
  // Read through a file system plug-in (another computer's file).
  bool Plugin = false;
  KString PluginPath;  // a plug-in's file only
  CFileHandle PluginFile;
  zip_int64_t Index = -1;
  // libzip let go of the source: the entry was replaced or deleted.
  bool Freed = false;
  size_t Job = SIZE_MAX;
  int Stage = 0;  // 0 before open, 1 open, 2 closed

  void ReportUnreadable(int error) {
    // The file vanished or became unreadable after it was listed: it is
    // stored empty now and dropped from the archive afterwards.
    Missing = true;
    Owner->m_problems.Add(EntryName() + _T(": ") + FromNativeText(strerror(error)));
    Owner->m_failed.Add(EntryName());
  }

  // The file is in the archive now: the run's statistics count it, once.
  // libzip closes sources on the thread that writes the archive.
  bool Reported = false;
  void ReportWritten() {
    if (Reported || !Owner->m_pProcess) return;
    Reported = true;
    // Named with its first part when its bytes were told as it was read.
    const KString name = ShownName();
    Owner->m_pProcess->ReportFileProcessed(Listed(), Told ? nullptr : static_cast<const TCHAR*>(name), Told);
  }

  // `done` of the file's bytes are read (and deflated): a big file is
  // counted as it goes, so that a run at a file of gigabytes is seen to
  // move. No more than the size it was announced with is told before its
  // end, however much it grew.
  uint64_t Told = 0;
  void ReportRead(uint64_t done) {
    if (Reported || !Owner->m_pProcess || done >= Listed() || done < Told + REPORT_EVERY) return;
    Owner->m_pProcess->ReportFileBytes(Told, done, ShownName());
    Told = done;
  }
  uint64_t Listed() const { return Before.st_size > 0 ? static_cast<uint64_t>(Before.st_size) : 0; }
  uint64_t ReadSoFar = 0;  // by libzip, since it opened the source

  ~CSourceState() {
    if (Fd >= 0) close(Fd);
    zip_error_fini(&Error);
  }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<CSourceState*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        self->ReadSoFar = 0;
        if (self->Plugin) {
          self->PluginFile = CFileAPI::open_rb(self->PluginPath);
          if (self->PluginFile.IsFailed()) self->ReportUnreadable(errno ? errno : EIO);
          return 0;
        }
        self->Fd = open(self->Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (self->Fd < 0) self->ReportUnreadable(errno);
        return 0;
      case ZIP_SOURCE_READ: {
        if (self->Plugin) {
          if (self->PluginFile.IsFailed()) return 0;
          const int got = CFileAPI::read(self->PluginFile, data, static_cast<unsigned>(std::min<zip_uint64_t>(length, 1u << 30)));
          if (got < 0) {
            zip_error_set(&self->Error, ZIP_ER_READ, errno);
            self->Owner->m_strReadFailure = self->EntryName();
            return -1;
          }
          self->ReadSoFar += static_cast<uint64_t>(got);
          self->ReportRead(self->ReadSoFar);
          return got;
        }
        if (self->Fd < 0) return 0;
        ssize_t got;
        do {
          got = read(self->Fd, data, length);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
          zip_error_set(&self->Error, ZIP_ER_READ, errno);
          self->Owner->m_strReadFailure = self->EntryName();
          return -1;
        }
        self->ReadSoFar += static_cast<uint64_t>(got);
        self->ReportRead(self->ReadSoFar);
        return got;
      }
      case ZIP_SOURCE_CLOSE:
        self->ReportWritten();
        if (self->Plugin) {
          if (!self->PluginFile.IsFailed()) CFileAPI::close(self->PluginFile);
          return 0;
        }
        if (self->Fd >= 0) {
          struct stat after {};
          if (fstat(self->Fd, &after) == 0 && !SameContentsState(self->Before, after))
            self->Owner->m_problems.Add(self->EntryName() + _T(": the file changed while it was read"));
          close(self->Fd);
          self->Fd = -1;
        }
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->Error);
        if (!st) return -1;
        zip_stat_init(st);
        st->mtime = self->Before.st_mtim.tv_sec;
        st->valid |= ZIP_STAT_MTIME;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->Error, data, length);
      case ZIP_SOURCE_FREE:
        self->Freed = true;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      default:
        zip_error_set(&self->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // The source of an entry deflated by the workers: libzip is told that the
  // bytes are deflated already and copies them as they are (enciphering
  // them when asked). When the whole file fits in the deflater's window the
  // sizes and CRC are known before the entry is written; a bigger file
  // streams, and libzip learns them when it has read it (the entry then has
  // ZIP64 sizes in its local header).
  static zip_int64_t ParallelCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<CSourceState*>(state);
    CParallelDeflater* deflater = self->Owner->m_pDeflater.get();
    const bool ready = deflater && self->Job != SIZE_MAX;
    switch (command) {
      case ZIP_SOURCE_OPEN: {
        if (!ready) {
          zip_error_set(&self->Error, ZIP_ER_INTERNAL, 0);
          return -1;
        }
        int error = deflater->WaitOpened(self->Job);
        if (error < 0) {
          zip_error_set(&self->Error, ZIP_ER_CANCELLED, 0);
          return -1;
        }
        if (error > 0) self->ReportUnreadable(error);
        self->Stage = 1;
        return 0;
      }
      case ZIP_SOURCE_READ: {
        if (!ready) return 0;
        int error = 0;
        int64_t got = deflater->Read(self->Job, data, length, error);
        if (got < 0) {
          zip_error_set(&self->Error, error == ECANCELED ? ZIP_ER_CANCELLED : ZIP_ER_READ,
                        error == ECANCELED ? 0 : error);
          if (error != ECANCELED) self->Owner->m_strReadFailure = self->EntryName();
          return -1;
        }
        self->ReportRead(deflater->GetTakenBytes(self->Job));
        return got;
      }
      case ZIP_SOURCE_CLOSE:
        self->ReportWritten();
        if (ready && self->Stage == 1) {
          deflater->Finish(self->Job);
          if (!self->Missing && deflater->HasChanged(self->Job))
            self->Owner->m_problems.Add(self->EntryName() + _T(": the file changed while it was read"));
        }
        self->Stage = 2;
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->Error);
        if (!st) return -1;
        zip_stat_init(st);
        st->mtime = self->Before.st_mtim.tv_sec;
        st->comp_method = ZIP_CM_DEFLATE;
        st->valid |= ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
        if (ready && (self->Stage == 2 || (self->Stage == 0 && deflater->FitsWindow(self->Job) &&
                                           deflater->WaitAll(self->Job)))) {
          CParallelDeflater::CTotals totals = deflater->GetTotals(self->Job);
          st->size = totals.Size;
          st->comp_size = totals.Compressed;
          st->crc = totals.Crc;
          st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
        }
        return sizeof(*st);
      }
      default:
        return Callback(state, data, length, command);
    }
  }
};

const struct stat& CZipFile::CEntrySlot::Status() const {
  static const struct stat none {};
  return Held ? Held->Status : Source ? Source->Before : none;
}

// Each entry's time is converted to local time as the archive is read
// or written: the zone is read once, not at each entry.
CZipFile::CZipFile() { CLocalTimeZone::IsReadOnce(); }

CZipFile::~CZipFile() { Discard(); }

int CZipFile::Fail(const KString& text) {
  m_strError = text;
  return 0;
}

int CZipFile::Open(const TCHAR* archive, int append) {
  Discard();
  m_strArchive = archive;
  m_bAppend = append != 0;
  m_problems.RemoveAll();
  m_failed.RemoveAll();
  m_strReadFailure.Empty();
  m_bCanceled = 0;
  m_nErrorNumber = 0;
  // Read once per archive: all its names are written one way.
  m_bSpecialNames = CReserveConfDB().GetValue(_T("FileNameEncodeMode")) == KString(_T("SPECIAL_CHAR1"));
  int error = 0;
  // A new archive is built beside its name and renamed into place whole
  // (CZipArchiveWriter, owner-only): nothing may stand under the name
  // before that, or a run killed half way would leave an empty "archive"
  // there. A folder that takes no new file fails here, as before.
  const std::string native = NativeText(archive);
  struct stat existing {};
  if (stat(native.c_str(), &existing) != 0 && errno == ENOENT) {
    const size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    if (access(folder.c_str(), W_OK | X_OK) != 0 && errno != ENOENT)
      return Fail(KString(archive) + _T(": cannot be made private"));
    m_bOwnWriter = true;
    m_bAppend = false;
    return 1;
  }
  // An archive holds files of any mode: it is its owner's alone. libzip
  // writes a new archive with the mode of the file it replaces.
  bool made = false;
  if (!MakePrivateFile(archive, made)) {
    m_nErrorNumber = errno;
    return Fail(KString(archive) + _T(": cannot be made private (") + FromNativeText(strerror(m_nErrorNumber)) + _T(")"));
  }
  m_bMadeFile = made;
  if (!append || made) {
    // A new archive (also one to add to that did not exist: libzip takes
    // the empty file made above for a damaged archive) is written by
    // CloseNew, front to back.
    m_bOwnWriter = true;
    m_bAppend = false;
    return 1;
  }
  m_pZip = zip_open(NativeText(archive).c_str(), append ? ZIP_CREATE : (ZIP_CREATE | ZIP_TRUNCATE), &error);
  if (!m_pZip) {
    if (made) unlink(NativeText(archive).c_str());
    m_bMadeFile = false;
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    KString text = FromNativeText(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return Fail(KString(archive) + _T(": ") + text);
  }
  return 1;
}

void CZipFile::SetParallelLimits(const CParallelDeflater::CLimits& limits) {
  m_limits = limits;
  // Workers already started keep their limits: the entries are deflated
  // again at Close under the new ones.
  if (!m_pDeflater) return;
  StopWritingEarly();
  m_pDeflater.reset();
  m_nJobsWritten = 0;
  for (const auto& source : m_sources) source->Job = SIZE_MAX;
}

void CZipFile::SetPassword(const TCHAR* password) {
  m_password = NativeText(password);
  m_pPassword = m_password.empty() ? nullptr : std::make_shared<const std::string>(m_password);
}

void CZipFile::SetComment(const TCHAR* comment) {
  m_comment = NativeText(comment);
  m_bCommentSet = true;
}

int CZipFile::SetEntryMeta(int64_t index, const struct stat& status, bool owner) {
  zip_uint64_t at = static_cast<zip_uint64_t>(index);
  if (zip_file_set_external_attributes(m_pZip, at, 0, ZIP_OPSYS_UNIX, ExternalAttributesOf(status)) != 0) return 0;
  CZipTime modification = TimeOf(status.st_mtim);
  std::string ntfs = ZipMeta::EncodeNtfsTimes(modification, TimeOf(status.st_atim), TimeOf(status.st_ctim));
  std::string unixTime = ZipMeta::EncodeUnixTime(modification, true);
  zip_file_set_mtime(m_pZip, at, status.st_mtim.tv_sec, 0);
  if (owner) {
    const std::string ids = ZipMeta::EncodeUnixOwner(status.st_uid, status.st_gid);
    if (zip_file_extra_field_set(m_pZip, at, ZipMeta::UNIX_OWNER_EXTRA, ZIP_EXTRA_FIELD_NEW,
                                 reinterpret_cast<const zip_uint8_t*>(ids.data()), static_cast<zip_uint16_t>(ids.size()),
                                 ZIP_FL_LOCAL | ZIP_FL_CENTRAL) < 0)
      return 0;
  }
  return zip_file_extra_field_set(m_pZip, at, ZipMeta::NTFS_EXTRA, ZIP_EXTRA_FIELD_NEW,
                                  reinterpret_cast<const zip_uint8_t*>(ntfs.data()), static_cast<zip_uint16_t>(ntfs.size()),
                                  ZIP_FL_LOCAL | ZIP_FL_CENTRAL) >= 0 &&
         zip_file_extra_field_set(m_pZip, at, ZipMeta::UNIX_TIME_EXTRA, ZIP_EXTRA_FIELD_NEW,
                                  reinterpret_cast<const zip_uint8_t*>(unixTime.data()),
                                  static_cast<zip_uint16_t>(unixTime.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL) >= 0;
}

int CZipFile::AddFile(const TCHAR* path, const TCHAR* entryName, const TCHAR* shownPath) {
  if (!IsOpen()) return Fail(_T("no archive is open"));
  std::string native = NativeText(path);
  std::string name = ZipMeta::MakeEntryName(entryName);
  if (name.empty()) return Fail(KString(entryName) + _T(": not a valid entry name"));
  struct stat status {};
  // A file of another computer is read through its file system plug-in.
  const bool plugin = CFileAPI::find_file_system(path) != nullptr;
  if (plugin) {
    _stat64 remote{};
    if (CFileAPI::stat(path, &remote) != 0) return Fail(KString(path) + _T(": ") + FromNativeText(strerror(errno)));
    status.st_mode = remote.st_mode;
    status.st_size = remote.st_size;
    status.st_mtim.tv_sec = remote.st_mtime;
    status.st_atim.tv_sec = remote.st_atime;
    status.st_ino = remote.st_ino;
    status.st_dev = remote.st_dev;
  } else if (lstat(native.c_str(), &status) != 0) {
    return Fail(KString(path) + _T(": ") + FromNativeText(strerror(errno)));
  }
  // What both writers keep of an entry: a link's target, a file's source.
  auto readLinkTarget = [&](std::string& target) {
    target.assign(static_cast<size_t>(status.st_size > 0 ? status.st_size : 4096), '\0');
    const ssize_t length = readlink(native.c_str(), target.data(), target.size());
    if (length < 0) return false;
    target.resize(static_cast<size_t>(length));
    return true;
  };
  auto newSource = [&] {
    auto state = std::make_unique<CSourceState>();
    state->Path = native;
    if (!m_bOwnWriter) state->OwnName = name;
    state->Before = status;
    state->Owner = this;
    state->Parallel = m_nLevel > 0;
    state->Plugin = plugin;
    if (plugin) state->PluginPath = path;
    if (shownPath) state->ShownPath = NativeText(shownPath);
    return state;
  };

  if (m_bOwnWriter) {
    CEntrySlot slot;
    slot.Name = name;
    if (!S_ISREG(status.st_mode)) {
      slot.Held = std::make_unique<CEntrySlot::CHeld>();
      slot.Held->Status = status;
    }
    if (S_ISDIR(status.st_mode)) {
      slot.Kind = CEntrySlot::FOLDER;
      slot.Name += '/';
      if (m_slotOf.count(slot.Name)) return Fail(KString(entryName) + _T(": the archive has this folder already"));
      m_impliedFolders.erase(slot.Name);
      if (!plugin) slot.Held->Data = native;
    } else if (S_ISREG(status.st_mode) && !plugin && status.st_nlink > 1 && IsSecondName(slot.Name, status)) {
      slot.Kind = CEntrySlot::HARD_LINK;
      slot.Held = std::make_unique<CEntrySlot::CHeld>();
      slot.Held->Status = status;
      slot.Held->Data = m_firstNames.find({status.st_dev, status.st_ino})->second;
      m_hardLinkPaths[slot.Name] = native;
    } else if (S_ISLNK(status.st_mode)) {
      slot.Kind = CEntrySlot::LINK;
      slot.Held->Path = native;
      if (!readLinkTarget(slot.Held->Data)) return Fail(KString(path) + _T(": ") + FromNativeText(strerror(errno)));
    } else if (S_ISREG(status.st_mode)) {
      auto state = newSource();
      slot.Kind = CEntrySlot::FILE;
      slot.Source = state.get();
      slot.Password = m_pPassword;
      m_sources.push_back(std::move(state));
    } else {
      return Fail(KString(path) + _T(": not a file, folder or link"));
    }
    CSourceState* added = slot.Source;
    if (m_bFolderEntries && !plugin) AddParentFolders(native, slot.Name);
    PlaceEntry(std::move(slot));
    // The entries are written in the order they are added: the workers may
    // start on this file now.
    if (added && added->Parallel && m_bDeflateWhileAdding) {
      if (!m_pDeflater) {
        m_pDeflater = std::make_unique<CParallelDeflater>(m_nLevel, m_limits);
        m_pDeflater->Start();
      }
      added->Job = added->Plugin ? m_pDeflater->AddPluginJob(added->PluginPath, added->Before)
                                 : m_pDeflater->AddJob(added->Path, added->Before);
    }
    WriteEarly();
    return 1;
  }

  zip_int64_t index;
  if (S_ISDIR(status.st_mode)) {
    index = zip_dir_add(m_pZip, name.c_str(), NameEncoding(name));
  } else if (S_ISLNK(status.st_mode)) {
    std::string target;
    if (!readLinkTarget(target)) return Fail(KString(path) + _T(": ") + FromNativeText(strerror(errno)));
    // libzip frees the copy with the source.
    void* copy = malloc(target.size() + 1);
    if (!copy) return Fail(_T("out of memory"));
    memcpy(copy, target.data(), target.size());
    zip_source_t* source = zip_source_buffer(m_pZip, copy, target.size(), 1);
    if (!source) {
      free(copy);
      return Fail(FromNativeText(zip_strerror(m_pZip)));
    }
    index = zip_file_add(m_pZip, name.c_str(), source, NameEncoding(name) | ZIP_FL_OVERWRITE);
    if (index < 0) zip_source_free(source);
  } else if (S_ISREG(status.st_mode)) {
    auto state = newSource();
    zip_error_init(&state->Error);
    zip_source_t* source = zip_source_function(
        m_pZip, state->Parallel ? &CSourceState::ParallelCallback : &CSourceState::Callback, state.get());
    if (!source) return Fail(FromNativeText(zip_strerror(m_pZip)));
    index = zip_file_add(m_pZip, name.c_str(), source, NameEncoding(name) | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      return Fail(FromNativeText(zip_strerror(m_pZip)));
    }
    state->Index = index;
    m_sources.push_back(std::move(state));
    // A new archive writes its entries in the order they are added: the
    // workers may start on this file now. (An appended archive's entries
    // are ordered by libzip among the old ones; they wait for Close.)
    CSourceState& added = *m_sources.back();
    if (added.Parallel && m_bDeflateWhileAdding && !m_bAppend) {
      if (!m_pDeflater) {
        m_pDeflater = std::make_unique<CParallelDeflater>(m_nLevel, m_limits);
        m_pDeflater->Start();
      }
      added.Job = added.Plugin ? m_pDeflater->AddPluginJob(added.PluginPath, added.Before)
                               : m_pDeflater->AddJob(added.Path, added.Before);
    }
    // Deflated entries keep libzip's default method, so that it takes the
    // source's deflated bytes without compressing them again.
    if (!m_sources.back()->Parallel)
      zip_set_file_compression(m_pZip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (!m_password.empty() &&
        zip_file_set_encryption(m_pZip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, m_password.c_str()) != 0)
      return Fail(FromNativeText(zip_strerror(m_pZip)));
  } else {
    return Fail(KString(path) + _T(": not a file, folder or link"));
  }
  if (index < 0) return Fail(FromNativeText(zip_strerror(m_pZip)));
  if (!SetEntryMeta(index, status, !plugin)) return Fail(FromNativeText(zip_strerror(m_pZip)));
  return 1;
}

int CZipFile::AddBuffer(const TCHAR* entryName, const void* data, size_t size, int64_t modificationTime) {
  if (!IsOpen()) return Fail(_T("no archive is open"));
  std::string name = ZipMeta::MakeEntryName(entryName);
  if (name.empty()) return Fail(KString(entryName) + _T(": not a valid entry name"));
  if (m_bOwnWriter) {
    CEntrySlot slot;
    slot.Kind = CEntrySlot::BUFFER;
    slot.Name = name;
    slot.Held = std::make_unique<CEntrySlot::CHeld>();
    if (size) slot.Held->Data.assign(static_cast<const char*>(data), size);
    slot.Held->Status.st_mode = S_IFREG | 0644;
    slot.Held->Status.st_mtim.tv_sec = modificationTime;
    slot.Held->Status.st_atim = slot.Held->Status.st_ctim = slot.Held->Status.st_mtim;
    slot.Password = m_pPassword;
    PlaceEntry(std::move(slot));
    WriteEarly();
    return 1;
  }
  void* copy = malloc(size ? size : 1);
  if (!copy) return Fail(_T("out of memory"));
  if (size) memcpy(copy, data, size);
  zip_source_t* source = zip_source_buffer(m_pZip, copy, size, 1);
  if (!source) {
    free(copy);
    return Fail(FromNativeText(zip_strerror(m_pZip)));
  }
  zip_int64_t index = zip_file_add(m_pZip, name.c_str(), source, NameEncoding(name) | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    return Fail(FromNativeText(zip_strerror(m_pZip)));
  }
  if (!m_password.empty() &&
      zip_file_set_encryption(m_pZip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, m_password.c_str()) != 0)
    return Fail(FromNativeText(zip_strerror(m_pZip)));
  struct stat status {};
  status.st_mode = S_IFREG | 0644;
  status.st_mtim.tv_sec = modificationTime;
  status.st_atim = status.st_ctim = status.st_mtim;
  return SetEntryMeta(index, status, false) ? 1 : Fail(FromNativeText(zip_strerror(m_pZip)));
}

int CZipFile::DeleteEntry(const TCHAR* entryName) {
  if (!IsOpen()) return 0;
  std::string name = ZipMeta::MakeEntryName(entryName);
  // A folder's entry is named with a final '/'.
  const size_t length = entryName ? std::char_traits<TCHAR>::length(entryName) : 0;
  if (!name.empty() && length && entryName[length - 1] == '/') name += '/';
  if (m_bOwnWriter) {
    auto found = m_slotOf.find(name);
    if (found == m_slotOf.end()) return 0;
    CEntrySlot& slot = SlotAt(found->second);
    // The deflater's jobs no longer match the entries: Close sorts it out.
    StopWritingEarly();
    slot.Deleted = true;
    if (slot.Source) slot.Source->Freed = true;
    m_slotOf.erase(found);
    return 1;
  }
  zip_int64_t index = ZipMeta::LocateName(m_pZip, name);
  return index >= 0 && zip_delete(m_pZip, static_cast<zip_uint64_t>(index)) == 0;
}

namespace {

struct CCloseCallbacks {
  CProcessObject* Process;
  int* Canceled;
};

void OnProgress(zip_t*, double done, void* state) {
  auto* callbacks = static_cast<CCloseCallbacks*>(state);
  CProgressPair pair{1000, static_cast<uint64_t>(done * 1000)};
  callbacks->Process->SendProcessMessage(PM_PROGRESS, &pair);
}

int OnCancel(zip_t*, void* state) {
  auto* callbacks = static_cast<CCloseCallbacks*>(state);
  if (!*callbacks->Canceled && callbacks->Process->IsProcessCanceled()) *callbacks->Canceled = 1;
  return *callbacks->Canceled;
}

}  // namespace

int CZipFile::Close() {
  if (m_bOwnWriter) return CloseNew();
  if (!m_pZip) return Fail(_T("no archive is open"));
  if (m_bCommentSet && zip_set_archive_comment(m_pZip, m_comment.data(), static_cast<zip_uint16_t>(m_comment.size())) != 0)
    return Fail(FromNativeText(zip_strerror(m_pZip)));
  CCloseCallbacks callbacks{m_pProcess, &m_bCanceled};
  if (m_pProcess) {
    zip_register_progress_callback_with_state(m_pZip, 0.01, OnProgress, nullptr, &callbacks);
    zip_register_cancel_callback_with_state(m_pZip, OnCancel, nullptr, &callbacks);
  }
  // libzip writes the entries in the order of their indexes; the workers
  // deflate them in that order, so that the writer never waits for a file
  // the window has no room for.
  std::vector<CSourceState*> live;
  for (const auto& source : m_sources)
    if (source->Parallel && !source->Freed) live.push_back(source.get());
  std::stable_sort(live.begin(), live.end(), [](const CSourceState* a, const CSourceState* b) { return a->Index < b->Index; });
  m_strReadFailure.Empty();
  MatchDeflater(live);
  const int closed = zip_close(m_pZip);
  // The workers are stopped and joined before anything else happens, also
  // when the write failed or was cancelled half-way.
  m_pDeflater.reset();
  if (closed != 0) {
    KString text = m_bCanceled ? KString(_T("cancelled")) : FromNativeText(zip_strerror(m_pZip));
    if (!m_bCanceled && !m_strReadFailure.IsEmpty()) text = m_strReadFailure + _T(": ") + text;
    zip_discard(m_pZip);
    m_pZip = nullptr;
    m_sources.clear();
    DropMadeFile();
    return Fail(m_strArchive + _T(": ") + text);
  }
  m_pZip = nullptr;
  m_sources.clear();
  m_bMadeFile = false;
  NarrowToOwner(m_strArchive);
  if (m_failed.GetSize()) {
    // The entries of files that vanished hold nothing; they must not pass
    // for empty files at a restore.
    int error = 0;
    zip_t* again = zip_open(NativeText(m_strArchive).c_str(), 0, &error);
    if (!again) return Fail(m_strArchive + _T(": cannot be reopened to drop unreadable files"));
    for (int i = 0; i < m_failed.GetSize(); ++i) {
      zip_int64_t index = ZipMeta::LocateName(again, NativeText(m_failed[i]));
      if (index >= 0) zip_delete(again, static_cast<zip_uint64_t>(index));
    }
    if (zip_close(again) != 0) {
      zip_discard(again);
      return Fail(m_strArchive + _T(": cannot drop unreadable files"));
    }
  }
  return 1;
}

bool CZipFile::DeflaterMatches(const std::vector<CSourceState*>& live) const {
  // The jobs of the entries written early come first.
  if (m_pDeflater->GetLevel() != m_nLevel || m_pDeflater->GetJobCount() != m_nJobsWritten + live.size()) return false;
  for (size_t i = 0; i < live.size(); ++i)
    if (live[i]->Job != m_nJobsWritten + i) return false;
  return true;
}

void CZipFile::Discard() {
  if (m_pZip) zip_discard(m_pZip);
  m_pZip = nullptr;
  m_pDeflater.reset();
  m_pWriter.reset();  // its work file goes with it
  m_slotOf.clear();
  m_entries.clear();
  m_firstNames.clear();
  m_writtenFirstNames.clear();
  m_hardLinkPaths.clear();
  m_impliedFolders.clear();
  m_pendingFolders.clear();
  m_bOwnWriter = false;
  m_sources.clear();
  m_nWrittenSlots = m_nJobsWritten = 0;
  m_bEarlyStopped = m_bEarlyFailed = false;
  m_nProgressDone = 0;
  DropMadeFile();
}

void CZipFile::DropMadeFile() {
  if (!m_bMadeFile) return;
  m_bMadeFile = false;
  // Still the empty file Open made: libzip wrote nothing into it.
  struct stat status {};
  const std::string path = NativeText(m_strArchive);
  if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) unlink(path.c_str());
}

int CZipFile::CreateZIPArchive(const TCHAR* archive, int append, const KStringArray& files,
                               const KStringArray* entryNames, int compress, const TCHAR* password,
                               CProcessObject* process) {
  CZipFile zip;
  if (!zip.Open(archive, append)) return 0;
  zip.SetCompressionLevel(compress ? 6 : 0);
  zip.SetPassword(password);
  zip.SetProcess(process);
  for (int i = 0; i < files.GetSize(); ++i) {
    const TCHAR* name = entryNames && i < entryNames->GetSize() ? static_cast<const TCHAR*>((*entryNames)[i])
                                                                 : static_cast<const TCHAR*>(files[i]);
    if (!zip.AddFile(files[i], name)) return 0;
  }
  return zip.Close() && zip.GetFailedEntries().GetSize() == 0;
}

void CZipFile::PlaceEntry(CEntrySlot slot) {
  auto found = m_slotOf.find(slot.Name);
  if (found == m_slotOf.end()) {
    m_entries.push_back(std::move(slot));
    CEntrySlot& placed = m_entries.back();
    if (placed.Source) placed.Source->Name = &placed.Name;
    m_slotOf.emplace(placed.Name, m_nWrittenSlots + m_entries.size() - 1);
    return;
  }
  // A file added again under a name keeps the entry's place, with what
  // was added last. Its name, which the index refers to, stays.
  StopWritingEarly();
  CEntrySlot& old = SlotAt(found->second);
  if (old.Source) old.Source->Freed = true;
  old.Kind = slot.Kind;
  old.Held = std::move(slot.Held);
  old.Source = slot.Source;
  if (old.Source) old.Source->Name = &old.Name;
  old.Password = std::move(slot.Password);
  old.Deleted = false;
}

bool CZipFile::ReportProgress(uint64_t done) {
  if (!m_pProcess || m_bCanceled) return !m_bCanceled;
  if (m_bEarlyWriting) {
    // The whole is not known while files are added: no share is told,
    // and cancellation is looked at every so many entries.
    if ((++m_nEarlyWritten & 1023) == 0 && m_pProcess->IsProcessCanceled()) m_bCanceled = 1;
    return !m_bCanceled;
  }
  const int permille = m_nProgressTotal ? static_cast<int>(std::min<uint64_t>(done, m_nProgressTotal) * 1000 / m_nProgressTotal)
                                        : (done ? 1000 : 0);
  // A message for each hundredth, and a look at cancellation with it.
  if (m_nProgressSent >= 0 && permille < m_nProgressSent + 10 && !(permille == 1000 && m_nProgressSent != 1000))
    return true;
  m_nProgressSent = permille;
  CProgressPair pair{1000, static_cast<uint64_t>(permille)};
  m_pProcess->SendProcessMessage(PM_PROGRESS, &pair);
  if (m_pProcess->IsProcessCanceled()) m_bCanceled = 1;
  return !m_bCanceled;
}

void CZipFile::AddParentFolders(const std::string& native, const std::string& name) {
  // The entry's folders are the last folders of its path, when the name
  // is the path's end (a name of the caller's own choice has none).
  std::string_view folders = name;
  if (!folders.empty() && folders.back() == '/') folders.remove_suffix(1);
  std::string path = native;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<std::pair<std::string, std::string>> missing;  // entry name, path; deepest first
  for (size_t slash; (slash = folders.rfind('/')) != std::string_view::npos;) {
    const std::string_view leaf = folders.substr(slash + 1);
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos || std::string_view(path).substr(cut + 1) != leaf) break;
    path.resize(cut);
    folders = folders.substr(0, slash);
    std::string folderName = std::string(folders) + '/';
    if (m_slotOf.count(folderName) || m_impliedFolders.count(folderName)) break;  // its own folders are there too
    missing.emplace_back(std::move(folderName), path.empty() ? std::string("/") : path);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    CEntrySlot folder;
    folder.Held = std::make_unique<CEntrySlot::CHeld>();
    if (lstat(it->second.c_str(), &folder.Held->Status) != 0 || !S_ISDIR(folder.Held->Status.st_mode)) break;
    folder.Kind = CEntrySlot::FOLDER;
    folder.Name = std::move(it->first);
    folder.Held->Data = std::move(it->second);
    m_impliedFolders.insert(folder.Name);
    m_pendingFolders.push_back(std::move(folder));
  }
}

bool CZipFile::IsSecondName(const std::string& name, const struct stat& status) {
  // The first name met keeps the contents; a later one is a link to it, as
  // long as that entry is still there (a name added again is its own).
  auto [first, isNew] = m_firstNames.try_emplace({status.st_dev, status.st_ino}, name);
  if (isNew || first->second == name) return false;
  // A first name written early already carries no mark for its other
  // names: this one holds the contents itself.
  auto slot = m_slotOf.find(first->second);
  if (slot == m_slotOf.end() || SlotAt(slot->second).Kind != CEntrySlot::FILE) {
    first->second = name;
    return false;
  }
  SlotAt(slot->second).HasNames = true;
  return true;
}

bool CZipFile::ResolveHardLink(CEntrySlot& slot) {
  // The first name's entry, when it was written whole with this file's
  // contents: else this name holds the contents itself (stored, as its
  // workers' window has passed).
  const struct stat& status = slot.Status();
  auto first = m_slotOf.find(slot.Held->Data);
  if (first != m_slotOf.end()) {
    const CEntrySlot& target = SlotAt(first->second);
    if (target.Kind == CEntrySlot::FILE && !target.Deleted && target.Source && !target.Source->Missing &&
        target.Status().st_ino == status.st_ino && target.Status().st_dev == status.st_dev)
      return true;
  } else if (auto written = m_writtenFirstNames.find(slot.Held->Data);
             written != m_writtenFirstNames.end() && written->second == std::pair{status.st_dev, status.st_ino}) {
    // Written early, whole, with the mark of its other names.
    return true;
  }
  auto state = std::make_unique<CSourceState>();
  state->Path = m_hardLinkPaths[slot.Name];
  state->Name = &slot.Name;
  state->Before = status;
  state->Owner = this;
  slot.Kind = CEntrySlot::FILE;
  slot.Source = state.get();
  m_sources.push_back(std::move(state));
  return false;
}

void CZipFile::AddAttributeExtras(const CEntrySlot& slot, std::string& extra) {
  const bool plugin = slot.Source && slot.Source->Plugin;
  if (slot.Kind == CEntrySlot::BUFFER || plugin) return;
  // The owner before the times, where libzip puts it when it adds to an
  // archive.
  std::string owner;
  const struct stat& status = slot.Status();
  AppendExtra(owner, ZipMeta::UNIX_OWNER_EXTRA, ZipMeta::EncodeUnixOwner(status.st_uid, status.st_gid));
  extra.insert(0, owner);
  if (slot.HasNames) AppendExtra(extra, ZipMeta::HARD_LINK_EXTRA, std::string());
  const std::string* path = slot.Kind == CEntrySlot::FOLDER ? &slot.Held->Data
                            : slot.Kind == CEntrySlot::FILE  ? &slot.Source->Path
                                                             : nullptr;
  if (!path || path->empty()) return;
  std::string attributes;
  // A file gone since it was listed is reported as it is read. Extra
  // fields are not enciphered: an enciphered entry keeps its ACLs (ids and
  // permissions) but not the values of its other attributes.
  const bool enciphered = (slot.Password && !slot.Password->empty()) || (m_pPassword && !m_pPassword->empty());
  if (!ReadExtendedAttributeStreams(path->c_str(), attributes, enciphered) && GetLastError() != ERROR_FILE_NOT_FOUND &&
      GetLastError() != ERROR_PATH_NOT_FOUND)
    m_problems.Add(FromNativeText(slot.Name) + _T(": its extended attributes cannot be read"));
  // The extra fields of a header share 64 KiB with the ZIP64 sizes.
  if (attributes.size() > SECURITY_EXTRA_ROOM)
    m_problems.Add(FromNativeText(slot.Name) + _T(": its extended attributes are too large to be kept"));
  else if (!attributes.empty())
    AppendExtra(extra, ZipMeta::SECURITY_EXTRA, attributes);
  if (slot.Kind != CEntrySlot::FILE || status.st_blocks * 512 >= status.st_size) return;
  // Fewer blocks than bytes: the file may have holes. They are found
  // again now, as it is read.
  std::vector<ZipMeta::CHole> holes;
  const int fd = open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const off_t end = lseek(fd, 0, SEEK_END);
  for (off_t at = 0; at < end;) {
    const off_t hole = lseek(fd, at, SEEK_HOLE);
    if (hole < 0 || hole >= end) break;
    off_t data = lseek(fd, hole, SEEK_DATA);
    if (data < 0) data = end;  // a hole up to the end
    holes.push_back({static_cast<uint64_t>(hole), static_cast<uint64_t>(data - hole)});
    at = data;
  }
  close(fd);
  if (!holes.empty()) AppendExtra(extra, ZipMeta::HOLES_EXTRA, ZipMeta::EncodeHoles(std::move(holes), HOLES_EXTRA_ROOM));
}

bool CZipFile::WriteSlot(CZipArchiveWriter& writer, CEntrySlot& slot) {
  CZipArchiveWriter::CEntry entry;
  entry.Name = slot.Name;
  const struct stat& status = slot.Status();
  entry.ModificationTime = status.st_mtim.tv_sec;
  entry.ExternalAttributes = ExternalAttributesOf(status);
  entry.Extra = TimeExtraOf(status);
  entry.Password = slot.Password.get();
  if (m_bSpecialNames && IsValidUtf8(slot.Name)) {
    // Both names must fit the headers' 16-bit lengths; a name too long for
    // that stays as it is, and so does a name that is not UTF-8, which the
    // Unicode path field cannot hold.
    const std::string header = EncodeSpecialCharAscii(slot.Name);
    const std::string unicode = ZipMeta::EncodeUnicodePath(header, slot.Name);
    if (header != slot.Name && header.size() <= 0xFFFF && entry.Extra.size() + 4 + unicode.size() <= 0xFFFF) {
      AppendExtra(entry.Extra, ZipMeta::UNICODE_PATH_EXTRA, unicode);
      entry.Name = header;
    }
  }
  if (slot.Kind == CEntrySlot::HARD_LINK && ResolveHardLink(slot)) {
    // Written in the shape of a symbolic link to the first name, which
    // other tools make; a restore of ours makes the second name.
    struct stat link = slot.Status();
    link.st_mode = S_IFLNK | 0777;
    entry.ExternalAttributes = ExternalAttributesOf(link);
    AppendExtra(entry.Extra, ZipMeta::HARD_LINK_EXTRA, slot.Held->Data);
    const std::string text = ZipMeta::RelativeLinkText(slot.Name, slot.Held->Data);
    entry.Size = entry.Compressed = text.size();
    entry.Crc = static_cast<uint32_t>(libdeflate_crc32(0, text.data(), text.size()));
    if (!writer.BeginEntry(entry, true) || !writer.Write(text.data(), text.size()) || !writer.EndEntry(entry))
      return false;
    if (m_pProcess) {
      const auto path = m_hardLinkPaths.find(slot.Name);
      m_pProcess->ReportFileProcessed(0, FromNativeText(path != m_hardLinkPaths.end() ? path->second : slot.Name));
    }
    return ReportProgress(m_nProgressDone);
  }
  AddAttributeExtras(slot, entry.Extra);

  if (slot.Kind != CEntrySlot::FILE) {
    // Folders, links and buffers: bytes in memory. Buffers (catalogs,
    // information files) are deflated when that makes them smaller.
    // A folder's Data is its path, not contents.
    static const std::string none;
    const std::string& bytes = slot.Held && slot.Kind != CEntrySlot::FOLDER ? slot.Held->Data : none;
    entry.Size = bytes.size();
    entry.Crc = static_cast<uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
    std::string deflated;
    const std::string* stored = &bytes;
    if (slot.Kind == CEntrySlot::BUFFER && !bytes.empty()) {
      if (!m_pBufferCompressor) m_pBufferCompressor = libdeflate_alloc_compressor(CParallelDeflater::LibdeflateLevel(6));
      if (libdeflate_compressor* compressor = m_pBufferCompressor) {
        deflated.resize(libdeflate_deflate_compress_bound(compressor, bytes.size()));
        const size_t made = libdeflate_deflate_compress(compressor, bytes.data(), bytes.size(), deflated.data(), deflated.size());
        if (made && made < bytes.size()) {
          deflated.resize(made);
          stored = &deflated;
          entry.Method = CZipArchiveWriter::METHOD_DEFLATE;
        }
      }
    }
    entry.Compressed = stored->size();
    if (!writer.BeginEntry(entry, true) || !writer.Write(stored->data(), stored->size()) || !writer.EndEntry(entry))
      return false;
    // A link is a file of the run, counted as done like the others.
    if (slot.Kind == CEntrySlot::LINK && m_pProcess) m_pProcess->ReportFileProcessed(bytes.size(), FromNativeText(slot.Held->Path));
    m_nProgressDone += bytes.size();
    return ReportProgress(m_nProgressDone);
  }

  CSourceState& source = *slot.Source;
  const uint64_t listed = source.Before.st_size > 0 ? static_cast<uint64_t>(source.Before.st_size) : 0;
  uint64_t sinceCheck = 0;
  // Cancellation is looked at within a big entry too.
  auto checkCancel = [&](size_t bytes) {
    sinceCheck += bytes;
    if (sinceCheck < CANCEL_EVERY || !m_pProcess) return true;
    sinceCheck = 0;
    if (m_pProcess->IsProcessCanceled()) m_bCanceled = 1;
    return !m_bCanceled;
  };

  if (source.Parallel) {
    CParallelDeflater& deflater = *m_pDeflater;
    const int opened = deflater.WaitOpened(source.Job);
    if (opened < 0) return false;
    if (opened > 0) {
      // Gone or unreadable since it was listed: left out, and reported.
      source.ReportUnreadable(opened);
      deflater.Finish(source.Job);
      source.ReportWritten();
      m_nProgressDone += listed;
      return ReportProgress(m_nProgressDone);
    }
    // An entry that fits the window is written with its sizes in its
    // header; a bigger one streams and has them patched in afterwards.
    const bool known = deflater.FitsWindow(source.Job);
    if (known && !deflater.WaitAll(source.Job, [&](uint64_t done) { source.ReportRead(done); })) return false;
    entry.Method = CZipArchiveWriter::METHOD_DEFLATE;
    if (known) {
      const CParallelDeflater::CTotals totals = deflater.GetTotals(source.Job);
      entry.Size = totals.Size;
      entry.Compressed = totals.Compressed;
      entry.Crc = totals.Crc;
    }
    // A file read on past its listed size grows by a window at most;
    // deflated, it may come out a little bigger than it was.
    const uint64_t most = listed + m_limits.WindowBytes;
    if (!writer.BeginEntry(entry, known, most + most / 64 + (1u << 20))) return false;
    for (;;) {
      size_t room = 0;
      uint8_t* space = writer.Space(64 * 1024, room);
      if (!space) return false;
      int error = 0;
      const int64_t got = deflater.Read(source.Job, space, room, error);
      if (got < 0) {
        if (error != ECANCELED) m_strReadFailure = source.EntryName() + _T(": ") + FromNativeText(ErrorText(error));
        return false;
      }
      if (got == 0) break;
      if (!writer.Advance(static_cast<size_t>(got)) || !checkCancel(static_cast<size_t>(got))) return false;
      // What the archive holds of the file so far.
      if (!known) source.ReportRead(deflater.GetTakenBytes(source.Job));
    }
    deflater.Finish(source.Job);
    if (!known) {
      const CParallelDeflater::CTotals totals = deflater.GetTotals(source.Job);
      entry.Size = totals.Size;
      entry.Compressed = totals.Compressed;
      entry.Crc = totals.Crc;
    }
    if (!writer.EndEntry(entry)) return false;
    if (deflater.HasChanged(source.Job))
      m_problems.Add(source.EntryName() + _T(": the file changed while it was read"));
    source.ReportWritten();
    m_nProgressDone += listed;
    return ReportProgress(m_nProgressDone);
  }

  // Stored (level 0): read here, its sizes patched in at its end.
  int fd = -1;
  CFileHandle plugin;
  if (source.Plugin) {
    plugin = CFileAPI::open_rb(source.PluginPath);
    if (plugin.IsFailed()) {
      source.ReportUnreadable(errno ? errno : EIO);
      source.ReportWritten();
      return true;
    }
  } else {
    fd = open(source.Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      source.ReportUnreadable(errno);
      source.ReportWritten();
      return true;
    }
  }
  struct CCloser {
    int& Fd;
    CFileHandle& Plugin;
    ~CCloser() {
      if (Fd >= 0) close(Fd);
      if (!Plugin.IsFailed()) CFileAPI::close(Plugin);
    }
  } closer{fd, plugin};
  entry.Method = CZipArchiveWriter::METHOD_STORE;
  // A stored file may grow while it is read: ZIP64 sizes are reserved once
  // it is near enough to 4 GiB to pass it.
  if (!writer.BeginEntry(entry, false, listed + (256ull << 20))) return false;
  uint32_t crc = 0;
  uint64_t size = 0;
  for (;;) {
    size_t room = 0;
    uint8_t* space = writer.Space(64 * 1024, room);
    if (!space) return false;
    room = std::min(room, READ_PIECE);
    ssize_t got;
    if (source.Plugin) {
      got = CFileAPI::read(plugin, space, static_cast<unsigned>(room));
    } else {
      do {
        got = read(fd, space, room);
      } while (got < 0 && errno == EINTR);
    }
    if (got < 0) {
      m_strReadFailure = source.EntryName() + _T(": ") + FromNativeText(ErrorText(errno));
      return false;
    }
    if (got == 0) break;
    crc = static_cast<uint32_t>(libdeflate_crc32(crc, space, static_cast<size_t>(got)));
    size += static_cast<uint64_t>(got);
    if (!writer.Advance(static_cast<size_t>(got)) || !checkCancel(static_cast<size_t>(got))) return false;
    source.ReportRead(size);
  }
  if (fd >= 0) {
    struct stat after {};
    if (fstat(fd, &after) != 0 || !SameContentsState(source.Before, after))
      m_problems.Add(source.EntryName() + _T(": the file changed while it was read"));
  }
  entry.Crc = crc;
  entry.Size = entry.Compressed = size;
  if (!writer.EndEntry(entry)) return false;
  source.ReportWritten();
  m_nProgressDone += listed;
  return ReportProgress(m_nProgressDone);
}

void CZipFile::MatchDeflater(const std::vector<CSourceState*>& live) {
  if (m_pDeflater && !DeflaterMatches(live)) {
    // An entry was replaced or deleted, or the level changed, since the
    // workers started: what they made is dropped and every entry is
    // deflated again in the order it is written.
    m_pDeflater.reset();
    m_nJobsWritten = 0;
    for (const auto& source : m_sources) source->Job = SIZE_MAX;
  }
  if (!live.empty() && !m_pDeflater) {
    m_pDeflater = std::make_unique<CParallelDeflater>(m_nLevel, m_limits);
    for (CSourceState* source : live)
      source->Job = source->Plugin ? m_pDeflater->AddPluginJob(source->PluginPath, source->Before)
                                   : m_pDeflater->AddJob(source->Path, source->Before);
    m_pDeflater->Start();
  }
}

CZipFile::CEntrySlot& CZipFile::SlotAt(size_t number) { return m_entries[number - m_nWrittenSlots]; }

void CZipFile::StopWritingEarly() {
  if (m_bWriteWhileAdding) m_bEarlyStopped = true;
}

void CZipFile::WriteEarly() {
  if (!m_bWriteWhileAdding || !m_bDeflateWhileAdding || m_bEarlyStopped || !m_bOwnWriter) return;
  // The writer stays this many entries behind the last added: the workers'
  // window is that far ahead, so the entries it writes are deflated by then.
  const size_t behind = std::max<size_t>(m_limits.WindowBlocks, 64) * 2;
  while (m_entries.size() > behind) {
    CEntrySlot& slot = m_entries.front();
    // A file deflated while added has its job; one without waits for Close.
    if (slot.Source && slot.Source->Parallel && (!m_pDeflater || slot.Source->Job == SIZE_MAX)) {
      m_bEarlyStopped = true;
      return;
    }
    if (!m_pWriter) {
      m_pWriter = std::make_unique<CZipArchiveWriter>();
      if (!m_pWriter->Open(NativeText(m_strArchive))) {
        m_bEarlyStopped = m_bEarlyFailed = true;
        return;
      }
    }
    m_bEarlyWriting = true;
    const bool written = slot.Deleted || WriteSlot(*m_pWriter, slot);
    m_bEarlyWriting = false;
    if (!written) {
      m_bEarlyStopped = m_bEarlyFailed = true;
      return;
    }
    // What was held of the entry goes: its name, its job and its source.
    // A file whose other names follow is remembered, for them to point at.
    if (!slot.Deleted && slot.HasNames && slot.Kind == CEntrySlot::FILE && slot.Source && !slot.Source->Missing)
      m_writtenFirstNames.emplace(slot.Name, std::pair{slot.Source->Before.st_dev, slot.Source->Before.st_ino});
    if (!slot.Deleted) m_slotOf.erase(slot.Name);
    if (CSourceState* source = slot.Source) {
      if (m_pDeflater && source->Job != SIZE_MAX) {
        m_pDeflater->Forget(source->Job);
        ++m_nJobsWritten;
      }
      while (!m_sources.empty() && m_sources.front().get() == source) m_sources.pop_front();
    }
    m_entries.pop_front();
    ++m_nWrittenSlots;
  }
}

int CZipFile::CloseNew() {
  for (CEntrySlot& folder : m_pendingFolders)
    if (m_impliedFolders.count(folder.Name)) PlaceEntry(std::move(folder));
  m_pendingFolders.clear();
  // The workers deflate the files in the order they are written.
  std::vector<CSourceState*> live;
  for (const CEntrySlot& slot : m_entries)
    if (!slot.Deleted && slot.Source && slot.Source->Parallel) live.push_back(slot.Source);
  // A file that failed while written early is what the archive failed on.
  if (!m_bEarlyFailed) m_strReadFailure.Empty();
  MatchDeflater(live);
  // What was written early counts as done.
  m_nProgressTotal = m_nProgressDone;
  for (const CEntrySlot& slot : m_entries)
    if (!slot.Deleted)
      m_nProgressTotal += slot.Source                        ? static_cast<uint64_t>(std::max<off_t>(slot.Source->Before.st_size, 0))
                          : slot.Kind == CEntrySlot::FOLDER ? 0
                                                            : slot.DataSize();
  m_nProgressSent = -1;

  const bool early = m_pWriter != nullptr;
  if (!early) m_pWriter = std::make_unique<CZipArchiveWriter>();
  CZipArchiveWriter& writer = *m_pWriter;
  bool written = (early ? !m_bEarlyFailed : writer.Open(NativeText(m_strArchive))) && ReportProgress(m_nProgressDone);
  for (CEntrySlot& slot : m_entries) {
    if (!written) break;
    if (!slot.Deleted) written = WriteSlot(writer, slot);
  }
  // A last look at cancellation before the archive is finished: a process
  // held at it (its window asks whether to stop) never finds its archive
  // complete behind the question.
  if (written && m_pProcess && !m_bCanceled && m_pProcess->IsProcessCanceled()) m_bCanceled = 1;
  written = written && !m_bCanceled && writer.Finish(m_bCommentSet ? m_comment : std::string()) && writer.Commit();
  // The workers are stopped and joined before anything else happens, also
  // when the write failed or was cancelled half-way.
  m_pDeflater.reset();
  if (m_pBufferCompressor) libdeflate_free_compressor(m_pBufferCompressor);
  m_pBufferCompressor = nullptr;
  m_slotOf.clear();
  m_entries.clear();
  m_firstNames.clear();
  m_writtenFirstNames.clear();
  m_hardLinkPaths.clear();
  m_impliedFolders.clear();
  m_pendingFolders.clear();
  m_sources.clear();
  m_bOwnWriter = false;
  m_nWrittenSlots = m_nJobsWritten = 0;
  m_bEarlyStopped = m_bEarlyFailed = false;
  m_nProgressDone = 0;
  // Done with the writer (its errors are read below).
  const std::unique_ptr<CZipArchiveWriter> done = std::move(m_pWriter);
  if (!written) {
    writer.Abandon();
    DropMadeFile();
    KString text = m_bCanceled                      ? KString(_T("cancelled"))
                   : !m_strReadFailure.IsEmpty()    ? m_strReadFailure
                   : !writer.GetError().empty() ? FromNativeText(writer.GetError())
                                                : KString(_T("the archive could not be written"));
    if (!m_bCanceled && m_strReadFailure.IsEmpty()) m_nErrorNumber = writer.GetErrorNumber();
    return Fail(m_strArchive + _T(": ") + text);
  }
  m_bMadeFile = false;
  NarrowToOwner(m_strArchive);
  ReportProgress(m_nProgressTotal);
  return 1;
}
