/*
 * Shows a text in a modal dialog and lets the user print or save it. ShowFile has ReadFileText
 * turn a file into window text with \r\n line ends, builds the dialog around it and runs it;
 * OnInitDialog then fills the edit control. Printing and saving work from the title and text given
 * to the constructor, not from the control. Both get a file name from ChooseTarget where one is
 * needed, and an empty name means the user cancelled.
 */
#include "gui/TextViewDlg.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "gui/GdiHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/TextPrinter.h"
#include "util/NativeText.h"
#include "util/WorkFile.h"

namespace {

constexpr int kWriteFailedText = 151;

// Without a language manager the argument stands in for the whole message, so a path still reaches
// the user; with no argument the result is empty.
KString Message(int number, const TCHAR* argument = nullptr) {
  if (!g_pLangManager) return KString(argument ? argument : _T(""));
  return argument ? g_pLangManager->GetMessage(number, argument) : g_pLangManager->GetMessage(number);
}

// A file the user names in a save dialog; empty when cancelled.
KString ChooseTarget(const KString& title, const TCHAR* extension, int filterText, CWnd* parent) {
  // The suggested name: a title "log 1/2" with the extension "txt" gives "log 1_2.txt", and an
  // empty title gives "text.txt".
  KString name = title;
  // A title may hold what a file name cannot.
  for (TCHAR bad : {TCHAR('/'), TCHAR('\\'), TCHAR(':'), TCHAR('*'), TCHAR('?'), TCHAR('"'), TCHAR('<'), TCHAR('>'),
                    TCHAR('|')})
    name.Replace(bad, TCHAR('_'));
  if (name.IsEmpty()) name = _T("text");
  name += KString(_T(".")) + extension;
  const KString filter = Message(filterText);
  CFileDialog dialog(FALSE, extension, CString(static_cast<const TCHAR*>(name)),
                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR,
                     filter.IsEmpty() ? nullptr : static_cast<const TCHAR*>(filter), parent);
  if (dialog.DoModal() != IDOK) return KString();
  return KString(dialog.GetPathName().GetString());
}

}  // namespace

// The PDF offer is made only where HasPrinter finds no printer; a print that fails is reported and
// ends here. Declining the offer or cancelling the file dialog returns FALSE without a message.
BOOL PrintTextOrOfferPdf(const KString& title, const KString& text, CWnd* parent) {
  const std::u16string wideTitle = static_cast<const WCHAR*>(title);
  const std::u16string wideText = static_cast<const WCHAR*>(text);
  if (ui::HasPrinter()) {
    if (ui::PrintPlainText(wideTitle, wideText)) return TRUE;
    ShowInfoMessage(IDS_TEXT_VIEW_PRINT_FAILED, 0);
    return FALSE;
  }
  if (AskQuestion(IDS_TEXT_VIEW_NO_PRINTER, MB_YESNO) != IDYES) return FALSE;
  const KString pdf = ChooseTarget(title, _T("pdf"), IDS_TEXT_VIEW_PDF_TYPES, parent);
  if (pdf.IsEmpty()) return FALSE;
  if (!ui::PrintPlainText(wideTitle, wideText, static_cast<const WCHAR*>(pdf))) {
    ShowInfoMessage(kWriteFailedText, 0);
    return FALSE;
  }
  ShowTextMessage(Message(IDS_TEXT_VIEW_PDF_WRITTEN, pdf), MB_ICONINFORMATION);
  return TRUE;
}

CTextViewDlg::CTextViewDlg(const KString& title, const KString& text, CWnd* parent)
    : CDialog(IDD, parent), m_strTitle(title), m_strText(text) {}

const MessageMap* CTextViewDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CTextViewDlg>(CDialog::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_TEXT_VIEW_PRINT, &CTextViewDlg::OnPrint)
                                    .Control(BN_CLICKED, IDC_TEXT_VIEW_SAVE, &CTextViewDlg::OnSave);
  return &map;
}

BOOL CTextViewDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_strTitle.IsEmpty()) SetWindowText(CString(static_cast<const TCHAR*>(m_strTitle)));
  // Logs and listings keep their columns.
  SetFixedPitchFont(GetDlgItem(IDC_TEXT_VIEW_EDIT), m_Font);
  SetDlgItemText(IDC_TEXT_VIEW_EDIT, CString(static_cast<const TCHAR*>(m_strText)));
  return TRUE;
}

void CTextViewDlg::OnPrint() { PrintTextOrOfferPdf(m_strTitle, m_strText, this); }

void CTextViewDlg::OnSave() {
  const KString path = ChooseTarget(m_strTitle, _T("txt"), IDS_TEXT_VIEW_TEXT_TYPES, this);
  if (path.IsEmpty()) return;
  KString text = m_strText;
  // The window's line ends go back to a plain \n for the file, undoing what ReadFileText added.
  text.Replace(_T("\r\n"), _T("\n"));
  const std::string bytes = NativeText(text);
  // Written beside the target and renamed over it: a failed write leaves
  // what was there.
  const std::string target = NativeText(path), temporary = target + ".part";
  const int fd = CreateWorkFile(temporary, O_WRONLY, 0666);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < bytes.size();) {
    // write may take fewer bytes than offered: if 4 of 10 go out, done becomes 4 and the next call
    // offers the other 6. A result of zero or less ends the loop as a failure.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  // This needs the open descriptor, so it stands before close.
  written = written && NamesWorkFile(fd, temporary);
  // close can report a write error that write did not, so its result counts before the rename
  // replaces the target.
  if (fd >= 0 && close(fd) != 0) written = false;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    ShowInfoMessage(kWriteFailedText, 0);
    return;
  }
  ShowTextMessage(Message(IDS_TEXT_VIEW_SAVED, path), MB_ICONINFORMATION);
}

BOOL CTextViewDlg::ReadFileText(const KString& path, KString& text) {
  std::ifstream in(NativeText(path), std::ios::binary);
  if (!in) return FALSE;
  // One byte above the limit is requested, which tells a longer file from one that just fits:
  // 4194305 bytes read means cut, 4194304 means complete.
  std::string bytes(static_cast<size_t>(kMaxBytes) + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the stream's eof and fail bits, so only bad() counts as a
  // read error. An empty file gives an empty text and TRUE.
  if (in.bad()) return FALSE;
  bytes.resize(static_cast<size_t>(in.gcount()));
  const bool cut = bytes.size() > static_cast<size_t>(kMaxBytes);
  if (cut) bytes.resize(static_cast<size_t>(kMaxBytes));
  std::string lines;
  lines.reserve(bytes.size() + bytes.size() / 32);
  // A \n gets a \r before it only where the file has none: "a\nb\r\nc" becomes "a\r\nb\r\nc".
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\0') {
      lines += ' ';
    } else if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
      lines += "\r\n";
    } else {
      lines += c;
    }
  }
  text = FromNativeText(lines);
  if (cut) text += KString(_T("\r\n")) + Message(IDS_TEXT_VIEW_CUT);
  return TRUE;
}

BOOL CTextViewDlg::ShowFile(const KString& title, const KString& path, CWnd* parent) {
  KString text;
  if (!ReadFileText(path, text)) return FALSE;
  CTextViewDlg window(title, text, parent);
  window.DoModal();
  return TRUE;
}
