/*
 * Shows a key's dump text, handed in ready-made, in a fixed-pitch view whose two buttons call the
 * printing and saving functions with this window as their parent.
 */
#include "sets/KeyDumpTextDlg.h"

#include "gui/GdiHelpers.h"
#include "platform/ui/MessageMap.h"
#include "sets/KeyDump.h"

CKeyDumpTextDlg::CKeyDumpTextDlg(const KString& keyName, const KString& text, CWnd* parent)
    : CDialog(IDD, parent), m_strKeyName(keyName), m_strText(text) {}

const MessageMap* CKeyDumpTextDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CKeyDumpTextDlg>(CDialog::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_KEY_DUMP_VIEW_PRINT, &CKeyDumpTextDlg::OnPrint)
                                    .Control(BN_CLICKED, IDC_KEY_DUMP_VIEW_SAVE, &CKeyDumpTextDlg::OnSave);
  return &map;
}

BOOL CKeyDumpTextDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The Base64 lines keep their columns, as printed.
  SetFixedPitchFont(GetDlgItem(IDC_KEY_DUMP_VIEW), m_Font);
  SetDlgItemText(IDC_KEY_DUMP_VIEW, CString(static_cast<const TCHAR*>(m_strText)));
  return TRUE;
}

// Passes the key's name, not the text on view, so PrintKeyDump works from the key itself; OnSave
// does likewise.
void CKeyDumpTextDlg::OnPrint() { PrintKeyDump(m_strKeyName, this); }

void CKeyDumpTextDlg::OnSave() { SaveKeyDump(m_strKeyName, this); }
