#pragma once
// The layer's inside: window records, the handle table and the Qt side of
// messages. Only the layer's own files include this; GUI code never sees Qt.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/WinApi.h"
#include "platform/ui/WinGdi.h"

class CWnd;

namespace ui::detail {

// Runs f on the GUI thread and gives its answer: at once on that thread
// (making the application first), else waiting while the GUI thread runs it.
template <class F>
auto OnGui(F&& f) -> decltype(f()) {
  if (ui::IsGuiThread()) {
    ui::EnsureApplication();
    return f();
  }
  decltype(f()) result{};
  ui::RunOnGuiThread([&] { result = f(); });
  return result;
}

// Everything the layer knows about one window. The handle is a number that
// is never reused, so a handle kept after the window died finds nothing.
struct WindowRecord {
  HWND hwnd{};
  QPointer<QWidget> widget;  // the Qt widget that is this window
  CWnd* wnd{};               // the object attached to the window (not owned)
  std::unique_ptr<CWnd> tempWnd;  // wrapper made for a window without one
  WNDPROC proc{};
  WNDPROC classProc{};
  std::u16string className;
  std::u16string text;
  DWORD style{};
  DWORD exStyle{};
  UINT_PTR id{};
  LONG_PTR userData{};
  LONG_PTR msgResult{};
  HWND parent{};
  HWND owner{};
  HFONT font{};
  HMENU menu{};
  HRGN windowRegion{};  // owned by the window once set
  UINT classStyle{};
  HBRUSH classBrush{};
  HCURSOR cursor{};
  std::vector<LONG_PTR> extra;
  std::map<std::u16string, HANDLE> props;
  // Painting of windows the layer draws itself: a persistent surface, as
  // the screen keeps what was drawn until it is painted over.
  QImage surface;
  QRegion paintRegion;
  bool inPaint = false;
  bool pendingInvalidate = false;
  bool pendingErase = false;
  bool destroying = false;
  bool visibleWanted = false;
  QSize lastSize{-1, -1};  // WM_SIZE is sent when the size differs from this
  UINT lastSizeType = 0;   // or when the window was minimised, maximised or restored (SIZE_*)
  QPoint lastPos{-100000, -100000};
  // Built-in control state, owned by the record.
  std::shared_ptr<void> controlState;
};

// Handle table (GUI thread).
WindowRecord* Lookup(HWND hwnd);
WindowRecord* RecordOf(const QObject* object);  // the window that object is, or lies inside
HWND HandleOf(const QObject* object);
HWND AddRecord(std::unique_ptr<WindowRecord> record);
std::unique_ptr<WindowRecord> TakeRecord(HWND hwnd);
std::vector<HWND> ChildrenOf(HWND hwnd);
std::vector<HWND> OwnedBy(HWND hwnd);
std::vector<HWND> AllWindows();

// A built-in or registered class.
using WidgetFactory = QWidget* (*)(WindowRecord& record, QWidget* parent);
struct ClassInfo {
  WNDCLASSW wc{};
  std::u16string name;
  WidgetFactory factory = nullptr;  // null: a window the layer draws itself
};
const ClassInfo* FindClass(const char16_t* name);
void RegisterBuiltin(const char16_t* name, WNDPROC proc, WidgetFactory factory, UINT style = 0);
void EnsureBuiltinClasses();


// Input from Qt. Returns true when the window consumed the message, false
// when it reached default handling and the Qt widget should act on it.
bool DeliverInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Default processing reached for an input message being delivered.
void NoteDefault(HWND hwnd, UINT msg);
bool ConsumeDefault(HWND hwnd, UINT msg);

// Keyboard messages pass the pre-translation walk (the windows up from the
// target, then the application) before they are delivered.
bool PreTranslate(MSG& msg);
UINT VirtualKeyOf(int qtKey);
// The modifier keys as of the input message being processed, which is what
// GetKeyState reports (events sent by tests never reach the system's state).
void NoteInputModifiers(bool shift, bool ctrl, bool alt);
bool InputModifierDown(int vk);
// Where on the screen the last mouse input happened, which is what
// GetMessagePos reports; false before any.
void NoteInputPosition(QPoint screen);
bool LastInputPosition(POINT* screen);
int QtKeyOf(UINT vk);

// Answers a view's tooltip event: shows `tip` over `view`, or, when it is
// empty, none (the event is then ignored, as the toolkit expects).
void AnswerToolTip(QEvent* event, const QString& tip, QWidget* view);

// Notifications to a control's parent.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header);
void CommandParent(HWND control, UINT code);

// Conversions.
QString ToQ(const char16_t* text);
QString ToQ(const std::u16string& text);
std::u16string ToU16(const QString& text);
QColor ToQColor(COLORREF color);
COLORREF FromQColor(const QColor& color);
QRect ToQRect(const RECT& rect);
RECT FromQRect(const QRect& rect);
size_t CopyText(const std::u16string& text, LPWSTR buffer, int maxCount);
std::u16string TextOf(LPCWSTR text);
bool EqualsNoCase(const std::u16string& a, const std::u16string& b);

// The widget child windows are placed into (a frame places them in its
// client area).
QWidget* ClientContainer(WindowRecord& record);
// The widget of windows the layer draws itself, and the bridge that turns
// Qt input into messages.
QWidget* MakeWindowWidget(WindowRecord& record, QWidget* parent);
void InstallInputBridge();
void SendSizeIfChanged(HWND hwnd);
// A top-level window without a sizing border: the window manager is told
// that its size is fixed, so that it offers no resize handle (drawn as a
// stray line along the bottom edge) and no maximise button. SetWindowPos
// still changes its size.
void FixWindowSize(HWND hwnd);
bool TimerExists(HWND hwnd, UINT_PTR id);
void ApplyWindowFont(WindowRecord& record, HFONT font);
QFont FontOf(HFONT font);
HFONT DefaultGuiFont();
void DestroyTimersOf(HWND hwnd);

// The quit request of PostQuitMessage, seen by every message loop.
bool QuitRequested(int* code);
void ClearQuit();
void SetQuit(int code);
bool TakeQuitForPeek();
void DestroyTrayIconsOf(HWND hwnd);
// What IsSystemTrayAvailable says: -1 as the desktop says, 0 none, 1 one
// (tests).
void SetSystemTrayAvailable(int available);
// Reports an activation of the icon (a QSystemTrayIcon::ActivationReason)
// as the desktop would; false when the window has no such icon.
bool ActivateTrayIcon(HWND hwnd, UINT id, int reason);
// Follows palette and screen changes for the system values (once the
// application exists).
void WatchSystemChanges();
bool IsDesktop(HWND hwnd);
// The picture `index` of an image list (ARGB32), or a null image.
QImage ImageListPicture(HIMAGELIST list, int index);
// The picture as it shows on `background`: on a dark background its dark
// neutral ink (outlines, glyphs drawn for a light face) turns light, so that
// it stays visible; its colours, and everything on a light background, stay.
QImage InkOn(const QImage& picture, const QColor& background);
// The desktop's palette as the looks know it: the application's, unless a
// look of its own replaced it.
QPalette DesktopPalette();

}  // namespace ui::detail
