#pragma once
// The toolbar customisation dialog, as the common toolbar control has it:
// the buttons that may be added on the left, the toolbar's buttons on the
// right, and Add, Remove, Move up, Move down, Reset, Help and Close. The
// dialog asks and tells the toolbar's parent through the TBN_* notifications
// (sent as WM_NOTIFY from the toolbar, so a toolbar object sees them as its
// own child notifications): BEGINADJUST when it opens, GETBUTTONINFO for
// each button that may be added, QUERYINSERT and QUERYDELETE before a
// change, TOOLBARCHANGE after one, RESET, CUSTHELP and ENDADJUST when it
// closes. It is the system's dialog, so its controls are made here rather
// than taken from a resource script.

#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/ToolBar.h"

struct TBBUTTON {
  int iBitmap = 0;
  int idCommand = 0;
  BYTE fsState = 0;
  BYTE fsStyle = 0;
  DWORD_PTR dwData = 0;
  INT_PTR iString = -1;
};

struct NMTOOLBARW {
  NMHDR hdr{};
  int iItem = 0;
  TBBUTTON tbButton;
  int cchText = 0;
  LPWSTR pszText = nullptr;
};
typedef NMTOOLBARW NMTOOLBAR;
typedef NMTOOLBARW* LPNMTOOLBAR;

constexpr UINT TBN_FIRST = static_cast<UINT>(-700);
constexpr UINT TBN_BEGINADJUST = TBN_FIRST - 3, TBN_ENDADJUST = TBN_FIRST - 4, TBN_RESET = TBN_FIRST - 5,
               TBN_QUERYINSERT = TBN_FIRST - 6, TBN_QUERYDELETE = TBN_FIRST - 7, TBN_TOOLBARCHANGE = TBN_FIRST - 8,
               TBN_CUSTHELP = TBN_FIRST - 9, TBN_GETBUTTONINFOW = TBN_FIRST - 20;
constexpr UINT TBN_GETBUTTONINFO = TBN_GETBUTTONINFOW;
constexpr BYTE TBSTATE_ENABLED = 0x04;
constexpr BYTE BTNS_BUTTON = 0x00, BTNS_SEP = 0x01;

class CToolBarCustomizeDlg : public CWnd {
 public:
  // Control ids of the dialog.
  enum : UINT {
    kAvailableList = 201,
    kCurrentList = 202,
    kAddButton = 203,
    kRemoveButton = 204,
    kUpButton = 205,
    kDownButton = 206,
    kResetButton = 207,
    kHelpButton = 208,
    kCloseButton = IDCANCEL,
  };

  explicit CToolBarCustomizeDlg(CToolBar* toolBar);
  ~CToolBarCustomizeDlg() override;

  // Runs the dialog modally over the toolbar's top-level window.
  INT_PTR DoModal();

  // The button records of both lists, for those who look at them.
  struct Entry {
    UINT id = 0;  // 0: a separator
    int image = -1;
    CString text;
  };
  const std::vector<Entry>& GetAvailable() const { return m_available; }
  const std::vector<Entry>& GetCurrent() const { return m_current; }

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  LRESULT Notify(UINT code, NMTOOLBAR* data = nullptr);
  void LoadLists();
  void FillLists();
  void ApplyToToolBar();
  void Add();
  void Remove();
  void Move(int delta);
  void End();

  CToolBar* m_pToolBar;
  std::vector<Entry> m_all;        // every button the parent offers, in its order
  std::vector<Entry> m_available;  // a separator, then those of m_all not on the toolbar
  std::vector<Entry> m_current;    // the toolbar's buttons
  CListBox m_AvailableList;
  CListBox m_CurrentList;
  std::vector<CWnd*> m_controls;
  BOOL m_bDone = FALSE;
};
