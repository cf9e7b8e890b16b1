#pragma once
// CShowViewObjectDlg: one thing of one backup set in a window of its own:
// the set's log, its backed-up files, what its storage holds, or a saved
// registry file. Each mode has its toolbar and its control; the control is
// filled on a worker thread so that the window shows at once, and the
// window cannot be closed while that fill runs. The entry functions below
// open it modally.
#include <atomic>
#include <memory>

#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedFilesTree.h"
#include "engine/base/ProcessObject.h"
#include "gui/GradientProgressCtrl.h"
#include "gui/ImageTitleCtrl.h"
#include "gui/ListToolBar.h"
#include "platform/ui/Dialog.h"
#include "runs/LogViewTreeCtrl.h"
#include "runs/RegistryFileTreeCtrl.h"
#include "runs/RestoreFilesTreeCtrl.h"
#include "storage/FTPStorageTreeCtrl.h"

class CDirInfo;

// The set's log (mode 1), its backed-up files (2), its storage (3), and a
// saved registry file (4; the set is a stand-in whose archive file is the
// registry file).
void ShowBackupLog(CDirInfo* set);
void ShowBackedUpFiles(CDirInfo* set);
void ShowStorageContents(CDirInfo* set);
void ShowRegistryBackupFile(const TCHAR* path);

class CShowViewObjectDlg : public CDialog, public IProcessMessageController {
 public:
  enum { MODE_LOG = 1, MODE_FILES = 2, MODE_STORAGE = 3, MODE_REGISTRY = 4 };
  // Margins of the mode's control in the client area, in pixels.
  static constexpr int kSideMargin = 10, kTopMargin = 60, kBottomMargin = 40;

  // The table stays the caller's (it ends with a row of zeros); the set is
  // not owned.
  CShowViewObjectDlg(LPCTSTR toolBarName, const CListToolBar::CButtonText* buttons, CDirInfo* set, int mode,
                     CWnd* parent = nullptr);
  ~CShowViewObjectDlg() override;
  LPCTSTR GetLangBlock() const override { return _T("ShowViewObjectDlg"); }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // Closing: refused while the fill runs.
  void OnCancel() override;
  void OnOK() override {}
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // The engine's messages while the files are listed: all answered 1.
  int ProcessMessage(int type, void* data) override;
  const MessageMap* GetMessageMap() const override;

  int GetMode() const { return m_nMode; }
  CDirInfo* GetSet() const { return m_pSet; }
  BOOL IsFilling() const { return m_bFilling.load(); }
  // The control of the mode, or null.
  CWnd* GetModeControl();
  CLogViewTreeCtrl& GetLogTree() { return m_LogTree; }
  CRestoreFilesTreeCtrl& GetFilesTree() { return m_FilesTree; }
  CFTPStorageTreeCtrl& GetStorageTree() { return m_StorageTree; }
  CRegistryFileTreeCtrl& GetRegistryTree() { return m_RegistryTree; }
  CListToolBar& GetToolBar() { return m_ToolBar; }
  CWnd* GetSidePage() const { return m_pSideBrowser; }
  // The rectangles of the mode's control and of the side page for a
  // client area of that size.
  static void Layout(const CRect& client, BOOL withSidePage, CRect& control, CRect& side);

 protected:
  // The fill, on its own thread; every window it touches is touched on the
  // GUI thread.
  virtual void Fill();
  void FillFiles();
  void StartFill();
  static DWORD WINAPI FillThread(LPVOID argument);
  void ShowTitle();
  void EnableToolBar(BOOL enable);
  void SetStatus(int textNumber);
  void CloseViewer();

  void OnNewSearch();
  void OnSearchNext();
  void OnRestore();
  void OnRefresh();
  void OnRegistryImport();
  void OnRegistryRestore();
  void OnStorageInformation();
  void OnStorageFind();
  void OnStorageDelete();
  void OnStorageDownload();
  LRESULT OnStatusProcessMessage(WPARAM wParam, LPARAM lParam);

  CListToolBar m_ToolBar;
  CString m_strToolBarName;
  const CListToolBar::CButtonText* m_pButtons;
  int m_nMode;
  CDirInfo* m_pSet;
  HANDLE m_hFillThread = nullptr;
  std::atomic<bool> m_bFilling{false};
  CImageTitleCtrl m_Title;
  CGradientProgressCtrl m_Progress;
  CStatic m_Status;
  CLogViewTreeCtrl m_LogTree;
  CRestoreFilesTreeCtrl m_FilesTree;
  CFTPStorageTreeCtrl m_StorageTree;
  CRegistryFileTreeCtrl m_RegistryTree;
  CWnd* m_pSideBrowser = nullptr;  // owned by its window
  int m_bSidePageShown = 0;
  CBackedFilesList m_BackedFiles;
  std::unique_ptr<CBackedFilesTree> m_pBackedFilesTree;
};
