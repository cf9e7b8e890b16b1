#pragma once
// CSplashWnd: the picture shown while the program starts, kept up for at
// least a minimum time. The picture is a bitmap file of the program folder,
// "splash.bmp" unless the branding names another; a status line may be
// drawn over it.

#include <cstdint>

#include "gui/BitmapEx.h"
#include "platform/ui/Wnd.h"

class CSplashWnd : public CWnd {
 public:
  CSplashWnd() = default;
  ~CSplashWnd() override;

  // Nonzero when the window was made (0 x 0 when the picture is missing).
  BOOL Create(CWnd* parent, int minimumMs);
  void SetStatusText(LPCTSTR text);
  // Returns once the window has been up for its minimum time, delivering
  // window messages meanwhile.
  void WaitMinimumTime();
  const CString& GetStatusText() const { return m_strStatus; }
  const MessageMap* GetMessageMap() const override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  void OnTimer(UINT_PTR id);

  CBitmapEx m_bmpPicture;
  CString m_strStatus;
  int32_t m_nMinimumMs = 0;
  uint32_t m_nStartTime = 0;
  CFont m_Font;
};

// Delivers the pending window messages of the thread; a quit request among
// them is posted again, so that the application's loop still ends.
void PumpSplashMessages();
