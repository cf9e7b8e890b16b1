#pragma once
// Driving windows without a person or a screen: type into a control, click
// a button, pick a menu command, fire a timer, render a window to pixels.
// Used by the tests of the layer and of every GUI subsystem.

#include <string>
#include <vector>

#include "platform/ui/WinUser.h"

class CFont;
class CMFCRibbonBar;

namespace ui::test {

// Pixels of a rendered window, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> pixels;
  COLORREF Pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool SavePng(const std::u16string& path) const;
};

// Replaces the control's text as a person typing it would (the control
// notifies its parent as it changes).
bool TypeText(HWND dialog, int id, const std::u16string& text);
// Presses the button as a click would.
bool Click(HWND dialog, int id);
// Clicks the mouse at a point of the window's client area, on whatever
// part of it lies there (a row of a list, a tree's check box...).
bool ClickAt(HWND window, POINT point, bool right = false, bool doubleClick = false);
// Clicks the ribbon's button of that command in the active category,
// first scrolling with the ribbon's arrows, as a person would, until it
// shows whole (or fills nearly all the view, when wider than it); false
// when it cannot be brought into view.
bool ClickRibbonButton(CMFCRibbonBar& ribbon, UINT id);
// Presses the left button at `from`, moves the mouse with the button held
// to `to` in a few steps and lets the button go there, all on the part of
// the window the button went down on.
bool DragTo(HWND window, POINT from, POINT to);
// Moves the mouse, with no button held, to a point of the window's client
// area: the part of the window lying there sees the mouse enter (and the
// part the last move reached sees it leave) and move.
bool MoveMouse(HWND window, POINT point);
// The control of the window's top-level window that has the keyboard
// focus, or that takes it when that window becomes active (a window that is
// not active, as offscreen ones never are, still keeps its focus control).
HWND FocusIn(HWND window);
// Makes the window's top-level window the active one, as the desktop does
// when it shows it or the user clicks it: its focus control hears that it
// has the keyboard focus. Offscreen windows are never made active without
// it; the window stays active until it goes or another is made active.
void Activate(HWND window);
// Activates the window, as the desktop does when it opens, and at once
// presses the keys of `letters` (A to Z, typed as small letters) as a
// person starting to type would; the control that had the focus.
HWND TypeAtOnce(HWND window, const char* letters);
// The text of the tooltip showing now, or empty when none shows.
std::u16string ShownToolTip();
// Rests the mouse on a point of the window's client area until the part of
// the window lying there has shown the toolkit's tip for it: the tip's text,
// or empty when it shows none. The tip is hidden again.
std::u16string RestMouse(HWND window, POINT point);
// Sends a key press (virtual key) to the window with the keyboard focus
// inside `window`, through the same path as a real key.
bool PressKey(HWND window, UINT vk, bool ctrl = false, bool shift = false, bool alt = false);
// Sends the command of the window's menu, when the menu has it enabled.
bool PickMenuCommand(HWND window, UINT id);
// Delivers one WM_TIMER of a running timer now; false when no such timer.
bool FireTimer(HWND window, UINT_PTR id);
// Makes the desktop have a notification area (or none) as far as the
// program can tell, until the next call; Restore: as the desktop says.
void SetSystemTray(bool available);
void RestoreSystemTray();
// Clicks (or right-clicks, or double-clicks) the window's notification-area
// icon `id` as the desktop reports a click; false when it has no such icon.
bool ClickTrayIcon(HWND window, UINT id, bool right = false, bool doubleClick = false);
// Paints the window and its children into an image.
Image Render(HWND window);
// Whether the animation control `animation` holds the clip `name` (a name
// of the resources): its first frame, stopped there, is drawn as a control
// beside it draws that clip's. The control is left stopped.
bool ShowsClip(HWND animation, const char16_t* name);
// Every text the window and its descendants hold, whether shown now or
// scrolled away: titles and control texts, the rows and headings of lists,
// the items of trees (collapsed ones too), list boxes, combo boxes and tabs,
// and the text of web views. What a picture of the window may show.
std::vector<std::u16string> WindowTexts(HWND window);
// Lets queued messages and deferred deletions run.
void Flush();

// The desktop in dark mode while the object lives: the palette a dark
// desktop theme sets on the application, the one before it again after.
class DarkDesktop {
 public:
  DarkDesktop();
  ~DarkDesktop();
  DarkDesktop(const DarkDesktop&) = delete;
  DarkDesktop& operator=(const DarkDesktop&) = delete;
  // The dark palette's button face (the application's palette may be a
  // look's by now).
  static COLORREF Face();

 private:
  struct Saved;
  Saved* m_saved;
};
// The lightness (0 to 255) of a colour.
int Lightness(COLORREF c);
// A font as a test compares it: face, height, weight and "italic" when it
// is ("Arial 20 700 italic"); "no font" for a font not made.
std::string DescribeFont(const CFont& font);

}  // namespace ui::test
