#include "storage/FTPStorageTreeCtrl.h"

#include <memory>
#include <vector>

#include "engine/BackupFileNames.h"
#include "engine/BackupStorage.h"
#include "engine/BackupStorageHolder.h"
#include "engine/DirInfo.h"
#include "engine/FilesToBackupArray.h"
#include "engine/RestoreInfo.h"
#include "gui/FolderBrowse.h"
#include "gui/LangManager.h"
#include "gui/NamedIcon.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageMap.h"
#include "platform/win32/Time.h"
#include "resources/storage.h"
#include "runs/IntBackupDlg.h"
#include "sets/InputHelpers.h"
#include "sets/TextMessageBox.h"
#include "shell/MessageBoxes.h"
#include "util/KDateUtil.h"
#include "util/CaseTables.h"

namespace {

std::array<WORD, 8> TimeKey(const SYSTEMTIME& time) {
  return {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute, time.wSecond,
          time.wMilliseconds};
}

BOOL StartsWithNoCase(const KString& text, const TCHAR* prefix) {
  const int length = KStrLen(prefix);
  return text.GetLength() >= length && CompareStringsNoCaseLen(text, prefix, length) == 0;
}

// The number of the `count` characters at `first` (clipped to the text);
// 0 when they are not a number.
WORD NumberAt(const KString& text, int first, int count) {
  if (first < 0) {
    count += first;
    first = 0;
  }
  if (count <= 0 || first >= text.GetLength()) return 0;
  int value = 0;
  const KString part = text.Mid(first, count);
  for (int i = 0; i < part.GetLength(); ++i) {
    if (part[i] < '0' || part[i] > '9') return 0;
    value = value * 10 + (part[i] - '0');
  }
  return static_cast<WORD>(value);
}

// The session's start from its folder name "..DD-MM-YYYY_HH-MM" (any
// character between the numbers).
SYSTEMTIME SessionTimeFromName(const KString& name) {
  const int n = name.GetLength();
  SYSTEMTIME time{};
  time.wDay = NumberAt(name, n - 16, 2);
  time.wMonth = NumberAt(name, n - 13, 2);
  time.wYear = NumberAt(name, n - 10, 4);
  time.wHour = NumberAt(name, n - 5, 2);
  time.wMinute = NumberAt(name, n - 2, 2);
  return time;
}

KString BareName(const KString& path) { return path.Mid(path.ReverseFind(TCHAR('/')) + 1); }

}  // namespace

int CFTPStorageTreeCtrl::CBackupInfo::Compare(const CBackupInfo& other) const {
  return KDateUtil::CompareDates(Time, other.Time, 0);
}

int CFTPStorageTreeCtrl::CSessionInfo::Compare(const CSessionInfo& other) const {
  return KDateUtil::CompareDates(other.SessionTime, SessionTime, 0);
}

CFTPStorageTreeCtrl::CFTPStorageTreeCtrl() = default;

const MessageMap* CFTPStorageTreeCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFTPStorageTreeCtrl>(CCheckTreeCtrl::GetMessageMap())
                                    .NotifyReflect(TVN_ITEMEXPANDING, &CFTPStorageTreeCtrl::OnItemExpanding);
  return &map;
}

CFTPStorageTreeCtrl::~CFTPStorageTreeCtrl() {
  if (m_hWnd) DeleteAllItems();
  ClearSessions();
}

void CFTPStorageTreeCtrl::ClearSessions() {
  m_UnfilledBackups.clear();
  m_SessionsByName.clear();
  m_Sessions.RemoveAll(1);
}

void CFTPStorageTreeCtrl::CreateImageLists() {
  m_IconImages.Create(16, 16, ILC_COLOR8 | ILC_MASK, 50, 25);
  m_nFolderImage = AddNamedIcon(m_IconImages, u"IDI_DISK_FOLDER");
  m_nFileImage = AddNamedIcon(m_IconImages, u"IDI_DISK_FILE");
  CBitmap checks;
  m_CheckImages.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 16);
  if (checks.LoadBitmap(u"IDB_CHECKS")) m_CheckImages.Add(&checks, RGB(255, 0, 255));
  SetImageLists(&m_CheckImages, &m_IconImages, 16, 16, RGB(255, 0, 255));
}

void CFTPStorageTreeCtrl::LoadStorage(CDirInfo* set) {
  m_pSet = set;
  if (!m_IconImages.GetSafeHandle()) CreateImageLists();
  DeleteAllItems();
  ClearSessions();
  if (!set) {
    return;
  }
  m_strSetName = set->GetStorageSetName();
  KStringArray errors;
  CBackupStorage* storage = set->OpenStorage(errors);
  // Only the set's own folder: other sets that share the storage are not
  // this set's to delete from.
  if (storage && storage->BeginFileListing(1, m_strSetName)) {
    for (CDiskFileInfo info; storage->GetNextFile(info, {}, nullptr, 1);) AddStorageFile(info);
  } else {
    KString text = GetLangText(2980) + _T("\n\n");
    for (int i = 0; i < errors.GetSize(); ++i) text += errors[i] + _T("\n");
    ShowTextMessage(text, MB_ICONERROR);
  }
  set->CloseStorage();

  m_Sessions.Sort();
  int number = m_Sessions.GetSize();
  for (CSessionInfo* session = m_Sessions.GetFirst(); session; session = m_Sessions.GetNext(), --number) {
    const KString label = g_pLangManager ? g_pLangManager->GetMessage(3338, number,
                                                                        static_cast<const TCHAR*>(GetDateTimeText(session->FirstTime)),
                                                                        static_cast<const TCHAR*>(GetDateTimeText(session->SessionTime)))
                                         : session->Name;
    HTREEITEM item = InsertItem(label, m_nFolderImage, m_nFolderImage, TVI_ROOT, TVI_LAST);
    session->Backups.Sort();
    auto* cursor = session->Backups.GetHeadNode();
    for (; cursor; cursor = cursor->pNext) InsertBackupItem(cursor->pItem, item);
    session->ByTime.clear();
    Expand(item, TVE_EXPAND);
  }
  if (HTREEITEM first = GetRootItem()) SelectItem(first);
}

void CFTPStorageTreeCtrl::AddStorageFile(const CDiskFileInfo& info) {
  const KString& path = info.m_strName;
  const int fileSlash = path.ReverseFind(TCHAR('/'));
  if (fileSlash < 0) return;
  const KString fileName = path.Mid(fileSlash + 1);
  if (CBackupFileNames::IsBackupInformationFile(fileName) || IsAutomaticUpdateLog(fileName)) return;
  const KString folders = path.Left(fileSlash);
  const int sessionSlash = folders.ReverseFind(TCHAR('/'));
  if (sessionSlash < 0) return;
  const KString sessionName = folders.Mid(sessionSlash + 1);

  const std::u16string key(static_cast<const TCHAR*>(sessionName), static_cast<size_t>(sessionName.GetLength()));
  CSessionInfo*& session = m_SessionsByName[key];
  if (!session) {
    session = m_Sessions.InsertAfter(new CSessionInfo);
    session->Name = sessionName;
    if (CompareStringsNoCase(sessionName, m_strSetName) == 0) {
      GetLocalTime(&session->SessionTime);
      session->SessionTime.wDayOfWeek = session->SessionTime.wSecond = session->SessionTime.wMilliseconds = 0;
    } else {
      session->SessionTime = SessionTimeFromName(sessionName);
    }
    session->FirstTime = session->SessionTime;
  }

  SYSTEMTIME modified{};
  if (!KDateUtil::TimeToSystemTime(info.m_stat.st_mtime, modified)) return;
  if (KDateUtil::CompareDates(modified, session->FirstTime, 0) < 0) session->FirstTime = modified;

  KString backupKey;
  if (StartsWithNoCase(fileName, _T("log_")))
    backupKey = fileName.Mid(4);
  else if (StartsWithNoCase(fileName, _T("checksum_")))
    backupKey = fileName.Mid(9);
  else if (StartsWithNoCase(fileName, m_strSetName) && fileName.GetLength() >= m_strSetName.GetLength() + 15 &&
           fileName[m_strSetName.GetLength()] == '_')
    backupKey = fileName.Mid(m_strSetName.GetLength() + 1);
  SYSTEMTIME backupTime{};
  if (backupKey.GetLength() > 13 &&
      !KDateUtil::TimeToSystemTime(CReserveSet::GetBackupTimeOfCatalogFile(backupKey), backupTime))
    return;

  CBackupInfo*& backup = session->ByTime[TimeKey(backupTime)];
  if (!backup) {
    backup = session->Backups.InsertAfter(new CBackupInfo);
    backup->Time = backupTime;
  }
  backup->Files.InsertAfter(new CDiskFileInfo(info));
}

void CFTPStorageTreeCtrl::InsertBackupItem(CBackupInfo* backup, HTREEITEM sessionItem) {
  uint64_t total = 0;
  for (auto* node = backup->Files.GetHeadNode(); node; node = node->pNext)
    total += static_cast<uint64_t>(node->pItem->m_stat.st_size);
  KString label;
  label.Format(_T("%s %s (%s)"), static_cast<const TCHAR*>(GetLangText(2436)),
               static_cast<const TCHAR*>(GetDateTimeText(backup->Time)),
               static_cast<const TCHAR*>(KString::FormatSize(total)));
  TVINSERTSTRUCT insert{};
  insert.hParent = sessionItem;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  insert.item.pszText = const_cast<TCHAR*>(static_cast<const TCHAR*>(label));
  insert.item.iImage = insert.item.iSelectedImage = m_nFolderImage;
  insert.item.cChildren = 1;  // every backup holds a file: it was made for one
  m_UnfilledBackups.emplace(CCheckTreeCtrl::InsertItem(&insert), backup);
}

void CFTPStorageTreeCtrl::EnsureFileItems(HTREEITEM backupItem) {
  const auto found = m_UnfilledBackups.find(backupItem);
  if (found == m_UnfilledBackups.end()) return;
  CBackupInfo* backup = found->second;
  m_UnfilledBackups.erase(found);
  backup->Files.Sort();
  for (auto* node = backup->Files.GetHeadNode(); node; node = node->pNext) {
    CDiskFileInfo* file = node->pItem;
    KString number, label;
    number.FormatBigNumber(static_cast<uint64_t>(file->m_stat.st_size));
    const KString size = g_pLangManager ? g_pLangManager->GetMessage(2175, static_cast<const TCHAR*>(number)) : number;
    label.Format(_T("%s (%s)"), static_cast<const TCHAR*>(BareName(file->m_strName)), static_cast<const TCHAR*>(size));
    HTREEITEM fileItem = InsertItem(label, m_nFileImage, m_nFileImage, backupItem, TVI_LAST);
    SetItemData(fileItem, reinterpret_cast<DWORD_PTR>(file));
  }
}

void CFTPStorageTreeCtrl::EnsureAllFileItems() {
  if (m_UnfilledBackups.empty()) return;
  CScopedWaitCursor wait(this);
  std::vector<HTREEITEM> items;
  items.reserve(m_UnfilledBackups.size());
  for (const auto& entry : m_UnfilledBackups) items.push_back(entry.first);
  for (HTREEITEM item : items) EnsureFileItems(item);
}

void CFTPStorageTreeCtrl::OnItemExpanding(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<NMTREEVIEW*>(header);
  if (info->action & TVE_EXPAND) EnsureFileItems(info->itemNew.hItem);
  *result = 0;
}

// Called before the check goes down to the item's children: a checked
// backup gets its file rows first, so that each of them is checked too.
void CFTPStorageTreeCtrl::OnItemCheckChanged(HTREEITEM item, int newState) {
  EnsureFileItems(item);
  CCheckTreeCtrl::OnItemCheckChanged(item, newState);
}

KString CFTPStorageTreeCtrl::GetDateTimeText(const SYSTEMTIME& time) {
  WCHAR buffer[100];
  KString text;
  if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, buffer, 100) > 0) text = buffer;
  text += _T(" ");
  if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &time, nullptr, buffer, 100) > 0) text += buffer;
  return text;
}

BOOL CFTPStorageTreeCtrl::IsAutomaticUpdateLog(const TCHAR* name) {
  const KString text = name ? name : _T("");
  const int dot = text.ReverseFind(TCHAR('.'));
  return StartsWithNoCase(text, _T("automaticupdate_")) && dot >= 0 &&
         CompareStringsNoCase(text.Mid(dot), _T(".log")) == 0;
}

int CFTPStorageTreeCtrl::Find() {
  HTREEITEM start = GetSelectedItem();
  if (!start) {
    ShowInfoMessage(511, MB_OK);
    return 0;
  }
  KString text = m_strSearchText;
  if (!ShowInputDialog(510, text, m_strSearchText, 0)) return 1;
  m_strSearchText = text;
  // The search reads the labels of the files too.
  EnsureAllFileItems();
  if (FindItems(start, FALSE)) return 1;
  ShowInfoMessage(512, MB_OK);
  return 0;
}

BOOL CFTPStorageTreeCtrl::MatchItem(HTREEITEM item, BOOL isStart) {
  if (isStart) return 0;
  const CString label = GetItemText(item);
  if (label.Find(static_cast<const TCHAR*>(m_strSearchText)) < 0) return 0;
  SelectItem(item);
  EnsureVisible(item);
  return 1;
}

void CFTPStorageTreeCtrl::ProcessCheckedFiles(int runType, const TCHAR* folder) {
  CFilesToBackupArray files;
  CRestoreInfo request;
  for (int i = 0; i < GetRecordCount(); ++i) {
    const auto* record = reinterpret_cast<const CDiskFileInfo*>(GetCheckedItemDataAt(i));
    if (!record) continue;
    CFileSearcher::CFileInfo file;
    file.m_strName = record->m_strName;
    file.m_nAttributes = 0;
    file.m_stat = record->m_stat;
    files.Add(file, 0);
  }
  request.TargetFolder = folder ? folder : _T("");
  CIntBackupDlg dialog(m_pSet, runType, 1, &request, &files);
  dialog.DoModal();
}

BOOL CFTPStorageTreeCtrl::CheckDeletePassword(CWnd* owner) {
  KString typed;
  // A cancelled prompt stops, also for a logon without a password.
  if (!ShowInputDialog(3358, typed, _T(""), TRUE)) return FALSE;
  if (!(typed == m_pSet->m_FTPLogon.m_strPassword)) {
    ShowInfoMessage(931, MB_OK);
    return FALSE;
  }
  // The stored text alone proves nothing (it may be empty or stale): the
  // server has to accept it.
  CBackupStorageInfo storage = *m_pSet;
  storage.m_FTPLogon.m_strPassword = typed;
  KStringArray errors;
  std::unique_ptr<CBackupStorage> opened;
  {
    CScopedWaitCursor wait(owner ? owner : this);
    opened.reset(CBackupStorageHolder::OpenStorage(storage, errors));
    if (opened) opened->Close();
  }
  if (!opened) {
    ShowMessageWithList(GetLangText(IDS_FTP_PASSWORD_REFUSED), errors);
    return FALSE;
  }
  return TRUE;
}

BOOL CFTPStorageTreeCtrl::DeleteCheckedFiles(CWnd* owner) {
  if (!m_pSet || GetCheckedCount() == 0) return FALSE;
  if (AskQuestion(3341, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return FALSE;
  if (m_pSet->IsNeedFTPSend() && !CheckDeletePassword(owner)) return FALSE;
  ProcessCheckedFiles(CIntBackupDlg::PROCESS_DELETE_FROM_STORAGE, _T(""));
  return TRUE;
}

void CFTPStorageTreeCtrl::DownloadCheckedFiles(CWnd* owner) {
  if (!m_pSet || GetCheckedCount() == 0) return;
  const KString folder = InvokeSelectDirectoryDlg(owner ? owner->GetSafeHwnd() : GetSafeHwnd(), GetLangText(157), 322);
  if (folder.IsEmpty()) return;
  ProcessCheckedFiles(CIntBackupDlg::PROCESS_DOWNLOAD_FROM_STORAGE, folder);
}
