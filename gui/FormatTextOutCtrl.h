#pragma once
// CFormatTextOutCtrl: our small renderer of HTML-like markup. A parse turns
// the text into layers (tables) of columns holding items; the layout measures
// them for the client size, and painting draws them. The window never
// scrolls: what does not fit is clipped, and GetContentHeight tells owners
// how tall the flowing content is, so they can size themselves.
//
// Links go to the virtual OnLinkClicked; when it declines (the base always
// does) the parent gets FormatTextOutCtrl_LINK_WAS_CLICKED with the link. A
// click outside links reaches the parent as WM_COMMAND with our id.

#include <vector>

#include "gui/DynArray.h"
#include "gui/BitmapEx.h"
#include "platform/ui/DC.h"
#include "platform/ui/Wnd.h"
#include "util/ClassLinkList2.h"
#include "util/KString.h"

class CHTMLTag;

class CFormatTextOutCtrl : public CWnd {
 public:
  // Item kinds.
  static constexpr int kLineBreak = 1, kAlignChange = 2, kContent = 3;
  // Alignments.
  static constexpr int kAlignLeft = 1, kAlignRight = 2, kAlignCenter = 3, kAlignJustify = 4;
  // Column width units.
  static constexpr int kUnitPercent = 1, kUnitPixels = 2;
  // Tables nested deeper than this (TABLE, TR, LAYER) are not made: their
  // content goes to the enclosing table. Every nesting level measures its
  // whole subtree again, so unbounded nesting would exhaust time and stack.
  static constexpr int kMaxTableNesting = 24;

  // A font state of the parse: what a tag pushes and a closing tag pops.
  class CFontInfo {
   public:
    CFontInfo();
    virtual ~CFontInfo() = default;
    void Copy(const CFontInfo& other) { *this = other; }
    BOOL IsEqual(const CFontInfo& other) const;
    // A new font owned by the caller (the font cache); it holds no GDI font
    // when every face failed.
    CFont* CreateFont() const;

    COLORREF m_crColor;
    int m_nSize = 0;  // steps of two logical units over the base size
    int m_bBold = 0;
    int m_bItalic = 0;
    int m_bUnderline = 0;
    int m_bStrikeOut = 0;
    KString m_strFace;  // comma-separated face names
  };

  // One laid-out piece of the document.
  class CHTMLItem {
   public:
    CHTMLItem(CFormatTextOutCtrl* owner, int kind, const TCHAR* link = nullptr);
    virtual ~CHTMLItem() = default;
    CHTMLItem(const CHTMLItem&) = delete;
    CHTMLItem& operator=(const CHTMLItem&) = delete;

    // Sets m_cx and m_cy for the rectangle the layout offers.
    virtual void Measure(CDC* dc, const RECT* available) = 0;
    // Draws with the top-left corner at (x, y); the height used.
    virtual int Draw(CDC* dc, int x, int y) = 0;
    // The item under the point (inside the rectangle it was last drawn in).
    virtual CHTMLItem* HitTest(const POINT* point);
    // The item's child window, for the embedded-control path; none here.
    virtual CWnd* CreateControl(DWORD style, int cx, int cy, CWnd* parent, UINT id);

    int GetKind() const { return m_nKind; }
    const KString& GetLink() const { return m_strLink; }
    const CRect& GetItemRect() const { return m_rcItem; }
    int GetWidth() const { return m_cx; }
    int GetHeight() const { return m_cy; }
    CFormatTextOutCtrl* GetOwnerCtrl() const { return m_pOwner; }

    CRect m_rcItem;  // where the item was last drawn
    KString m_strLink;
    CFormatTextOutCtrl* m_pOwner;  // borrowed
    int m_cx = 0;
    int m_cy = 0;
    int m_nKind;
  };

  class CHTMLItemArray : public CTypedPtrArray<CDynArray, CHTMLItem*> {};

  class CTable;

  // One cell of a table: its items in document order.
  class CColumn {
   public:
    CColumn(int width, int unit, int align, COLORREF background, CTable* table);
    virtual ~CColumn() = default;
    int GetWidth(int total) const;
    void AddItem(CHTMLItem* item) { m_items.Add(item); }
    // Draws the lines of the column in `rect`; the height used.
    int Draw(CDC* dc, const RECT& rect);
    // Lays out and draws one line from item `start`; the index after it, or
    // -1 when every item is taken.
    int DrawLine(CDC* dc, int start, const RECT& rect, int y, int& lineHeight, int& align);

    int m_nWidth;  // 0: automatic
    int m_nUnit;
    int m_nAlign;
    COLORREF m_crBackground;
    CHTMLItemArray m_items;
    CTable* m_pTable;  // borrowed
  };

  // A table, a row (every TR is a nested table) or a layer.
  class CTable : public CHTMLItem {
   public:
    CTable(CFormatTextOutCtrl* owner, COLORREF background);
    CTable(CFormatTextOutCtrl* owner, const CHTMLTag& tag, CTable* parent);

    void Measure(CDC* dc, const RECT* available) override;
    int Draw(CDC* dc, int x, int y) override;
    CHTMLItem* HitTest(const POINT* point) override;

    void AddColumn(const CHTMLTag& td, int width, int unit);
    void AddDefaultColumn();
    void AddRow(CTable* row) { m_rows.Add(row); }
    CColumn* GetColumn(int index) const;
    CColumn* GetCurrentColumn() const { return GetColumn(m_nCurrentColumn); }
    void SetCurrentColumn(int index) { m_nCurrentColumn = index; }
    int GetLastCell() const { return m_nLastCell; }
    void SetLastCell(int cell) { m_nLastCell = cell; }
    void SetPosition(int left, int top) { m_ptPosition = CPoint(left, top); }
    CPoint GetPosition() const { return m_ptPosition; }
    COLORREF GetBkColor() const { return m_crBackground; }
    void SetBkColor(COLORREF color);
    int GetColumnWidth(int index, int total) const;
    // What each automatic column gets: the width the others leave, shared.
    int GetAutoWidth(int total) const;
    int GetBorderInset() const { return m_nBorderWidth != 0 ? m_nBorderWidth + 2 : 0; }
    int GetColumnCount() const { return static_cast<int>(m_columns.GetSize()); }
    int GetRowCount() const { return static_cast<int>(m_rows.GetSize()); }
    CTable* GetRow(int index) const { return m_rows.GetAt(index); }
    CTable* GetParentTable() const { return m_pParent; }
    int GetBorderWidth() const { return m_nBorderWidth; }
    COLORREF GetBorderColor() const { return m_crBorder; }

   private:
    void Init();

    CTypedPtrArray<CDynArray, CColumn*> m_columns;
    CTypedPtrArray<CDynArray, CTable*> m_rows;
    int m_nCurrentColumn = 0;
    int m_nLastCell = -1;
    CPoint m_ptPosition{-1, -1};
    COLORREF m_crBackground = 0;
    CTable* m_pParent = nullptr;  // borrowed
    int m_nBorderWidth = 0;
    COLORREF m_crBorder = 0;
  };

  // An embedded child control made by the parse.
  class CControlObjectInfo {
   public:
    CControlObjectInfo(const KString& name, CWnd* control, COLORREF background)
        : m_strName(name), m_pControl(control), m_brush(background) {}
    virtual ~CControlObjectInfo() = default;
    KString m_strName;
    CWnd* m_pControl;  // owned by its item
    CBrush m_brush;
  };

  // Items that are real child windows (check boxes, pie charts).
  class CHTMLControlItem {
   public:
    virtual ~CHTMLControlItem() = default;
    virtual KString GetName() = 0;
    virtual HWND GetWindow() = 0;
    virtual CFormatTextOutCtrl* GetOwner() = 0;
  };

  // What a host fills in for a pie chart (FormatTextOutCtrl_REQUEST_CHART_DATA).
  class CChartData {
   public:
    class CItem {
     public:
      COLORREF m_crColor = 0;
      COLORREF m_crTextColor = 0;
      int m_nSweep = 0;  // degrees of the full 360
      KString m_strLabel;
      KString m_strDetail;
    };
    CChartData() : m_items(1) {}
    KString m_strTitle;
    ClassLinkList2<CItem> m_items;  // owns its items
    int m_nPieAreaWidth = 0;
    int m_nLegendWidth = 0;
  };

  CFormatTextOutCtrl(COLORREF background, COLORREF text);
  ~CFormatTextOutCtrl() override;

  BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              void* context = nullptr) override;
  virtual BOOL Create(RECT rect, CWnd* parent, UINT id, DWORD style);
  // Called for a click on a link; FALSE lets the parent have it.
  virtual BOOL OnLinkClicked(LPCTSTR link);

  // Replaces the document and lays it out; does not repaint.
  BOOL SetHTMLText(LPCTSTR text);
  // Replaces the model by the parse of `text` (always TRUE); no layout.
  BOOL ParseHTML(LPCTSTR text);
  BOOL RecalcLayout();
  int GetContentHeight() const { return m_nContentHeight; }
  void GetContentRect(LPRECT rect) const;
  COLORREF GetBackgroundColor() const;
  COLORREF GetLinkColor() const { return m_crLink; }
  COLORREF GetTextColor() const { return m_crText; }
  // The colours of a document parsed from now on (the palette's, when the
  // desktop or the look changes it); the caller sets its text again.
  void SetColors(COLORREF background, COLORREF text) {
    m_crBackground = background;
    m_crText = text;
  }
  void SetBackgroundBrush(HBRUSH brush) { m_hBackgroundBrush = brush; }
  BOOL SetBackgroundBitmap(LPCTSTR name, BOOL transparent = FALSE, COLORREF key = 0);
  BOOL HasBackgroundBitmap() const { return m_bmpBackground.GetSafeHandle() != nullptr; }
  CHTMLItem* HitTestLink(POINT point);
  void AddControlObject(const CHTMLTag& tag, CHTMLItem* item, DWORD style, COLORREF background);
  CWnd* GetControlByName(LPCTSTR name) const;
  int GetControlObjectCount() const { return static_cast<int>(m_controls.GetSize()); }

  // The model, for those who inspect it.
  int GetLayerCount() const { return static_cast<int>(m_layers.GetSize()); }
  CTable* GetLayer(int index) const { return m_layers.GetAt(index); }
  HCURSOR GetHandCursor() const { return m_hHandCursor; }
  HCURSOR GetArrowCursor() const { return m_hArrowCursor; }

  // Parse state and its operations (used by the tag effects).
  BOOL ProcessTag(const CHTMLTag& tag, CFontInfo& font, int& listCounter, KString& link);
  void PushFont(const CFontInfo& font);
  void PopFont(CFontInfo& font);
  void ResetFont(CFontInfo& font) const;
  void PushTable();
  void PopTable();
  void AddFlowLayer();
  static BOOL IsOneOf(const TCHAR* name, const TCHAR* const* list, int count);

  // The layers from the top of `rect`: flow layers stacked, positioned ones
  // at their places; the bottom of the flow.
  int DrawLayers(CDC* dc, const RECT& rect);

  const MessageMap* GetMessageMap() const override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

 private:
  void ClearModel();
  void AddBreak(const CFontInfo& font);
  void AddAlign(int align);
  void AddWord(const KString& text, const CFontInfo& font, const KString& link);
  void ProcessImage(const CHTMLTag& tag, const CFontInfo& font, const KString& link);
  void ProcessCell(const CHTMLTag& tag, CFontInfo& font);
  int TableDepth() const { return static_cast<int>(m_tableStack.size()); }
  void SetClassCursor(HCURSOR cursor);

  COLORREF m_crBackground;
  COLORREF m_crText;
  COLORREF m_crLink = RGB(0, 0, 255);
  int m_nContentHeight = 0;
  HCURSOR m_hHandCursor = nullptr;
  HCURSOR m_hArrowCursor = nullptr;
  HCURSOR m_hCursorShown = nullptr;
  int m_nCommentState = 1;
  CTable* m_pCurrentTable = nullptr;  // borrowed
  CBitmapEx m_bmpBackground;
  CSize m_lastSize{-1, -1};
  CRect m_rcMargins;  // BODY's margins: left, top, right, bottom; kept until a BODY sets them
  HBRUSH m_hBackgroundBrush = nullptr;  // lent by the owner
  CTypedPtrArray<CDynArray, CTable*> m_layers;
  CTypedPtrArray<CDynArray, CFontInfo*> m_fontStack;
  std::vector<CTable*> m_tableStack;  // borrowed
  CTypedPtrArray<CDynArray, CControlObjectInfo*> m_controls;
};
