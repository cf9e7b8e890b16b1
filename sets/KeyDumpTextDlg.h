#pragma once
// CKeyDumpTextDlg: a key's dump shown as text in a window of the program's
// own, for a desktop with no program that opens text files. The text can be
// read and copied, printed (into a PDF file without a printer) and saved.
#include "platform/ui/Dialog.h"
#include "platform/ui/GdiObject.h"
#include "resources/sets.h"
#include "util/KString.h"

class CKeyDumpTextDlg : public CDialog {
 public:
  enum { IDD = IDD_KEY_DUMP_TEXT };
  LPCTSTR GetLangBlock() const override { return _T("KeyDumpTextDlg"); }

  CKeyDumpTextDlg(const KString& keyName, const KString& text, CWnd* parent);

  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;
  void OnPrint();
  void OnSave();

 protected:
  KString m_strKeyName;
  KString m_strText;
  CFont m_Font;
};
