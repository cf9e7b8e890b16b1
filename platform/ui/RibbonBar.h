#pragma once
// The ribbon: a row of category tabs (with the application button at its
// start and extra buttons at its end) over the panels of the active
// category, each a row of large buttons. A button's click is a WM_COMMAND
// with its command id to the frame.
//
// When a category's panels are wider than the ribbon, the panels shrink
// from the last one on: first their captions break onto two lines, then
// their buttons turn small (a small picture with the caption beside it,
// three to a column). Whatever still does not fit scrolls, with an arrow at
// each edge that has more beyond it, so every command stays reachable.
// Panels narrower than the ribbon grow to fill it, their buttons sharing
// the room, so that a tab of few commands does not stand in a corner.

#include <memory>
#include <vector>

#include "platform/ui/FrameWnd.h"
#include "platform/ui/ToolTipCtrl.h"

class CMFCRibbonBar;

class CMFCRibbonBaseElement {
 public:
  CMFCRibbonBaseElement(UINT id, LPCTSTR text) : m_nID(id), m_strText(text ? text : u"") {}
  virtual ~CMFCRibbonBaseElement() = default;
  UINT GetID() const { return m_nID; }
  // The caption up to the keytip part ("text\nkey").
  CString GetText() const;
  void SetText(LPCTSTR text) { m_strText = text ? text : u""; }
  void SetToolTipText(LPCTSTR text) { m_strToolTip = text ? text : u""; }
  void SetDescription(LPCTSTR text) { m_strDescription = text ? text : u""; }
  const CString& GetToolTipText() const { return m_strToolTip; }
  const CString& GetDescription() const { return m_strDescription; }
  // Where the element was laid out, in the ribbon's client area.
  CRect GetRect() const { return m_rect; }
  BOOL IsDisabled() const { return m_bDisabled; }
  virtual BOOL IsSeparator() const { return FALSE; }
  // Shown small, its small picture with the caption beside it, because its
  // panel did not fit at full size.
  BOOL IsCompact() const { return m_bCompact; }
  // The caption as shown large on two lines (the second one empty when it
  // takes one).
  CString GetLine(int line) const;

 protected:
  friend class CMFCRibbonBar;
  UINT m_nID;
  CString m_strText;
  CString m_strToolTip, m_strDescription;
  CRect m_rect;
  BOOL m_bDisabled = FALSE;
  BOOL m_bCompact = FALSE;
  int m_nWrapAt = -1;  // the space of the caption ending its first line
};

class CMFCRibbonButton : public CMFCRibbonBaseElement {
 public:
  CMFCRibbonButton(UINT id, LPCTSTR text, int smallImage = -1, int largeImage = -1)
      : CMFCRibbonBaseElement(id, text), m_nSmallImageIndex(smallImage), m_nLargeImageIndex(largeImage) {}
  CMFCRibbonButton(UINT id, LPCTSTR text, HICON icon) : CMFCRibbonBaseElement(id, text), m_hIcon(icon) {}
  int GetImageIndex(BOOL large) const { return large ? m_nLargeImageIndex : m_nSmallImageIndex; }
  // A drop-down menu (the button keeps its own copy); a button with a menu
  // shows it when clicked and sends the command chosen.
  void SetMenu(HMENU menu, BOOL defaultCommand = FALSE, BOOL rightAlign = FALSE);
  HMENU GetMenu() const { return m_menu.m_hMenu; }

 protected:
  int m_nSmallImageIndex, m_nLargeImageIndex = -1;
  HICON m_hIcon = nullptr;
  CMenu m_menu;
};

class CMFCRibbonSeparator : public CMFCRibbonBaseElement {
 public:
  explicit CMFCRibbonSeparator(BOOL horz = FALSE) : CMFCRibbonBaseElement(0, nullptr), m_bHorz(horz) {}
  BOOL IsSeparator() const override { return TRUE; }
  // A horizontal separator divides a panel's rows, a vertical one its columns.
  BOOL IsHorizontal() const { return m_bHorz; }

 private:
  BOOL m_bHorz;
};

// The round button at the start of the tab row; its image is a bitmap the
// ribbon draws centred.
class CMFCRibbonApplicationButton : public CMFCRibbonButton {
 public:
  CMFCRibbonApplicationButton() : CMFCRibbonButton(0, nullptr) {}
  void SetImage(HBITMAP bitmap) { m_hBitmap = bitmap; }
  HBITMAP GetImage() const { return m_hBitmap; }

 private:
  HBITMAP m_hBitmap = nullptr;
};

class CMFCRibbonPanel {
 public:
  CMFCRibbonPanel(LPCTSTR name, HICON icon) : m_strName(name ? name : u""), m_hIcon(icon) {}
  // The panel owns the element; the ribbon lays itself out again.
  void Add(CMFCRibbonBaseElement* element);
  void AddSeparator() { Add(new CMFCRibbonSeparator(TRUE)); }
  int GetCount() const { return static_cast<int>(m_elements.size()); }
  CMFCRibbonBaseElement* GetElement(int index) const;
  const CString& GetName() const { return m_strName; }
  CRect GetRect() const { return m_rect; }
  // The icon the panel was made with (not owned).
  HICON GetIcon() const { return m_hIcon; }

 private:
  friend class CMFCRibbonBar;
  friend class CMFCRibbonCategory;
  CMFCRibbonBar* m_pBar = nullptr;  // the ribbon showing it, once there is one
  CString m_strName;
  HICON m_hIcon;
  std::vector<std::unique_ptr<CMFCRibbonBaseElement>> m_elements;
  CRect m_rect;
};

class CMFCRibbonCategory {
 public:
  CMFCRibbonCategory(LPCTSTR name, HIMAGELIST small, HIMAGELIST large);
  ~CMFCRibbonCategory();
  CMFCRibbonPanel* AddPanel(LPCTSTR name, HICON icon = nullptr);
  int GetPanelCount() const { return static_cast<int>(m_panels.size()); }
  CMFCRibbonPanel* GetPanel(int index) const;
  const CString& GetName() const { return m_strName; }
  HIMAGELIST GetImages(BOOL large) const { return large ? m_large : m_small; }

 private:
  friend class CMFCRibbonBar;
  CMFCRibbonBar* m_pBar = nullptr;
  CString m_strName;
  HIMAGELIST m_small, m_large;  // owned
  std::vector<std::unique_ptr<CMFCRibbonPanel>> m_panels;
  CRect m_tabRect;
};

class CMFCRibbonBar : public CPane {
 public:
  static constexpr int kTabRowHeight = 26;
  static constexpr int kPanelHeight = 92;
  static constexpr int kPanelCaption = 18;

  explicit CMFCRibbonBar(BOOL replaceFrameCaption = TRUE) { (void)replaceFrameCaption; }
  ~CMFCRibbonBar() override;
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_RIBBON_BAR);
  // The button is the caller's; the ribbon draws it at `size`.
  void SetApplicationButton(CMFCRibbonApplicationButton* button, CSize size);
  CMFCRibbonApplicationButton* GetApplicationButton() const { return m_pAppButton; }
  // Categories with their 16- and 48-pixel image strips from bitmap
  // resources (magenta transparent).
  CMFCRibbonCategory* AddMainCategory(LPCTSTR name, UINT smallImagesId, UINT largeImagesId,
                                      CSize smallSize = CSize(16, 16), CSize largeSize = CSize(32, 32));
  CMFCRibbonCategory* AddCategory(LPCTSTR name, UINT smallImagesId, UINT largeImagesId,
                                  CSize smallSize = CSize(16, 16), CSize largeSize = CSize(32, 32));
  // The same with image lists the ribbon takes over.
  CMFCRibbonCategory* AddCategory(LPCTSTR name, HIMAGELIST small, HIMAGELIST large);
  CMFCRibbonCategory* GetMainCategory() const { return m_main.get(); }
  int GetCategoryCount() const { return static_cast<int>(m_categories.size()); }
  CMFCRibbonCategory* GetCategory(int index) const;
  BOOL SetActiveCategory(CMFCRibbonCategory* category);
  CMFCRibbonCategory* GetActiveCategory() const { return m_pActive; }
  // Elements at the right end of the tab row; the ribbon owns them.
  void AddToTabs(CMFCRibbonBaseElement* element);
  // The first element with that command id in any category, the main
  // category or the tab row.
  CMFCRibbonBaseElement* FindByID(UINT id) const;
  // Lays the active category out (done on every size change and change of
  // content); element rectangles are valid after it.
  void RecalcLayout();
  // Filling a ribbon adds many elements, each of which would lay it out
  // again: between BeginUpdate and EndUpdate nothing does, and EndUpdate
  // lays it out once (pairs may nest).
  void BeginUpdate() { ++m_nUpdating; }
  void EndUpdate();
  int CalcThickness(int length) const override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonDown(UINT flags, CPoint point);
  // Hovering a command tells the frame (WM_SETMESSAGESTRING with the
  // command, or AFX_IDS_IDLEMESSAGE when the mouse leaves the commands) and
  // asks it for the command's tip (WM_NOTIFY, TTN_NEEDTEXTW).
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseLeave();
  UINT GetHoveredCommand() const { return m_nHoverId; }
  CToolTipCtrl& GetToolTip() { return m_tip; }
  const MessageMap* GetMessageMap() const override;

  // The arrow that scrolls the active category's panels forward (to the
  // right) or back; empty while there is nothing more that way.
  CRect GetScrollArrowRect(BOOL forward) const { return forward ? m_scrollForward : m_scrollBack; }
  // Scrolls as a click on that arrow does: the next button hidden that way
  // comes fully into view.
  void Scroll(BOOL forward);

 private:
  // Lays the panel's buttons out from `left` at a size of `reduction`
  // (0: large, 1: captions on two lines, 2: small) and returns its width.
  static int LayOutPanel(CDC& dc, CMFCRibbonPanel& panel, int left, int reduction);
  // Widens the category's laid-out panels by `spare` pixels, shared among
  // their buttons, so that they fill the row.
  static void SpreadPanels(CMFCRibbonCategory& category, int spare);
  // The part of the panel area that no scroll arrow covers.
  CRect UncoveredPanels() const;
  CMFCRibbonBaseElement* ElementAt(CPoint point) const;
  void Hover(CMFCRibbonBaseElement* element);
  void Execute(CMFCRibbonBaseElement* element);
  void PopupAndExecute(HMENU menu, CRect under);
  CWnd* CommandTarget() const;
  CMFCRibbonApplicationButton* m_pAppButton = nullptr;
  CSize m_appButtonSize{45, 45};
  CRect m_appRect;
  std::unique_ptr<CMFCRibbonCategory> m_main;
  std::vector<std::unique_ptr<CMFCRibbonCategory>> m_categories;
  std::vector<std::unique_ptr<CMFCRibbonBaseElement>> m_tabElements;
  CMFCRibbonCategory* m_pActive = nullptr;
  // Pixels of the active category scrolled out at the left, and the most
  // there can be.
  int m_nScroll = 0, m_nScrollMax = 0;
  CRect m_scrollBack, m_scrollForward;
  UINT m_nHoverId = 0;
  CToolTipCtrl m_tip;
  int m_nUpdating = 0;
};
