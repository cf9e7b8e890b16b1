#pragma once
// A property sheet without OK and Cancel, sized to its tabs, that closes
// only when every page agrees (the About box is one). It can minimise
// itself into the notification area.

#include "platform/ui/PropertySheet.h"

class CPagesSheet : public CPropertySheet {
 public:
  // The tray entry's id and the message it reports mouse actions with.
  static constexpr UINT kTrayId = 89;
  static constexpr UINT kTrayMessage = 0x998;
  // The window styles of the modeless sheet: popup, visible, caption,
  // system menu, minimise box and modal frame.
  static constexpr DWORD kSheetStyle = 0x90CA0080;

  explicit CPagesSheet(LPCTSTR caption);
  CPagesSheet(LPCTSTR caption, CWnd* parent, UINT selectPage = 0);
  ~CPagesSheet() override;

  BOOL OnInitDialog() override;
  // Closes the sheet unless a page refuses (OnQueryCancel FALSE): then the
  // window stays and FALSE is returned.
  BOOL DestroyWindow() override;
  // Removes every page and deletes it; the sheet owns its pages from the
  // call on. Returns 0.
  virtual int DeleteAllPages();
  // Creates the sheet modeless and without a parent, brings it to the
  // front and makes it the application's main window.
  BOOL Create();
  // Prepares the tray entry and switches tray mode on; the entry shows
  // only while the sheet is minimised. The sheet's window must exist.
  void SetTrayIcon(HICON icon, LPCTSTR tip);
  BOOL IsTrayMode() const { return m_bTrayMode; }
  const NOTIFYICONDATAW& GetTrayData() const { return m_tray; }
  const MessageMap* GetMessageMap() const override;

 protected:
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);

  BOOL m_bTrayMode = FALSE;
  NOTIFYICONDATAW m_tray{};

 private:
  // Cuts the sheet off at the top of its hidden buttons.
  void FitToPages();
  void Restore();
  BOOL m_bFitToPages = FALSE;
  BOOL m_bFitting = FALSE;
};
