/*
 * Paints a title line: a picture at the left with a number on it, then the title, both texts in
 * one bold italic font with a shadow. SetTitle stores the number and the text and asks for a
 * repaint; OnPaint does the rest, and also loads the picture. A number of -1 leaves the picture
 * bare; without a picture no number is drawn and the title starts 10 pixels from the left.
 */
#include "gui/ImageTitleCtrl.h"

#include <string>

#include "gui/GdiHelpers.h"
#include "util/PathUtil.h"

namespace {
constexpr int kTextIndent = 10;
}

CImageTitleCtrl::CImageTitleCtrl() {
  m_font.CreateFont(20, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0, _T("Arial"));
}

CImageTitleCtrl::~CImageTitleCtrl() = default;

const MessageMap* CImageTitleCtrl::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CImageTitleCtrl>(CStatic::GetMessageMap()).On(WM_PAINT, &CImageTitleCtrl::OnPaint);
  return &map;
}

void CImageTitleCtrl::SetTitle(int number, LPCTSTR text) {
  m_nNumber = number;
  m_strTitle = text ? text : _T("");
  // The title may be set before the window exists; the first paint then picks it up.
  if (m_hWnd) Invalidate(TRUE);
}

BOOL CImageTitleCtrl::LoadPicture() {
  KString file = GetProgramFolderFileName(_T("round_button.bmp"));
  // The file comes first, so one in the program folder takes the place of the built-in resource.
  if (m_bitmap.LoadFromFile(file)) return TRUE;
  return m_bitmap.LoadBitmap(_T("IDB_ROUND_BUTTON"));
}

void CImageTitleCtrl::OnPaint() {
  CPaintDC dc(this);
  // The parent's brush is borrowed: it stays the parent's to delete.
  HBRUSH background = reinterpret_cast<HBRUSH>(GetParent()->SendMessage(
      WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(m_hWnd)));
  // A picture that is missing now may be installed later: try at every paint.
  if (!HasPicture()) LoadPicture();
  CRect client;
  GetClientRect(&client);
  if (background) ::FillRect(dc.GetSafeHdc(), &client, background);

  int titleLeft = 0;
  if (HasPicture()) {
    BITMAP bm{};
    m_bitmap.GetBitmap(&bm);
    // The margin centres the picture by height and also shifts the texts to the right. A client
    // height of 40 and a picture of 30 x 30 give a margin of 5: the number starts at 5 + 10 = 15
    // and the title at 5 + 30 + 10 = 45.
    int margin = (client.Height() - bm.bmHeight) / 2;
    // Lower than the picture: only the background.
    if (margin < 0) return;
    m_bitmap.DrawTransparent(&dc, 0, static_cast<short>(margin), kKeyColour);
    titleLeft = margin + bm.bmWidth;
    if (m_nNumber != -1) {
      std::string digits = std::to_string(m_nNumber);
      CString number(std::u16string(digits.begin(), digits.end()));
      CRect rect = client;
      rect.left = margin + kTextIndent;
      DrawShadowText(&dc, rect, &m_font, m_crNumber, m_crShadow, number);
    }
  }
  CRect rect = client;
  rect.left = titleLeft + kTextIndent;
  DrawShadowText(&dc, rect, &m_font, m_crTitle, m_crShadow, m_strTitle);
}
