/*
 * Shows a backup set as a few simple choices and writes them back into the set. CanShow reads the
 * set into the panel's fields and refuses one whose settings they cannot express; Load then
 * adjusts the controls. On the way back Exchange moves the controls into the fields, and Store
 * writes them to the set, reporting a bad entry by throwing a number or a text. StorePresets and
 * LoadPresets mirror each other, so a change to how one treats a folder needs its match in the
 * other. While m_bCustom is set, the set's file lists are left as they are.
 */
#include "sets/SimpleSetPanel.h"

#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveState.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/core/FileTypesUtil.h"
#include "engine/core/PathVariablesContainer.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/core/ReserveSet.h"
#include "engine/storages/StorageKind.h"
#include "engine/base/WindowsProfileAPI.h"
#include "gui/ChoiceLists.h"
#include "gui/HtmlSafeText.h"
#include "gui/HTMLStatic.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/win32/KnownFolders.h"
#include "resources/gui.h"
#include "resources/sets.h"
#include "sets/BSWizardPage.h"
#include "sets/SetOperations.h"
#include "sets/SetPageHelpers.h"
#include "storage/FTPLogonDlg.h"
#include "util/CaseTables.h"
#include "util/PathUtil.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/ShellFolders.h"

namespace {

KString SpecialFolder(int csidl) {
  KString path = GetPathOfSpecialFolder(nullptr, csidl);
  if (!path.IsEmpty()) path.CheckCorrectPath();
  return path;
}

BOOL SamePath(const KString& a, const KString& b) { return CompareStringsNoCase(a, b) == 0; }

// Removes `path` from the list (ignoring case); TRUE when it was there.
BOOL TakeOut(KStringArray& list, const KString& path) {
  const int index = list.FindNoCase(path, 0);
  if (index < 0) return FALSE;
  list.RemoveAt(index);
  return TRUE;
}

// The type list of a filter item names only the all-files type: by its
// mask, by the title the type has in the file-types database, or not at all.
BOOL IsAllFilesTypeList(const KString& types) {
  // An empty list counts as all files. "*.*; *" passes, while in "*.*;*.doc" the second part
  // matches none of the forms and ends the test.
  KStringArray parts;
  types.DivideOnParts(parts, ';');
  CFileTypesDatabase database(CBackupFileNames::GetFileTypesDB());
  const CFileTypeInfo* all = database.FindByExtensions(CFileTypesDatabase::AllFilesType);
  for (int i = 0; i < parts.GetSize(); ++i) {
    KString part = parts[i];
    part.TrimLeft();
    part.TrimRight();
    if (part.IsEmpty()) continue;
    if (part == CFileTypesDatabase::AllFilesType || part == _T("*.*") || part == _T("*")) continue;
    if (all && CompareStringsNoCase(part, all->GetTitle()) == 0) continue;
    return FALSE;
  }
  return TRUE;
}

// Parts are trimmed and blank ones dropped, so an empty type list gives no names, which
// JoinTypeNames shows as all files.
KStringArray SplitTypeList(const KString& types) {
  KStringArray parts, names;
  types.DivideOnParts(parts, ';');
  for (int i = 0; i < parts.GetSize(); ++i) {
    KString part = parts[i];
    part.TrimLeft();
    part.TrimRight();
    if (!part.IsEmpty()) names.Add(part);
  }
  return names;
}

// The console's sets are another computer's, whose folders are not the
// console's: there a known folder is its variable ("$(Documents)/"), which
// the managed computer turns into its own folder when it runs the set.
KString PresetFolder(int csidl, const TCHAR* variable) {
  if (CReserveState::IsNetworkAdminMode()) return KString(_T("$(")) + variable + _T(")/");
  return SpecialFolder(csidl);
}

// A folder as the set keeps it, and a kept folder as the page shows it and
// compares it with the presets.
KString StoredFolder(const TCHAR* path) {
  return CReserveState::IsNetworkAdminMode() ? CPathVariablesContainer::GetEncodedPath(path) : KString(path);
}

KString ShownFolder(const TCHAR* path) {
  return CReserveState::IsNetworkAdminMode() ? KString(path) : CPathVariablesContainer::GetDecodedPath(path);
}

// A path ending in a separator is a folder already; anything else is taken as a file path and
// loses its file name.
KString FolderOf(const KString& path) {
  if (!path.IsEmpty() && path[path.GetLength() - 1] == '/') return path;
  return GetFileFolder(path);
}

}  // namespace

KString CSimpleSetPresets::GetDocuments() { return PresetFolder(CSIDL_PERSONAL, _T("Documents")); }
KString CSimpleSetPresets::GetPictures() { return PresetFolder(CSIDL_MYPICTURES, _T("Pictures")); }
KString CSimpleSetPresets::GetMusic() { return PresetFolder(CSIDL_MYMUSIC, _T("Music")); }

void CSimpleSetPresets::GetMailStoreFolders(KStringArray& folders) {
  folders.RemoveAll();
  KStringArray found;
  CWindowsProfileAPI::GetMailStorePaths(found);
  for (int i = 0; i < found.GetSize(); ++i) {
    KString path = found[i];
    path.CheckCorrectPath();
    // A folder found twice is kept once, compared after its path was corrected, so that the count
    // in LoadPresets stands for different folders.
    if (folders.FindNoCase(path, 0) < 0) folders.Add(path);
  }
}

// A plain prefix match without regard to case, so `outer` has to end in a separator.
// "C:/Docs/Pictures/" is inside "C:/Docs/"; a folder is not inside itself, as `inner` must be
// longer. On the console "$(Pictures)/" is not inside "$(Documents)/", so the two are handled as
// separate folders there.
BOOL CSimpleSetPresets::IsInside(const KString& outer, const KString& inner) {
  return !outer.IsEmpty() && outer.GetLength() < inner.GetLength() &&
         CompareStringsNoCaseLen(outer, inner, static_cast<unsigned>(outer.GetLength())) == 0;
}

// The hour and the full-run interval get usable values, so ticking the daily run starts from 23
// instead of an empty choice.
void CSimpleSetPanel::Reset() {
  m_bDocuments = m_bPictures = m_bMusic = m_bMail = 0;
  m_bCustom = 0;
  m_nStorage = STORAGE_FOLDER;
  m_strFolder.Empty();
  m_bCopyMode = 0;
  m_bKeepVersions = 0;
  m_nKeepDays = 0;
  m_bDaily = 0;
  m_nHour = 23;
  m_bFullRuns = 1;
  m_nFullRunDays = 60;
}

// Each control is looked up first, so pages that carry only some of them can share the panel. The
// lists of the set are brought in line after the fields: saving rebuilds them from the ticks,
// loading derives the ticks from them.
void CSimpleSetPanel::Exchange(CDataExchange* dx, CReserveSet* set) {
  CWnd* page = dx->m_pDlgWnd;
  auto has = [page](int id) { return page->GetDlgItem(id) != nullptr; };
  if (has(IDC_SIMPLE_DOCUMENTS)) DDX_Check(dx, IDC_SIMPLE_DOCUMENTS, m_bDocuments);
  if (has(IDC_SIMPLE_PICTURES)) DDX_Check(dx, IDC_SIMPLE_PICTURES, m_bPictures);
  if (has(IDC_SIMPLE_MUSIC)) DDX_Check(dx, IDC_SIMPLE_MUSIC, m_bMusic);
  if (has(IDC_SIMPLE_MAIL)) DDX_Check(dx, IDC_SIMPLE_MAIL, m_bMail);
  if (has(IDC_SIMPLE_FTP)) DDX_Radio(dx, IDC_SIMPLE_FTP, m_nStorage);
  if (has(IDC_SIMPLE_FOLDER_PATH)) DDX_Text(dx, IDC_SIMPLE_FOLDER_PATH, m_strFolder);
  if (has(IDC_SIMPLE_COPY_MODE)) DDX_Check(dx, IDC_SIMPLE_COPY_MODE, m_bCopyMode);
  if (has(IDC_SIMPLE_KEEP_VERSIONS)) DDX_Check(dx, IDC_SIMPLE_KEEP_VERSIONS, m_bKeepVersions);
  if (has(IDC_SIMPLE_KEEP_DAYS)) DDX_Text(dx, IDC_SIMPLE_KEEP_DAYS, m_nKeepDays);
  if (has(IDC_SIMPLE_DAILY)) DDX_Check(dx, IDC_SIMPLE_DAILY, m_bDaily);
  if (has(IDC_SIMPLE_HOUR)) DDX_Text(dx, IDC_SIMPLE_HOUR, m_nHour);
  if (has(IDC_SIMPLE_FULL_RUNS)) DDX_Check(dx, IDC_SIMPLE_FULL_RUNS, m_bFullRuns);
  if (has(IDC_SIMPLE_FULL_DAYS)) DDX_Text(dx, IDC_SIMPLE_FULL_DAYS, m_nFullRunDays);
  if (has(IDC_SIMPLE_HOUR_SPIN)) DDX_Control(dx, IDC_SIMPLE_HOUR_SPIN, m_Spin);
  if (has(IDC_SIMPLE_KEY)) DDX_Control(dx, IDC_SIMPLE_KEY, m_KeyCombo);
  // This box has no field in the panel; its value goes straight into the set.
  if (has(IDC_SIMPLE_ZIP_COPY)) DDX_Check(dx, IDC_SIMPLE_ZIP_COPY, set->m_nZipCopyOption);
  if (dx->m_bSaveAndValidate)
    StorePresets(set);
  else
    LoadPresets(set);
  if (CWnd* zip = page->GetDlgItem(IDC_SIMPLE_ZIP_COPY))
    zip->ShowWindow(m_bCopyMode && m_nStorage == STORAGE_FOLDER ? SW_SHOW : SW_HIDE);
}

void CSimpleSetPanel::AddAllFilesFolder(CFileFilterList& list, const TCHAR* path) {
  CFileTypesDatabase types(CBackupFileNames::GetFileTypesDB());
  const CFileTypeInfo* all = types.FindByExtensions(CFileTypesDatabase::AllFilesType);
  // The title is written when the database knows the all-files type, otherwise the type itself.
  // IsAllFilesTypeList accepts both when the set is read again.
  const KString include = all ? all->GetTitle() : KString(CFileTypesDatabase::AllFilesType);
  list.Add(TRUE, StoredFolder(path), include, _T(""));
}

void CSimpleSetPanel::StorePresets(CReserveSet* set) {
  // The tick boxes cannot rebuild a custom choice, so clearing the lists here would lose it.
  if (m_bCustom) return;
  set->m_IncludeList.Clear();
  set->m_ExcludeList.Clear();
  const KString documents = CSimpleSetPresets::GetDocuments();
  const KString pictures = CSimpleSetPresets::GetPictures();
  const KString music = CSimpleSetPresets::GetMusic();
  if (m_bDocuments && !documents.IsEmpty()) AddAllFilesFolder(set->m_IncludeList, documents);
  struct Inner {
    int checked;
    const KString& path;
  } inner[] = {{m_bPictures, pictures}, {m_bMusic, music}};
  for (const Inner& folder : inner) {
    if (folder.path.IsEmpty()) continue;
    // With "C:/Docs/" ticked, "C:/Docs/Pictures/" is covered already: ticked it needs no entry,
    // unticked it becomes an exclusion. When Documents is not ticked or does not contain the
    // folder, a tick adds the folder as an entry of its own.
    if (m_bDocuments && CSimpleSetPresets::IsInside(documents, folder.path)) {
      if (!folder.checked) set->m_ExcludeList.Add(StoredFolder(folder.path), 1);
    } else if (folder.checked) {
      AddAllFilesFolder(set->m_IncludeList, folder.path);
    }
  }
  if (m_bMail) {
    KStringArray mail;
    CSimpleSetPresets::GetMailStoreFolders(mail);
    for (int i = 0; i < mail.GetSize(); ++i) AddAllFilesFolder(set->m_IncludeList, mail[i]);
  }
}

// Works by elimination: `mail` starts with all mail folders and `excluded` with all exclusions,
// and each one that a tick box explains is taken out. What remains shows whether the choice is
// custom. m_bCustom is only raised here, so CanShow clears it beforehand. FALSE means something
// else: the panel cannot show the set at all.
BOOL CSimpleSetPanel::LoadPresets(CReserveSet* set) {
  const KString documents = CSimpleSetPresets::GetDocuments();
  const KString pictures = CSimpleSetPresets::GetPictures();
  const KString music = CSimpleSetPresets::GetMusic();
  KStringArray mail;
  CSimpleSetPresets::GetMailStoreFolders(mail);
  const int mailCount = mail.GetSize();

  // Stored paths may begin with a known folder ("$(Documents)/", as the
  // source tree and the set templates write them): compared as the folders
  // they stand for here.
  KStringArray excluded;
  for (int i = 0; i < set->m_ExcludeList.GetSize(); ++i)
    excluded.Add(ShownFolder(set->m_ExcludeList.GetItem(i)->GetPath()));

  m_bDocuments = m_bPictures = m_bMusic = 0;
  for (int i = 0; i < set->m_IncludeList.GetSize(); ++i) {
    CIncludeFileFilterItem item;
    if (!set->m_IncludeList.GetInfo(i, item)) return FALSE;
    if (!item.IsAllFiles() && !IsAllFilesTypeList(item.GetIncludeFileTypes())) {
      m_bCustom = 1;
      continue;
    }
    const KString path = ShownFolder(item.GetPath());
    if (!documents.IsEmpty() && SamePath(path, documents))
      m_bDocuments = 1;
    else if (!pictures.IsEmpty() && SamePath(path, pictures))
      m_bPictures = 1;
    else if (!music.IsEmpty() && SamePath(path, music))
      m_bMusic = 1;
    else if (!TakeOut(mail, path))
      m_bCustom = 1;
  }
  if (m_bDocuments) {
    // A folder inside the ticked Documents counts as ticked unless it is excluded. Taking the
    // exclusion out marks it as explained.
    if (CSimpleSetPresets::IsInside(documents, pictures)) m_bPictures = !TakeOut(excluded, pictures);
    if (CSimpleSetPresets::IsInside(documents, music)) m_bMusic = !TakeOut(excluded, music);
  }
  // The count test keeps the mail box clear on a computer without mail folders, where nothing is
  // left over either.
  m_bMail = mailCount > 0 && mail.GetSize() == 0;
  // Of three mail folders, two included leave one over, which a single tick box cannot show. With
  // all three left over, mail is simply not ticked.
  if (mail.GetSize() > 0 && mail.GetSize() < mailCount) m_bCustom = 1;
  if (excluded.GetSize() > 0) m_bCustom = 1;
  // The panel has no controls for date or size limits, so a set that uses one is refused, not
  // shown without it.
  return set->m_nMiscOptionB == 0 && set->m_nDateLimitFrom <= 0 && set->m_nDateLimitTo <= 0 &&
         set->m_nMaxFileSize <= 0 && set->m_nMinFileSize == 0;
}

BOOL CSimpleSetPanel::LoadStorage(CReserveSet* set) {
  // A new set starts as a local folder without a path: the page shows it as
  // the folder choice with the folder still to be given.
  const CStorageKind& kind = CStorageKind::Of(*set);
  if (kind.LocalFiles) {
    m_nStorage = STORAGE_FOLDER;
    // The archive path serves when no storage folder is kept; FolderOf cuts off its file name, so
    // the field shows a folder either way.
    const KString& path = set->m_strStoragePath.IsEmpty() ? set->m_strArchiveFile : set->m_strStoragePath;
    m_strFolder = FolderOf(path);
  } else if (kind.NeedsLogon) {
    m_nStorage = STORAGE_FTP;
  } else {
    return FALSE;
  }
  m_bCopyMode = set->IsZipCopyStorage() ? 1 : 0;
  return TRUE;
}

// Accepts only a set without a trigger or with a daily one on the full hour. Without a trigger
// m_nHour keeps the value it had.
BOOL CSimpleSetPanel::LoadSchedule(CReserveSet* set) {
  const CScheduleTaskTriggerInfo& trigger = set->m_Trigger;
  if (trigger.m_nTriggerCode == CScheduleTaskTriggerInfo::TRIGGER_DAILY) {
    m_bDaily = 1;
    m_nHour = trigger.m_nHour;
    // A daily run at 23:30 is refused: the page has only an hour, and StoreSchedule would turn it
    // into 23:00.
    if (trigger.m_nMinute != 0) return FALSE;
  } else if (trigger.m_nTriggerCode == CScheduleTaskTriggerInfo::TRIGGER_NONE) {
    m_bDaily = 0;
  } else {
    return FALSE;
  }
  m_nFullRunDays = set->m_nFullRunInterval;
  m_bFullRuns = set->m_nFullRunInterval > 0;
  return TRUE;
}

// Fills the fields as it tests them, so after FALSE some already hold this set's values and others
// do not.
BOOL CSimpleSetPanel::CanShow(CReserveSet* set) {
  m_bCustom = 0;
  if (!LoadPresets(set) || !LoadStorage(set) || !LoadSchedule(set)) return FALSE;
  // StoreRetention sets both of these to 0, so showing such a set here would drop its rule when it
  // is saved.
  if (set->m_nVersionsToKeep > 0 || set->m_nRetentionNumber > 0) return FALSE;
  m_nKeepDays = set->m_nDaysToKeep;
  m_bKeepVersions = set->m_nDaysToKeep > 0;
  return set->m_nPatchMode != 1 && set->m_nMiscOptionA == 0;
}

BOOL CSimpleSetPanel::Load(CReserveSet* set, CDialog* page) {
  if (!CanShow(set)) return FALSE;
  // The controls are attached by Exchange and only where the page has them, hence the handle
  // tests.
  if (m_Spin.m_hWnd) m_Spin.SetRange(0, 23);
  if (m_KeyCombo.m_hWnd) CBSWizardPage::FillKeyChoices(&m_KeyCombo, set->m_strKeyName);
  // The tick boxes and the summary replace each other: a custom choice is shown as text only.
  for (int id : {IDC_SIMPLE_DOCUMENTS, IDC_SIMPLE_PICTURES, IDC_SIMPLE_MUSIC, IDC_SIMPLE_MAIL})
    if (CWnd* check = page->GetDlgItem(id)) check->ShowWindow(m_bCustom ? SW_HIDE : SW_SHOW);
  if (CWnd* summary = page->GetDlgItem(IDC_SIMPLE_SUMMARY)) {
    summary->ShowWindow(m_bCustom ? SW_SHOW : SW_HIDE);
    summary->SetWindowText(BuildFilterSummaryHtml(set->m_IncludeList));
  }
  if (CWnd* ftp = page->GetDlgItem(IDC_SIMPLE_FTP)) ftp->SetWindowText(GetFtpCaption(set->m_FTPLogon));
  // Once the marker is set, the kind of storage is locked. FolderTyped respects this too by
  // testing whether the folder button is enabled.
  const BOOL editable = set->m_nFirstRunMarker == 0;
  for (int id : {IDC_SIMPLE_COPY_MODE, IDC_SIMPLE_FTP, IDC_SIMPLE_FOLDER})
    if (CWnd* control = page->GetDlgItem(id)) control->EnableWindow(editable);
  return TRUE;
}

// Without a complete logon the caption is the bare storage name. Otherwise server and user follow
// in brackets, or the server alone when there is no language manager.
KString CSimpleSetPanel::GetFtpCaption(const CFTPclient::CLogonInfo& logon) {
  KString caption = GetLangText(IDS_ONLINE_STORAGE_NAME);
  if (logon.IsHasAllFields()) {
    if (logon.m_strServer.Find('(') >= 0) caption = GetLangText(IDS_SECURE_FTP_SERVER);
    caption += _T(" (");
    caption += g_pLangManager ? g_pLangManager->GetMessage(IDS_LIST_PAIR, static_cast<const TCHAR*>(logon.m_strServer), static_cast<const TCHAR*>(logon.m_strUser))
                              : logon.m_strServer;
    caption += _T(")");
  }
  return caption;
}

KString CSimpleSetPanel::JoinTypeNames(const KStringArray& names) {
  if (names.GetSize() == 0) return GetLangText(IDS_ALL_FILES);
  KString joined;
  for (int i = 0; i < names.GetSize(); ++i) {
    if (i) joined += _T(", ");
    joined += names[i];
  }
  return joined;
}

// Paths and type names are made HTML-safe one by one, before the markup is put around them.
// Registry paths are shown as stored and without types.
KString CSimpleSetPanel::BuildFilterSummaryHtml(const CFileFilterList& list) {
  KString text;
  for (int i = 0; i < list.GetSize(); ++i) {
    const CIncludeFileFilterItem* item = list.GetItem(i);
    if (CBackupFileNames::IsRegPath(item->GetPath())) {
      text += MakeHtmlSafeText(item->GetPath());
      text += _T(", ");
    } else {
      text += MakeHtmlSafeText(ShownFolder(item->GetPath()));
      text += _T(" (");
      text += MakeHtmlSafeText(JoinTypeNames(SplitTypeList(item->GetIncludeFileTypes())));
      text += _T("), ");
    }
  }
  // Each entry ends in ", ", so the last two characters are cut; an empty list has nothing to cut.
  if (text.GetLength() >= 2) text = text.Left(text.GetLength() - 2);
  return KString(_T("<P><FONT SIZE=1>")) + text + _T("</FONT></P>");
}

// Returns the first ticked folder that does not exist and sets `name` only then. Mail folders are
// not looked at.
KString CSimpleSetPanel::FindMissingPreset(KString& name) const {
  // The console's own folders say nothing of the managed computers'.
  if (m_bCustom || CReserveState::IsNetworkAdminMode()) return KString();
  const struct {
    int checked;
    int csidl;
  } presets[] = {{m_bDocuments, CSIDL_PERSONAL}, {m_bPictures, CSIDL_MYPICTURES}, {m_bMusic, CSIDL_MYMUSIC}};
  for (const auto& preset : presets) {
    if (!preset.checked) continue;
    std::string folder;
    // The flag asks for the path without a check that the folder exists, which is what allows a
    // missing one to be named. A place whose path cannot be found at all is passed over.
    if (FAILED(GetSpecialFolder(preset.csidl | CSIDL_FLAG_DONT_VERIFY, folder)) || IsExistingFolder(FromNativeText(folder)))
      continue;
    name = GetDisplayTitleOfSpecialFolder(nullptr, preset.csidl);
    return FromNativeText(folder);
  }
  return KString();
}

void CSimpleSetPanel::StoreProperties(CReserveSet* set) {
  // A ticked folder that is not there would be left out without a word,
  // or the whole choice refused as empty: it is named instead.
  KString name;
  const KString missing = FindMissingPreset(name);
  if (!missing.IsEmpty()) {
    m_strError = g_pLangManager ? g_pLangManager->GetMessage(IDS_SIMPLE_FOLDER_MISSING, static_cast<const TCHAR*>(missing),
                                                             static_cast<const TCHAR*>(name))
                                : missing;
    // The thrown pointer refers to the member's text. A local string would be destroyed while the
    // exception leaves this method, before a handler could read it.
    throw static_cast<const TCHAR*>(m_strError);
  }
  StorePresets(set);
  StoreStorage(set);
  StoreSchedule(set);
  StoreRetention(set);
  // Tested last, so errors in the storage, schedule or retention are reported first. By then the
  // set already holds the new values.
  if (set->m_IncludeList.GetSize() == 0) throw 180;
}

void CSimpleSetPanel::StoreStorage(CReserveSet* set) {
  if (m_nStorage == STORAGE_FTP) {
    set->m_nStorageType = m_bCopyMode ? CReserveSet::STORAGE_ZIP_COPY_FTP : CReserveSet::STORAGE_FTP;
    // The type is written before this test, so CarryOver keeps the FTP choice even when the logon
    // is incomplete. StoreAsking answers this number with the logon dialog.
    if (!set->m_FTPLogon.IsHasAllFields()) throw 3092;
  } else {
    // A folder is a local folder unless the set already stored on a
    // removable medium, which keeps that kind (and its medium checks).
    if (m_bCopyMode)
      set->m_nStorageType = CReserveSet::STORAGE_ZIP_COPY_FOLDER;
    else if (set->m_nStorageType != CReserveSet::STORAGE_REMOVABLE)
      set->m_nStorageType = CReserveSet::STORAGE_FOLDER;
    KString folder(m_strFolder);
    folder.TrimLeft();
    folder.TrimRight();
    // Text made only of blanks counts as no folder.
    if (folder.IsEmpty()) throw 11010;
    folder.CheckCorrectPath();
    // The storage is the folder; the archive path beside it names the set
    // as a local archive (its identity), as the folder page writes it.
    set->m_strStoragePath = folder;
    // With the folder "D:/Backup/" and the description "Letters" this gives
    // "D:/Backup/Letters.zip".
    set->m_strArchiveFile = folder + set->m_strDescription + _T(".zip");
  }
}

// Both tests come before the first write, so a refused entry leaves the old schedule whole. The
// hour must be within 0 to 23 even when the daily run is off.
void CSimpleSetPanel::StoreSchedule(CReserveSet* set) {
  if (m_bFullRuns && m_nFullRunDays == 0) throw 3488;
  if (m_nHour > 23 || m_nHour < 0) throw 1110;
  set->m_Trigger.m_nTriggerCode = m_bDaily ? CScheduleTaskTriggerInfo::TRIGGER_DAILY : CScheduleTaskTriggerInfo::TRIGGER_NONE;
  set->m_Trigger.m_bOn = m_bDaily ? TRUE : FALSE;
  set->m_Trigger.m_nHour = m_nHour;
  set->m_Trigger.m_nMinute = 0;
  // 0 stands for no full runs, and LoadSchedule reads it back that way.
  set->m_nFullRunInterval = m_bFullRuns ? m_nFullRunDays : 0;
}

void CSimpleSetPanel::StoreRetention(CReserveSet* set) {
  // In copy mode UpdateLayout hides these controls, so a 0 in them is not held against the user.
  if (!m_bCopyMode && m_bKeepVersions && m_nKeepDays == 0) throw 3489;
  set->m_nVersionsToKeep = 0;
  set->m_nRetentionNumber = 0;
  set->m_nDaysToKeep = m_bKeepVersions ? m_nKeepDays : 0;
}

// The key comes last: when StoreProperties throws, the set keeps its former key name.
void CSimpleSetPanel::Store(CReserveSet* set, CDialog* /*page*/) {
  StoreProperties(set);
  StoreKey(set);
}

void CSimpleSetPanel::StoreKey(CReserveSet* set) {
  // Entry 0, no selection (-1) and a list that is not attached all store an empty key name, as
  // does copy mode.
  const int selected = m_KeyCombo.m_hWnd ? m_KeyCombo.GetCurSel() : -1;
  if (m_bCopyMode || selected < 1) {
    set->m_strKeyName.Empty();
  } else {
    CString name;
    m_KeyCombo.GetLBText(selected, name);
    set->m_strKeyName = name;
  }
}

// Catching numbers is enough, because the steps called here throw nothing else themselves; the
// text for a missing folder comes from StoreProperties, which is not used. What a step wrote
// before it threw stays in the set.
void CSimpleSetPanel::CarryOver(CReserveSet* set) {
  // Each group on its own: a field still wrong in one (an FTP server
  // without its logon, a folder not yet given) must not lose the others;
  // the full wizard's pages ask for what is missing.
  StorePresets(set);
  for (void (CSimpleSetPanel::*step)(CReserveSet*) :
       {&CSimpleSetPanel::StoreStorage, &CSimpleSetPanel::StoreSchedule, &CSimpleSetPanel::StoreRetention}) {
    try {
      (this->*step)(set);
    } catch (int) {
    }
  }
  StoreKey(set);
}

// TRUE only when typing a path switched the storage to the folder choice, as when "D:/Backup" is
// typed while FTP is selected.
BOOL CSimpleSetPanel::FolderTyped(CDialog* page) {
  CString typed;
  page->GetDlgItemText(IDC_SIMPLE_FOLDER_PATH, typed);
  // The page writes the field itself from m_strFolder when it fills in;
  // only a text that differs from it was typed.
  if (typed == m_strFolder) return FALSE;
  // Kept even when no switch follows, so the same text is not taken for newly typed next time.
  m_strFolder = typed;
  KString path(typed);
  path.TrimLeft();
  path.TrimRight();
  if (path.IsEmpty() || m_nStorage == STORAGE_FOLDER) return FALSE;
  CWnd* folder = page->GetDlgItem(IDC_SIMPLE_FOLDER);
  // A disabled folder button means the storage is locked, so typing must not change it.
  if (!folder || !folder->IsWindowEnabled()) return FALSE;
  m_nStorage = STORAGE_FOLDER;
  page->CheckRadioButton(IDC_SIMPLE_FTP, IDC_SIMPLE_FOLDER, IDC_SIMPLE_FOLDER);
  if (CWnd* zip = page->GetDlgItem(IDC_SIMPLE_ZIP_COPY)) zip->ShowWindow(m_bCopyMode ? SW_SHOW : SW_HIDE);
  return TRUE;
}

// The values are listed in the order of CChoices' members, so a new member needs its value at the
// same place. The file ticks, the custom mark and the key are not included.
CSimpleSetPanel::CChoices CSimpleSetPanel::GetChoices() const {
  return {m_nStorage, m_strFolder, m_bCopyMode, m_bKeepVersions, m_nKeepDays, m_bDaily, m_nHour, m_bFullRuns,
          m_nFullRunDays};
}

// Changes the fields only; the controls show the old values until the next exchange.
void CSimpleSetPanel::SetChoices(const CChoices& choices) {
  m_nStorage = choices.Storage;
  m_strFolder = choices.Folder;
  m_bCopyMode = choices.CopyMode;
  m_bKeepVersions = choices.KeepVersions;
  m_nKeepDays = choices.KeepDays;
  m_bDaily = choices.Daily;
  m_nHour = choices.Hour;
  m_bFullRuns = choices.FullRuns;
  m_nFullRunDays = choices.FullRunDays;
}

// Repeats the whole Store after each confirmed logon dialog, until it succeeds. A cancelled dialog
// passes the same error on, as does any other number; a thrown text is not caught here.
void CSimpleSetPanel::StoreAsking(CReserveSet* set, CDialog* page) {
  for (;;) {
    try {
      Store(set, page);
      return;
    } catch (int id) {
      if (id != 3092 || !RunFTPLogonDialog(&set->m_FTPLogon, page)) throw;
    }
  }
}

// Goes by the fields, not the controls, so they must be up to date when this is called.
void CSimpleSetPanel::UpdateLayout(CDialog* page) {
  auto enable = [page](int id, BOOL on) {
    if (CWnd* w = page->GetDlgItem(id)) w->EnableWindow(on);
  };
  auto show = [page](int id, BOOL on) {
    if (CWnd* w = page->GetDlgItem(id)) w->ShowWindow(on ? SW_SHOW : SW_HIDE);
  };
  enable(IDC_SIMPLE_FULL_DAYS, m_bFullRuns);
  enable(IDC_SIMPLE_HOUR, m_bDaily);
  enable(IDC_SIMPLE_KEEP_DAYS, m_bKeepVersions);
  for (int id : {IDC_SIMPLE_KEEP_VERSIONS, IDC_SIMPLE_KEEP_DAYS, IDC_SIMPLE_KEY_LABEL, IDC_SIMPLE_KEY}) show(id, !m_bCopyMode);
  // Keys are made and managed beside the key list, where encryption can be
  // used at all.
  for (int id : {IDC_BSW_NEW_KEY, IDC_BSW_MANAGE_KEYS}) show(id, !m_bCopyMode && CReserveCrypt::IsAvailable());
  show(IDC_SIMPLE_FULL_RUNS, m_bDaily);
  show(IDC_SIMPLE_FULL_DAYS, m_bDaily);
  CWnd* versions = page->GetDlgItem(IDC_SIMPLE_KEEP_VERSIONS);
  CWnd* zip = page->GetDlgItem(IDC_SIMPLE_ZIP_COPY);
  // Copy mode hides the keep-versions box, so the zip box can take its place. The rectangle comes
  // in screen coordinates and must be converted to the page's before the move.
  if (versions && zip) {
    CRect place;
    versions->GetWindowRect(&place);
    page->ScreenToClient(&place);
    zip->MoveWindow(&place);
    zip->SetWindowText(GetLangText(IDS_KEEP_ZIP_COPY));
  }
}

// Only informs: the mail tick stays as it is.
void CSimpleSetPanel::WarnMailWithCDP(BOOL cdpOn) {
  if (cdpOn && m_bMail) ShowMessage(IDS_MAIL_PROGRAMS_HOLD_FILES, MB_ICONINFORMATION);
}
