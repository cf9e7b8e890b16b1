#pragma once
// CDownloadCatalogFilesPage: fetches a set's catalogs from its storage (an
// FTP server, a removable medium, a tape) so that its backed-up files can be
// browsed here. The download runs on a worker while the page keeps the
// window alive; the local catalogs are replaced only when every catalog
// arrived (the engine downloads into a temporary folder first). A removable
// medium is asked for again and again, each adding its catalogs, until the
// user has no more.
#include <atomic>
#include <functional>
#include <memory>

#include "engine/base/ProcessObject.h"
#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "resources/runs.h"

class CDirInfo;

class CDownloadCatalogFilesPage : public CPropertyPage, public IProcessMessageController {
 public:
  enum { IDD = IDD_DOWNLOAD_CATALOG_FILES };
  LPCTSTR GetLangBlock() const override { return _T("DownloadCatalogFilesPage"); }

  // The set is the caller's; the page may point its storage at another
  // folder (a removable medium).
  explicit CDownloadCatalogFilesPage(CDirInfo* set);
  ~CDownloadCatalogFilesPage() override;

  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  BOOL OnQueryCancel() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The engine's messages of a download; virtual so that a window built on
  // the page may watch them.
  int ProcessMessage(int type, void* data) override;

  BOOL IsDownloading() const { return m_bBusy; }
  // What is shown when the set has no catalog after a download: for an FTP
  // server, its folder (as text, whatever characters it has) and the
  // catalogs' name ending.
  static KString GetMissingCatalogsText(const CDirInfo& set);
  BOOL IsCancelRequested() const { return m_bCancelRequested.load(); }

 private:
  struct CWorkerRecord;
  static DWORD WINAPI DownloadWorker(LPVOID record);
  void SetBusy(BOOL busy);
  // One download on the worker, the GUI kept alive meanwhile; the engine's
  // result (0, or a language text number).
  int RunDownload();
  // What follows a download on this kind of storage: TRUE to download again.
  BOOL AskForMore();
  void ReportMissingCatalogs();

  CDirInfo* m_pSet;
  CHTMLStatic m_Explanation;
  HANDLE m_hWorker = nullptr;
  BOOL m_bBusy = FALSE;
  std::atomic<BOOL> m_bCancelRequested{FALSE};
  // The catalogs counted by the last download, shown after it ended.
  std::atomic<intptr_t> m_nCountToShow{-1};
};

// Shows the page alone in a wizard. FALSE when the user cancelled.
BOOL RunCatalogDownloadWizard(CDirInfo* set);
// The same with a page of the caller's making (one that watches the
// engine's messages, say), made for the wizard's copy of the set.
BOOL RunCatalogDownloadWizard(CDirInfo* set,
                              const std::function<std::unique_ptr<CDownloadCatalogFilesPage>(CDirInfo*)>& makePage);
