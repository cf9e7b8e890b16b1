#include "sets/ImportKeyDumpDlg.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "gui/GdiHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApp.h"
#include "sets/KeyDump.h"
#include "util/CharSet.h"

namespace {

constexpr int kImportedText = 2787;
constexpr int kImportFailedText = 2785;
constexpr size_t kLargestDump = 1 << 20;

}  // namespace

CImportKeyDumpDlg::CImportKeyDumpDlg(CWnd* parent) : CDialog(IDD, parent) {}

const MessageMap* CImportKeyDumpDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CImportKeyDumpDlg>(CDialog::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_KEY_DUMP_FROM_FILE, &CImportKeyDumpDlg::OnFromFile);
  return &map;
}

void CImportKeyDumpDlg::OnFromFile() {
  const KString filter = g_pLangManager ? g_pLangManager->GetMessage(IDS_KEY_DUMP_FILE_TYPES) : KString();
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR,
                     filter.IsEmpty() ? nullptr : static_cast<const TCHAR*>(filter), this);
  if (dialog.DoModal() != IDOK) return;
  const KString path(dialog.GetPathName().GetString());
  // A key's file is a few kilobytes; anything much larger is not one.
  std::ifstream in(std::string(CImmutableANSIString(path, CP_UTF8)), std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) text.clear();
  if (text.empty() || text.size() > kLargestDump) {
    const KString message =
        g_pLangManager ? g_pLangManager->GetMessage(IDS_KEY_DUMP_FILE_UNREADABLE, static_cast<const TCHAR*>(path))
                       : path;
    AfxMessageBox(message, MB_ICONINFORMATION, 0);
    return;
  }
  SetDlgItemText(IDC_KEY_DUMP_TEXT,
                 CString(static_cast<const TCHAR*>(KString::GetStringFromANSI(text.c_str(), CP_UTF8))));
}

void CImportKeyDumpDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_KEY_DUMP_TEXT, m_strText);
}

BOOL CImportKeyDumpDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetFixedPitchFont(GetDlgItem(IDC_KEY_DUMP_TEXT), m_Font);
  return TRUE;
}

void CImportKeyDumpDlg::OnOK() {
  UpdateData(TRUE);
  KString error;
  BOOL imported = FALSE;
  {
    CScopedWaitCursor wait(this);
    imported = ImportKeyDumpText(KString(m_strText.GetString()), error);
  }
  if (imported) {
    ShowMessage(kImportedText, MB_ICONINFORMATION);
    EndDialog(IDOK);
    return;
  }
  const KString message = g_pLangManager ? g_pLangManager->GetMessage(kImportFailedText, static_cast<const TCHAR*>(error)) : error;
  AfxMessageBox(message, MB_ICONINFORMATION, 0);
}
