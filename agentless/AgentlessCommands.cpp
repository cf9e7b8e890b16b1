// The command handlers of CAgentlessConnection.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string>

#include "agentless/AgentlessConnection.h"
#include "agentless/AgentlessRequest.h"
#include "agentless/AgentlessSettings.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/RegularFile.h"
#include "util/DriveArray.h"
#include "util/FileAPI.h"
#include "util/FileSearcher.h"
#include "util/GuidText.h"
#include "util/KStringArray.h"

namespace {

// C runtime error numbers as the client knows them (the Windows runtime's,
// which agree with these for the ones used here).
constexpr int ERRNO_NOT_FOUND = 2;
constexpr int ERRNO_IO = 5;
constexpr int ERRNO_NO_MEMORY = 12;
constexpr int ERRNO_ACCESS = 13;
constexpr int ERRNO_INVALID = 22;
constexpr int ERRNO_TOO_MANY_FILES = 24;
// The Windows value of the directory attribute (0x10), sent for drive-level paths, which have no
// file to ask.
constexpr unsigned long FILE_ATTRIBUTE_FOLDER = 16;
// Bits of OPEN's first argument, free to be combined: 5 asks for inline data and for closing at
// the end of the file.
constexpr unsigned OPEN_INLINE = 1;
constexpr unsigned OPEN_METADATA = 2;
constexpr unsigned OPEN_CLOSE_AT_END = 4;

// The C runtime's 64-bit decimal conversion: leading digits, 0 for no number.
int64_t ParseInt64(const TCHAR* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Unsigned, so that too many digits wrap around instead of being undefined behaviour. "-5"
  // gathers 5, and 0 - 5 wraps to the value that the cast turns into -5.
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint64_t>(*text - '0');
  return static_cast<int64_t>(negative ? 0 - value : value);
}

// The C runtime's number for why an open failed.
int OpenErrorNumber(int error) {
  // Several causes share one number: a path with a file in the place of a folder, a link loop or
  // an overlong name is simply "not found" to the client.
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return ERRNO_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERRNO_ACCESS;
    case EIO: return ERRNO_IO;
    case ENOMEM: return ERRNO_NO_MEMORY;
    // Out of descriptors, in this process or in the whole system.
    case EMFILE:
    case ENFILE: return ERRNO_TOO_MANY_FILES;
    // Anything unforeseen still gives a nonzero number, so a failure cannot pass for success.
    default: return ERRNO_INVALID;
  }
}

// The part after the last slash: in "/home/a.txt" the slash is at 5, so the name starts at 6.
// Without a slash it is the whole path. The result points into `localPath` and must not outlive
// it.
const TCHAR* NameOf(const KString& localPath) {
  int slash = localPath.ReverseFind('/');
  return static_cast<const TCHAR*>(localPath) + (slash >= 0 ? slash + 1 : 0);
}

}  // namespace

// When `driveLevel` comes back true the path has no local file behind it: StatPath, FindFiles and
// GetAttribute make up an answer, while the handlers that need a real file refuse it.
bool CAgentlessConnection::MapPath(const KString& argument, KString& localPath, bool& driveLevel) const {
  return MapAgentPath(argument, m_strComputerName, localPath, driveLevel);
}

bool CAgentlessConnection::StatPath(const KString& localPath, bool driveLevel, _stat64& st) {
  if (driveLevel) {
    st = _stat64{};
    // 0x4000 is the directory bit of st_mode. The drive level has no times of its own, so it gets
    // the current one, and every other field stays zero.
    st.st_mode = 0x4000;
    st.st_atim.tv_sec = st.st_mtim.tv_sec = st.st_ctim.tv_sec = time(nullptr);
    return true;
  }
  return CFileAPI::stat(localPath, &st) == 0;
}

// One "200" line: twelve numbers, then the name. The name comes last because it may contain
// spaces. The casts match each value to the width its format expects; without them the arguments
// could be misread.
bool CAgentlessConnection::AddStatLine(const _stat64& st, unsigned long attributes, const TCHAR* name) {
  return AddReplyLine(_T("200 %u %u %u %u %u %u %u %I64d %I64d %I64d %I64d %u %s"), static_cast<unsigned>(st.st_dev),
                      static_cast<unsigned>(st.st_ino), static_cast<unsigned>(st.st_mode),
                      static_cast<unsigned>(st.st_nlink), static_cast<unsigned>(st.st_uid),
                      static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_rdev),
                      static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_atim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_sec),
                      static_cast<unsigned>(attributes), name);
}

CFileHandle CAgentlessConnection::OpenForReading(const KString& path) {
  // Opened without waiting, so that no FIFO or device can hold the session
  // in open(); only a regular file is kept. Reads then block as usual.
  std::string native;
  // A path that has no native form cannot name an existing file, so it counts as not found.
  if (!win32fs::NativePath(static_cast<const TCHAR*>(path), native)) return CFileHandle(-1, ERRNO_NOT_FOUND);
  int fd = -1;
  struct stat st;
  switch (CRegularFile::OpenForReading(native, fd, st)) {
    case CRegularFile::kOpened: break;
    case CRegularFile::kNotRegular: return CFileHandle(-1, ERRNO_ACCESS);  // a folder, FIFO, device or socket is no file to read
    // errno must be read at once, before another call can change it.
    case CRegularFile::kCannotOpen: return CFileHandle(-1, OpenErrorNumber(errno));
  }
  // Shared for reading, as files are opened for reading elsewhere: others
  // may read, none of our programs may write meanwhile.
  if (!ClaimShareMode(fd, true, false, false, true)) {
    // No CFileHandle owns the descriptor yet, so it has to be closed by hand here.
    _close(fd);
    return CFileHandle(-1, ERRNO_ACCESS);
  }
  return CFileHandle(fd, 0);
}

// The caller must hold m_lock, and keep it while using the result. The walk moves the list's own
// position, and a record may be gone once the lock is released.
CAgentlessConnection::CFileInfo* CAgentlessConnection::FindOpenFile(const KString& id) {
  for (CFileInfo* info = m_openFiles.GetFirst(); info; info = m_openFiles.GetNext())
    if (info->m_strId == id) return info;
  return nullptr;
}

// Answers with an id for later READs or, for a small file when asked, with the whole content at
// once. Only the first part (flags) and the fifth (path) are used.
void CAgentlessConnection::OpenFile(const KString& arguments) {
  KString parts[5];
  KString localPath;
  bool driveLevel = false;
  if (!SplitArguments(arguments, 5, parts) || !MapPath(parts[4], localPath, driveLevel) || driveLevel) {
    AddReplyLine(_T("500 %u"), ERRNO_NOT_FOUND);
    return;
  }
  // Has to come before MapToSnapshot, which can only map to snapshots that exist. Where there is
  // none, the live path is used.
  m_snapshots.CreateSnapshots();
  KString snapshotPath;
  if (!m_snapshots.MapToSnapshot(localPath, snapshotPath)) snapshotPath = localPath;
  unsigned flags = static_cast<unsigned>(ParseAgentNumber(parts[0]));

  CDynamicMemoryBlock metadata(4096, 4096);
  if (flags & OPEN_METADATA) {
    _stat64 st;
    // Metadata is read from the live path, not the snapshot. Failing to get it does not fail OPEN:
    // the client is told a metadata size of 0.
    if (CFileAPI::stat(localPath, &st) != 0 || !CFileAPI::read_security(localPath, st, metadata)) metadata.SetSize(0);
  }

  KString openedPath = snapshotPath;
  CFileHandle file = OpenForReading(snapshotPath);
  // A file that cannot be opened in the snapshot gets a second try at its live path. If that fails
  // too, the client sees the error of the second try.
  if (file.IsFailed() && snapshotPath != localPath) {
    openedPath = localPath;
    file = OpenForReading(localPath);
  }
  if (file.IsFailed()) {
    AddReplyLine(_T("500 %u"), file.GetError() ? file.GetError() : ERRNO_NOT_FOUND);
    return;
  }

  std::unique_ptr<unsigned char[]> inlineData;
  unsigned inlineSize = 0;
  bool isInline = false;
  if (flags & OPEN_INLINE) {
    // An error here means that the file could not be rewound, so its handle is useless to the
    // client. A file that is merely too large for inline data gives 0 and stays open.
    int error = ReadInline(file, inlineData, inlineSize, isInline);
    if (error) {
      CFileAPI::close(file);
      AddReplyLine(_T("500 %u"), error);
      return;
    }
    // The client receives everything now, so no record is made and the id below names no open
    // file.
    if (isInline) CFileAPI::close(file);
  }
  KString id = GenerateGUIDString();
  CFileInfo* record = nullptr;
  if (!isInline) {
    // From here the record owns the handle, so leaving early closes the file. The list takes over
    // at release().
    auto info = std::make_unique<CFileInfo>();
    info->m_strId = id;
    info->m_strPath = openedPath;
    info->m_handle = file;
    info->m_nLastAccess = Now();
    info->m_nFlags = flags;
    CLockGuard<CLockSemaphore> guard(m_lock);
    // A client must not hold every descriptor of the agent: new sessions
    // could then neither open files nor be accepted.
    if (m_openFiles.GetSize() >= MAX_OPEN_FILES) {
      AddReplyLine(_T("500 %u"), ERRNO_TOO_MANY_FILES);
      return;  // the record closes the file
    }
    record = m_openFiles.InsertAfter(info.release());
  }
  unsigned metadataSize = metadata.GetSize();
  // The last number is the inline size, or 4294967295 when the file stays open, so that an empty
  // inline file (0) can be told apart. With 300 bytes of metadata and 1000 inline the reply is
  // "200 id,300,1000", "300 1300", "100 OK", then the 1300 bytes, metadata first.
  bool built = AddReplyLine(_T("200 %s,%u,%u"), static_cast<const TCHAR*>(id), metadataSize,
                            isInline ? inlineSize : 0xFFFFFFFFu) &&
               AddReplyLine(_T("300 %u"), metadataSize + inlineSize) && AddReplyLine(_T("100 OK")) &&
               AppendBytes(metadata.GetData(), metadataSize) && AppendBytes(inlineData.get(), inlineSize);
  if (!built) {
    // The client never learns the id: the file must not stay open under it.
    if (record) {
      CLockGuard<CLockSemaphore> guard(m_lock);
      m_openFiles.RemoveItem(record, 1);
    }
    KString line;
    line.Format(_T("500 %u"), ERRNO_NO_MEMORY);
    FailReply(line);
  }
}

int CAgentlessConnection::ReadInline(CFileHandle& file, std::unique_ptr<unsigned char[]>& data, unsigned& size,
                                     bool& isInline) {
  isInline = false;
  size = 0;
  int64_t length = CFileAPI::length(file);
  // An unknown length or a large file is no error: the file just stays open for READ. This also
  // spares the buffer for files known to be too large.
  if (length < 0 || length >= INLINE_LIMIT) return 0;
  // Running out of memory is treated alike: nothing has been read, so the file is still at its
  // start.
  data.reset(new (std::nothrow) unsigned char[INLINE_LIMIT]);
  if (!data) return 0;
  // Read to the end, whatever length the file gave: files of procfs and
  // sysfs say 0 or 4096 and hold something else, and a file may have
  // changed since. Only a file found to end below the limit goes inline.
  for (;;) {
    // Never asks for 0 bytes, because the loop ends once the buffer is full; a result of 0
    // therefore really means the end of the file.
    int got = CFileAPI::read(file, data.get() + size, INLINE_LIMIT - size);
    if (got == 0) {
      isInline = true;
      return 0;
    }
    // A read error is not reported here. The file is rewound and kept open, and the client's own
    // READ will meet the error if it persists.
    if (got < 0) break;
    size += static_cast<unsigned>(got);
    // A full buffer does not show whether more follows. A file of 102399 bytes goes inline, since
    // the next read finds its end; one that has grown to 102400 stays open.
    if (size == INLINE_LIMIT) break;
  }
  // Kept open instead: the client reads it from its first byte.
  size = 0;
  data.reset();
  return CFileAPI::seek(file, 0, SEEK_SET) == 0 ? 0 : ERRNO_IO;
}

// Answers OK for an unknown id as well, since READ may already have closed the file at its end.
void CAgentlessConnection::CloseFile(const KString& arguments) {
  {
    CLockGuard<CLockSemaphore> guard(m_lock);
    if (CFileInfo* info = FindOpenFile(arguments)) m_openFiles.RemoveItem(info, 1);
  }
  AddReplyLine(_T("100 OK"));
}

// Replies "200 count,eof,closed", then the number of bytes and the bytes themselves. A count of -1
// means an unknown id or a failed read, and no bytes follow.
void CAgentlessConnection::ReadFile(const KString& arguments) {
  KString parts[2];
  if (!SplitArguments(arguments, 2, parts)) {
    AddReplyLine(_T("500 %u"), ERRNO_NOT_FOUND);
    return;
  }
  int64_t size = ParseAgentNumber(parts[1]);
  if (size < 1 || size > MAX_READ_REQUEST) {
    AddReplyLine(_T("500 %u"), ERRNO_NO_MEMORY);
    return;
  }
  // A request for 20000000 bytes is served with at most 8388608; the client sees the smaller count
  // and asks again.
  unsigned want = static_cast<unsigned>(std::min<int64_t>(size, MAX_READ_SIZE));
  int count = -1, eof = 0, closed = 0;
  {
    CLockGuard<CLockSemaphore> guard(m_lock);
    // The buffer grows only for a file that exists: an unknown id costs no memory.
    if (CFileInfo* info = FindOpenFile(parts[0])) {
      // The buffer is kept for the session and only ever grows here, so repeated READs of one size
      // allocate once.
      if (m_scratch.GetAllocatedSize() < want && !m_scratch.Alloc(want)) {
        AddReplyLine(_T("500 %u"), ERRNO_NO_MEMORY);
        return;
      }
      count = CFileAPI::read(info->m_handle, m_scratch.GetData(), want);
      // Compared with the size asked for, not the capped one, so a capped read is checked for the
      // end too. A read that fills the request exactly is not checked and reports eof 0, even if
      // nothing follows.
      if (count > 0 && count < size) {
        unsigned char probe;
        // A short count alone does not prove the end of the file, so one more byte is tried.
        int more = CFileAPI::read(info->m_handle, &probe, 1);
        if (more == 0) {
          eof = 1;
          if (info->m_nFlags & OPEN_CLOSE_AT_END) {
            closed = 1;
            m_openFiles.RemoveItem(info, 1);
            // The record is gone with its file; the access time below must not be written to it.
            info = nullptr;
          }
        } else if (more > 0) {
          // Steps back over the tried byte; otherwise the next READ would skip it.
          CFileAPI::seek(info->m_handle, -1, SEEK_CUR);
        }
      }
      if (info) info->m_nLastAccess = Now();
    }
  }
  unsigned bytes = count > 0 ? static_cast<unsigned>(count) : 0;
  bool built = AddReplyLine(_T("200 %d,%d,%d"), count, eof, closed) && AddReplyLine(_T("300 %d"), bytes) &&
               AddReplyLine(_T("100 OK")) && AppendBytes(m_scratch.GetData(), bytes);
  if (!built) {
    KString line;
    line.Format(_T("500 %u"), ERRNO_NO_MEMORY);
    FailReply(line);
  }
}

void CAgentlessConnection::SeekFile(const KString& arguments) {
  KString parts[3];
  if (!SplitArguments(arguments, 3, parts)) {
    AddReplyLine(_T("500 %u"), ERRNO_NOT_FOUND);
    return;
  }
  // Stays -1 for an unknown id or a bad origin. The client learns of it from the position, as "100
  // OK" follows in any case.
  int64_t position = -1;
  {
    CLockGuard<CLockSemaphore> guard(m_lock);
    if (CFileInfo* info = FindOpenFile(parts[0])) {
      int origin = static_cast<int>(ParseAgentNumber(parts[2]));
      // Origins 0, 1 and 2 are start, current position and end. The offset may be negative: -100
      // with origin 2 is 100 bytes before the end.
      position = origin >= 0 && origin <= 2 ? CFileAPI::seek(info->m_handle, ParseInt64(parts[1]), origin) : -1;
      info->m_nLastAccess = Now();
    }
  }
  AddReplyLine(_T("200 %I64d"), position);
  AddReplyLine(_T("100 OK"));
}

void CAgentlessConnection::StatFile(const KString& arguments) {
  KString localPath;
  bool driveLevel = false;
  _stat64 st;
  // The steps run in order and stop at the first failure. FailReply then drops a stat line that
  // was already added, so the client never gets both. BAD_FILE_ATTR stands in the attribute field
  // because STAT does not look attributes up.
  if (!MapPath(arguments, localPath, driveLevel) || !StatPath(localPath, driveLevel, st) ||
      !AddStatLine(st, CFileAPI::BAD_FILE_ATTR, NameOf(localPath)) || !AddReplyLine(_T("100 OK")))
    FailReply(_T("500 Cannot stat the file object."));
}

void CAgentlessConnection::FindFiles(const KString& arguments) {
  // The argument is the folder, a bar, then masks separated by bars, as in "folder|*.txt|*.doc".
  int bar = arguments.Find(TCHAR('|'));
  KString localPath;
  bool driveLevel = false;
  if (bar < 0 || !MapPath(arguments.Left(bar), localPath, driveLevel)) {
    AddReplyLine(_T("500 Invalid path"));
    return;
  }
  bool built = true;
  if (driveLevel) {
    CFileAPI::CDriveArray drives;
    CFileAPI::get_drive_list(drives);
    _stat64 st;
    // One made-up folder entry serves all drives; only the name differs from line to line.
    StatPath(KString(), true, st);
    for (CFileAPI::CDriveInfo* drive = drives.GetFirst(); drive && built; drive = drives.GetNext())
      built = AddStatLine(st, FILE_ATTRIBUTE_FOLDER, drive->GetRoot());
  } else {
    KStringArray masks;
    arguments.Mid(bar + 1).DivideOnParts(masks, TCHAR('|'));
    // With nothing after the bar, everything is listed.
    if (masks.GetSize() == 0) masks.Add(_T("*.*"));
    CFileSearcher searcher;
    CFileSearcher::CFileInfo info;
    unsigned long include = CFileSearcher::INCLUDE_FILES | CFileSearcher::INCLUDE_FOLDERS | CFileSearcher::INCLUDE_DOTS;
    // Finding nothing is no failure: the reply is then "100 OK" alone. The loop also stops when a
    // line cannot be added.
    for (int found = searcher.Open(localPath, masks, include, info); found && built;
         found = searcher.FindNextFileW(info))
      built = AddStatLine(info.m_stat, info.m_nAttributes, info.m_strName);
  }
  // A partial list would look complete to the client, so it is replaced as a whole by one error.
  if (!built || !AddReplyLine(_T("100 OK"))) {
    KString line;
    line.Format(_T("500 %u"), ERRNO_NO_MEMORY);
    FailReply(line);
  }
}

void CAgentlessConnection::GetAttribute(const KString& arguments) {
  KString localPath;
  bool driveLevel = false;
  if (!MapPath(arguments, localPath, driveLevel)) {
    AddReplyLine(_T("500 Cannot get attribute"));
    return;
  }
  // The value is sent just as RetrieveFileAttributes returned it; only an unmappable path gives a
  // "500" here.
  unsigned long attributes = driveLevel ? FILE_ATTRIBUTE_FOLDER : CFileAPI::RetrieveFileAttributes(localPath);
  AddReplyLine(_T("200 %u"), static_cast<unsigned>(attributes));
  AddReplyLine(_T("100 OK"));
}

void CAgentlessConnection::SetAttribute(const KString& arguments) {
  KString parts[2];
  KString localPath;
  bool driveLevel = false;
  // The attributes come first and the path second. The drive level has nothing to change and is
  // refused before the file system is touched.
  if (SplitArguments(arguments, 2, parts) && MapPath(parts[1], localPath, driveLevel) && !driveLevel &&
      CFileAPI::ChangeFileAttributes(localPath, static_cast<unsigned long>(ParseInt64(parts[0])))) {
    AddReplyLine(_T("200 1"));
    AddReplyLine(_T("100 OK"));
    return;
  }
  AddReplyLine(_T("500 Cannot set attribute"));
}

void CAgentlessConnection::ReadSecurity(const KString& arguments) {
  KString localPath;
  bool driveLevel = false;
  CDynamicMemoryBlock block(4096, 4096);
  _stat64 st;
  // The stat result is an input of read_security, so it must be filled first. The size line
  // precedes the bytes, and a failure at any step, even after that line was added, leaves just the
  // error.
  if (!MapPath(arguments, localPath, driveLevel) || driveLevel || CFileAPI::stat(localPath, &st) != 0 ||
      !CFileAPI::read_security(localPath, st, block) || !AddReplyLine(_T("300 %u"), block.GetSize()) ||
      !AddReplyLine(_T("100 OK")) || !AppendBytes(block.GetData(), block.GetSize()))
    FailReply(_T("500 Cannot read file security"));
}
