/*
 * Shows the size and time of the file on disk beside those of the backed-up one and turns the
 * user's click into the dialog's end code. Both versions are read once, when the dialog opens. The
 * question belongs to the caller and is used without a null check, so it must exist until the
 * dialog has ended. It is changed in one case, when the user picks another path to save to.
 */
#include "runs/AskOverWriteDlg.h"

#include <ctime>

#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApp.h"
#include "util/FileAPI.h"
#include "util/PathUtil.h"

namespace {
constexpr int kQuestionText = 937;
constexpr int kSizeText = 2175;
constexpr int kTimeText = 2176;

// Each answer button and the answer it gives.
constexpr struct {
  UINT id;
  int answer;
} kAnswers[] = {
    {IDC_OVW_REPLACE, OVERWRITE_REPLACE},     {IDC_OVW_REPLACE_ALL, OVERWRITE_REPLACE_ALL},
    {IDC_OVW_SKIP, OVERWRITE_SKIP},           {IDC_OVW_SKIP_ALL, OVERWRITE_SKIP_ALL},
    {IDC_OVW_REPLACE_OLDER, OVERWRITE_REPLACE_OLDER}, {IDC_OVW_STOP, OVERWRITE_STOP},
};
}  // namespace

CAskOverWriteDlg::CAskOverWriteDlg(COverwriteQuestion* question, CWnd* parent)
    : CDialog(IDD, parent), m_pQuestion(question) {}

const MessageMap* CAskOverWriteDlg::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CAskOverWriteDlg>(CDialog::GetMessageMap()).Message(WM_HELP, &CAskOverWriteDlg::OnHelp);
  return &map;
}

KString CAskOverWriteDlg::FormatSize(uint64_t size) {
  KString number;
  number.FormatBigNumber(size);
  return GetLangText(kSizeText, number);
}

KString CAskOverWriteDlg::FormatTime(int64_t time) {
  const time_t when = static_cast<time_t>(time);
  // The standard form of ctime_r takes 26 characters with its terminator, so 64 leave room. A time
  // it can't convert leaves the separator alone in the text.
  char buffer[64] = {};
  // The C library's own form, its line end included.
  if (!ctime_r(&when, buffer)) buffer[0] = 0;
  // The text is also the bare heading "Modified" of the file lists, so
  // the time brings its own separator.
  return GetLangText(kTimeText, KString(_T(": ")) + KString::GetStringFromANSI(buffer, CP_UTF8));
}

BOOL CAskOverWriteDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_OVW_QUESTION, CString(static_cast<const TCHAR*>(GetLangText(kQuestionText, m_pQuestion->Path))));
  _stat64 st{};
  // A file that can't be read here leaves the disk lines unfilled; the question is still asked,
  // since the backup's lines come from the question itself.
  if (CFileAPI::stat(m_pQuestion->Path, &st) == 0) {
    SetDlgItemText(IDC_OVW_DISK_SIZE, CString(static_cast<const TCHAR*>(FormatSize(static_cast<uint64_t>(st.st_size)))));
    SetDlgItemText(IDC_OVW_DISK_TIME, CString(static_cast<const TCHAR*>(FormatTime(st.st_mtime))));
  }
  SetDlgItemText(IDC_OVW_BACKUP_SIZE, CString(static_cast<const TCHAR*>(FormatSize(m_pQuestion->Size))));
  SetDlgItemText(IDC_OVW_BACKUP_TIME, CString(static_cast<const TCHAR*>(FormatTime(m_pQuestion->Time))));
  HICON icon = LoadIconW(AfxGetResourceHandle(), u"IDI_DISK_FILE");
  for (int id : {IDC_OVW_DISK_ICON, IDC_OVW_BACKUP_ICON})
    if (CWnd* item = GetDlgItem(id)) item->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  return TRUE;
}

BOOL CAskOverWriteDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // Clicks alone count as answers. Other notifications, and clicks on buttons not handled here, go
  // on to the base class.
  if (HIWORD(wParam) == BN_CLICKED) {
    for (const auto& answer : kAnswers)
      if (answer.id == id) {
        // The answer itself becomes the result of DoModal, so the caller compares it with the
        // OVERWRITE_ values and not with IDOK.
        EndDialog(answer.answer);
        return TRUE;
      }
    if (id == IDC_OVW_SAVE_AS) {
      OnSaveAs();
      return TRUE;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

// Escape and the close box keep the file, as "skip" does.
void CAskOverWriteDlg::OnCancel() { EndDialog(OVERWRITE_SKIP); }

void CAskOverWriteDlg::OnSaveAs() {
  // FALSE makes this a save dialog. It starts with the bare file name, and OFN_NOCHANGEDIR keeps
  // the user's browsing from moving the current folder of the whole process.
  CFileDialog dialog(FALSE, nullptr, GetShortFileName(m_pQuestion->Path), OFN_HIDEREADONLY | OFN_NOCHANGEDIR, nullptr,
                     this);
  // Cancelling goes back to the question, which stays open with its path unchanged.
  if (dialog.DoModal() != IDOK) return;
  m_pQuestion->Path = KString(static_cast<const TCHAR*>(dialog.GetPathName()));
  EndDialog(OVERWRITE_REPLACE);
}

LRESULT CAskOverWriteDlg::OnHelp(WPARAM, LPARAM) {
  OpenHelpPage(GetSafeHwnd(), _T("stdwin\\overwrite_dlg.htm"));
  return TRUE;
}
