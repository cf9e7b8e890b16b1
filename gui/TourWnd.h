#pragma once
// CTourWnd: the guided tour pane of a set view. It shows one page of a tour
// file at a time (a picture, a caption and an HTML body) with Back and Next
// buttons and links that move through the tour, open another tour file,
// notify the main window or open a help page.
//
// Tour file: 8-bit text lines; "CAPTION=" starts a page, "IMAGE=",
// "BUTTONS=" (none, next, back), "BACK_URL=", "NEXT_URL=", "AS_IS_HTML=" and
// "RESOLUTION=" (for example 1280x1024) set its properties, and every other
// line is a line of its body. Lines before the first caption form a page 0,
// shown only when the file has no caption at all.

#include <cstdint>

#include "gui/BasePanelView.h"
#include "gui/DynArray.h"
#include "gui/FormatTextOutCtrl.h"
#include "gui/ListToolBar.h"
#include "gui/TourButton.h"

class CTourWnd : public CBasePanelView {
 public:
  static constexpr UINT kNextButton = 12000;
  static constexpr UINT kBackButton = 12001;
  static constexpr UINT kTextId = 1230;
  // FINISH_TOUR_MESSAGE's wParam: the last page was reached; a help topic.
  static constexpr WPARAM kTourEnd = 100;
  static constexpr WPARAM kTourManual = 101;

  CTourWnd();
  ~CTourWnd() override;
  static CTourWnd* CreateObject() { return new CTourWnd; }

  BOOL OpenTourFile(const TCHAR* path, unsigned page);
  BOOL ShowPage(unsigned page);
  LRESULT GoToPage(int delta, const CString& url);
  int32_t GetCurrentPage() const { return m_nCurrentPage; }
  CRect GetContentRect() const;
  void SetPageHTML(const KString& html);
  LRESULT OnLinkClicked(const CString& link);

  BOOL Refresh(BOOL) override;
  BOOL NeedsRefresh() override { return FALSE; }
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

  CTourButtonWnd* GetButton(int index) const;
  CFormatTextOutCtrl& GetTextCtrl() { return m_Text; }
  const CString& GetBackUrl() const { return m_strBackUrl; }
  const CString& GetNextUrl() const { return m_strNextUrl; }
  const CString& GetTourFile() const { return m_strTourFile; }
  // The HTML given to the text control last.
  const KString& GetShownHTML() const { return m_strHTML; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  // The palette changed (the desktop's, or a look of its own): the page
  // takes the new colours at once, its text parsed again in them.
  void OnSysColorChange();
  LRESULT OnTextLink(WPARAM wParam, LPARAM lParam);
  void AddButton(LPCTSTR text, const RECT& rect);

  CDynArray m_Buttons;  // of CTourButtonWnd: Next, then Back
  CFormatTextOutCtrl m_Text;
  int32_t m_nCurrentPage = 0;
  CString m_strTourFile;
  CString m_strBackUrl;
  CString m_strNextUrl;
  CListToolBar m_ManualToolBar;
  KString m_strHTML;
};

// When set, sees (and may change) every tour page's HTML before it shows.
extern void (*g_pfnTourPageFilter)(KString& html);
// Fills the rectangle with the text control's background colour and has the
// control repaint itself.
void PaintCtrlBackground(CWnd* window, const RECT& rect, CFormatTextOutCtrl* text);
