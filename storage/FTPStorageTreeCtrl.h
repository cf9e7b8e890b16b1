#pragma once
// CFTPStorageTreeCtrl: what the storage of one backup set holds, as a check
// tree of three levels: sessions (newest first, numbered from the oldest),
// the backups of each session (oldest first) and each backup's files. The
// user checks files, or whole backups and sessions, and has them deleted
// from the storage or downloaded into a folder by the run window; the tree
// can be searched by label.
//
// A backup's file rows are made when the backup is opened, checked or
// searched: a storage of a million files shows its sessions and backups at
// once, and a checked backup still hands over every file it holds. Where
// the storage names its files faster than it tells their sizes and times,
// the tree is loaded from the names, and a session's sizes and times are
// read (one listing of its folder) before the first of its backups shows
// its files; the session's and its backups' labels then get them too. A
// session whose details cannot be read says so and shows no file rows.
//
// A file record keeps the file's whole path below the storage root
// ("<set>/<session>/<file>"); the label shows its bare name. The path is
// what the run window gets, so a name that occurs in several sessions is
// never taken from the wrong one. Session folders are told apart exactly,
// as the storage's own paths are.
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/base/DiskFileInfo.h"
#include "gui/CheckTreeCtrl.h"
#include "platform/ui/ImageList.h"
#include "platform/win32/WinTypes.h"
#include "util/ClassLinkList2.h"
#include "util/KString.h"

class CDirInfo;

class CFTPStorageTreeCtrl : public CCheckTreeCtrl {
 public:
  class CSessionInfo;
  class CBackupInfo {
   public:
    // Oldest first.
    int Compare(const CBackupInfo& other) const;
    SYSTEMTIME Time{};  // decoded from the file names, or all zero
    // The records are the tree's (see m_Records), not the list's.
    ClassLinkList2<CDiskFileInfo> Files{0};
    CSessionInfo* Session = nullptr;
    HTREEITEM Item = nullptr;
  };

  class CSessionInfo {
   public:
    // Newest first.
    int Compare(const CSessionInfo& other) const;
    KString Name;
    SYSTEMTIME FirstTime{};
    SYSTEMTIME SessionTime{};
    ClassLinkList2<CBackupInfo> Backups{1};
    // The backups by time while the listing is read, and by the fourteen
    // digits of a file name's backup key (null: the key's time cannot be
    // shown, the file is left out).
    std::map<std::array<WORD, 8>, CBackupInfo*> ByTime;
    std::unordered_map<uint64_t, CBackupInfo*> ByKeyDigits;
    // The storage folders of the session (paths below the root) and
    // whether its files' sizes and times are read.
    std::vector<KString> Folders;
    BOOL DetailsRead = TRUE;
    BOOL DetailsFailed = FALSE;
    HTREEITEM Item = nullptr;
    int Number = 0;
  };

  CFTPStorageTreeCtrl();
  ~CFTPStorageTreeCtrl() override;

  // Remembers the set and rebuilds the sessions and the whole tree from
  // the set's storage; a storage that cannot be read is reported in a box.
  void LoadStorage(CDirInfo* set);
  // Runs the checked files through the run window: run type 8 deletes them
  // from the storage (`folder` empty), 9 downloads them into `folder`.
  void ProcessCheckedFiles(int runType, const TCHAR* folder);
  // Asks for a search text and selects the next item after the selected
  // one whose label holds it. 1 when cancelled or found, 0 otherwise.
  int Find();
  // The storage commands of the pane and the viewer. Deleting asks question
  // 3341 and, for a storage on an FTP server, the server's password (proved
  // by logging on with it) before the checked files go to the run window;
  // TRUE when they went (the caller reloads the tree). Downloading asks for
  // the folder. Both do nothing when nothing is checked.
  BOOL DeleteCheckedFiles(CWnd* owner);
  void DownloadCheckedFiles(CWnd* owner);
  BOOL MatchItem(HTREEITEM item, BOOL isStart) override;
  void OnItemCheckChanged(HTREEITEM item, int newState) override;
  const MessageMap* GetMessageMap() const override;

  // "automaticupdate_*.log" in any letter case.
  static BOOL IsAutomaticUpdateLog(const TCHAR* name);
  // The long date and the 24-hour time of the user's locale; a zero time
  // shows no date.
  static KString GetDateTimeText(const SYSTEMTIME& time);

  ClassLinkList2<CSessionInfo>& GetSessions() { return m_Sessions; }
  const KString& GetSearchText() const { return m_strSearchText; }

 protected:
  // `record` is one the tree keeps (in m_Records): the backup points to it.
  void AddStorageFile(CDiskFileInfo& record);
  // Takes a file's modification time into the session's first time; FALSE
  // when the time cannot be shown (the file is then left out).
  BOOL NoteModified(CSessionInfo& session, int64_t modified);
  // The session's backup of that time, made when it has none.
  CBackupInfo* GetBackup(CSessionInfo& session, const SYSTEMTIME& time);
  void InsertBackupItem(CBackupInfo* backup, HTREEITEM sessionItem);
  // Reads the sizes and times of a session loaded from names, drops the
  // files that are gone, and relabels the session and its backups. FALSE
  // (after showing why) when they cannot be read.
  BOOL FillSessionDetails(CSessionInfo& session);
  KString GetSessionLabel(const CSessionInfo& session) const;
  KString GetBackupLabel(const CBackupInfo& backup) const;
  // Inserts the file rows of a backup item whose rows are not made yet.
  // FALSE when its session's details cannot be read.
  BOOL EnsureFileItems(HTREEITEM backupItem);
  void EnsureAllFileItems();
  void OnItemExpanding(NMHDR* header, LRESULT* result);
  void CreateImageLists();
  void ClearSessions();
  // FALSE (after saying why) when the password is refused or the prompt is
  // cancelled.
  BOOL CheckDeletePassword(CWnd* owner);

  KString m_strSearchText;
  CDirInfo* m_pSet = nullptr;  // not owned
  ClassLinkList2<CSessionInfo> m_Sessions{1};
  // Every file record the backups point to: the storage's listings, taken
  // over as they are and never changed in size, so a record never moves (a
  // million records, each allocated and freed on its own, were most of a
  // load's time).
  std::vector<std::vector<CDiskFileInfo>> m_Records;
  std::unordered_map<std::u16string, CSessionInfo*> m_SessionsByName;
  // The backup items whose file rows are not made yet.
  std::unordered_map<HTREEITEM, CBackupInfo*> m_UnfilledBackups;
  CImageList m_IconImages;
  CImageList m_CheckImages;
  int m_nFolderImage = -1;
  int m_nFileImage = -1;
  // What the file names of the loaded set begin with ("<set>").
  KString m_strSetName;
  // Whether the last listing gave sizes and times.
  BOOL m_bListingDetailed = TRUE;

  // While a listing is read: the session of the entry before (entries come
  // folder by folder), and the last modification time converted.
  CSessionInfo* m_pLastSession = nullptr;
  int64_t m_nLastModified = -1;
  BOOL m_bLastModifiedShown = FALSE;
  SYSTEMTIME m_LastModified{};
};
