/*
 * Lists the entries of a folder, and fills status records for single paths. Open stores the
 * folder, masks and flags, then fetches the first entry through FindNextFileW, which keeps asking
 * find_next for raw entries until one passes the name check and the flags. The raw entries come
 * from a plug-in or from a local search run once per mask. The position lives in m_pState and
 * m_nMaskIndex, so one searcher serves one listing at a time. When a call returns 0, IsFinished
 * tells a complete listing from a failed one.
 */
#include "util/FileSearcher.h"

#include "platform/win32/FileAttributes.h"
#include "util/FileAPI.h"
#include "util/PathUtil.h"

namespace {

// Turns a search record into a status record. Fields the search left at 0 get defaults: mode 0755
// for a folder, 0644 for a file, and one link.
template <class FindData>
void FindDataToStat(const FindData& data, unsigned long attributes, _stat64& st) {
  st = _stat64{};
  bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  st.st_mode = data.ovMode ? data.ovMode : (folder ? 0x4000 | 0x1ED : 0x8000 | 0x1A4);
  st.st_nlink = data.ovLinks ? data.ovLinks : 1;
  st.st_dev = data.ovDevice;
  st.st_ino = data.ovInode;
  st.st_uid = data.ovUid;
  st.st_gid = data.ovGid;
  // The size arrives in two 32-bit halves: high 1 and low 5 give 4294967301.
  st.st_size = static_cast<off_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  st.st_atim.tv_sec = UnixFromFileTime(data.ftLastAccessTime);
  st.st_mtim.tv_sec = UnixFromFileTime(data.ftLastWriteTime);
  st.st_ctim.tv_sec = UnixFromFileTime(data.ftCreationTime);
}

bool IsDotName(const TCHAR* name) {
  return name[0] == TCHAR('.') && (!name[1] || (name[1] == TCHAR('.') && !name[2]));
}

}  // namespace

CFileSearcher::CFileInfo::CFileInfo() : m_nAttributes(0xFFFFFFFFu), m_stat{} {}

int CFileSearcher::CFileInfo::Init(const TCHAR* path) {
  m_strName = path;
  m_nLinkCrc = 0;
  // A failed reading may leave partial data, so both fields are reset to the unknown state.
  if (CFileAPI::StatWithAttributes(path, &m_stat, &m_nAttributes) != 0) {
    m_nAttributes = 0xFFFFFFFFu;
    m_stat = _stat64{};
    return 0;
  }
  return 1;
}

int CFileSearcher::CFileInfo::InitAt(int folder, const char* name, const TCHAR* path, const char* nativePath) {
  m_strName = path;
  m_nLinkCrc = 0;
  DWORD attributes = 0;
  if (StatEntryWithAttributes(folder, name, nativePath, &m_stat, &attributes) != 0) {
    m_nAttributes = 0xFFFFFFFFu;
    m_stat = _stat64{};
    return 0;
  }
  m_nAttributes = attributes;
  return 1;
}

CFileSearcher::CFileSearcher()
    : m_bAllEntries(0), m_nMaskIndex(-1), m_nFlags(0), m_bFinished(0), m_pState(nullptr) {}

CFileSearcher::~CFileSearcher() {
  find_close();
  delete m_pState;
}

int CFileSearcher::Open(const TCHAR* folder, const KStringArray& masks, unsigned long flags, CFileInfo& info) {
  // Ending the former search first lets one searcher be opened again and again.
  find_close();
  m_bAllEntries = masks.Find(_T("*.*")) >= 0 || masks.Find(_T("*")) >= 0;
  m_strFolder = folder ? folder : _T("");
  // "/data//" becomes "/data", and "/" stays as it is.
  while (m_strFolder.GetLength() > 1 && m_strFolder[m_strFolder.GetLength() - 1] == TCHAR('/'))
    m_strFolder = m_strFolder.Left(m_strFolder.GetLength() - 1);
  m_masks.RemoveAll();
  // A mask that takes everything makes the others needless, and one pass over the folder returns
  // no entry twice.
  if (m_bAllEntries) {
    m_masks.Add(_T("*.*"));
  } else {
    m_masks = masks;
    m_masks.RemoveDuplicates(1);
  }
  m_nMaskIndex = -1;
  m_nFlags = flags;
  m_bFinished = 0;
  return FindNextFileW(info);
}

int CFileSearcher::Open(const TCHAR* folder, const TCHAR* mask, unsigned long flags, CFileInfo& info) {
  KStringArray masks;
  masks.Add(mask ? mask : _T("*.*"));
  return Open(folder, masks, flags, info);
}

int CFileSearcher::FindNextFileW(CFileInfo& info) {
  KString name;
  for (;;) {
    int isFolder = 0, isFullPath = 0;
    if (!find_next(info, name, isFolder, isFullPath)) return 0;
    // "." and ".." are let past the name check below so that INCLUDE_DOTS can return them;
    // INCLUDE_FOLDERS alone does not.
    bool dots = isFolder && !isFullPath && IsDotName(name);
    // A name that would lead out of the folder (a plug-in's listing comes from
    // another computer) is not an entry of it.
    if (isFullPath ? !IsPathInsideFolder(m_strFolder, name) : (!dots && !IsSafeFileName(name))) continue;
    bool take = ((m_nFlags & INCLUDE_FILES) && !isFolder) || ((m_nFlags & INCLUDE_FOLDERS) && isFolder && !dots) ||
                ((m_nFlags & INCLUDE_DOTS) && dots);
    if (!take) continue;
    if ((m_nFlags & FULL_PATHS) && !isFullPath)
      AppendPathComponent(m_strFolder, name, info.m_strName);
    else
      info.m_strName = name;
    return 1;
  }
}

int CFileSearcher::Close() {
  find_close();
  return 1;
}

bool CFileSearcher::find_next(CFileInfo& info, KString& name, int& isFolder, int& isFullPath) {
  if (!m_pState) m_pState = new CFileSearchState;
  CFileSearchState& state = *m_pState;
  // The lookup is made once per search, and the flag also remembers the answer that no plug-in
  // serves the folder.
  if (!state.bFileSystemKnown) {
    state.pFileSystem = CFileAPI::find_file_system(m_strFolder);
    state.bFileSystemKnown = 1;
  }
  if (state.pFileSystem) {
    int ended = 0;
    int produced = state.pFileSystem->FindNext(state, m_strFolder, m_bAllEntries, m_masks, m_nMaskIndex, info, name,
                                               isFolder, isFullPath, ended);
    if (ended) m_bFinished = 1;
    return produced != 0;
  }
  for (;;) {
    // A search still open from the last call goes on here. When it has no more entries, it is
    // closed and the next mask begins.
    if (state.hFind != INVALID_HANDLE_VALUE) {
      if (FindNextFile(state.hFind, &state.data)) break;
      ::FindClose(state.hFind);
      state.hFind = INVALID_HANDLE_VALUE;
    }
    // The index starts at -1, so the first step reaches mask 0. Running out of masks is the
    // regular end of a local listing.
    if (++m_nMaskIndex >= m_masks.GetSize()) {
      m_bFinished = 1;
      return false;
    }
    KString pattern;
    AppendPathComponent(m_strFolder.IsEmpty() ? _T(".") : static_cast<const TCHAR*>(m_strFolder), m_masks[m_nMaskIndex],
                        pattern);
    // Listing folders alone, plain files are passed over before their
    // status is read (a crowded folder holds thousands).
    const bool foldersOnly = !(m_nFlags & INCLUDE_FILES);
    state.hFind = FindFirstFileEx(static_cast<const TCHAR*>(pattern), FindExInfoStandard, &state.data,
                                  foldersOnly ? FindExSearchLimitToDirectories : FindExSearchNameMatch, nullptr, 0);
    if (state.hFind != INVALID_HANDLE_VALUE) break;
    // A mask that matches nothing leads on to the next one. Other errors return without setting
    // m_bFinished, which callers such as DeleteDirectory take as a failed listing.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;  // not a normal end
  }
  unsigned long attributes = state.data.dwFileAttributes ? state.data.dwFileAttributes : FILE_ATTRIBUTE_NORMAL;
  state.strName = state.data.cFileName;
  name = state.strName;
  info.m_nAttributes = attributes;
  FindDataToStat(state.data, attributes, info.m_stat);
  isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  isFullPath = 0;
  return true;
}

// The plug-in must end its search before the state is reset, as the state is what it is handed.
// The object itself is kept for the next search until the destructor deletes it.
void CFileSearcher::find_close() {
  if (!m_pState) return;
  if (m_pState->pFileSystem) m_pState->pFileSystem->FindClose(*m_pState);
  if (m_pState->hFind != INVALID_HANDLE_VALUE) ::FindClose(m_pState->hFind);
  *m_pState = CFileSearchState();
}
