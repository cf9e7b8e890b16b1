/*
 * Keeps backups on an FTP server through one CFTPclient, which exists only between a successful
 * Open and Close; the transfer, deletion and listing methods refuse to work without it. Open logs
 * on and, when a process is attached to ask the user, may move to another folder that a redirect
 * file on the server names. That changes m_strFTPPath in this object's own m_Info, and the second
 * logon and the displayed path use the new value. Listings walk the folders recursively, with
 * m_nListed counting entries over the whole walk.
 */
#include "engine/storages/BackupStorageFtp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "engine/storages/online/OnlineStorageAddress.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/base/ProcessObject.h"
#include "engine/base/ReserveState.h"
#include "platform/win32/FileHandle.h"
#include "util/CaseTables.h"
#include "util/NativeText.h"
#include "util/RegUtil.h"

// The setting is in megabytes: 100 gives 104857600 bytes. Zero, a negative value or a missing
// setting gives 0. The cast comes before the shift because from 2048 megabytes on the result no
// longer fits an int.
uint64_t CBackupStorageFtp::GetArchivePartSize() {
  const int megabytes = CReserveConfDB().GetIntValue(_T("FTPBackupArchiveSize"), 0);
  return megabytes > 0 ? static_cast<uint64_t>(megabytes) << 20 : 0;
}

BOOL CBackupStorageFtp::IsOldFilesPrefix(const TCHAR* folder) {
  const KString name = folder ? folder : _T("");
  // It is the end of the name that is compared, and something must stand before it: a name made of
  // OLD_FILES_PREFIX alone does not match.
  return name.GetLength() > PREFIX_LEN && CompareStringsNoCase(name.Right(PREFIX_LEN), OLD_FILES_PREFIX) == 0;
}

CBackupStorageFtp::CBackupStorageFtp(const CBackupStorageInfo& info) : CBackupStorage(info) {}

CBackupStorageFtp::~CBackupStorageFtp() { Close(); }

// Used for the first logon and again after a redirection, with the same client; both times the
// folder is taken from m_Info as it stands at that moment.
BOOL CBackupStorageFtp::LogOnToFTPServer(CFTPclient& client) {
  client.SetPassiveMode(CReserveState::confInfo.m_bFTPPassiveMode);
  // The retry settings (FTP_RETRY_COUNT, FTP_RETRY_TIMEOUT).
  client.SetRetries(CReserveSettingStorage::GetCount(-21, 3), CReserveSettingStorage::GetCount(-20, 10));
  if (m_Stop) client.SetStopTest(m_Stop);
  return client.LogOnToServer(m_Info.m_FTPLogon, m_Info.m_strFTPPath);
}

BOOL CBackupStorageFtp::Open(KStringArray& errors) {
  // Online storages have storage classes of their own (made by
  // CBackupStorageHolder); another address form is no FTP server either.
  if (m_Info.m_FTPLogon.m_strServer.Find(_T("://")) >= 0) {
    errors.Add(COnlineStorageAddress::GetKind(m_Info.m_FTPLogon.m_strServer) != COnlineStorageAddress::KIND_NONE
                   ? KString(_T("An online storage is not an FTP server: ")) + m_Info.m_FTPLogon.m_strServer
                   : KString(_T("This is not an FTP server's name: ")) + m_Info.m_FTPLogon.m_strServer);
    return FALSE;
  }
  // The client is stored before the logon because FollowRedirection works on the member; each path
  // that fails resets it, so a failed Open leaves the storage closed.
  m_pClient = std::make_unique<CFTPclient>();
  // Without a process there is nobody to ask, so the redirect file is not even looked for.
  // SetProcess therefore has to come before Open to have an effect.
  if (LogOnToFTPServer(*m_pClient)) return !m_pProcess || FollowRedirection(errors);
  // The text belongs to the client and has to be fetched before the client is destroyed.
  errors.Add(m_pClient->GetLastErrorText());
  m_pClient.reset();
  return FALSE;
}

// Each failure on the way gives an empty name, which the caller takes as no redirection: a
// redirect file that cannot be read does not make Open fail.
KString CBackupStorageFtp::ReadRedirection() {
  std::vector<CFTPclient::CEntry> names;
  // The names are listed first, so that a server without the file, the ordinary case, costs no
  // temporary folder and no failed download.
  if (!m_pClient->ListNames(_T(""), names)) return KString();
  if (std::none_of(names.begin(), names.end(), [](const CFTPclient::CEntry& entry) { return entry.Name == REDIRECT_TAG; }))
    return KString();
  const char* tmp = getenv("TMPDIR");
  // mkdtemp replaces the six X in place and makes a new folder that only this user can enter, so
  // the downloaded file cannot meet another one of the same name.
  std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovredirect-XXXXXX";
  if (!mkdtemp(made.data())) return KString();
  const std::string local = made + "/redirect.txt";
  std::string text;
  if (m_pClient->Download(REDIRECT_TAG, FromNativeText(local))) {
    // One short line is all it holds; the rest is not read.
    std::ifstream in(local, std::ios::binary);
    text.resize(4096);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
  }
  // Reached whether or not the download succeeded, so the temporary folder does not stay behind.
  std::error_code ignored;
  std::filesystem::remove_all(made, ignored);
  // Only the first line counts, without the blanks around it: " /new/place " followed by a line
  // break and more text gives "/new/place". A file that starts with a line break names nothing.
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  text.erase(0, start);
  // A name from the server: nothing that could break a command line of the
  // protocol or the question that shows it.
  if (text.empty() || text.size() > 1024 ||
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return KString();
  // Letters outside ASCII get this far: their bytes were compared as unsigned, while as signed
  // characters they would be negative and count as control characters.
  return FromNativeText(text);
}

// TRUE means that the client is logged on, in the old folder or the new one. Just one step is
// followed: after the second logon the new folder is not searched for a redirect file of its own.
BOOL CBackupStorageFtp::FollowRedirection(KStringArray& errors) {
  const KString folder = ReadRedirection();
  // Drops slashes at the end but keeps a lone "/", so that "/backup/" and "/backup" count as the
  // same folder and raise no question.
  auto bare = [](KString path) {
    while (path.GetLength() > 1 && path[path.GetLength() - 1] == '/') path = path.Left(path.GetLength() - 1);
    return path;
  };
  if (folder.IsEmpty() || bare(folder) == bare(m_Info.m_strFTPPath)) return TRUE;
  // Only the answer 2 accepts the new folder; with any other the storage stays where it first
  // logged on, which is a success too.
  if (m_pProcess->SendProcessMessage(PM_FTP_REDIRECT, const_cast<TCHAR*>(static_cast<const TCHAR*>(folder))) != 2)
    return TRUE;
  m_Info.m_strFTPPath = folder;
  if (LogOnToFTPServer(*m_pClient)) return TRUE;
  errors.Add(m_pClient->GetLastErrorText());
  m_pClient.reset();
  return FALSE;
}

// Can be called repeatedly, and the destructor does so once more: without a client nothing
// happens.
void CBackupStorageFtp::Close() {
  if (m_pClient) m_pClient->LogOffServer();
  m_pClient.reset();
}

KString CBackupStorageFtp::GetFullFTPPath() const {
  const CFTPclient::CLogonInfo& logon = m_Info.m_FTPLogon;
  KString path;
  // The address of an online storage is already complete, so it is not given a scheme and port as
  // a server's name is below.
  if (COnlineStorageAddress::GetKind(logon.m_strServer) != COnlineStorageAddress::KIND_NONE) {
    // An online storage is shown by its address without the options.
    path = logon.m_strServer;
    path.TrimLeft();
    if (path.Find(TCHAR('?')) >= 0) path = path.Left(path.Find(TCHAR('?')));
    while (!path.IsEmpty() && path[path.GetLength() - 1] == '/') path = path.Left(path.GetLength() - 1);
    // Slashes are taken off both ends so that exactly one joins the parts: "/Docs/" adds "Docs/",
    // and an empty folder adds nothing after the separating slash.
    KString folder = m_Info.m_strFTPPath;
    while (!folder.IsEmpty() && folder[0] == '/') folder = folder.Mid(1);
    while (!folder.IsEmpty() && folder[folder.GetLength() - 1] == '/') folder = folder.Left(folder.GetLength() - 1);
    return path + _T("/") + (folder.IsEmpty() ? KString() : folder + _T("/"));
  }
  // Only implicit TLS is shown as ftps; every other mode appears as ftp.
  path.Format(_T("%s://%s:%d/"), logon.GetTLSMode() == CFTPclient::CLogonInfo::TLS_IMPLICIT ? _T("ftps") : _T("ftp"),
              static_cast<const TCHAR*>(logon.GetHostName()), logon.m_nPort);
  KString folder = m_Info.m_strFTPPath;
  while (!folder.IsEmpty() && folder[0] == '/') folder = folder.Mid(1);
  // The result ends with one slash whether the setting had one or not: "/backup" and "/backup/"
  // both add "backup/".
  if (!folder.IsEmpty()) path += folder + (folder[folder.GetLength() - 1] == '/' ? _T("") : _T("/"));
  return path;
}

BOOL CBackupStorageFtp::SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder,
                                 KStringArray& errors) {
  if (!m_pClient) {
    errors.Add(_T("The FTP storage is not open."));
    return FALSE;
  }
  const KString name = folder && *folder ? KString(folder) + _T("/") + remoteName : KString(remoteName);
  CFTPclient::CMoveFileInfo progress;
  // Passes the count of bytes done on to SetTransferProgress's function. The lambda refers to this
  // object, and the record that holds it lives only as long as this call.
  progress.Progress = [this](const TCHAR*, const TCHAR*, uint64_t, uint64_t done) {
    ReportTransfer(done);
    return 1;
  };
  if (m_pClient->Upload(localFile, name, &progress)) return TRUE;
  errors.Add(m_pClient->GetLastErrorText());
  return FALSE;
}

BOOL CBackupStorageFtp::GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) {
  if (!m_pClient) {
    errors.Add(_T("The FTP storage is not open."));
    return FALSE;
  }
  // The bound is the one GetFileWithin set for this call, or UNBOUNDED when GetFile was called
  // directly.
  if (m_pClient->Download(remoteName, localFile, m_nGetFileBound)) return TRUE;
  errors.Add(m_pClient->GetLastErrorText());
  return FALSE;
}

BOOL CBackupStorageFtp::DeleteFile(const TCHAR* remoteName, KStringArray& errors) {
  if (!m_pClient) {
    errors.Add(_T("The FTP storage is not open."));
    return FALSE;
  }
  if (m_pClient->Delete(remoteName)) return TRUE;
  errors.Add(m_pClient->GetLastErrorText());
  return FALSE;
}

// Appends the files of one folder and, when recursive, of those below it. FALSE stops the whole
// walk, and the records gathered until then stay in the list for the caller to discard.
BOOL CBackupStorageFtp::ListFolder(const KString& folder, int recursive, int depth, bool namesOnly,
                                   std::vector<CDiskFileInfo>& files, KStringArray& errors) {
  std::vector<CFTPclient::CEntry> entries;
  // The storage holds set folders, which hold session folders, which hold
  // files: in a session's folder ("<set>/<session>", wherever the listing
  // began) the bare names are enough (a server sends them several times
  // faster than entries with their types).
  const bool filesOnly = namesOnly && !folder.IsEmpty() && folder.Find(_T('/')) > 0;
  if (!(filesOnly ? m_pClient->ListNames(folder, entries) : m_pClient->List(folder, entries, TRUE, namesOnly))) {
    errors.Add(m_pClient->GetLastErrorText());
    return FALSE;
  }
  // Each listing is bounded by the client; the walk through the folders
  // is bounded as a whole.
  const size_t bound = m_pClient->GetLimits().WalkEntries;
  // Every entry counts, folders and unfinished uploads included. With a bound of 1000, two folders
  // of 600 and 500 entries stop the walk at the second, since 1100 is over it; exactly 1000 would
  // pass.
  if ((m_nListed += entries.size()) > bound) {
    KString text;
    text.Format(_T("The storage's folders hold more than %I64u entries; they were not read."),
                static_cast<uint64_t>(bound));
    errors.Add(text);
    return FALSE;
  }
  // The entry's path in one allocation: a listing may hold a million.
  const KString prefix = folder.IsEmpty() ? KString() : folder + _T("/");
  auto pathOf = [&prefix](const KString& name) {
    KString path;
    TCHAR* text = path.GetBuffer(prefix.GetLength() + name.GetLength());
    std::copy_n(static_cast<const TCHAR*>(prefix), prefix.GetLength(), text);
    std::copy_n(static_cast<const TCHAR*>(name), name.GetLength(), text + prefix.GetLength());
    // The length is given explicitly because the copied characters have no terminator of their
    // own.
    path.ReleaseBuffer(prefix.GetLength() + name.GetLength());
    return path;
  };
  for (const CFTPclient::CEntry& entry : entries) {
    if (entry.IsFolder) {
      // Sets hold sessions that hold files: a few levels are all there is.
      if (recursive && depth < 8 && !ListFolder(pathOf(entry.Name), recursive, depth + 1, namesOnly, files, errors))
        return FALSE;
      // Folders never become records themselves; only the files in them do.
      continue;
    }
    // Parts of uploads that have not finished are no storage files.
    const int length = entry.Name.GetLength();
    // The length test keeps a file named just ".part", and the comparison is case-sensitive.
    if (length > 5 && std::basic_string_view<TCHAR>(static_cast<const TCHAR*>(entry.Name) + length - 5, 5) ==
                          std::basic_string_view<TCHAR>(_T(".part")))
      continue;
    CDiskFileInfo info;
    info.m_strName = pathOf(entry.Name);
    info.m_nAttributes = FILE_ATTRIBUTE_NORMAL;
    // In a listing of names only, these values are not to be relied on; ListNames says so through
    // its detailed flag.
    info.m_stat.st_size = static_cast<decltype(info.m_stat.st_size)>(entry.Size);
    info.m_stat.st_mtime = static_cast<decltype(info.m_stat.st_mtime)>(entry.ModificationTime);
    // A fixed mode that marks the record as a regular file; it does not come from the server.
    info.m_stat.st_mode = S_IFREG | 0644;
    files.push_back(std::move(info));
  }
  return TRUE;
}

BOOL CBackupStorageFtp::ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                                  KStringArray& errors) {
  if (!m_pClient) {
    errors.Add(_T("The FTP storage is not open."));
    return FALSE;
  }
  // The count starts anew for each walk, as ListFolder only adds to it; otherwise several listings
  // together would reach the bound.
  m_nListed = 0;
  return ListFolder(folder, recursive, 0, false, files, errors);
}

// The server is asked for the entries' types alone: what it has to find
// out and send for each file shrinks, the sizes and times are read folder
// by folder when needed.
BOOL CBackupStorageFtp::ListNames(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                                  KStringArray& errors, BOOL& detailed) {
  // Set before anything can fail, so the caller does not take the records for complete ones.
  detailed = FALSE;
  if (!m_pClient) {
    errors.Add(_T("The FTP storage is not open."));
    return FALSE;
  }
  m_nListed = 0;
  return ListFolder(folder, recursive, 0, true, files, errors);
}
