#pragma once
// CAnimateCtrl: the animation control (window class "SysAnimate32") that
// plays the frames of an AVI clip or of an animated picture file.

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Wnd.h"

class CAnimateCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(ANIMATE_CLASSW, nullptr, style | WS_CHILD, rect, parent, id);
  }
  // A file path or an AVI resource (MAKEINTRESOURCE) of the resources.
  BOOL Open(LPCTSTR fileOrResource) {
    return static_cast<BOOL>(SendMessage(ACM_OPENW, 0, reinterpret_cast<LPARAM>(fileOrResource)));
  }
  BOOL Open(UINT id) { return Open(MAKEINTRESOURCEW(id)); }
  BOOL Close() { return Open(static_cast<LPCTSTR>(nullptr)); }
  // Frames from..to (to -1: the last), repeated `repeat` times (-1: forever).
  BOOL Play(UINT from, UINT to, UINT repeat) {
    return static_cast<BOOL>(SendMessage(ACM_PLAY, repeat, MAKELONG(from, to)));
  }
  BOOL Stop() { return static_cast<BOOL>(SendMessage(ACM_STOP)); }
  BOOL Seek(UINT frame) { return Play(frame, frame, 1); }
  BOOL IsPlaying() const { return static_cast<BOOL>(SendMessage(ACM_ISPLAYING)); }
};

namespace ui::detail {
void RegisterAnimateCtrl();
}
