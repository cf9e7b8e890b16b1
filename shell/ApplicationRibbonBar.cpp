/*
 * Builds the main frame's ribbon in one pass. CreateRibbon stores the options, creates the bar and
 * its panel pictures, then adds the application button, the categories and the buttons at the end
 * of the tab row. Each category is filled by one of the Fill functions, which add their buttons
 * through the static Add helpers. The picture strips can be read and cut before the ribbon exists;
 * CreateRibbon loads the panel pictures itself when none are ready.
 */
#include "shell/ApplicationRibbonBar.h"

#include "gui/BitmapEx.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/RibbonImagesReadAhead.h"
#include "platform/ui/WinApp.h"
#include "resources/shell.h"
#include "shell/MainMenu.h"

namespace {

// These two pictures are used twice: About on the Help panel and in the tab row, Exit on the File
// panel and in the application button's menu.
constexpr int kAboutImage = 38;
constexpr int kExitImage = 5;
constexpr DWORD kRibbonStyle = 0x50002800;  // WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_HIDE_INPLACE

void FillFile(CMFCRibbonPanel* panel, const CApplicationRibbonBar::Options&) {
  // The key finds the main menu's text: "0" names the File category in CreateRibbon and "0_1" an
  // entry under it. The last number is the picture's place in the strips. The options go unused
  // here but keep the signature that Fill asks for.
  CApplicationRibbonBar::AddMenuButton(panel, ID_SETTINGS, _T("0_1"), 0);
  CApplicationRibbonBar::AddMenuButton(panel, ID_BACKUP_CALENDAR, _T("0_5"), 1);
  CApplicationRibbonBar::AddMenuButton(panel, ID_FILE_TYPE_LISTS, _T("0_9"), 3);
  CApplicationRibbonBar::AddMenuButton(panel, ID_REPAIR_WIZARD, _T("0_10"), 4);
  CApplicationRibbonBar::AddMenuButton(panel, ID_APP_EXIT, _T("0_16"), kExitImage);
}

void FillSet(CMFCRibbonPanel* panel, const CApplicationRibbonBar::Options&) {
  CApplicationRibbonBar::AddMenuButton(panel, ID_NEW_SET, _T("1_0"), 6);
  // This caption comes from the language texts directly, not from a main menu key.
  CApplicationRibbonBar::AddButton(panel, ID_CLONE_SET, GetLangText(IDS_CLONE_SET), 7);
  CApplicationRibbonBar::AddMenuButton(panel, ID_EDIT_SET, _T("1_2"), 8);
  CApplicationRibbonBar::AddMenuButton(panel, ID_DELETE_SET, _T("1_3"), 9);
  CApplicationRibbonBar::AddMenuButton(panel, ID_SET_FILE_LIST, _T("1_5"), 10);
  CApplicationRibbonBar::AddMenuButton(panel, ID_RUN_REGULAR, _T("1_6"), 11);
  CApplicationRibbonBar::AddMenuButton(panel, ID_RUN_FULL, _T("1_7"), 12);
  CApplicationRibbonBar::AddMenuButton(panel, ID_COPY_CHANGED_FILES, _T("1_9"), 13);
  CApplicationRibbonBar::AddMenuButton(panel, ID_COPY_ALL_FILES, _T("1_10"), 14);
  CApplicationRibbonBar::AddMenuButton(panel, ID_RESTORE, _T("1_12"), 15);
  CApplicationRibbonBar::AddMenuButton(panel, ID_COPY_OR_SPLIT_ARCHIVE, _T("1_15"), 16);
  CApplicationRibbonBar::AddMenuButton(panel, ID_OPEN_ARCHIVE_FOLDER, _T("1_17"), 17);
  CApplicationRibbonBar::AddMenuButton(panel, ID_SET_SHORTCUT, _T("1_19"), 18);
}

void FillTools(CMFCRibbonPanel* panel, const CApplicationRibbonBar::Options& options) {
  CApplicationRibbonBar::CToolsPanelBuilder builder(panel);
  // Calls back into the builder's AddItem and AddSeparator, so the shared list decides the order
  // and the network option is applied there.
  BuildToolsList(builder, options.bNetworkAdmin);
}

void FillHelp(CMFCRibbonPanel* panel, const CApplicationRibbonBar::Options& options) {
  CApplicationRibbonBar::AddMenuButton(panel, ID_ONLINE_MANUAL, _T("4_1"), 32);
  CApplicationRibbonBar::AddMenuButton(panel, ID_SUPPORT_REQUEST, _T("4_9"), 35);
  CApplicationRibbonBar::AddMenuButton(panel, ID_SUGGESTION, _T("4_10"), 36);
  if (options.bRemoteSupport)
    CApplicationRibbonBar::AddButton(panel, ID_REMOTE_SUPPORT, GetLangText(IDS_REMOTE_SUPPORT), 39);
  CApplicationRibbonBar::AddMenuButton(panel, ID_HOME_PAGE, _T("4_12"), 37);
  CApplicationRibbonBar::AddMenuButton(panel, ID_APP_ABOUT, _T("4_13"), kAboutImage);
}

}  // namespace

void CApplicationRibbonBar::ReadImagesAhead(CMFCRibbonImagesReadAhead& readAhead) {
  readAhead.Start({IDB_RIBBON_SMALL, IDB_RIBBON_LARGE});
}

void CApplicationRibbonBar::CutImagesAhead(CMFCRibbonImagesReadAhead& readAhead) {
  // The sizes the categories ask for.
  readAhead.CutAhead(IDB_RIBBON_SMALL, CSize(16, 16));
  // These sizes must agree with those given to the categories and to TakeStrip in CreateRibbon.
  readAhead.CutAhead(IDB_RIBBON_LARGE, CSize(48, 48));
}

CApplicationRibbonBar::~CApplicationRibbonBar() {
  // The icons came from ExtractIcon and belong to this object; as it cannot be copied, each is
  // destroyed once.
  for (HICON icon : m_PanelIcons) DestroyIcon(icon);
}

void CApplicationRibbonBar::CToolsPanelBuilder::AddItem(UINT command, const TCHAR* text) {
  // The shared tool list gives only a command and a text, so the picture is looked up by command.
  CApplicationRibbonBar::AddButton(m_pPanel, command, text, CommandImageIndex(command));
}

void CApplicationRibbonBar::CToolsPanelBuilder::AddSeparator() { CApplicationRibbonBar::AddSeparator(m_pPanel); }

int CApplicationRibbonBar::CommandImageIndex(UINT command) {
  // A command added to the tool list needs a row here, or it gets picture 0, the one FillFile
  // gives to ID_SETTINGS. Two commands may share a picture, as the two with 30 do.
  static const struct {
    UINT command;
    int image;
  } kImages[] = {
      {ID_SETTINGS_EDITOR, 19},     {ID_TAPE_CONSOLE, 20},        {ID_DATABASE_EDITION, 21},
      {ID_SETTINGS_EDITOR_DATABASE, 22}, {ID_NETWORK_ADMIN, 23}, {ID_CDP_TOOL, 24},
      {ID_AGENTLESS_COMPUTERS, 25}, {ID_FILE_SPLITTER, 26},       {ID_COPY_FOLDER, 27},
      {ID_DECODE_FILES, 28},        {ID_FORGET_SCHEDULER_PASSWORD, 29}, {ID_STORAGE_INFORMATION, 30},
      {ID_REMOTE_STORAGE_PAIR, 30},
  };
  for (const auto& entry : kImages)
    if (entry.command == command) return entry.image;
  return 0;
}

namespace {
// The menu's texts carry their access keys ("&File"); the ribbon shows the
// words alone ("&&" stands for one '&').
KString WithoutAccessKeys(const TCHAR* text) {
  KString result;
  for (const TCHAR* c = text ? text : _T(""); *c; ++c) {
    if (*c == '&') {
      // A single '&' is dropped, even at the end of the text, where c[1] is the closing zero. Of a
      // pair the first is skipped and the second kept: "&File" gives "File" and "A && B" gives "A
      // & B".
      if (c[1] != '&') continue;
      ++c;
    }
    result += *c;
  }
  return result;
}
}  // namespace

void CApplicationRibbonBar::AddButton(CMFCRibbonPanel* panel, UINT command, const TCHAR* caption, int image) {
  // The panel takes ownership of the button. One index serves the small and the large strip, so
  // both must hold their pictures in the same order.
  panel->Add(new CMFCRibbonButton(command, WithoutAccessKeys(caption), image, image));
}

void CApplicationRibbonBar::AddMenuButton(CMFCRibbonPanel* panel, UINT command, const TCHAR* key, int image) {
  AddButton(panel, command, GetMainMenuText(key), image);
}

void CApplicationRibbonBar::AddSeparator(CMFCRibbonPanel* panel) { panel->Add(new CMFCRibbonSeparator(TRUE)); }

void CApplicationRibbonBar::DrawApplicationIcon(CBitmap& bitmap) {
  CWnd* main = AfxGetMainWnd();
  CClientDC screen(main && main->GetSafeHwnd() ? main : nullptr);
  CDC dc;
  dc.CreateCompatibleDC(&screen);
  // Made compatible with the screen, not with the memory context, which starts out monochrome and
  // would give a monochrome bitmap.
  bitmap.CreateCompatibleBitmap(&screen, 24, 24);
  CBitmap* previous = dc.SelectObject(&bitmap);
  // Onto black, as a new bitmap of the screen is: black is the transparent
  // colour of the application button's image, so that the icon's own
  // transparency stays.
  dc.FillSolidRect(0, 0, 24, 24, RGB(0, 0, 0));
  if (HICON icon = GetMainIcon()) DrawIconEx(dc.m_hDC, 0, 0, icon, 24, 24, 0, nullptr, DI_NORMAL);
  // The bitmap must leave the context before it is used elsewhere and before the context is
  // destroyed.
  dc.SelectObject(previous);
}

void CApplicationRibbonBar::SetupApplicationButton() {
  CBitmapEx image;
  DrawApplicationIcon(image);
  image.ReplaceTransparentColor(RGB(255, 255, 255), RGB(0, 0, 0));
  // Frees the bitmap of an earlier call; Detach then hands the new handle over, so the local image
  // does not delete it on return.
  m_AppImage.DeleteObject();
  m_AppImage.Attach(image.Detach());
  m_AppButton.SetImage(m_AppImage);
  // The part before the line break, the visible text, is empty; the part after it is the key tip.
  m_AppButton.SetText(_T("\nf"));
  m_AppButton.SetToolTipText(m_Options.strProgramName);
  m_RibbonBar.SetApplicationButton(&m_AppButton, CSize(45, 45));
  CMFCRibbonCategory* main = m_RibbonBar.AddMainCategory(_T("text1"), IDB_RIBBON_SMALL, IDB_RIBBON_LARGE,
                                                         CSize(16, 16), CSize(48, 48));
  if (main) AddMenuButton(main->AddPanel(_T("")), ID_APP_EXIT, _T("0_16"), kExitImage);
}

void CApplicationRibbonBar::CreateOptionsButton() {
  // The id -1 stands for no command: the button only opens its menu. If the menu cannot be loaded,
  // the button is still added, without one.
  auto* options = new CMFCRibbonButton(static_cast<UINT>(-1), GetLangText(IDS_LOOK_MENU));
  CMenu looks;
  // FALSE gives the button no default command; TRUE aligns the menu to the right, as the button
  // stands at the end of the tab row.
  if (looks.LoadMenu(IDR_LOOK_MENU)) options->SetMenu(::GetSubMenu(looks.m_hMenu, 0), FALSE, TRUE);
  options->SetToolTipText(GetLangText(IDS_LOOK_HINT));
  options->SetDescription(GetLangText(IDS_LOOK_HINT));
  m_RibbonBar.AddToTabs(options);
}

void CApplicationRibbonBar::AddCategory(const TCHAR* text, int panelIcon, Fill fill) {
  const KString name = WithoutAccessKeys(text);
  CMFCRibbonCategory* category =
      m_RibbonBar.AddCategory(name, IDB_RIBBON_SMALL, IDB_RIBBON_LARGE, CSize(16, 16), CSize(48, 48));
  if (!category) return;
  // Without a picture list the panel is simply made without an icon.
  HICON icon = m_PanelImages.GetSafeHandle() ? m_PanelImages.ExtractIcon(panelIcon) : nullptr;
  if (icon) m_PanelIcons.push_back(icon);
  fill(category->AddPanel(name, icon), m_Options);
}

BOOL CApplicationRibbonBar::CreateRibbon(CFrameWnd* parent, const Options& options) {
  // Stored first, because the application button's tooltip and the Fill functions read m_Options.
  m_Options = options;
  if (!m_RibbonBar.Create(parent, kRibbonStyle, AFX_IDW_RIBBON_BAR)) return FALSE;
  // Holds back layout work until EndUpdate; a return added between the two would leave the bar in
  // its updating state.
  m_RibbonBar.BeginUpdate();
  HIMAGELIST panelImages = nullptr;
  // Takes the strip cut in advance if one is installed and has it, and m_PanelImages then owns the
  // list. Otherwise the strip is loaded here, with magenta as its transparent colour.
  if (CMFCRibbonImagesReadAhead* readAhead = CMFCRibbonImagesReadAhead::Installed();
      readAhead && readAhead->TakeStrip(IDB_RIBBON_SMALL, CSize(16, 16), &panelImages))
    m_PanelImages.Attach(panelImages);
  else
    m_PanelImages.Create(IDB_RIBBON_SMALL, 16, 0, RGB(255, 0, 255));
  SetupApplicationButton();
  // The order of these calls is the order of the tabs. The numbers 0 to 3 pick each panel's icon
  // from the small strip.
  AddCategory(GetMainMenuText(_T("0")), 0, &FillFile);
  AddCategory(GetMainMenuText(_T("1")), 1, &FillSet);
  AddCategory(GetLangText(IDS_TOOLS_MENU), 2, &FillTools);
  AddCategory(GetMainMenuText(_T("4")), 3, &FillHelp);
  CreateOptionsButton();
  // This button takes an icon handle instead of a strip index, so the picture is extracted and
  // kept for the destructor to free; without it the button is made with its key tip alone.
  HICON about = m_PanelImages.GetSafeHandle() ? m_PanelImages.ExtractIcon(kAboutImage) : nullptr;
  if (about) m_PanelIcons.push_back(about);
  m_RibbonBar.AddToTabs(about ? new CMFCRibbonButton(ID_APP_ABOUT, _T("\na"), about)
                              : new CMFCRibbonButton(ID_APP_ABOUT, _T("\na")));
  m_RibbonBar.EndUpdate();
  return TRUE;
}
