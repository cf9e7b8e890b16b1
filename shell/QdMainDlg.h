#pragma once
// CQdMainDlg: the simplified main window, a dialog in place of the main frame
// that keeps exactly two automatic sets, "Documents" and "Other files", with
// one password for both, the days old versions are kept and the hour of each
// set's daily run. Per set it runs, edits (simple wizard), shows the log and
// restores; beside the sets it shows the adviser and two web panes.
//
// While it is open, two workers per set count what the next backup would
// save and what the set's storage already holds (CSetInfo, which is also the
// engine's message controller of those workers). The HTML main window keeps
// its one set in a CSetInfo as well.
#include <atomic>
#include <cstdint>

#include "engine/core/DirInfo.h"
#include "engine/base/ProcessObject.h"
#include "gui/HTMLStatic.h"
#include "platform/ui/Dialog.h"
#include "resources/shell.h"
#include "util/KString.h"

class CAdviserWnd;

class CQdMainDlg : public CDialog {
 public:
  // One automatic set and the two workers that count for it.
  class CSetInfo : public IProcessMessageController {
   public:
    CSetInfo();
    ~CSetInfo() override;
    CSetInfo(const CSetInfo&) = delete;
    CSetInfo& operator=(const CSetInfo&) = delete;

    // The values of a set made here: daily at `hour`:00, old versions kept
    // `days` days, the schedule page's options 1 and 0, an existing set.
    CSetInfo& ResetDefaults(const TCHAR* name, int hour, int days);
    // Loads the set of that name from the sets database; a set that is
    // missing or backs up nothing gets the defaults and the program folder's
    // template files "<name>_exts.dat" and "<name>_data.dat". Nothing is
    // saved here.
    void PrepareAutomaticSet(const TCHAR* name, int hour, int days);
    // Takes the file types, the filter, the schedule-page options and the
    // retention of the template files.
    void ApplySetTemplate();

    BOOL Start();
    BOOL IsBusy() const;
    void Stop();
    // Rebuilds the information line; TRUE while the workers count.
    BOOL UpdateInformation();

    int ProcessMessage(int type, void* data) override;
    static bool IsStopRequested(const CSetInfo* info);

    CDirInfo m_Set;
    KString m_strInformation;
    std::atomic<uint32_t> m_nFilesToBackup{0};
    std::atomic<uint64_t> m_nBytesToBackup{0};
    std::atomic<uint64_t> m_nBytesInStorage{0};
    HANDLE m_hCounterThread = nullptr;
    HANDLE m_hStorageThread = nullptr;
    std::atomic<int> m_bStop{0};

   private:
    static DWORD WINAPI CounterThread(LPVOID self);
    static DWORD WINAPI StorageThread(LPVOID self);
  };

  enum { IDD = IDD_QD_MAIN, IDD_LARGE = IDD_QD_MAIN_LARGE };
  LPCTSTR GetLangBlock() const override { return _T("QdMainDlg"); }

  // Timer that refreshes the counts until the workers end.
  static constexpr UINT_PTR kRefreshTimer = 145;
  // Limits of the two numbers a set row edits.
  static constexpr int kMaxDaysToKeep = 36500;
  static constexpr int kMaxHour = 23;

  explicit CQdMainDlg(UINT templateId = IDD, CWnd* parent = nullptr);
  ~CQdMainDlg() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;
  // The web panes follow every link: local pages show in place, web
  // addresses open in the desktop's browser.
  virtual void OnBeforeNavigate2(LPCTSTR url, BOOL* cancel);

  void OnTimer(UINT_PTR id);
  void RunSet(CSetInfo& info);
  void EditSet(CSetInfo& info);
  BOOL ValidateAndSave();
  void StopStatistics();
  void RefreshDisplay();
  void LoadAutomaticSets();

  // The set's log (a text file) in the desktop's viewer for text.
  static void ShowSetLog(CDirInfo& set);
  // The text of `key` in the set wizard's language block, or `fallback`.
  static KString GetWizardPageText(const TCHAR* key, const TCHAR* fallback);
  // An hour of the window first..last (a window across midnight when first
  // is the later one). Bounds outside 0..23 are taken modulo 24.
  static int PickRandomHour(int first, int last);

  CSetInfo& GetFirstSet() { return m_FirstSet; }
  CSetInfo& GetSecondSet() { return m_SecondSet; }
  CWnd* GetWebPane(int index) const { return m_pWebPanes[index]; }

 protected:
  void ShowSetRows(CSetInfo& info, const int ids[6]);
  // The unit after a day count follows the number typed: "1 day", "10 days".
  void ShowDaysUnit(int field, int unit);
  void RefreshSet(CSetInfo& info, int number, int title, UINT header, const int rows[6]);

  CHTMLStatic m_Section3;
  CHTMLStatic m_SecondHeader;
  CHTMLStatic m_FirstHeader;
  CString m_strPassword;
  CString m_strPassword2;
  CSetInfo m_FirstSet;
  CSetInfo m_SecondSet;
  CWnd* m_pWebPanes[2] = {nullptr, nullptr};  // children of the dialog
  CAdviserWnd* m_pOwnAdviser = nullptr;

 private:
  void OnRunFirst() { RunSet(m_FirstSet); }
  void OnRunSecond() { RunSet(m_SecondSet); }
  void OnEditFirst() { EditSet(m_FirstSet); }
  void OnEditSecond() { EditSet(m_SecondSet); }
  void OnLogFirst();
  void OnLogSecond();
  void OnRestoreFirst();
  void OnRestoreSecond();
  void OnDestroy();
  void OnFirstDaysTyped() { ShowDaysUnit(IDC_QD_DAYS1, IDC_QD_DAYS_UNIT1); }
  void OnSecondDaysTyped() { ShowDaysUnit(IDC_QD_DAYS2, IDC_QD_DAYS_UNIT2); }
};
