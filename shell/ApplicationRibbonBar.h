#pragma once
// CApplicationRibbonBar: the ribbon of the main frame. The application
// button (the program's icon) holds Exit; four categories, named like the
// main menu's File, Backup set and Help popups and Tools, hold one panel of
// large buttons each; the tab row ends with the looks button and About.
// Every button is a main-frame command and every caption a language text,
// mostly the main menu's text of the same command.
#include <vector>

#include "platform/ui/ImageList.h"
#include "platform/ui/RibbonBar.h"
#include "shell/ToolsBuilder.h"

class CFrameWnd;
class CMFCRibbonImagesReadAhead;

class CApplicationRibbonBar {
 public:
  // Fills the Tools panel from the shared tool list.
  class CToolsPanelBuilder : public CToolsBuilder {
   public:
    explicit CToolsPanelBuilder(CMFCRibbonPanel* panel) : m_pPanel(panel) {}
    void AddItem(UINT command, const TCHAR* text) override;
    void AddSeparator() override;

   private:
    CMFCRibbonPanel* m_pPanel;
  };

  // What the branding offers on the panels.
  struct Options {
    BOOL bNetworkAdmin = TRUE;    // the network administration console
    BOOL bRemoteSupport = FALSE;  // a remote support program to fetch
    KString strProgramName;       // the application button's tooltip
  };

  CApplicationRibbonBar() = default;
  CApplicationRibbonBar(const CApplicationRibbonBar&) = delete;
  CApplicationRibbonBar& operator=(const CApplicationRibbonBar&) = delete;
  ~CApplicationRibbonBar();
  // Starts reading the ribbon's picture strips on a thread of their own;
  // a ribbon created while `readAhead` is installed takes them from there.
  static void ReadImagesAhead(CMFCRibbonImagesReadAhead& readAhead);
  // Cuts the strips read ahead into the pictures the ribbon takes (waiting
  // for the reading); on the GUI thread.
  static void CutImagesAhead(CMFCRibbonImagesReadAhead& readAhead);
  BOOL CreateRibbon(CFrameWnd* parent, const Options& options);
  CMFCRibbonBar& GetRibbonBar() { return m_RibbonBar; }

  // The image of a tool-list command in the ribbon's strips (0 for others).
  static int CommandImageIndex(UINT command);
  static void AddButton(CMFCRibbonPanel* panel, UINT command, const TCHAR* caption, int image);
  static void AddMenuButton(CMFCRibbonPanel* panel, UINT command, const TCHAR* key, int image);
  static void AddSeparator(CMFCRibbonPanel* panel);

 private:
  void SetupApplicationButton();
  void CreateOptionsButton();
  // The main icon drawn at 24 x 24 into `bitmap`, white turned black.
  void DrawApplicationIcon(CBitmap& bitmap);
  using Fill = void (*)(CMFCRibbonPanel*, const Options&);
  void AddCategory(const TCHAR* name, int panelIcon, Fill fill);

  Options m_Options;
  CMFCRibbonBar m_RibbonBar{TRUE};
  CMFCRibbonApplicationButton m_AppButton;
  CBitmap m_AppImage;
  CImageList m_PanelImages;
  std::vector<HICON> m_PanelIcons;  // drawn by the panels; freed with the ribbon
};
