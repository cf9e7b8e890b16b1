#pragma once
// Toolbars: a row of buttons with pictures and captions, built from a
// toolbar resource (button ids, 0 a separator) and the bitmap of the same
// name cut into pictures. A click is a WM_COMMAND with the button's id to
// the owner (the frame for a frame's toolbar, else the parent).

#include <vector>

#include "platform/ui/FrameWnd.h"

constexpr UINT TBBS_BUTTON = 0x00, TBBS_SEPARATOR = 0x01, TBBS_CHECKBOX = 0x02, TBBS_DISABLED = 0x0400,
               TBBS_CHECKED = 0x0800;
constexpr DWORD TBSTYLE_FLAT = 0x0800, TBSTYLE_LIST = 0x1000, TBSTYLE_TOOLTIPS = 0x0100;
constexpr DWORD CBRS_TOOLTIPS = 0x0010, CBRS_FLYBY = 0x0020;

class CToolBar : public CPane {
 public:
  ~CToolBar() override;
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP,
                CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
  // The buttons of the toolbar resource and the pictures of the bitmap
  // resource of the same id or name; FALSE when either is missing.
  BOOL LoadToolBar(UINT id) { return LoadToolBar(MAKEINTRESOURCEW(id)); }
  BOOL LoadToolBar(LPCTSTR name);
  BOOL SetButtons(const UINT* ids, int count);
  // The bitmap is cut into pictures of the image size; the toolbar keeps a
  // copy.
  BOOL SetBitmap(HBITMAP bitmap);
  void SetSizes(SIZE button, SIZE image);
  void SetButtonWidth(int minWidth, int maxWidth) { m_nMinWidth = minWidth, m_nMaxWidth = maxWidth, Layout(); }
  int GetCount() const { return static_cast<int>(m_buttons.size()); }
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;
  BOOL SetButtonText(int index, LPCTSTR text);
  CString GetButtonText(int index) const;
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  BOOL DeleteButton(int index);
  void GetItemRect(int index, LPRECT rect) const;
  int CalcThickness(int length) const override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonUp(UINT flags, CPoint point);
  const MessageMap* GetMessageMap() const override;

 private:
  struct Button {
    UINT id = 0;
    UINT style = TBBS_BUTTON;
    int image = -1;
    CString text;
    CRect rect;
  };
  void Layout();
  bool Valid(int index) const { return index >= 0 && index < GetCount(); }
  std::vector<Button> m_buttons;
  HIMAGELIST m_images = nullptr;
  CSize m_sizeButton{23, 22}, m_sizeImage{16, 15};
  int m_nMinWidth = 0, m_nMaxWidth = 0;
};
