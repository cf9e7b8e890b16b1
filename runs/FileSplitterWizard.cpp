/*
 * Runs the splitter dialog: it turns the controls into a SplitFileRequest, lets SplitFile work
 * through it once per pass and copies the parts on if asked. OnOK drives a whole command:
 * PrepareRequest checks the input, RunPass runs one pass on a worker thread while the GUI thread
 * keeps dispatching messages, and EndCommand gives the dialog back. SplitFile reports through a
 * callback that sends a message to the dialog and blocks until OnSplitFileMessage has answered on
 * the GUI thread. m_bSplitting covers the whole command, m_hWorker just the time a worker thread
 * exists, and OnCancel needs both to decide what it may do.
 */
#include "runs/FileSplitterWizard.h"

#include <cmath>
#include <limits>

#include "engine/catalog/FilesToBackupArray.h"
#include "engine/core/FileTypesDatabase.h"
#include "gui/AdviserWnd.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/RegisteredMessages.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Volume.h"
#include "runs/CopyFilesPage2.h"
#include "util/FileSearcher.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "util/ThreadManager.h"

namespace {

// Language text numbers. PrepareRequest returns some of them as its result, so none of those may
// be 0 (ready) or -1 (kQuietEnd).
constexpr int kTargetTitleText = 157;
constexpr int kStopButtonText = 471;
constexpr int kCloseButtonText = 472;
constexpr int kStopQuestion = 473;
constexpr int kNoSizeText = 601;
constexpr int kNoTargetText = 602;
constexpr int kFreeSpaceEntryText = 608;
constexpr int kNextPartQuestion = 620;
constexpr int kNextPassText = 621;
constexpr int kOverwriteQuestion = 622;
constexpr int kSmallPartQuestion = 820;
constexpr int kBadSizeText = 1902;
constexpr int kRemovableTargetQuestion = 2163;
constexpr int kBrowseAdvice = 5031;
constexpr int kSplitterAdvice = 5032;

constexpr const TCHAR* kTargetValue = _T("SplitTargetPath");

// ReadPartSize takes the text before the first blank, so the blank ahead of the bracket is needed:
// "1,457,000 ( Floppy )" is read as 1457000.
const TCHAR* const kPresets[] = {_T("100,000"), _T("1,457,000 ( Floppy )"), _T("100,000,000 ( ZIP )"),
                                 _T("120,000,000 ( LS-120 )")};

// Locked while a command runs. IDCANCEL is left out on purpose, as it serves as the stop button
// during a pass.
const int kSplitControls[] = {IDOK,
                              IDC_SPLIT_SOURCE,
                              IDC_SPLIT_BROWSE_SOURCE,
                              IDC_SPLIT_TARGET,
                              IDC_SPLIT_BROWSE_TARGET,
                              IDC_SPLIT_BY_SIZE,
                              IDC_SPLIT_SIZE,
                              IDC_SPLIT_BY_NUMBER,
                              IDC_SPLIT_PARTS,
                              IDC_SPLIT_ASK_EACH_PART,
                              IDC_SPLIT_PASSES,
                              IDC_SPLIT_COPY_RESULTS,
                              IDC_SPLIT_DELETE_RESULTS};

CString LangText(int number) { return CString(static_cast<const TCHAR*>(GetLangText(number))); }

}  // namespace

CFileSplitterWizard::CFileSplitterWizard(CWnd* parent) : CDialog(IDD, parent) {}

CFileSplitterWizard::~CFileSplitterWizard() {
  // The dialog never ends while a pass runs; this only guards a window torn
  // down from outside.
  if (m_hWorker) {
    m_Worker.cancel = 1;
    // The worker uses m_Worker, m_Request and m_Produced, which are members of this object, so it
    // must have ended before they are destroyed.
    CThreadManager::WaitForThread(m_hWorker);
    CloseHandle(m_hWorker);
  }
}

const MessageMap* CFileSplitterWizard::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CFileSplitterWizard>(CDialog::GetMessageMap())
          .Control(BN_CLICKED, IDC_SPLIT_BROWSE_SOURCE, &CFileSplitterWizard::OnBrowseSource)
          .Control(BN_CLICKED, IDC_SPLIT_BROWSE_TARGET, &CFileSplitterWizard::OnBrowseTarget)
          .Control(BN_CLICKED, IDC_SPLIT_BY_SIZE, &CFileSplitterWizard::OnBySize)
          .Control(BN_CLICKED, IDC_SPLIT_BY_NUMBER, &CFileSplitterWizard::OnByNumber)
          .Control(BN_CLICKED, IDC_SPLIT_COPY_RESULTS, &CFileSplitterWizard::OnCopyResults)
          .Registered(SPLIT_FILE_MESSAGE, &CFileSplitterWizard::OnSplitFileMessage);
  return &map;
}

void CFileSplitterWizard::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SPLIT_PROGRESS, m_Progress);
  DDX_Control(dx, IDC_SPLIT_SIZE, m_SizeCombo);
  DDX_Check(dx, IDC_SPLIT_ASK_EACH_PART, m_nAskEachPart);
  DDX_Text(dx, IDC_SPLIT_PASSES, m_nPasses);
  // Keeps the pass count at 1 or more, so OnOK's loop runs at least once; input outside the range
  // makes UpdateData fail, and OnOK then returns before anything starts.
  DDV_MinMaxUInt(dx, m_nPasses, 1, 999999);
  DDX_Text(dx, IDC_SPLIT_PARTS, m_strParts);
  DDX_Check(dx, IDC_SPLIT_COPY_RESULTS, m_nCopyResults);
  DDX_Check(dx, IDC_SPLIT_DELETE_RESULTS, m_nDeleteResults);
  // The index of the chosen button in its group: 0 splits by size, 1 by number, the same values
  // SelectSplitMode stores.
  DDX_Radio(dx, IDC_SPLIT_BY_SIZE, m_nMode);
  // The request holds the paths as KString while the exchange works on CString, so two members
  // carry them across: filled from the request before the exchange on the way out, copied back
  // after it on the way in.
  if (!dx->m_bSaveAndValidate) {
    m_strSource = static_cast<const TCHAR*>(m_Request.strSource);
    m_strTarget = static_cast<const TCHAR*>(m_Request.strTarget);
  }
  DDX_Text(dx, IDC_SPLIT_SOURCE, m_strSource);
  DDX_Text(dx, IDC_SPLIT_TARGET, m_strTarget);
  if (dx->m_bSaveAndValidate) {
    m_Request.strSource = KString(m_strSource.GetString());
    m_Request.strTarget = KString(m_strTarget.GetString());
  }
}

BOOL CFileSplitterWizard::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDCANCEL, LangText(kCloseButtonText));
  for (const TCHAR* preset : kPresets) m_SizeCombo.AddString(preset);
  m_SizeCombo.AddString(LangText(kFreeSpaceEntryText));
  // The browse writes to the controls alone, so the UpdateData(TRUE) after it is what brings the
  // chosen file into the request.
  if (m_Request.strSource.IsEmpty()) OnBrowseSource();
  UpdateData(TRUE);
  // The folder of the last split wins over the source's own folder: parts
  // usually go to the same medium again.
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  m_Request.strTarget = key.GetStringValue(kTargetValue);
  UpdateData(FALSE);
  KString number;
  // A number of parts in the request wins over a part size. The field is filled before
  // SelectSplitMode, which empties just the field of the other mode.
  if (m_Request.nParts != 0) {
    SetDlgItemText(IDC_SPLIT_PARTS, CString(static_cast<const TCHAR*>(number.FormatBigNumber(m_Request.nParts))));
    SelectSplitMode(IDC_SPLIT_BY_NUMBER);
  } else {
    m_SizeCombo.SetWindowText(CString(static_cast<const TCHAR*>(number.FormatBigNumber(m_Request.nPartSize))));
    SelectSplitMode(IDC_SPLIT_BY_SIZE);
  }
  CAdviserWnd::ShowAdvice(g_pAdviser, kSplitterAdvice, TRUE);
  return TRUE;
}

void CFileSplitterWizard::OnBrowseSource() {
  const int previous = CAdviserWnd::GetCurrentAdviceId(g_pAdviser);
  CAdviserWnd::ShowAdvice(g_pAdviser, kBrowseAdvice, TRUE);
  // OFN_NOCHANGEDIR keeps the dialog from moving the process's current directory to the folder the
  // user browsed to.
  CFileDialog dialog(TRUE, CFileTypesDatabase::AllFilesType, CFileTypesDatabase::AllFilesType,
                     OFN_HIDEREADONLY | OFN_NOCHANGEDIR, nullptr, this);
  if (dialog.DoModal() == IDOK) {
    const CString path = dialog.GetPathName();
    SetDlgItemText(IDC_SPLIT_SOURCE, path);
    SetDlgItemText(IDC_SPLIT_TARGET, CString(static_cast<const TCHAR*>(GetFileFolder(path))));
  }
  if (previous >= 0) CAdviserWnd::ShowAdvice(g_pAdviser, previous, FALSE);
}

void CFileSplitterWizard::OnBrowseTarget() { BrowseForFolderWithTitle(this, kTargetTitleText, IDC_SPLIT_TARGET); }

// Makes one of the two fields the valid one. The other is emptied as well as disabled, since
// PrepareRequest reads both fields whatever the mode and a leftover value would get into the
// request.
void CFileSplitterWizard::SelectSplitMode(int id) {
  CheckRadioButton(IDC_SPLIT_BY_SIZE, IDC_SPLIT_BY_NUMBER, id);
  m_nMode = id == IDC_SPLIT_BY_NUMBER ? 1 : 0;
  const int own = id == IDC_SPLIT_BY_NUMBER ? IDC_SPLIT_PARTS : IDC_SPLIT_SIZE;
  const int other = id == IDC_SPLIT_BY_NUMBER ? IDC_SPLIT_SIZE : IDC_SPLIT_PARTS;
  if (CWnd* field = GetDlgItem(other)) {
    field->SetWindowText(_T(""));
    field->EnableWindow(FALSE);
  }
  if (CWnd* field = GetDlgItem(own)) {
    field->EnableWindow(TRUE);
    field->SetFocus();
  }
}

void CFileSplitterWizard::OnCopyResults() {
  if (!UpdateData(TRUE)) return;
  // Parts that are copied away need not stay, and nobody waits at the
  // medium to answer for each part.
  if (m_nCopyResults) {
    // Ticking the box changes the two others; unticking it leaves them as they are, and the user
    // can still set them differently afterwards.
    m_nDeleteResults = 1;
    m_nAskEachPart = 0;
  }
  UpdateData(FALSE);
}

void CFileSplitterWizard::EnableControls(BOOL enable) {
  for (int id : kSplitControls)
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
}

uint64_t CFileSplitterWizard::GetPartSizeForFreeSpace(BOOL known, uint64_t freeBytes) {
  // Tested before the subtraction, which is unsigned and would wrap round to a huge size. 5,000
  // free bytes give 0, 5,001 give 1, and from 100,005,000 upwards the result stays at 100,000,000.
  if (!known || freeBytes <= kFreeSpaceReserve) return 0;
  return std::min(freeBytes - kFreeSpaceReserve, kLargestPart);
}

int64_t CFileSplitterWizard::ReadPartSize(const KString& text) {
  KString number = text;
  const int blank = number.Find(_T(' '));
  if (blank >= 0) number = number.Left(blank);
  number.Replace(_T(","), _T(""));
  const double value = number.GetDoubleSum();
  // Anything beyond the largest part is refused anyway; clamping keeps the
  // conversion defined and the refusal intact.
  constexpr double kLimit = 1e18;
  // Both tests are written negated so that a value that is not a number, for which every
  // comparison is false, is caught here too and comes out negative, which PrepareRequest refuses.
  if (!(value > -kLimit)) return -static_cast<int64_t>(kLimit);
  if (!(value < kLimit)) return static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(value);
}

uint64_t CFileSplitterWizard::ReadNumberOfParts(const KString& text) {
  uint64_t value = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    const TCHAR c = text[i];
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tells before multiplying whether the next digit still fits. After 1844674407370955161 a 5
    // gives exactly the largest 64-bit value, while a 6 would pass it and returns the largest
    // value instead.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::numeric_limits<uint64_t>::max();
    value = value * 10 + digit;
  }
  return value;
}

BOOL CFileSplitterWizard::IsTargetRemovable(const KString& target) {
  return GetDriveType(static_cast<const TCHAR*>(target)) == DRIVE_REMOVABLE;
}

BOOL CFileSplitterWizard::CopyParts(CFilesToBackupArray& files) {
  return RunCopyFilesWizard(&files, 1, nullptr, 1);
}

// Works on what UpdateData has just stored, except for the size, which it reads from the combo box
// itself. The tests run in order and the first that fails decides the result.
int CFileSplitterWizard::PrepareRequest() {
  if (m_Request.strTarget.IsEmpty()) return kNoTargetText;
  if (m_nCopyResults && IsTargetRemovable(m_Request.strTarget) &&
      AskQuestion(kRemovableTargetQuestion, MB_YESNO) != IDYES)
    return kQuietEnd;

  CString sizeText;
  m_SizeCombo.GetWindowText(sizeText);
  int64_t partSize;
  // The free-space entry is recognised by its language text, the same text OnInitDialog added to
  // the list. The space is measured now, at the start of the command, and not again for later
  // passes.
  if (sizeText == LangText(kFreeSpaceEntryText)) {
    uint64_t freeBytes = 0;
    const BOOL known = GetDiscFreeSpace(m_Request.strTarget, &freeBytes, nullptr) != 0;
    partSize = static_cast<int64_t>(GetPartSizeForFreeSpace(known, freeBytes));
    if (partSize == 0) return IDS_SPLIT_NO_ROOM;
  } else {
    partSize = ReadPartSize(KString(sizeText.GetString()));
  }
  const uint64_t parts = ReadNumberOfParts(KString(m_strParts.GetString()));

  // The request's size is unsigned, so a negative entry goes in as 0; the tests below use the
  // signed partSize and still refuse it.
  m_Request.nPartSize = partSize > 0 ? static_cast<uint64_t>(partSize) : 0;
  m_Request.nParts = parts;
  m_Request.pfnCallback = &CFileSplitterWizard::SplitProgressCallback;
  m_Request.hWnd = GetSafeHwnd();
  const uint64_t length = GetFileLength(m_Request.strSource);
  const bool lengthKnown = length != std::numeric_limits<uint64_t>::max();

  if (partSize == 0 && parts == 0) return kNoSizeText;
  // Whole-number division: 50,000 bytes in 5 parts give 10,000 and pass, in 6 parts 8,333 and are
  // refused. A length that cannot be told is the largest value and skips the test.
  if (parts != 0 && lengthKnown && length / parts < kSmallPart) return kBadSizeText;
  // Sizes from 1 to 9,999 are allowed after a question; a negative one passes by here and is
  // refused below, and 100,000,000 itself is still accepted.
  if (partSize >= 1 && partSize < static_cast<int64_t>(kSmallPart) &&
      AskQuestion(kSmallPartQuestion, MB_YESNO) != IDYES)
    return kQuietEnd;
  if (partSize < 0 || partSize > static_cast<int64_t>(kLargestPart)) return kBadSizeText;
  return 0;
}

void CFileSplitterWizard::OnOK() {
  // The messages dispatched during a pass can bring this command again; a second run would
  // overwrite the worker's record under it.
  if (m_bSplitting) return;
  if (!UpdateData(TRUE)) return;
  m_Progress.SetRange(0, 100);
  m_Progress.SetPos(0);
  m_Progress.SetStep(1);
  CScopedWaitCursor wait(this);
  const int problem = PrepareRequest();
  // Nothing has been locked yet, so a declined question needs no EndCommand.
  if (problem == kQuietEnd) return;
  if (problem != 0) {
    ShowInfoMessage(problem, 0);
    EndCommand();
    return;
  }

  m_bSplitting = TRUE;
  EnableControls(FALSE);
  // Emptied once per command and not per pass, so that the copy afterwards gets the parts of all
  // passes.
  m_Produced.RemoveAll();
  int result = 0;
  // The counter is a member because OnSplitFileMessage needs the current pass to place the
  // progress bar.
  for (m_nPass = 0; m_nPass < m_nPasses; ++m_nPass) {
    result = RunPass();
    // -1 ends the command without a message; any other nonzero result is the number of the text to
    // show.
    if (result == -1) break;
    if (result != 0) {
      // The failed pass kept no part; the next passes would fail alike.
      ShowMessage(result, MB_ICONSTOP);
      break;
    }
    // Shown between passes but not after the last: three passes show it twice.
    if (m_nPass + 1 < m_nPasses) ShowMessage(kNextPassText, MB_ICONINFORMATION);
  }
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  // Remembered after a stop or a failure too, for the next time the dialog opens.
  key.SetStringValue(kTargetValue, m_Request.strTarget);
  // Only complete parts are worth copying: after a stop or a failure the
  // parts of the earlier passes stay where they are.
  if (result == 0 && m_nCopyResults) CopyAndDeleteParts();
  // Never taken back: one complete command counts even if a later one in the same dialog fails.
  if (result == 0) m_bSplitDone = TRUE;
  // A split that stopped or failed goes no further: its bar empties rather
  // than stay part way on an idle dialog. A complete one stays full, the
  // only sign here that every part was written.
  if (result != 0) m_Progress.SetPos(0);
  m_bSplitting = FALSE;
  EndCommand();
}

// The order matters. EnableControls switches on both the size and the parts field, so
// SelectSplitMode has to follow to disable the unused one, and as it moves the focus into its
// field, the split button takes the focus after it. The close button is enabled here because
// OnCancel may have disabled it.
void CFileSplitterWizard::EndCommand() {
  if (CWnd* close = GetDlgItem(IDCANCEL)) close->EnableWindow(TRUE);
  EnableControls(TRUE);
  SelectSplitMode(m_nMode == 1 ? IDC_SPLIT_BY_NUMBER : IDC_SPLIT_BY_SIZE);
  if (CWnd* split = GetDlgItem(IDOK)) split->SetFocus();
  SetDefID(IDOK);
}

int CFileSplitterWizard::RunPass() {
  m_Worker.cancel = 0;
  m_Worker.result = 0;
  // Must be reset before the thread starts: left true from the pass before, it would end the
  // message loop at once.
  m_Worker.done = false;
  m_Worker.pRequest = &m_Request;
  m_Worker.pProduced = &m_Produced;
  SetDlgItemText(IDCANCEL, LangText(kStopButtonText));
  m_hWorker = CThreadManager::Create(&CFileSplitterWizard::SplitWorker, &m_Worker, 0, 0);
  if (m_hWorker) {
    // The worker's questions reach this window while it waits here.
    ui::PumpMessagesUntil([&] { return m_Worker.done.load(); });
    // The worker sets `done` shortly before it returns, so its end is awaited before the handle is
    // closed and the record used again.
    CThreadManager::WaitForThread(m_hWorker);
    CloseHandle(m_hWorker);
    m_hWorker = nullptr;
  } else {
    // Without a thread the split runs right here. Its messages then go straight to the window
    // procedure of the same thread and are answered as usual, but Stop has no effect, as OnCancel
    // finds no worker.
    SplitWorker(&m_Worker);
  }
  SetDlgItemText(IDCANCEL, LangText(kCloseButtonText));
  return m_Worker.result;
}

// Takes the parts of every pass. They are deleted only when CopyParts returned TRUE, so a
// cancelled or partly failed copy leaves them all in place.
void CFileSplitterWizard::CopyAndDeleteParts() {
  CFilesToBackupArray files;
  for (int i = 0; i < m_Produced.GetSize(); ++i) {
    CFileSearcher::CFileInfo info;
    info.Init(m_Produced[i]);
    files.Add(info, 0);
  }
  // The parts are the only copy of what was split off until the copy
  // wizard has written every one of them elsewhere.
  if (CopyParts(files) && m_nDeleteResults) m_Produced.RemoveFiles(TRUE, 0);
}

void CFileSplitterWizard::OnCancel() {
  if (!m_bSplitting) {
    EndDialog(IDCANCEL);
    return;
  }
  // Between two passes and during the copying a command is running without a worker: the dialog
  // must not close then, and there is nothing to stop.
  if (!m_hWorker) return;
  if (AskQuestion(kStopQuestion, MB_YESNO) != IDYES) return;
  // Only a request: the pass ends when SplitFile has seen the flag and returned. The button is
  // disabled so that it is not asked again, until EndCommand.
  m_Worker.cancel = 1;
  if (CWnd* close = GetDlgItem(IDCANCEL)) close->EnableWindow(FALSE);
}

LRESULT CFileSplitterWizard::OnSplitFileMessage(WPARAM code, LPARAM value) {
  switch (static_cast<int>(code)) {
    case SplitFileRequest::CODE_PROGRESS: {
      const double passes = m_nPasses ? static_cast<double>(m_nPasses) : 1.0;
      // Each pass fills an equal share of the bar. In the second of four passes (m_nPass 1) a
      // value of 50 gives 25 + 12.5, floored to 37.
      m_Progress.SetPos(static_cast<int>(
          std::floor(static_cast<double>(m_nPass) * (100.0 / passes) + static_cast<double>(value) / passes)));
      return 1;
    }
    case SplitFileRequest::CODE_OVERWRITE:
      return AskQuestion(kOverwriteQuestion, MB_YESNO) == IDYES ? 1 : 0;
    // The answers run the other way round from the overwrite question: 0 goes on and 1 does not,
    // so with the asking switched off the answer is 0.
    case SplitFileRequest::CODE_NEXT_PART:
      if (!m_nAskEachPart) return 0;
      return AskQuestion(kNextPartQuestion, MB_YESNO) == IDYES ? 0 : 1;
    default:
      return 0;
  }
}

// The result is stored before `done` is set, since the GUI thread acts on `done`. The wake-up
// comes last, so that a message loop with nothing to dispatch looks at the flag again.
DWORD WINAPI CFileSplitterWizard::SplitWorker(LPVOID argument) {
  auto* record = static_cast<CWorkerRecord*>(argument);
  record->result = SplitFile(record->pRequest, 0, record->pProduced, &record->cancel);
  record->done = true;
  ui::WakeGuiThread();
  return 0;
}

int CFileSplitterWizard::SplitProgressCallback(SplitFileRequest* request, int code, int value) {
  // SendMessage rather than PostMessage: the worker has to wait for the answer, which is this
  // function's return value.
  return static_cast<int>(::SendMessage(request->hWnd, SPLIT_FILE_MESSAGE, static_cast<WPARAM>(code), value));
}

// With size and number both 0 the dialog opens in size mode, and a null path leaves the source
// empty, which makes OnInitDialog ask for the file.
BOOL RunFileSplitter(const TCHAR* path) {
  CFileSplitterWizard wizard(nullptr);
  SplitFileRequest& request = wizard.GetRequest();
  request.strSource = path ? path : _T("");
  request.nPartSize = 0;
  request.nParts = 0;
  wizard.SetAskEachPart(1);
  wizard.DoModal();
  // The result of DoModal would say nothing here, as OnOK leaves the dialog open and it is closed
  // through OnCancel.
  return wizard.HasSplit();
}
