#include "shell/CachedSessionInformation.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/catalog/ReserveLogFileParser.h"
#include "engine/storages/StorageKind.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/StorageKindLook.h"
#include "resources/sets.h"
#include "resources/shell.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
#include "util/PathUtil.h"

namespace {

constexpr int kCacheFields = 12;
// The longest cache line read, in bytes.
constexpr int kMaxCacheLine = 10239;

KString BlockText(const TCHAR* block, const TCHAR* key) {
  if (!g_pLangManager || !key || !*key) return KString();
  g_pLangManager->SelectBlock(block);
  return g_pLangManager->GetText(key);
}

// Decimal numbers as the C run time reads them (anything else gives 0).
long long ReadInteger(const KString& text) {
  CImmutableANSIString bytes(static_cast<const TCHAR*>(text), CP_UTF8);
  return std::strtoll(bytes, nullptr, 10);
}

double ReadDouble(const KString& text) {
  CImmutableANSIString bytes(static_cast<const TCHAR*>(text), CP_UTF8);
  return std::strtod(bytes, nullptr);
}

int HexDigit(TCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A file's modification time as the C run time's date text.
BOOL FileDateText(const KString& path, KString& text) {
  _stat64 st;
  if (path.IsEmpty() || CFileAPI::stat(path, &st) != 0) return FALSE;
  return KDateUtil::TimeToCTimeText(st.st_mtime, text) ? TRUE : FALSE;
}

}  // namespace

KString CCachedSessionInformation::GetCacheFileName() const { return m_pSet->GetLogFileName() + _T(".dat"); }

KString CCachedSessionInformation::EscapeField(const KString& text) {
  KString result;
  for (int i = 0; i < text.GetLength(); ++i) {
    switch (text[i]) {
      case '%': result += _T("%25"); break;
      case '|': result += _T("%7C"); break;
      case '\r': result += _T("%0D"); break;
      case '\n': result += _T("%0A"); break;
      default: result += text[i];
    }
  }
  return result;
}

KString CCachedSessionInformation::UnescapeField(const KString& text) {
  KString result;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == '%' && i + 2 < text.GetLength() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      const TCHAR decoded = static_cast<TCHAR>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      if (decoded == '%' || decoded == '|' || decoded == '\r' || decoded == '\n') {
        result += decoded;
        i += 2;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

KString CCachedSessionInformation::FormatCacheLine() const {
  KString line;
  line.Format(_T("%u|%u|%s|%s|%s|%s|%s|%.3f|%u|%s|%s|%s|%d|%s|%I64u"), static_cast<unsigned>(Result), FailedUploads,
              static_cast<const TCHAR*>(EscapeField(Storage)), static_cast<const TCHAR*>(EscapeField(BackupType)),
              static_cast<const TCHAR*>(EscapeField(LastDate)), static_cast<const TCHAR*>(EscapeField(TotalFiles)),
              static_cast<const TCHAR*>(EscapeField(TotalBytes)), SentMegabytes, SentFiles,
              static_cast<const TCHAR*>(EscapeField(NextDate)), static_cast<const TCHAR*>(EscapeField(EncryptionKey)),
              static_cast<const TCHAR*>(EscapeField(SessionTime)), ResultNumber,
              static_cast<const TCHAR*>(EscapeField(Problem)), FileCount);
  return line;
}

BOOL CCachedSessionInformation::ParseCacheLine(const KString& line) {
  KStringArray parts;
  line.DivideOnParts(parts, '|');
  if (parts.GetSize() < kCacheFields) return FALSE;
  Result = static_cast<int>(ReadInteger(parts[0]));
  FailedUploads = static_cast<unsigned>(ReadInteger(parts[1]));
  Storage = UnescapeField(parts[2]);
  BackupType = UnescapeField(parts[3]);
  LastDate = UnescapeField(parts[4]);
  TotalFiles = UnescapeField(parts[5]);
  TotalBytes = UnescapeField(parts[6]);
  SentMegabytes = ReadDouble(parts[7]);
  SentFiles = static_cast<unsigned>(ReadInteger(parts[8]));
  NextDate = UnescapeField(parts[9]);
  EncryptionKey = UnescapeField(parts[10]);
  SessionTime = UnescapeField(parts[11]);
  ResultNumber = parts.GetSize() > 12 ? static_cast<int>(ReadInteger(parts[12])) : 0;
  Problem = parts.GetSize() > 13 ? UnescapeField(parts[13]) : KString();
  FileCount = parts.GetSize() > 14 ? static_cast<uint64_t>(ReadInteger(parts[14])) : 0;
  return TRUE;
}

BOOL CCachedSessionInformation::ReadCache() {
  if (m_pSet->IsLocalArchive()) return FALSE;
  CAutoCloseFileHandle file(CFileAPI::open_rb(GetCacheFileName()));
  if (file.IsFailed()) return FALSE;
  std::string bytes(kMaxCacheLine, '\0');
  int got = CFileAPI::read(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  if (got < 0) return FALSE;
  bytes.resize(static_cast<size_t>(got));
  const size_t end = bytes.find_first_of("\r\n");
  if (end != std::string::npos) bytes.resize(end);
  return ParseCacheLine(KString::GetStringFromANSI(bytes.c_str(), CP_UTF8));
}

BOOL CCachedSessionInformation::WriteCache() {
  if (m_pSet->IsLocalArchive()) return FALSE;
  CAutoCloseFileHandle file(CFileAPI::open_wb(GetCacheFileName()));
  if (file.IsFailed()) return FALSE;
  return CFileAPI::write_string(file, FormatCacheLine(), CHARSET_UTF8) >= 0;
}

void CCachedSessionInformation::ParseLog() {
  CAutoCloseFileHandle file(CFileAPI::open_rb(m_pSet->GetLogFileName()));
  if (file.IsOK()) {
    // The two backup types by the numbers the engine writes: the texts the
    // set's own choice of type shows.
    auto text = [](int id) {
      if (id == 1679 || id == 1680) return BlockText(_T("SelectDefaultIncBackupTypePage"), id == 1679 ? _T("1679") : _T("1680"));
      return GetLangText(id);
    };
    // The last section first, then the ones before it until one is a
    // finished backup session: a restore, a test or a run still going
    // after it leave the last backup's summary in place. The log is read
    // backwards once, however many sections are passed over.
    CReserveLogFileParser::ForEachSectionFromEnd(file, [&](int64_t start) {
      if (file.seek(start, SEEK_SET) != start || !ParseLogFile(file, text)) return true;
      return false;
    });
  }
  WriteCache();
}

void CCachedSessionInformation::Load() {
  const KString log = m_pSet->GetLogFileName();
  _stat64 logStat;
  if (CFileAPI::stat(log, &logStat) == 0) {
    _stat64 cacheStat;
    const BOOL fresh = CFileAPI::stat(GetCacheFileName(), &cacheStat) == 0 && cacheStat.st_mtime >= logStat.st_mtime;
    if (!fresh || !ReadCache()) ParseLog();
  }
  Complete();
}

void CCachedSessionInformation::Complete() {
  Storage.Empty();
  EncryptionKey = GetLangText(IDS_NONE_WORD);
  FailedUploads = 0;

  KString detail;
  const TCHAR* key = nullptr;
  const CStorageKind& kind = CStorageKind::Of(*m_pSet);
  const CStorageKindLook& look = CStorageKindLook::OfForm(kind.Form);
  const bool zipCopy = m_pSet->IsZipCopyStorage() && look.ZipCopyNameKey;
  key = zipCopy ? look.ZipCopyNameKey : look.NameKey;
  if (kind.Form == CStorageKind::FORM_TAPE) {
    if (m_pSet->m_strSecondDevice.IsEmpty()) {
      detail = m_pSet->m_strFirstDevice;
    } else {
      Storage = GetLangText(IDS_TAPE_UNITS) + _T(" ") +
                (g_pLangManager ? g_pLangManager->GetMessage(IDS_LIST_PAIR, static_cast<const TCHAR*>(m_pSet->m_strFirstDevice),
                                                             static_cast<const TCHAR*>(m_pSet->m_strSecondDevice))
                                : KString());
    }
  } else if (kind.NeedsLogon) {
    detail = m_pSet->m_FTPLogon.m_strServer;
    const int bracket = detail.Find(_T('('));
    if (bracket >= 0) {
      Storage = GetLangText(IDS_SECURE_FTP_SERVER);
      detail = detail.Left(bracket);
    }
  } else if (kind.LocalFiles && (zipCopy || kind.ChangesMedia)) {
    detail = m_pSet->m_strStoragePath;
  } else if (kind.LocalFiles) {
    // Which folder, as the other pages of the set name it.
    detail = m_pSet->m_strStoragePath;
    // The session tells what its run wrote into the folder; a set that
    // keeps one archive file of its own, and whose session told nothing,
    // shows that file's size.
    const uint64_t length = GetFileLength(m_pSet->m_strArchiveFile);
    if (SentFiles == 0 && SentMegabytes == 0 && length != static_cast<uint64_t>(-1))
      SentMegabytes = static_cast<double>(length) / 1024.0 / 1024.0;
  } else if (kind.Form == CStorageKind::FORM_RECORDER) {
    detail = m_pSet->m_strStoragePath;
  }
  if (look.ServiceText) Storage = GetLangText(look.ServiceText);
  if (Storage.IsEmpty()) Storage = BlockText(_T("BSWizardPage"), key);
  if (!detail.IsEmpty()) Storage = Storage + _T(" ( ") + detail + _T(" )");

  DateFromSetOnly = 0;
  if (LastDate.IsEmpty() && !FileDateText(m_pSet->m_strArchiveFile, LastDate)) {
    // A log that lost its sessions (or stayed on the computer that made
    // them) still leaves the time the set keeps of its last backup, which
    // the set tree shows too.
    if (m_pSet->m_nLastBackupTime > 0 && KDateUtil::TimeToString(m_pSet->m_nLastBackupTime, LastDate))
      DateFromSetOnly = ResultNumber == 0 && SessionTime.IsEmpty() && TotalFiles.IsEmpty();
    else
      LastDate = GetLangText(IDS_NEVER_RUN);
  }
  // The key is named for every storage: a local set enciphered with a key
  // is as much enciphered as a remote one.
  if (m_pSet->m_strKeyName == CReserveCrypt::PASSWORD_ONLY_KEY) EncryptionKey = GetLangText(IDS_STATUS_PASSWORD_ONLY);
  else if (!m_pSet->m_strKeyName.IsEmpty()) EncryptionKey = m_pSet->m_strKeyName;

  // While the set runs, what waits in its send queue is that run's own
  // sending, not an upload that failed: the last backup that finished is
  // told as it ended.
  FailedUploads =
      m_pSet->IsGlobalLocked() ? 0u : static_cast<unsigned>(m_pSet->GetUploader().GetFailedBackupArchivesCount());
  if (FailedUploads) Result = 0;

  // The next run of the set's recurring task, when the scheduler has one.
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  SYSTEMTIME next{};
  NextRunNote.Empty();
  if (!scheduler.GetTaskInfo(m_pSet, next) || !KDateUtil::SystemTimeToString(next, NextDate)) {
    NextDate = GetLangText(IDS_NONE_SHOWN);
  } else if (!CWindowsScheduleAPI::IsDaemonRunning() && g_pLangManager) {
    // A time that nothing will start: the page says so beside the date.
    NextRunNote = g_pLangManager->GetMessage(IDS_NEXT_RUN_WITHOUT_CRON,
                                             static_cast<const TCHAR*>(CWindowsScheduleAPI::GetCronStartCommand()));
  }

  BackupType = BlockText(_T("SelectDefaultIncBackupTypePage"), m_pSet->m_nBackupType ? _T("1680") : _T("1679"));
}
