#pragma once
// CListToolBar: the toolbar of the panes and viewers. Its buttons come from
// the toolbar resource "IDR_<name>", its pictures from "<name>.bmp" in the
// program folder or else the bitmap resource of that name, its captions
// from the language file; its command buttons share the parent's width. A
// double click opens the customisation dialog, whose notifications it
// answers (help page, reset, state kept under the program's "ToolBars" key),
// and a right click shows the menu "<name>ContextSensitive" when there is
// one.

#include <cstdint>
#include <vector>

#include "gui/BitmapEx.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ToolBar.h"
#include "platform/ui/ToolBarCustomizeDlg.h"

class CListToolBar : public CToolBar {
 public:
  // A button of the resource: its caption's language text and the command
  // to give it (0 keeps the resource's).
  struct CButtonText {
    int32_t nTextId;
    int32_t nCommand;
  };
  // A button the customisation may add.
  struct CButtonInfo {
    int32_t nCommand;
    int32_t nImage;
    uint8_t nStyle;
  };

  explicit CListToolBar(LPCTSTR name = nullptr);
  ~CListToolBar() override;

  void CreateToolBar(CWnd* parent, LPCTSTR name, const CButtonText* texts, int dropLeading, int keepCount,
                     DWORD barStyle);
  BOOL CreateAndLoad(CWnd* parent, LPCTSTR name, DWORD barStyle, const CButtonText* texts);
  BOOL Create(CWnd* parent, DWORD style, UINT id);
  BOOL LoadToolBar(LPCTSTR name);
  void AdjustButtons();
  void CreateManualPageToolBar(CWnd* parent);
  void SaveState();
  void SetButtonTable(const CButtonInfo* table, int count) {
    m_pButtonTable = table;
    m_nButtonCount = count;
  }
  CString GetRegistryPath() const { return m_strRegistryPath; }
  const CString& GetName() const { return m_strName; }
  static CString FindMenuString(UINT command, CMenu* menu);
  BOOL GetButtonInfo(NMTOOLBAR* info);
  // Opens the customisation dialog.
  void Customize();

  BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  const MessageMap* GetMessageMap() const override;

 protected:
  void OnRButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);

  struct CSavedButton {
    UINT id;
    int image;
    CString text;
  };
  // The buttons as made, which a reset brings back.
  std::vector<CSavedButton> m_Original;
  void SetLayout(const std::vector<CSavedButton>& buttons);
  // Puts back the buttons a customisation saved; FALSE when none are saved
  // or they name a button this toolbar does not know.
  BOOL RestoreState();

  CString m_strRegistryPath;
  CString m_strName;
  const CButtonInfo* m_pButtonTable = nullptr;
  int m_nButtonCount = 0;
  CBitmapEx m_bmpToolBar;
};
