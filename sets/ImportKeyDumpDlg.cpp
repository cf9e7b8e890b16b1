/*
 * Passes the pasted text to ImportKeyDumpText and reports the outcome; only a successful import
 * ends the dialog.
 */
#include "sets/ImportKeyDumpDlg.h"

#include "gui/GdiHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/WinApp.h"
#include "sets/KeyDump.h"

namespace {

constexpr int kImportedText = 2787;
constexpr int kImportFailedText = 2785;

}  // namespace

CImportKeyDumpDlg::CImportKeyDumpDlg(CWnd* parent) : CDialog(IDD, parent) {}

void CImportKeyDumpDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_KEY_DUMP_TEXT, m_strText);
}

BOOL CImportKeyDumpDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The font is a member because a control does not own its font, which must last as long as the
  // control uses it.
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
  // The reason is placed into the language text; without a language manager it is shown alone.
  const KString message = g_pLangManager ? g_pLangManager->GetMessage(kImportFailedText, static_cast<const TCHAR*>(error)) : error;
  AfxMessageBox(message, MB_ICONINFORMATION, 0);
}
