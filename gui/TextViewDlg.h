#pragma once
// CTextViewDlg: a text shown in a window of the program's own, for a
// desktop where no program opens it (a part of a log, a file taken out of
// a backup). The text can be read, copied, printed (into a PDF file where
// there is no printer) and saved.
#include "platform/ui/Dialog.h"
#include "platform/ui/GdiObject.h"
#include "resources/gui.h"
#include "util/KString.h"

class CTextViewDlg : public CDialog {
 public:
  enum { IDD = IDD_TEXT_VIEW };
  LPCTSTR GetLangBlock() const override { return _T("TextViewDlg"); }
  // A text longer than this is shown cut, with a line that says so.
  static constexpr int64_t kMaxBytes = 4 * 1024 * 1024;

  CTextViewDlg(const KString& title, const KString& text, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;
  void OnPrint();
  void OnSave();

  // Shows the file's text in the window, modally; FALSE (and nothing
  // shown) when the file cannot be read.
  static BOOL ShowFile(const KString& title, const KString& path, CWnd* parent = nullptr);
  // A file's bytes as text for the window: UTF-8 (bytes that are not are
  // kept as their values), line ends as the edit control wants them, NUL
  // bytes as blanks, at most kMaxBytes. FALSE when it cannot be read.
  static BOOL ReadFileText(const KString& path, KString& text);

 protected:
  KString m_strTitle;
  KString m_strText;
  CFont m_Font;
};

// Prints the text on the printer; where there is none, says so and offers
// to write it as a PDF file the user names (to print elsewhere), then says
// where it went. TRUE when it was printed or written.
BOOL PrintTextOrOfferPdf(const KString& title, const KString& text, CWnd* parent);
