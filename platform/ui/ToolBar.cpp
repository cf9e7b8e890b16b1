// Toolbar layout, painting and clicks, drawn by the layer.

#include "platform/ui/ToolBar.h"

#include <algorithm>

#include "platform/ui/DC.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Resources.h"
#include "platform/ui/VisualManager.h"

namespace {
constexpr int kSeparatorWidth = 8;
// The width of a caption as drawn: without its key marks.
int CaptionWidth(CDC& dc, const CString& text) {
  // DT_CALCRECT only measures, with the font selected in dc, so the caller must select the drawing
  // font first.
  CRect r(0, 0, 0, 0);
  dc.DrawText(text, &r, DT_SINGLELINE | DT_CALCRECT | DT_HIDEPREFIX);
  return r.Width();
}
}  // namespace

// The toolbar owns its picture list; nothing else here frees it.
CToolBar::~CToolBar() {
  if (m_images) ImageList_Destroy(m_images);
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateEx(parent, TBSTYLE_FLAT, style, CRect(), id); }

BOOL CToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, CRect, UINT id) {
  // Every alignment other than bottom becomes top. The alignment bits are cleared from the style
  // below and put back from m_dwAlign, so the two agree.
  m_dwAlign = (style & CBRS_ALIGN_BOTTOM) ? CBRS_ALIGN_BOTTOM : CBRS_ALIGN_TOP;
  DWORD wndStyle = style & ~(CBRS_ALIGN_ANY | CBRS_TOOLTIPS | CBRS_FLYBY);
  return CPane::Create(nullptr, wndStyle | m_dwAlign, CRect(0, 0, 0, m_sizeButton.cy + 4), parent, id);
}

// The sizes must be set before SetBitmap, which cuts the pictures by m_sizeImage. A 16 by 15
// picture gives a 23 by 22 button. The bitmap can be deleted straight after, because the image
// list holds its own copy.
BOOL CToolBar::LoadToolBar(LPCTSTR name) {
  const ui::ToolbarTemplate* t = ui::FindToolbarTemplate(name);
  if (!t) return FALSE;
  HBITMAP bitmap = LoadBitmapW(nullptr, name);
  if (!bitmap) return FALSE;
  m_sizeImage = CSize(t->cx, t->cy);
  m_sizeButton = CSize(t->cx + 7, t->cy + 7);
  BOOL ok = SetBitmap(bitmap);
  DeleteObject(bitmap);
  return ok && SetButtons(t->buttons.data(), static_cast<int>(t->buttons.size()));
}

// Builds the row anew, so captions, checks and disabled states of the old buttons are gone.
// Pictures are counted over real buttons only: ids 10, 0, 11 get pictures 0, -1, 1.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  m_buttons.clear();
  int image = 0;
  for (int i = 0; i < count; ++i) {
    Button b;
    b.id = ids[i];
    b.style = b.id == 0 ? TBBS_SEPARATOR : TBBS_BUTTON;
    b.image = b.id == 0 ? -1 : image++;
    m_buttons.push_back(b);
  }
  Layout();
  return TRUE;
}

// The old pictures go first, so a null bitmap is a valid way to have none and returns TRUE.
BOOL CToolBar::SetBitmap(HBITMAP bitmap) {
  if (m_images) ImageList_Destroy(m_images), m_images = nullptr;
  if (!bitmap) return TRUE;
  m_images = ImageList_Create(m_sizeImage.cx, m_sizeImage.cy, ILC_COLOR32 | ILC_MASK, 8, 8);
  // Light grey is the toolbar pictures' background colour.
  return m_images && ImageList_AddMasked(m_images, bitmap, RGB(0xC0, 0xC0, 0xC0)) >= 0;
}

// Pictures already loaded are not cut again, so a new image size belongs before SetBitmap. Sizes
// of zero or less are ignored.
void CToolBar::SetSizes(SIZE button, SIZE image) {
  if (button.cx <= 0 || button.cy <= 0 || image.cx <= 0 || image.cy <= 0) return;
  m_sizeButton = button, m_sizeImage = image;
  Layout();
}

UINT CToolBar::GetItemID(int index) const { return Valid(index) ? m_buttons[static_cast<size_t>(index)].id : 0; }

// Gives the first match; id 0 therefore finds the first separator, and -1 means no such button.
int CToolBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_buttons[static_cast<size_t>(i)].id == id) return i;
  return -1;
}

// A null text clears the caption. Layout is needed because a caption can widen its button and
// thicken the whole bar.
BOOL CToolBar::SetButtonText(int index, LPCTSTR text) {
  if (!Valid(index)) return FALSE;
  m_buttons[static_cast<size_t>(index)].text = text ? text : u"";
  Layout();
  return TRUE;
}

CString CToolBar::GetButtonText(int index) const {
  return Valid(index) ? m_buttons[static_cast<size_t>(index)].text : CString();
}

// Replaces the whole style, including the checked and disabled bits, but keeps the caption.
void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  if (!Valid(index)) return;
  auto& b = m_buttons[static_cast<size_t>(index)];
  b.id = id, b.style = style, b.image = image;
  Layout();
}

// For a bad index the outputs stay untouched, so callers should give them values beforehand.
void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  if (!Valid(index)) return;
  const auto& b = m_buttons[static_cast<size_t>(index)];
  id = b.id, style = b.style, image = b.image;
}

UINT CToolBar::GetButtonStyle(int index) const { return Valid(index) ? m_buttons[static_cast<size_t>(index)].style : 0; }

void CToolBar::SetButtonStyle(int index, UINT style) {
  if (Valid(index)) m_buttons[static_cast<size_t>(index)].style = style, Invalidate();
}

BOOL CToolBar::DeleteButton(int index) {
  if (!Valid(index)) return FALSE;
  m_buttons.erase(m_buttons.begin() + index);
  Layout();
  return TRUE;
}

void CToolBar::GetItemRect(int index, LPRECT rect) const {
  *rect = Valid(index) ? m_buttons[static_cast<size_t>(index)].rect : CRect();
}

// One caption anywhere makes room for a text row on the whole bar: with the default size 26
// becomes 40.
int CToolBar::CalcThickness(int) const {
  bool text = std::any_of(m_buttons.begin(), m_buttons.end(), [](const Button& b) { return !b.text.IsEmpty(); });
  return m_sizeButton.cy + 4 + (text ? 14 : 0);
}

// Places the buttons from left to right; painting and hit testing both use these rectangles.
// Without a window there is no DC to measure with, so nothing is placed.
void CToolBar::Layout() {
  if (!m_hWnd) return;
  CClientDC dc(this);
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  int h = CalcThickness(0) - 4;
  int x = 2;
  for (auto& b : m_buttons) {
    int w = (b.style & TBBS_SEPARATOR) ? kSeparatorWidth
                                       : std::max<int>(m_sizeButton.cx, b.text.IsEmpty() ? 0 : CaptionWidth(dc, b.text) + 8);
    if (!(b.style & TBBS_SEPARATOR)) {
      // The maximum is applied last and wins over the minimum. A caption 30 wide asks for 38; a
      // minimum of 50 raises that to 50, and a maximum of 45 then cuts it to 45.
      if (m_nMinWidth > 0) w = std::max(w, m_nMinWidth);
      if (m_nMaxWidth > 0) w = std::min(w, m_nMaxWidth);
    }
    b.rect = CRect(x, 2, x + w, 2 + h);
    x += w;
  }
  dc.SelectObject(old);
  // The bar's thickness may have changed with its captions, so the frame has to arrange its panes
  // again.
  if (m_pDockSite) m_pDockSite->RecalcLayout();
  Invalidate();
}

// Asks the target about each button's command and copies the answer into the disabled and checked
// bits, leaving the other style bits alone. Each button gets a fresh CCmdUI, so no answer carries
// over to the next.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  if (!target) return;
  for (auto& b : m_buttons) {
    if (b.style & TBBS_SEPARATOR) continue;
    CCmdUI ui;
    ui.m_nID = b.id;
    ui.DoUpdate(target, disableIfNoHandler);
    b.style = ui.m_bEnabled ? (b.style & ~TBBS_DISABLED) : (b.style | TBBS_DISABLED);
    b.style = ui.m_nCheck ? (b.style | TBBS_CHECKED) : (b.style & ~TBBS_CHECKED);
  }
  Invalidate();
}

void CToolBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  const COLORREF kEdge = look->GetColor(LookColor::BarEdge);
  dc.FillSolidRect(&client, look->GetColor(LookColor::BarBack));
  dc.FillSolidRect(client.left, client.bottom - 1, client.Width(), 1, kEdge);
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  for (const auto& b : m_buttons) {
    if (b.style & TBBS_SEPARATOR) {
      dc.FillSolidRect(b.rect.CenterPoint().x, b.rect.top + 2, 1, b.rect.Height() - 4, kEdge);
      continue;
    }
    if (b.style & TBBS_CHECKED) dc.Draw3dRect(&b.rect, kEdge, GetSysColor(COLOR_BTNHIGHLIGHT));
    // There can be more buttons than pictures in the bitmap; those beyond the last picture are
    // drawn without one.
    if (m_images && b.image >= 0 && b.image < ImageList_GetImageCount(m_images))
      ImageList_Draw(m_images, b.image, dc, b.rect.CenterPoint().x - m_sizeImage.cx / 2, b.rect.top + 3,
                     ILD_TRANSPARENT);
    if (!b.text.IsEmpty()) {
      // The caption starts below the picture: with the default sizes at 2 + 15 + 4 = 21, down to
      // the button's bottom at 38.
      CRect tr(b.rect.left, b.rect.top + m_sizeImage.cy + 4, b.rect.right, b.rect.bottom);
      dc.SetTextColor(GetSysColor((b.style & TBBS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
      // "&" marks the caption's key, as in a menu: it is not shown.
      dc.DrawText(b.text, &tr, DT_SINGLELINE | DT_CENTER | DT_TOP | DT_END_ELLIPSIS | DT_HIDEPREFIX);
    }
  }
  dc.SelectObject(old);
}

void CToolBar::OnSize(UINT, int, int) { Invalidate(); }

// The command goes to the dock site if there is one, else to the owner, else to the parent. A
// separator or disabled button swallows the click.
void CToolBar::OnLButtonUp(UINT, CPoint point) {
  for (const auto& b : m_buttons) {
    if (!b.rect.PtInRect(point)) continue;
    if (b.style & (TBBS_SEPARATOR | TBBS_DISABLED)) return;
    CWnd* to = m_pDockSite ? static_cast<CWnd*>(m_pDockSite) : (GetOwner() ? GetOwner() : GetParent());
    if (to) to->SendMessage(WM_COMMAND, MAKEWPARAM(b.id, BN_CLICKED), 0);
    // Leaving at once matters: the command's handler may rebuild m_buttons, and b and the loop
    // would then point into freed storage.
    return;
  }
}

const MessageMap* CToolBar::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CToolBar>(CPane::GetMessageMap())
                                    .On(WM_PAINT, &CToolBar::OnPaint)
                                    .On(WM_SIZE, &CToolBar::OnSize)
                                    .On(WM_LBUTTONUP, &CToolBar::OnLButtonUp);
  return &map;
}
