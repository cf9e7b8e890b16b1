/*
 * Finds repair files and hands a copy of the chosen one to the restore page. In local mode the
 * user ticks places and the first Next starts RunSearch; in remote mode OnSetActive posts that
 * press itself. RunSearch leaves the slow work to a worker thread, which fills m_Found and
 * m_RemoteErrors and reports through SetProgress, while the GUI thread pumps messages and lists
 * the results afterwards. m_bSearchDone tells OnWizardNext whether a press starts a search or
 * takes the selected row. Stopping is cooperative: the worker polls m_bStopRequested between
 * steps.
 */
#include "recovery/RepairSearchPage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/storages/online/BackupStorageS3.h"
#include "engine/storages/LocalRemoteBackupStorages.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/KnownFolders.h"
#include "platform/win32/Volume.h"
#include "recovery/RepairRestorePage.h"
#include "recovery/RepairWizardPicture.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "platform/ui/WinApp.h"
#include "util/FileUtil.h"
#include "util/ShellFolders.h"
#include "util/TempFileName.h"

namespace {

constexpr int kSearchNextText = 2741;
constexpr int kSearchChooseFile = 2744;
constexpr int kSearchCopying = 2750;
constexpr int kSearchStorageFailed = 2980;
constexpr int kSearching = 3056;
constexpr int kSearchFileColumn = 3057;
constexpr int kSearchFolderColumn = 3058;
constexpr int kSearchTickDrives = 3059;
constexpr int kSearchChooseFound = 3060;
constexpr int kSearchingIn = 3061;
constexpr int kSearchReadingRemote = 3523;
constexpr int kSearchFileColumnWidth = 100;

// The directory calls take bytes, so paths go out as UTF-8 here and come back through SearchWide.
std::string SearchUtf8(const TCHAR* text) {
  return std::string(reinterpret_cast<const char*>(CImmutableANSIString(text, CP_UTF8).GetData()));
}
KString SearchWide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

BOOL EndsWithText(const KString& name, const TCHAR* tail) {
  const int length = KString(tail).GetLength();
  // The length is compared first, so a name shorter than the tail never matches.
  return name.GetLength() >= length && CompareStringsNoCase(name.Right(length), tail) == 0;
}

BOOL StartsWithMainInfo(const KString& name) {
  const KString prefix(CBackupFileNames::SHORT_MAIN_INFO_FILE);
  return name.GetLength() >= prefix.GetLength() && CompareStringsNoCase(name.Left(prefix.GetLength()), prefix) == 0;
}

}  // namespace

CRepairSearchPage::CRepairSearchPage(UINT templateId, int mode) : CPropertyPage(templateId), m_nMode(mode) {
  m_psp.dwFlags |= PSP_HASHELP;
}

CRepairSearchPage::~CRepairSearchPage() {
  // The worker uses this object's members, and destroying a std::thread that is still joinable
  // ends the program; so it is told to stop and waited for.
  m_bStopRequested = true;
  if (m_Worker.joinable()) m_Worker.join();
}

const MessageMap* CRepairSearchPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRepairSearchPage>(CPropertyPage::GetMessageMap())
                                    .Notify(NM_DBLCLK, IDC_REPAIR_SEARCH_LIST, &CRepairSearchPage::OnListDblClk);
  return &map;
}

void CRepairSearchPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_SEARCH_HEADER, m_Header);
  DDX_Control(dx, IDC_REPAIR_SEARCH_LIST, m_List);
  DDX_Control(dx, IDC_REPAIR_SEARCH_TREE, m_Tree);
}

void CRepairSearchPage::OnListDblClk(NMHDR*, LRESULT* result) {
  *result = 0;
  // A double click goes the way of the Next button, so the same checks apply to it.
  if (CPropertySheet* sheet = GetSheet()) sheet->PressButton(PSBTN_NEXT);
}

BOOL CRepairSearchPage::ExtensionIs(const TCHAR* extension, const TCHAR* wanted) {
  if (!extension) return FALSE;
  // Four characters count, the dot included: ".dat.pgp" passes for ".dat", which lets the caller
  // test a double extension by its beginning.
  return CompareStringsNoCase(KString(extension).Left(4), KString(wanted).Left(4)) == 0;
}

BOOL CRepairSearchPage::IsRepairFileName(const KString& name) {
  if (!EndsWithText(name, _T(".rep")) && !EndsWithText(name, _T(".dat")) && !EndsWithText(name, _T(".dat.pgp")))
    return FALSE;
  // For "x.dat.pgp" the first extension is ".dat.pgp" and the last ".pgp"; for "x.rep" both are
  // ".rep".
  const int firstDot = name.Find(TCHAR('.')), lastDot = name.ReverseFind(TCHAR('.'));
  const KString first = firstDot >= 0 ? name.Mid(firstDot) : KString();
  const KString last = lastDot >= 0 ? name.Mid(lastDot) : KString();
  // A data file, enciphered or not, counts only when its name begins like a main info file; other
  // ".dat" files are passed over.
  if (ExtensionIs(first, _T(".dat")) && !StartsWithMainInfo(name)) return FALSE;
  // A plain ".dat" must be the sole extension: "x.1.dat" has ".1.dat" first and ".dat" last, and
  // is refused.
  if (ExtensionIs(last, _T(".dat")) && first != last) return FALSE;
  if (ExtensionIs(last, _T(".cat"))) return FALSE;
  return TRUE;
}

KString CRepairSearchPage::GetRemoteRepairFolder() {
  KString folder = GetFileFolder(CBackupFileNames::GetSetDB());
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != TCHAR('/')) folder += _T("/");
  folder += _T("remoterepair/");
  // The folder is made on every call, so callers can write into it or list it without creating it
  // first.
  MakeDirectory(folder);
  return folder;
}

void CRepairSearchPage::SetProgress(const KString& text) {
  // The worker writes here while the GUI thread reads in RunSearch; one lock covers text and flag,
  // so a set flag belongs to the text read with it.
  std::lock_guard<std::mutex> guard(m_ProgressLock);
  m_strProgress = text;
  m_bProgressChanged = true;
}

BOOL CRepairSearchPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  // Coming back to the page starts over: the next press of Next searches again instead of taking
  // an old row.
  m_bSearchDone = FALSE;
  // Tree, progress text and list share this one rectangle, and only one of them is shown at a
  // time.
  CRect area;
  m_Tree.GetWindowRect(&area);
  ScreenToClient(&area);
  if (!m_pProgress) {
    m_pProgress = std::make_unique<CHTMLCtrl>(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_WINDOWTEXT));
    m_pProgress->Create(area, this, IDC_REPAIR_SEARCH_PROGRESS, WS_CHILD);
  }
  m_List.MoveWindow(&area, TRUE);
  // The page can become active many times, but the columns may be added only once.
  if (!m_bColumns) {
    m_List.InsertColumn(0, GetLangText(kSearchFileColumn), LVCFMT_LEFT, kSearchFileColumnWidth);
    // The folder column takes what is left beside the name column and a vertical scroll bar: 400
    // wide with a bar of 16 leaves 284.
    m_List.InsertColumn(1, GetLangText(kSearchFolderColumn), LVCFMT_LEFT,
                        area.Width() - kSearchFileColumnWidth - GetSystemMetrics(SM_CXVSCROLL));
    m_bColumns = TRUE;
  }
  ShowWindow(SW_SHOW);
  CPropertySheet* sheet = GetSheet();
  if (m_nMode == MODE_LOCAL) {
    // Only a search on this computer's drives comes here.
    if (!m_pDestinationChoice || *m_pDestinationChoice != 0) return FALSE;
    if (sheet) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    ShowDrives();
  } else {
    // Next stays enabled for the press that starts the search at once (a
    // disabled button is not pressed); the search disables every button.
    if (sheet) sheet->SetWizardButtons(PSWIZB_NEXT);
    m_pProgress->ShowWindow(SW_SHOW);
    m_Tree.ShowWindow(SW_HIDE);
    m_List.ShowWindow(SW_HIDE);
    // Posted, not sent: the press is handled from the message queue, after this activation has
    // returned.
    if (sheet) sheet->PostMessage(PSM_PRESSBUTTON, PSBTN_NEXT, 0);
  }
  return CPropertyPage::OnSetActive();
}

void CRepairSearchPage::ShowDrives() {
  SetDlgItemText(IDC_REPAIR_SEARCH_STATUS, CString(static_cast<const TCHAR*>(GetLangText(kSearchNextText))));
  m_Header.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(kSearchTickDrives))));
  m_Tree.DeleteAllItems();
  // As a file manager lists them: the home folder, then the volumes.
  std::vector<KString> places;
  const KString home = GetPathOfSpecialFolder(nullptr, CSIDL_PROFILE);
  if (!home.IsEmpty()) places.push_back(home);
  std::vector<WCHAR> roots(65536);
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
  // The roots stand one after another, each with its own terminating null, and an empty one ends
  // the list. A root of 5 characters thus moves the pointer by 6. A length of 0 means the call
  // failed, and only the home folder is offered.
  for (const WCHAR* root = roots.data(); length && root < roots.data() + length && *root; root += KString(root).GetLength() + 1) {
    const UINT type = GetDriveTypeW(root);
    if (type != DRIVE_FIXED && type != DRIVE_REMOTE && type != DRIVE_REMOVABLE && type != DRIVE_CDROM) continue;
    // A home folder that is itself a volume's root is listed once.
    if (std::find(places.begin(), places.end(), KString(root)) == places.end()) places.push_back(root);
  }
  for (const KString& place : places) {
    HTREEITEM item = m_Tree.InsertItem(place, TVI_ROOT, TVI_LAST);
    m_Tree.SetCheck(item, FALSE);
  }
  m_Tree.ShowWindow(SW_SHOW);
  if (m_pProgress) m_pProgress->ShowWindow(SW_HIDE);
  m_List.ShowWindow(SW_HIDE);
}

LRESULT CRepairSearchPage::OnWizardNext() {
  // The first press only searches; -1 keeps the wizard on this page so that the user can choose
  // from the list.
  if (!m_bSearchDone) {
    if (m_nMode == MODE_LOCAL || m_nMode == MODE_REMOTE) RunSearch();
    return -1;
  }
  const int row = m_List.GetSelItem();
  if (row < 0) {
    ShowInfoMessage(kSearchChooseFile, MB_OK);
    return -1;
  }
  // The two columns are joined without a separator, so the folder text must keep its closing
  // slash.
  const KString path = KString(m_List.GetItemText(row, 1).GetString()) + KString(m_List.GetItemText(row, 0).GetString());
  const int dot = path.ReverseFind(TCHAR('.'));
  // A dot in a folder name does not count: "/a.b/file" has no extension. "x.dat.pgp" gives ".pgp".
  const KString extension = dot >= 0 && path.Find(TCHAR('/'), dot) < 0 ? path.Mid(dot) : KString();
  if (!m_pRestorePage) return -1;
  // The copy lies in the private data folder and keeps the extension,
  // which tells the restore page what it holds.
  const KString made = GenerateTempFileName(GetFNFromSessionBackupHome(_T("repair.tmp"), 0));
  KString copy = made;
  if (!extension.IsEmpty()) copy.Replace(_T(".tmp"), extension);
  // On any failure the generated file is removed and neither of the restore page's paths is
  // touched.
  if (made.IsEmpty() || !IsFileExist(path) || !CopyRepairFile(path, copy)) {
    if (!made.IsEmpty()) RemoveFile(made);
    ShowInfoMessage(kSearchChooseFile, MB_OK);
    return -1;
  }
  // With an extension the copy got a name of its own, and the generated file is left over; without
  // one, both are the same file and it must stay.
  if (copy != made) RemoveFile(made);
  // The original name decides, since the copy's name no longer shows it.
  if (StartsWithMainInfo(GetShortFileName(path)))
    m_pRestorePage->m_strSetsFile = copy;
  else
    m_pRestorePage->m_strConfigFile = copy;
  return CPropertyPage::OnWizardNext();
}

void CRepairSearchPage::RunSearch() {
  m_Tree.ShowWindow(SW_HIDE);
  m_pProgress->ShowWindow(SW_SHOW);
  CPropertySheet* sheet = GetSheet();
  // Messages are pumped during the search, so a second press of Next could otherwise start another
  // search inside this one.
  if (sheet) sheet->SetWizardButtons(0);
  SetDlgItemText(IDC_REPAIR_SEARCH_STATUS, CString(static_cast<const TCHAR*>(GetLangText(kSearching))));
  m_Found.RemoveAll();
  m_RemoteErrors.RemoveAll();
  // Cleared before the thread starts; a stop left from an earlier search would end this one at
  // once.
  m_bStopRequested = false;
  m_Ticked.RemoveAll();
  // The ticks are copied here because the tree belongs to the GUI thread; the worker reads only
  // m_Ticked.
  for (HTREEITEM item = m_Tree.GetRootItem(); item; item = m_Tree.GetNextItem(item, TVGN_NEXT))
    if (m_Tree.GetCheck(item)) m_Ticked.Add(KString(m_Tree.GetItemText(item).GetString()));

  // The worker holds a reference to this local, so the function must not return before the join
  // below.
  std::atomic<bool> ended{false};
  m_Worker = std::thread([this, &ended] {
    if (m_nMode == MODE_LOCAL)
      SearchDrives();
    else
      SearchRemoteStorages();
    // Set before the wake-up, so the condition that the GUI thread then checks already sees it.
    ended = true;
    ui::WakeGuiThread();
  });
  ui::PumpMessagesUntil([this, &ended] {
    KString text;
    bool changed = false;
    {
      std::lock_guard<std::mutex> guard(m_ProgressLock);
      // Takes the flag and clears it in one step, so each report is drawn once; reports that
      // follow quickly are replaced by the latest.
      std::swap(changed, m_bProgressChanged);
      text = m_strProgress;
    }
    if (changed && m_pProgress) {
      // Drawn outside the lock, so the worker does not wait for the display.
      m_pProgress->SetHTMLText(text);
      m_pProgress->Invalidate();
    }
    return ended.load();
  });
  // After the join m_Worker is no longer joinable: OnQueryCancel allows closing again, and a later
  // search may assign a new thread. The results can now be read without a lock.
  m_Worker.join();

  if (sheet) sheet->SetWizardButtons(m_nMode == MODE_REMOTE ? PSWIZB_NEXT : PSWIZB_BACK | PSWIZB_NEXT);
  SetDlgItemText(IDC_REPAIR_SEARCH_STATUS, CString(static_cast<const TCHAR*>(GetLangText(kSearchNextText))));
  m_pProgress->ShowWindow(SW_HIDE);
  m_Header.SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(kSearchChooseFound))));
  m_bSearchDone = TRUE;
  m_List.ShowWindow(SW_SHOW);
  m_List.DeleteAllItems();
  for (int i = 0; i < m_Found.GetSize(); ++i) {
    const int row = m_List.InsertItem(m_List.GetItemCount(), GetShortFileName(m_Found[i]));
    m_List.SetItemText(row, 1, CString(static_cast<const TCHAR*>(GetFileFolder(m_Found[i]))));
  }
  // Each name whole (they tell the saved copies apart by their dates): the
  // name column as wide as its longest name, the folders in the rest.
  CRect client;
  m_List.GetClientRect(&client);
  m_List.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER);
  // At least 100, but at most two thirds of the list: in a list 600 wide a longest name of 450 is
  // held to 400 and the folders get 200; one of 180 leaves them 420.
  const int names = std::min(std::max(kSearchFileColumnWidth, m_List.GetColumnWidth(0)), client.Width() * 2 / 3);
  m_List.SetColumnWidth(0, names);
  m_List.SetColumnWidth(1, std::max(kSearchFileColumnWidth, client.Width() - names));
  // Shown last, when the list and buttons are already in their final state behind the box.
  if (m_RemoteErrors.GetSize() > 0) {
    KString text = GetLangText(kSearchStorageFailed) + _T("\r\n\r\n");
    for (int i = 0; i < m_RemoteErrors.GetSize(); ++i) text += KString(_T("> ")) + m_RemoteErrors[i] + _T("\r\n");
    AfxMessageBox(text, MB_ICONERROR, 0);
  }
}

void CRepairSearchPage::SearchDrives() {
  for (int i = 0; i < m_Ticked.GetSize() && !m_bStopRequested; ++i) {
    SetProgress(GetLangText(kSearchingIn, m_Ticked[i]));
    SearchFolder(m_Ticked[i]);
  }
}

void CRepairSearchPage::SearchFolder(const KString& folder) {
  struct stat top {};
  std::string start = SearchUtf8(folder);
  // lstat does not follow links, so a start that is itself a symbolic link is not searched.
  if (start.empty() || lstat(start.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return;
  if (start.back() != '/') start += '/';
  // Folders still to search, the next one last; each folder's files are
  // listed before its subfolders, both in name order.
  std::vector<std::string> pending{start};
  while (!pending.empty() && !m_bStopRequested) {
    const std::string current = pending.back();
    pending.pop_back();
    DIR* dir = opendir(current.c_str());
    // A folder that cannot be opened is passed over and the search goes on.
    if (!dir) continue;
    std::vector<std::string> files, folders;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat facts {};
      if (lstat((current + name).c_str(), &facts) != 0) continue;
      if (S_ISDIR(facts.st_mode)) {
        // Only folders on the start's own file system are entered, so a volume mounted below it is
        // searched only if ticked itself. Links to folders are neither folders nor regular files
        // to lstat, so they cannot lead in a circle.
        if (facts.st_dev == top.st_dev) folders.push_back(current + name + "/");
      } else if (S_ISREG(facts.st_mode) && IsRepairFileName(SearchWide(name))) {
        files.push_back(current + name);
      }
    }
    // Closed before any subfolder is opened, so one handle is enough at any depth.
    closedir(dir);
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& file : files) m_Found.Add(SearchWide(file));
    // Added in reverse because the last one is taken next: of "a/" and "b/", "b/" goes in first
    // and "a/" is searched first, with all below it.
    pending.insert(pending.end(), folders.rbegin(), folders.rend());
  }
}

void CRepairSearchPage::SearchRemoteStorages() {
  SetProgress(GetLangText(kSearchReadingRemote));
  CLocalRemoteBackupStorages pair;
  CBackupStorageProcessorHolder holder;
  CBackupStorageProcessor* processor = holder.Open(pair.GetRemote(), this, m_RemoteErrors);
  if (!processor) return;
  CBackupStorageProcessor::CStorageInfo info;
  info.Init();
  try {
    processor->ReadStorageInfo(info);
    info.SortAndRemoveEmptySets();
  } catch (const CBackupStorageProcessor::Exception& failure) {
    // Kept for the GUI thread, which shows the lines after the search; any entry here also stops
    // the steps below.
    m_RemoteErrors.Append(failure.Lines);
  }
  if (m_bStopRequested) return;
  // Only an S3 storage gives its repair files here; an FTP server's comes
  // through the destination page.
  if ((m_RemoteErrors.GetSize() == 0) && dynamic_cast<CBackupStorageS3*>(processor->GetStorage())) {
    const KString folder = GetRemoteRepairFolder();
    const KStringArray& names = info.GetRepairFiles();
    for (int i = 0; i < names.GetSize() && !m_bStopRequested; ++i) {
      // Keeps what follows the last slash. Without a slash ReverseFind gives -1, so Mid(0) takes
      // the whole name; a name ending in a slash comes out empty and is skipped.
      const KString name = names[i].Mid(names[i].ReverseFind(TCHAR('/')) + 1);
      if (name.IsEmpty()) continue;
      SetProgress(GetLangText(IDS_REPAIR_DOWNLOADING, name));
      const KString local = folder + name;
      // An earlier copy must not pass for the new one when the download fails.
      RemoveFile(local);
      KStringArray errors;
      if (!processor->GetStorage()->GetFile(names[i], local, errors)) m_RemoteErrors.Append(errors);
    }
  }
  // A single failed download is enough to leave the list empty. Otherwise the folder itself is
  // listed, so regular files already lying there are offered too.
  if ((m_RemoteErrors.GetSize() == 0)) {
    const std::string folder = SearchUtf8(GetRemoteRepairFolder());
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        struct stat facts {};
        const std::string path = folder + entry->d_name;
        // The test for a regular file also drops the entries "." and "..".
        if (lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)) files.push_back(path);
      }
      closedir(dir);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) m_Found.Add(SearchWide(file));
  }
}

BOOL CRepairSearchPage::OnQueryCancel() {
  // The worker is joinable only while a search runs; at other times cancelling is allowed.
  if (!m_Worker.joinable()) return TRUE;
  // A yes only asks the worker to stop. The wizard stays open either way, and RunSearch goes on to
  // list what was found so far.
  if (AskQuestion(IDS_REPAIR_STOP_SEARCH, MB_YESNO) == IDYES) m_bStopRequested = true;
  return FALSE;
}

int CRepairSearchPage::CopyRepairFile(const KString& source, const KString& target) {
  SetDlgItemText(IDC_REPAIR_SEARCH_STATUS, CString(static_cast<const TCHAR*>(GetLangText(kSearchCopying, target))));
  CScopedWaitCursor wait(this);
  // FALSE lets the copy replace an existing target; the result is nonzero on success.
  return CopyFileW(source, target, FALSE);
}
