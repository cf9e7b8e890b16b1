/*
 * Collects the files of the source folder that match the chosen type, and hands the list to the
 * copy wizard or copies it file by file into the target. The folder copy is a plain loop on the
 * GUI thread, and CopyOneFile delivers waiting messages within it, so OnCancel can run in the
 * middle of a copy. The two meet in m_nState: OnCancel only marks the request there, and the loop
 * looks at it after a file is handled. OnOK sets the state back to idle at the end.
 */
#include "runs/CopyFolderDlg.h"

#include "engine/core/DirInfo.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "gui/AdviserWnd.h"
#include "gui/ChoiceLists.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/FileSystem.h"
#include "runs/CopyFilesPage2.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"

namespace {

constexpr int kCancelText = 471;
constexpr int kCloseText = 472;
constexpr int kBrowseTitle = 157;
constexpr int kCopyFailedText = 466;
constexpr int kFolderFailedText = 467;
constexpr int kCollectingText = 11011;
constexpr int kCopyingText = 11012;
constexpr int kSourceAdvice = 5028;
constexpr int kDialogAdvice = 5029;

// Delivers the window messages waiting now (a click on Cancel among them);
// a quit request met on the way is put back for the main loop.
void LetPendingMessagesThrough() {
  MSG message{};
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PeekMessage has already taken the quit off the queue, so it would be lost without this.
      // The return must follow at once, or the loop would fetch the same quit again and again.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
  }
}

}  // namespace

CCopyFolderDlg::CCopyFolderDlg(CWnd* parent) : CDialog(IDD, parent) {}

const MessageMap* CCopyFolderDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CCopyFolderDlg>(CDialog::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_COPYDIR_BROWSE_SOURCE, &CCopyFolderDlg::OnBrowseSource)
                                    .Control(BN_CLICKED, IDC_COPYDIR_BROWSE_TARGET, &CCopyFolderDlg::OnBrowseTarget);
  return &map;
}

void CCopyFolderDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_COPYDIR_PROGRESS, m_Progress);
  DDX_Control(dx, IDC_COPYDIR_FILE_TYPE, m_FileTypes);
  DDX_KString(dx, IDC_COPYDIR_SOURCE, m_strSource);
  // The value is the position of the checked button in its group, so the order of the buttons must
  // match MODE_WIZARD = 0 and MODE_FOLDER = 1.
  DDX_Radio(dx, IDC_COPYDIR_MODE_WIZARD, m_nMode);
  DDX_Text(dx, IDC_COPYDIR_TARGET, m_strTarget);
}

BOOL CCopyFolderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (g_pLangManager) SetDlgItemText(IDCANCEL, CString(g_pLangManager->GetMessage(kCloseText)));
  FillFileTypesCombo(&m_FileTypes);
  if (m_FileTypes.GetCount() > 0) m_FileTypes.SetCurSel(0);
  if (m_strSource.IsEmpty()) OnBrowseSource();
  CAdviserWnd::ShowAdvice(g_pAdviser, kDialogAdvice, TRUE);
  return TRUE;
}

void CCopyFolderDlg::OnBrowseSource() {
  const int previous = CAdviserWnd::GetCurrentAdviceId(g_pAdviser);
  CAdviserWnd::ShowAdvice(g_pAdviser, kSourceAdvice, TRUE);
  const KString folder = BrowseForFolderWithTitle(this, IDS_COPY_FOLDER_SOURCE_TITLE, IDC_COPYDIR_SOURCE);
  // An empty result keeps the earlier source. The member is set here because OnOK tests it right
  // after this call, with no further UpdateData.
  if (!folder.IsEmpty()) m_strSource = folder;
  CAdviserWnd::ShowAdvice(g_pAdviser, previous, FALSE);
}

void CCopyFolderDlg::OnBrowseTarget() { BrowseForFolderWithTitle(this, kBrowseTitle, IDC_COPYDIR_TARGET); }

// "Pictures (*.bmp;*.jpg)" gives "*.bmp;*.jpg". The text runs from the first '(' to the last ')',
// so inner parentheses stay, and with no ')' it runs to the end.
KString CCopyFolderDlg::GetMaskOfTypeText(const KString& text) {
  const int open = text.Find(TCHAR('('));
  if (open < 0) return text;
  KString inside = text.Mid(open + 1);
  const int close = inside.ReverseFind(TCHAR(')'));
  if (close >= 0) inside = inside.Left(close);
  inside.TrimLeft();
  inside.TrimRight();
  return inside;
}

// With source "/data/src", target "/mnt/out/" and file "/data/src/sub/x.txt", rest is
// "/sub/x.txt", both separators at the joint are dropped, and the result is "/mnt/out/sub/x.txt".
// A file that does not start with the source goes directly into the target under its short name.
// The target "/" is kept whole and gets no second separator.
KString CCopyFolderDlg::GetDestination(const KString& source, const KString& target, const KString& file) {
  KString rest;
  if (source.GetLength() > 0 && file.GetLength() > source.GetLength() && file.Left(source.GetLength()) == source)
    rest = file.Mid(source.GetLength());
  else
    rest = GetShortFileName(file);
  int start = 0;
  while (start < rest.GetLength() && rest[start] == TCHAR('/')) ++start;
  KString folder = target;
  while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == TCHAR('/')) folder = folder.Left(folder.GetLength() - 1);
  if (folder == _T("/")) return folder + rest.Mid(start);
  return folder + _T("/") + rest.Mid(start);
}

int CCopyFolderDlg::AskOnError(int textNumber, const KString& path) {
  const KString text = g_pLangManager ? g_pLangManager->GetMessage(textNumber, static_cast<const TCHAR*>(path)) : path;
  switch (ShowTextMessage(text, MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION)) {
    case IDABORT: return 0;
    case IDIGNORE: return 1;
    default: return 2;
  }
}

int CCopyFolderDlg::CopyOneFile(const KString& file, const KString& destination) {
  // A folder entry has no content to copy. It counts as copied, or a list with folders in it could
  // never reach m_nListed and would be reported as incomplete.
  if (destination.GetLength() > 0 && destination[destination.GetLength() - 1] == TCHAR('/')) return 1;
  for (;;) {
    const int separator = destination.ReverseFind(TCHAR('/'));
    // For "/x.txt" the separator is at 0, and Left(0) would give an empty path instead of the
    // root.
    const KString folder = separator > 0 ? destination.Left(separator) : KString(_T("/"));
    while (!MakeDirectory(folder)) {
      const int answer = AskOnError(kFolderFailedText, destination);
      if (answer == 0) return 0;
      // Ignore does not skip the file yet: the copy is still tried, and if it fails the user is
      // asked again.
      if (answer == 1) break;
    }
    // A Cancel confirmed here does not stop this file; CopyIntoFolder sees the request once the
    // file is handled.
    LetPendingMessagesThrough();
    // FALSE lets the copy replace a file already there. After a failure, Retry starts again with
    // making the folder.
    if (CopyFile(static_cast<const TCHAR*>(file), static_cast<const TCHAR*>(destination), FALSE)) return 1;
    const int answer = AskOnError(kCopyFailedText, destination);
    if (answer == 0) return 0;
    if (answer == 1) return 2;
  }
}

void CCopyFolderDlg::OnOK() {
  CString typeText;
  m_FileTypes.GetWindowText(typeText);
  const KString mask = GetMaskOfTypeText(KString(typeText.GetString()));
  if (!UpdateData(TRUE)) return;
  // Without a folder there is nothing to copy (and no folder tree to walk).
  if (m_strSource.IsEmpty()) {
    OnBrowseSource();
    if (m_strSource.IsEmpty()) return;
  }
  CDirInfo set;
  set.m_IncludeList.Add(TRUE, m_strSource, mask, _T(""));
  if (g_pLangManager) SetDlgItemText(IDC_COPYDIR_STATUS, CString(g_pLangManager->GetMessage(kCollectingText)));
  CFilesToBackupArray files;
  BeginWaitCursor();
  set.GetFileListToArchive(files, 0);
  EndWaitCursor();
  if (m_nMode == MODE_WIZARD) {
    RunCopyFilesWizard(&files, 0, nullptr, 1);
  } else if (m_strTarget.IsEmpty()) {
    ShowMessage(IDS_COPY_FOLDER_NO_TARGET, MB_ICONINFORMATION);
  } else {
    CopyIntoFolder(files);
  }
  CAdviserWnd::ShowAdvice(g_pAdviser, -1, FALSE);
  SetDlgItemText(IDC_COPYDIR_STATUS, _T(""));
  // CopyIntoFolder leaves the state at copying or cancel requested. Without this reset OnCancel
  // would never reach EndDialog after a folder copy.
  m_nState = STATE_IDLE;
}

void CCopyFolderDlg::CopyIntoFolder(CFilesToBackupArray& files) {
  m_Progress.SetRange(0, 100);
  m_Progress.SetPos(0);
  m_Progress.SetStep(1);
  if (g_pLangManager) {
    SetDlgItemText(IDC_COPYDIR_STATUS, CString(g_pLangManager->GetMessage(kCopyingText)));
    SetDlgItemText(IDCANCEL, CString(g_pLangManager->GetMessage(kCancelText)));
  }
  // Messages are delivered during the copy, so a second click on OK could otherwise start another
  // copy inside this one.
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  m_nState = STATE_COPYING;
  CAdviserWnd::ShowAdvice(g_pAdviser, -1, FALSE);
  BeginWaitCursor();
  const KString target(m_strTarget.GetString());
  m_nListed = files.GetSize();
  m_nCopied = 0;
  int handled = 0;
  for (int i = 0; i < files.GetSize(); ++i) {
    const KString& file = files.GetAt(i)->GetFileName();
    const int result = CopyOneFile(file, GetDestination(m_strSource, target, file));
    if (result == 0) break;
    if (result == 1) ++m_nCopied;
    ++handled;
    // Skipped files move the bar too: 3 handled of 8 give 3 * 12.5 = 37.5, shown as 37.
    m_Progress.SetPos(static_cast<int>(handled * (100.0 / files.GetSize())));
    if (m_nState == STATE_CANCEL_REQUESTED) break;
  }
  EndWaitCursor();
  // Success is said only when every file is there.
  if (m_nCopied == m_nListed) {
    ShowMessage(IDS_COPY_FOLDER_DONE, MB_ICONINFORMATION);
  } else if (g_pLangManager) {
    ShowTextMessage(g_pLangManager->GetMessage(IDS_COPY_FOLDER_INCOMPLETE, m_nCopied, m_nListed), MB_ICONINFORMATION);
  }
  // The button texts the copy changed come back from the language file.
  if (g_pLangManager) {
    g_pLangManager->TranslateDialog(m_hWnd, GetLangBlock(), nullptr);
    SetDlgItemText(IDCANCEL, CString(g_pLangManager->GetMessage(kCloseText)));
  }
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(TRUE);
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
  // The message said how far the copy got; the dialog is ready for the next
  // one, and a bar left full or half full would say a copy still runs.
  m_Progress.SetPos(0);
}

// While a copy runs, this is called from inside its loop, so it must not end the dialog under it.
// Answering No leaves the state alone and the copy goes on; once a stop is requested, further
// calls do nothing.
void CCopyFolderDlg::OnCancel() {
  if (m_nState == STATE_COPYING) {
    if (AskQuestion(IDS_COPY_STOP_QUESTION, MB_YESNO | MB_DEFBUTTON2) == IDYES) {
      m_nState = STATE_CANCEL_REQUESTED;
      if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
    }
    return;
  }
  if (m_nState == STATE_CANCEL_REQUESTED) return;
  CAdviserWnd::ShowAdvice(g_pAdviser, -1, FALSE);
  EndDialog(IDCANCEL);
}
