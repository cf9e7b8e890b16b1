#pragma once
// CSupportPageDlg: the program's two ways to reach support. The suggestion
// opens a mail to the support address in the user's own mail program (a
// mailto address through the desktop's opener); the support request opens
// the branding's own support page when it has one, and otherwise collects
// a support package in a one-page wizard (CSupportRequestDataPage) and
// mails it to the support address through the configuration's mail
// account, deleting it afterwards.
//
// The main window's commands and the network administration console build
// the object, call one operation and destroy it; the page itself (dialog
// IDD_SUPPORT_PAGE) carries the same two buttons where it is shown.
//
// Texts put into addresses are percent-encoded (UTF-8), so that a subject,
// body, version or system name can neither break the address nor add
// fields to it.
#include <memory>

#include "platform/ui/PropertySheet.h"
#include "resources/storage.h"
#include "util/KString.h"

class CBitmapStatic;

class CSupportPageDlg : public CPropertyPage {
 public:
  enum { IDD = IDD_SUPPORT_PAGE };

  CSupportPageDlg();
  ~CSupportPageDlg() override;
  LPCTSTR GetLangBlock() const override { return _T("SupportPageDlg"); }

  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;

  void OnSendSuggestion();
  void OnSupportRequest();

  // "mailto:" with the address and the encoded subject and body.
  static KString MakeMailtoAddress(const TCHAR* address, const TCHAR* subject, const TCHAR* body);
  // The custom support page with the version and the system as "?ver=" and
  // "&os=" (appended with '&' when the page has a query already).
  static KString MakeSupportPageAddress(const TCHAR* page, const TCHAR* version, const TCHAR* system);

 private:
  std::unique_ptr<CBitmapStatic> m_pPicture;
};
