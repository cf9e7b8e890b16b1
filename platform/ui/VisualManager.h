#pragma once
// The application look: the visual managers that frames, panes, tabs, the
// ribbon and the bars ask for their colours. One look is active at a time
// (SetDefaultManager); a look of its own also gives the application its
// palette, so that dialogs, trees and controls (and the system colours,
// which follow the palette) match it. The plain and the Windows looks keep
// the desktop's palette and take their colours from the system colours.
// A look follows the desktop: on a dark desktop (a dark palette set on the
// application by the desktop, at start or later) a look of its own is drawn
// in dark shades of its colours.
//
//   CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_Silver);
//   CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));

#include "platform/ui/Object.h"
#include "platform/ui/WinUser.h"

// The parts a look colours.
enum class LookColor {
  FrameBack,           // a frame's face and the MDI client
  PaneCaption,         // docking panes' captions and the auto-hide strips
  PaneCaptionText,
  PaneBorder,
  TabRow,              // the row behind a tabbed pane's tabs
  TabActive,
  TabInactive,
  TabText,
  StripTab,            // an auto-hidden pane's tab on its strip
  BarBack,             // toolbars and status bars
  BarEdge,
  RibbonTabRow,        // the ribbon's row of category tabs
  RibbonTabText,
  RibbonPanel,
  RibbonPanelCaption,
  RibbonBorder,
  RibbonText,          // button captions on the panels
  AppButton,           // the ribbon's application button
};

class CMFCVisualManager : public CObject {
 public:
  CMFCVisualManager() = default;
  ~CMFCVisualManager() override = default;

  // The active look; the plain one until another is set.
  static CMFCVisualManager* GetInstance();
  // Makes a new look of that class the active one (null: the plain look),
  // gives the application its palette and repaints every window. A class
  // that is no visual manager changes nothing.
  static void SetDefaultManager(const CRuntimeClass* cls);
  // TRUE when the desktop's palette (the one no look gave) is a dark one.
  static BOOL IsDesktopDark();

  COLORREF GetColor(LookColor part) const;

  // The few colours a look is made of; every part derives from them.
  struct Tints {
    COLORREF frame;       // behind everything
    COLORREF face;        // bars, panels, inactive tabs; dialogs when the look has its own palette
    COLORREF caption;     // pane captions, panel captions
    COLORREF border;
    COLORREF text;        // on captions, panels and bars
    COLORREF light;       // active tabs
    COLORREF accent;      // the application button
    COLORREF tabRowText;  // on the frame-coloured ribbon tab row
  };
  // The colours as shown: on a dark desktop a look of its own gives its
  // dark shades.
  virtual Tints GetTints() const;
  // TRUE when the look gives the application a palette of its own.
  virtual BOOL HasOwnPalette() const { return FALSE; }

 protected:
  // A look's colours as the desktop shows them: the colours themselves on a
  // light desktop, their dark shades (light text) on a dark one.
  static Tints ForDesktop(const Tints& light);
};

// Flat bars on a light face.
class CMFCVisualManagerOfficeXP : public CMFCVisualManager {
 public:
  Tints GetTints() const override;
};

// The platform's own look: the style's palette and system colours.
class CMFCVisualManagerWindows : public CMFCVisualManagerOfficeXP {
 public:
  // Three-dimensional tabs; kept for callers that switch them on.
  static BOOL m_b3DTabsXPTheme;
  Tints GetTints() const override;
};

// Blue bars and captions.
class CMFCVisualManagerOffice2003 : public CMFCVisualManagerOfficeXP {
 public:
  Tints GetTints() const override;
  BOOL HasOwnPalette() const override { return TRUE; }
};

// Warm grey faces with blue captions.
class CMFCVisualManagerVS2005 : public CMFCVisualManagerOffice2003 {
 public:
  Tints GetTints() const override;
};

// Four colour schemes; SetStyle chooses the one the next Office 2007 look
// (and the active one, when it is an Office 2007 look) uses.
class CMFCVisualManagerOffice2007 : public CMFCVisualManagerOffice2003 {
 public:
  // Of a fixed type, so that a number read from a setting may be any int
  // and SetStyle can refuse it.
  enum Style : int { Office2007_LunaBlue = 0, Office2007_ObsidianBlack = 1, Office2007_Aqua = 2, Office2007_Silver = 3 };
  static BOOL SetStyle(Style style);
  static Style GetStyle();
  Tints GetTints() const override;

 private:
  // The active scheme's colours on a light desktop.
  static Tints LightTints();
};
