#pragma once
// A title band: a round button picture at the left, optionally with a step
// number written over it, and the title beside it in a large bold italic
// font over a white shadow, all on the parent's background for static
// controls.

#include "gui/BitmapEx.h"
#include "platform/ui/Controls.h"

class CImageTitleCtrl : public CStatic {
 public:
  // The key colour of the picture: those pixels show the background.
  static constexpr COLORREF kKeyColour = RGB(255, 0, 255);

  CImageTitleCtrl();
  ~CImageTitleCtrl() override;

  // -1 shows no number; a null text clears the title.
  void SetTitle(int number, LPCTSTR text);
  int GetNumber() const { return m_nNumber; }
  const CString& GetTitle() const { return m_strTitle; }
  BOOL HasPicture() const { return m_bitmap.GetSafeHandle() != nullptr; }
  CFont& GetTitleFont() { return m_font; }
  const MessageMap* GetMessageMap() const override;

 protected:
  void OnPaint();
  // The picture from "round_button.bmp" beside the program, else from the
  // program's bitmap resource; FALSE when neither exists.
  BOOL LoadPicture();

  CBitmapEx m_bitmap;
  CFont m_font;
  int m_nNumber = -1;
  COLORREF m_crNumber = RGB(0, 0, 0);
  COLORREF m_crTitle = RGB(0, 0, 255);
  COLORREF m_crShadow = RGB(255, 255, 255);
  CString m_strTitle;
};
