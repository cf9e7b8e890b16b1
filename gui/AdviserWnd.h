#pragma once
// CAdviserWnd: the adviser, a small shaped window near the bottom-right
// corner of the screen: a picture (magenta is transparent) with a speech
// balloon above it that shows one advice as HTML. It collapses to the
// picture when it has nothing to say, but not before a text has been up for
// g_nAdviceMinShowSeconds. Dragging the picture moves it.
//
// The adviser is a top-level window owned by the main window. Its shape is
// its window region, which leaves no frame around it: the window has none,
// and, as an owned window, no task-bar entry of its own. It shows one advice
// at a time, whichever window asked for it last.
//
// The static operations take the adviser pointer as it is (g_pAdviser) and
// do nothing with a null one, except ShowAdviceWithNext and
// LoadAdviceFolder, which need an adviser.

#include <cstdint>

#include "gui/AdviseDatabase.h"
#include "gui/BitmapEx.h"
#include "gui/BitmapRgn.h"
#include "gui/FormatTextOutCtrl.h"
#include "platform/ui/Wnd.h"

class CAdviserWnd : public CWnd {
 public:
  static constexpr UINT kTextId = 1245;
  static constexpr UINT_PTR kTimerId = 100;
  static constexpr int kWidth = 266, kHeight = 350;
  // The notification code of the "Next" link.
  static constexpr int kNextAdviceCode = 5000;

  // Creates the hidden window; `owner` gets the notifications of links.
  explicit CAdviserWnd(CWnd* owner);
  ~CAdviserWnd() override;

  static BOOL IsActive(CAdviserWnd* adviser);
  static void Enable(CAdviserWnd* adviser, BOOL enable);
  static void SetFitToText(CAdviserWnd* adviser, BOOL fit);
  static int GetCurrentAdviceId(CAdviserWnd* adviser);
  static CAdviseDatabase* GetAdviseDatabase(CAdviserWnd* adviser);
  static BOOL ShowAdviceWithPicture(CAdviserWnd* adviser, int id, BOOL count, LPCTSTR picture);
  static BOOL ShowAdvice(CAdviserWnd* adviser, int id, BOOL count);
  static BOOL ShowSadAdvice(CAdviserWnd* adviser, int id);
  static BOOL ShowQuestionAdvice(CAdviserWnd* adviser, int id);
  static BOOL ShowAdviceWithNext(CAdviserWnd* adviser, int id);
  static void ShowThinking(CAdviserWnd* adviser);
  static BOOL ShowDefaultAdvice(CAdviserWnd* adviser);
  static BOOL LoadAdviceFolder(CAdviserWnd* adviser);

  BOOL ShowAdviceText(int id, LPCTSTR picture);
  void ShowPicture(LPCTSTR picture);
  void LoadPicture(LPCTSTR name);
  void ComputeLayout(const RECT& client);
  void UpdateRegion();
  void SetClosable(BOOL closable) { m_bClosable = closable; }
  void RequestNextLink() { m_bNextLink = TRUE; }

  // State, for those who look at it.
  BOOL IsCollapsed() const { return m_bCollapsed; }
  BOOL IsCollapsePending() const { return m_bCollapsePending; }
  const CString& GetPictureName() const { return m_strPicture; }
  const CRect& GetPictureRect() const { return m_rcPicture; }
  const CRect& GetBalloonRect() const { return m_rcBalloon; }
  const POINT* GetTail() const { return m_ptTail; }
  // The shape of the window, in window coordinates (null when none).
  CRgn& GetWindowRegion() { return m_rgnWindow; }
  CRgn& GetPictureRegion() { return m_rgnPicture; }
  CFormatTextOutCtrl& GetTextCtrl() { return m_Text; }
  const CString& GetAdvicePage() const { return m_strAdvicePage; }
  // The HTML given to the text control last.
  const KString& GetShownHTML() const { return m_strHTML; }

  // Where the adviser takes "now" from, in seconds; tests step it by hand.
  using Clock = int64_t (*)();
  static void SetClock(Clock clock);

  const MessageMap* GetMessageMap() const override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnTimer(UINT_PTR id);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnClose();
  void OnSysColorChange();
  LRESULT OnLinkClicked(WPARAM wParam, LPARAM lParam);
  void SetStatusText(LPCTSTR text);
  // Drops the topmost state, or takes it.
  void SetTopmost(BOOL topmost);
  static int64_t Now();

  CString m_strDefaultPicture;
  int32_t m_nPictureClickId = -1;
  BOOL m_bFitToText = FALSE;
  CWnd* m_pOwner = nullptr;
  CString m_strPictureHint;
  CBrush m_brFrame;
  CBitmapEx m_bmpPicture;
  CFormatTextOutCtrl m_Text;
  CString m_strPicture;
  BOOL m_bCollapsed = TRUE;
  CRect m_rcPicture;
  CRect m_rcBalloon;
  POINT m_ptTail[3] = {};
  CAdviseDatabase m_Database;
  BOOL m_bDragging = FALSE;
  BOOL m_bMoved = FALSE;
  BOOL m_bCollapsedBeforeDrag = FALSE;
  CPoint m_ptDragStart;
  CString m_strAdvicePage;
  int32_t m_nCurrentAdviceId = -1;
  CBitmapRgn m_rgnPicture;
  CRgn m_rgnWindow;
  int64_t m_nTextShownTime = 0;
  BOOL m_bCollapsePending = FALSE;
  BOOL m_bClosable = FALSE;
  BOOL m_bNextLink = FALSE;
  BOOL m_bEnabled = FALSE;
  KString m_strHTML;
};

// The adviser of the program, or null.
extern CAdviserWnd* g_pAdviser;
// The shortest time, in seconds, a text stays up before the adviser folds.
extern int32_t g_nAdviceMinShowSeconds;
// When set, sees (and may change) every advice's HTML before it shows.
extern void (*g_pfnAdviceFilter)(KString& html);
// The folder of the advice pages (the local manual), given by the
// application, which knows where the manual is; the program folder while
// unset or when it gives an empty text.
extern KString (*g_pfnAdviceFolder)();
