#pragma once
// CFileSplitterWizard: cuts one file (typically a backup archive) into parts
// of a chosen size or into a chosen number of parts in a target folder,
// once or several times in a row (one pass per copy), and may hand the
// parts to the copy-files wizard afterwards. SplitFile does the cutting on
// a worker thread; the dialog shows its progress, answers its questions
// (SPLIT_FILE_MESSAGE) and lets the user stop it.
#include <atomic>
#include <cstdint>

#include "platform/ui/ComboBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ProgressCtrl.h"
#include "resources/runs.h"
#include "runs/SplitFile.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CFilesToBackupArray;

class CFileSplitterWizard : public CDialog {
 public:
  enum { IDD = IDD_FILE_SPLITTER };
  LPCTSTR GetLangBlock() const override { return _T("FileSplitterWizard"); }

  // Parts are at most this large, and (but for a confirmed exception) at
  // least kSmallPart.
  static constexpr uint64_t kLargestPart = 100000000;
  static constexpr uint64_t kSmallPart = 10000;
  // What the free-space entry leaves free on the target.
  static constexpr uint64_t kFreeSpaceReserve = 5000;

  explicit CFileSplitterWizard(CWnd* parent = nullptr);
  ~CFileSplitterWizard() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;
  // The split button.
  void OnOK() override;
  // Closes, or asks whether to stop a running split.
  void OnCancel() override;

  SplitFileRequest& GetRequest() { return m_Request; }
  void SetAskEachPart(int ask) { m_nAskEachPart = ask; }
  // The parts the last split command wrote, over all its passes.
  const KStringArray& GetProducedFiles() const { return m_Produced; }
  BOOL IsSplitting() const { return m_bSplitting; }
  // Whether a split command ran through while the dialog was open.
  BOOL HasSplit() const { return m_bSplitDone; }

  // The part size of the free-space entry: the free bytes less the reserve,
  // at most kLargestPart; 0 when the space is unknown or below the reserve.
  static uint64_t GetPartSizeForFreeSpace(BOOL known, uint64_t freeBytes);
  // A typed size: the text before the first blank, its commas dropped, read
  // as a number. Far too large values stay far too large (never wrap round
  // into a plausible size); a negative one stays negative.
  static int64_t ReadPartSize(const KString& text);
  // The leading decimal digits; a value beyond the range stays the largest.
  static uint64_t ReadNumberOfParts(const KString& text);

  // Answers SplitFile, sent from the worker through SplitProgressCallback.
  virtual LRESULT OnSplitFileMessage(WPARAM code, LPARAM value);

 protected:
  void OnBrowseSource();
  void OnBrowseTarget();
  void OnBySize() { SelectSplitMode(IDC_SPLIT_BY_SIZE); }
  void OnByNumber() { SelectSplitMode(IDC_SPLIT_BY_NUMBER); }
  void SelectSplitMode(int id);
  void OnCopyResults();
  void EnableControls(BOOL enable);

  // Hands the parts to the copy-files wizard; TRUE only when every copy was
  // written.
  virtual BOOL CopyParts(CFilesToBackupArray& files);
  virtual BOOL IsTargetRemovable(const KString& target);

 private:
  // What the worker reads and writes; `cancel` is read by SplitFile between
  // blocks.
  struct CWorkerRecord {
    std::atomic<int> cancel{0};
    SplitFileRequest* pRequest = nullptr;
    KStringArray* pProduced = nullptr;
    int result = 0;
    std::atomic<bool> done{false};
  };
  static DWORD WINAPI SplitWorker(LPVOID record);
  static int SplitProgressCallback(SplitFileRequest* request, int code, int value);

  // 0 when the request is ready, kQuietEnd when the user declined, else the
  // language text number of what is wrong.
  int PrepareRequest();
  int RunPass();
  void CopyAndDeleteParts();
  void EndCommand();

  enum { kQuietEnd = -1 };

  SplitFileRequest m_Request;
  CProgressCtrl m_Progress;
  CComboBox m_SizeCombo;
  int m_nAskEachPart = 0;
  UINT m_nPasses = 1;
  CString m_strParts;
  int m_nCopyResults = 0;
  int m_nDeleteResults = 0;
  int m_nMode = -1;
  UINT m_nPass = 0;
  HANDLE m_hWorker = nullptr;
  CWorkerRecord m_Worker;
  KStringArray m_Produced;
  BOOL m_bSplitting = FALSE;
  BOOL m_bSplitDone = FALSE;
  CString m_strSource, m_strTarget;
};

// Runs the splitter wizard for `path` (none: the user picks the file),
// asking before each part. TRUE when the file was split before the wizard
// closed.
BOOL RunFileSplitter(const TCHAR* path);
