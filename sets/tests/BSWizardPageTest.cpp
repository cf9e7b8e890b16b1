// The pages of the set wizard one at a time: where Next leads from the
// storage-kind page, and the text each page's check gives for what is
// missing or wrong (the page stays).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/FileTypesDatabase.h"
#include "gui/FolderPathField.h"
#include "gui/LogoPropertySheet.h"
#include "gui/OEMInfo.h"
#include "engine/core/PathVariablesContainer.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/WindowRoads.h"
#include "engine/storages/StorageFolderState.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/CueBanner.h"
#include "platform/ui/FileDialog.h"
#include "platform/win32/KnownFolders.h"
#include "sets/BSWizardPage.h"
#include "sets/KeysPropDlg.h"
#include "sets/PrintKeyPage.h"
#include "sets/SimpleSetPanel.h"
#include "resources/storage.h"
#include "engine/core/BackupExecutor.h"
#include "sets/tests/PageHost.h"
#include "sets/tests/WizardTestHome.h"
#include "resources/gui.h"
#include "util/PathUtil.h"

namespace {

class BSWizardPageTest : public WizardTestHome {
 protected:
  // The language number ValidateAndGo throws, or 0 with the next page's
  // template in `next`.
  static int Check(CBSWizardPage& page, LRESULT* next = nullptr) {
    try {
      const LRESULT target = page.ValidateAndGo();
      if (next) *next = target;
      return 0;
    } catch (int id) {
      return id;
    }
  }
  // A set of "docs" whose storage is the folder `storage`, as the folder
  // page gets it.
  void MakeFolderSet(CDirInfo& set, const char* storage) const {
    set.m_strDescription = _T("Letters");
    set.m_strName = _T("Letters");
    set.m_IncludeList.Add(TRUE, Folder("docs"), CFileTypesDatabase::AllFilesType, _T(""));
    set.m_nStorageType = CReserveSet::STORAGE_FOLDER;
    set.m_strStoragePath = Folder(storage);
  }
};

TEST_F(BSWizardPageTest, StorageKindLeadsToThePageOfTheKind) {
  struct Row {
    int radio;
    int kind;
    LRESULT next;
  };
  const Row rows[] = {
      {IDC_BSW_KIND_FOLDER, CReserveSet::STORAGE_FOLDER, IDD_BSW_FOLDER},
      {IDC_BSW_KIND_REMOVABLE, CReserveSet::STORAGE_REMOVABLE, IDD_BSW_FOLDER},
      {IDC_BSW_KIND_TAPE, CReserveSet::STORAGE_TAPE, IDD_BSW_TAPE},
      {IDC_BSW_KIND_FTP, CReserveSet::STORAGE_FTP, IDD_BSW_FTP},
      {IDC_BSW_KIND_ZIP_FOLDER, CReserveSet::STORAGE_ZIP_COPY_FOLDER, IDD_BSW_FOLDER},
      {IDC_BSW_KIND_ZIP_FTP, CReserveSet::STORAGE_ZIP_COPY_FTP, IDD_BSW_FTP},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.radio);
    CDirInfo set;
    set.m_nStorageType = CReserveSet::STORAGE_FTP;
    CBSWizardPage page(GetStorageKindPageTemplate(), &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, row.radio));
    LRESULT next = 0;
    EXPECT_EQ(Check(page, &next), 0);
    EXPECT_EQ(set.m_nStorageType, row.kind);
    EXPECT_EQ(next, row.next);
  }
}

// The group list is named beside it, as the name field is; every field's
// label ends with a colon, as the program's labels do.
TEST_F(BSWizardPageTest, ThePagesLabelTheirFieldsWithAColon) {
  const struct {
    UINT page;
    int storage;
    std::vector<std::u16string> labels;
  } rows[] = {
      {IDD_BSW_NAME, CReserveSet::STORAGE_FOLDER, {u"Name:", u"Group:"}},
      {IDD_BSW_SIMPLE_NAME, CReserveSet::STORAGE_FOLDER, {u"Name:", u"Group:"}},
      {IDD_BSW_FTP, CReserveSet::STORAGE_FTP, {u"Server:", u"Port:", u"User name:", u"Password:"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page);
    CDirInfo set;
    set.m_nStorageType = row.storage;
    CBSWizardPage page(row.page, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    const std::vector<std::u16string> texts = ui::test::WindowTexts(page.m_hWnd);
    for (const std::u16string& label : row.labels)
      EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << ov::test::ToUtf8(label.c_str());
    if (row.page != IDD_BSW_FTP) EXPECT_TRUE(page.GetDlgItem(IDC_BSW_NAME_HINT)->IsWindowVisible());
  }
}

// An empty path field of a tree says in grey what goes there, the grey text
// never the field's own; the simple page's folder field shows none.
TEST_F(BSWizardPageTest, EmptyPathFieldsSayWhatGoesThere) {
  const struct {
    UINT page;
    int field;
    const char16_t* cue;
  } rows[] = {
      {IDD_BSW_FOLDER, IDC_BSW_FOLDER_FIELD, u"The folder the backups are kept in"},
      {IDD_BSW_SIMPLE, IDC_SIMPLE_FOLDER_PATH, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page);
    CDirInfo set;
    set.m_nStorageType = CReserveSet::STORAGE_FOLDER;
    CBSWizardPage page(row.page, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    CWnd* field = page.GetDlgItem(row.field);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(ui::GetCueBanner(field->GetSafeHwnd()), std::u16string(row.cue));
    CString text;
    field->GetWindowText(text);
    if (*row.cue) EXPECT_NE(std::u16string(text.GetString()), std::u16string(row.cue));
  }
}

// The sources page is the tree of sources beside the files of its folder,
// both at the top of the page, at its margin: no field stands above them.
TEST_F(BSWizardPageTest, TheSourcesTreeAndFilesStandAtTheTopOfThePage) {
  CDirInfo set;
  set.m_nStorageType = CReserveSet::STORAGE_FOLDER;
  CBSWizardPage page(IDD_BSW_SOURCES, &set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  auto place = [&](int id) {
    CRect rect;
    page.GetDlgItem(id)->GetWindowRect(&rect);
    page.ScreenToClient(&rect);
    return rect;
  };
  CRect margin(0, 0, 7, 7);
  page.MapDialogRect(&margin);
  EXPECT_EQ(place(IDC_BSW_SOURCE_TREE).top, margin.bottom);
  EXPECT_EQ(place(IDC_BSW_SOURCE_FILES).top, margin.bottom);
}

// Enter in the storage page's path field belongs to the field (it takes the
// tree to the typed folder): the sheet's default button is not pressed.
TEST_F(BSWizardPageTest, EnterInAPathFieldPressesNoButtonOfTheSheet) {
  const struct {
    UINT page;
    int field;
  } rows[] = {{IDD_BSW_FOLDER, IDC_BSW_FOLDER_FIELD}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page);
    CDirInfo set;
    set.m_nStorageType = CReserveSet::STORAGE_FOLDER;
    CBSWizardPage page(row.page, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, row.field, static_cast<const TCHAR*>(Folder("docs/letters"))));
    ::SetFocus(page.GetDlgItem(row.field)->GetSafeHwnd());
    ASSERT_TRUE(ui::test::PressKey(host.Sheet().GetSafeHwnd(), VK_RETURN));
    ui::test::Flush();
    EXPECT_TRUE(host.Sheet().GetSafeHwnd() && ::IsWindowVisible(host.Sheet().GetSafeHwnd()));
    CString text;
    page.GetDlgItem(row.field)->GetWindowText(text);
    EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(Folder("docs/letters"))), std::u16string(text.GetString()));
  }
}

// The unit after the continuous-protection interval reads with the number
// in it, as the user types it.
TEST_F(BSWizardPageTest, TheIntervalsUnitFollowsTheNumberTyped) {
  CDirInfo set;
  CBSWizardPage page(IDD_BSW_SCHEDULE, &set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  auto unit = [&page] {
    CString text;
    page.GetDlgItemText(IDC_BSW_CDP_UNIT, text);
    return std::u16string(static_cast<const char16_t*>(text));
  };
  CString shown;
  page.GetDlgItemText(IDC_BSW_CDP_INTERVAL, shown);
  EXPECT_EQ(unit(), std::u16string(shown) == u"1" ? u"minute" : u"minutes");
  const struct {
    const char16_t* typed;
    const char16_t* unit;
  } rows[] = {{u"1", u"minute"}, {u"5", u"minutes"}, {u" 1", u"minute"}, {u"10", u"minutes"}, {u"", u"minutes"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.typed));
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_BSW_CDP_INTERVAL, row.typed));
    EXPECT_EQ(unit(), row.unit);
  }
}

TEST_F(BSWizardPageTest, ChecksNameTheMissingOrWrongField) {
  // A saved set whose description a new one may not take again.
  SaveSet(_T("Taken"));
  struct Row {
    const char* what;
    UINT page;
    std::function<void(CDirInfo&)> prepare;
    std::function<void(CBSWizardPage&)> act;
    int text;
  };
  const auto type = [](int id, const char16_t* text) {
    return [id, text](CBSWizardPage& page) { ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, id, text)); };
  };
  const auto nothing = [](CDirInfo&) {};
  const Row rows[] = {
      {"no description", IDD_BSW_NAME, nothing, type(IDC_BSW_DESCRIPTION, u""), 2494},
      {"description of another set, other case", IDD_BSW_NAME, nothing, type(IDC_BSW_DESCRIPTION, u"TAKEN"), 50},
      {"a free description", IDD_BSW_NAME, nothing, type(IDC_BSW_DESCRIPTION, u"Free"), 0},
      {"no sources", IDD_BSW_SOURCES, nothing, [](CBSWizardPage&) {}, 180},
      {"FTP logon without a server", IDD_BSW_FTP, [](CDirInfo& s) { s.m_nStorageType = CReserveSet::STORAGE_FTP; },
       type(IDC_BSW_FTP_SERVER, u""), 3092},
      {"hour past 23", IDD_BSW_SCHEDULE, nothing, type(IDC_SCHED_HOUR, u"24"), 1110},
      {"minute past 59", IDD_BSW_SCHEDULE, nothing, type(IDC_SCHED_MINUTE, u"60"), 2532},
      {"continuous protection without interval", IDD_BSW_SCHEDULE, nothing,
       [](CBSWizardPage& page) {
         ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_BSW_CDP));
         ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_BSW_CDP_INTERVAL, u"0"));
       },
       3486},
      {"a good time", IDD_BSW_SCHEDULE, nothing, type(IDC_SCHED_HOUR, u"23"), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo set;
    row.prepare(set);
    CBSWizardPage page(row.page, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    row.act(page);
    EXPECT_EQ(Check(page), row.text);
  }
}

// Where patch mode is not offered, its box is hidden and nothing else on
// the schedule page moves: the other box keeps its own row in the Options
// frame, the frame its size, and what stands below it its place, however
// often the page is activated for another storage.
TEST_F(BSWizardPageTest, HidingPatchModeMovesNothingOnTheSchedulePage) {
  const int ids[] = {IDC_BSW_OPTIONS_GROUP, IDC_BSW_OPTION_14107, IDC_BSW_CDP, IDC_BSW_CDP_NOTE,
                     IDC_BSW_VERSIONS_GROUP, IDC_BSW_RETENTION};
  auto placesOf = [&ids](CBSWizardPage& page) {
    std::vector<CRect> places;
    for (int id : ids) {
      CRect r;
      page.GetDlgItem(id)->GetWindowRect(&r);
      page.ScreenToClient(&r);
      places.push_back(r);
    }
    return places;
  };
  CDirInfo set;
  set.m_nStorageType = CReserveSet::STORAGE_FOLDER;
  CBSWizardPage page(IDD_BSW_SCHEDULE, &set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  const std::vector<CRect> shown = placesOf(page);
  for (int storage : {CReserveSet::STORAGE_ZIP_COPY_FTP, CReserveSet::STORAGE_FOLDER, CReserveSet::STORAGE_ZIP_COPY_FTP,
                      CReserveSet::STORAGE_ZIP_COPY_FOLDER}) {
    SCOPED_TRACE(storage);
    set.m_nStorageType = storage;
    page.OnSetActive();
    EXPECT_EQ((page.GetDlgItem(IDC_BSW_PATCH_MODE)->GetStyle() & WS_VISIBLE) != 0,
              storage != CReserveSet::STORAGE_ZIP_COPY_FTP);
    const std::vector<CRect> now = placesOf(page);
    for (size_t i = 0; i < std::size(ids); ++i) {
      SCOPED_TRACE(ids[i]);
      EXPECT_EQ(now[i], shown[i]);
    }
  }
}

// The schedule page's patch-mode check: shown for a zip copy in a folder
// and for every storage that is no zip copy, never where the branding hides
// patch mode; what it shows goes into the set.
TEST_F(BSWizardPageTest, TheSchedulePageOffersPatchModeByTheStorageAndTheBranding) {
  struct Row {
    const char* what;
    int storage;
    int hidePatchMode;
    bool shown;
  } rows[] = {
      {"a folder", CReserveSet::STORAGE_FOLDER, 0, true},
      {"an FTP server", CReserveSet::STORAGE_FTP, 0, true},
      {"a folder, the branding hides patch mode", CReserveSet::STORAGE_FOLDER, 1, false},
      {"a zip copy in a folder", CReserveSet::STORAGE_ZIP_COPY_FOLDER, 0, true},
      {"a zip copy in a folder, the branding hides patch mode", CReserveSet::STORAGE_ZIP_COPY_FOLDER, 1, false},
      {"a zip copy on an FTP server", CReserveSet::STORAGE_ZIP_COPY_FTP, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    COEMInfo oem;
    oem.IS_HIDE_PATCH_MODE = row.hidePatchMode;
    COEMInfo* const saved = g_pOEMInfo;
    g_pOEMInfo = &oem;
    CDirInfo set;
    set.m_nStorageType = row.storage;
    CBSWizardPage page(IDD_BSW_SCHEDULE, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    EXPECT_EQ((page.GetDlgItem(IDC_BSW_PATCH_MODE)->GetStyle() & WS_VISIBLE) != 0, row.shown);
    if (row.shown) {
      ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_BSW_PATCH_MODE));
      page.UpdateData(TRUE);
      EXPECT_EQ(1, set.m_nPatchMode);
    }
    g_pOEMInfo = saved;
  }
}

// A daily schedule's day list holds only the word its kind gives it and
// stays disabled; resting the mouse on it says what the list is for.
TEST_F(BSWizardPageTest, TheDayListOfTheSchedulePageSaysWhatItIsFor) {
  CDirInfo set;
  set.m_nStorageType = CReserveSet::STORAGE_FOLDER;
  set.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
  CBSWizardPage page(IDD_BSW_SCHEDULE, &set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  host.Sheet().ShowWindow(SW_SHOW);
  CWnd* day = page.GetDlgItem(IDC_SCHED_DAY);
  ASSERT_NE(day, nullptr);
  EXPECT_FALSE(day->IsWindowEnabled());
  CRect place;
  day->GetWindowRect(&place);
  page.ScreenToClient(&place);
  ASSERT_TRUE(ui::test::MoveMouse(page.m_hWnd, POINT{place.left + 5, place.top + 5}));
  CToolTipCtrl* tip = page.GetLangToolTip();
  ASSERT_NE(tip, nullptr);
  ui::test::FireTimer(tip->GetSafeHwnd(), CToolTipCtrl::kShowTimerId);
  EXPECT_EQ(ui::test::ShownToolTip(),
            u"The day of the month a monthly schedule runs on; the other kinds have no day to choose.");
  ASSERT_TRUE(ui::test::MoveMouse(page.m_hWnd, POINT{0, 0}));
}

// After the message that a field is wrong, the keys go to that field, its
// text chosen, not to the button that was pressed: typing corrects it.
TEST_F(BSWizardPageTest, TheWrongFieldTakesTheKeysAfterItsMessage) {
  const struct {
    const char* what;
    UINT page;
    int field;
    const char16_t* typed;
  } rows[] = {
      {"a name with a slash", IDD_BSW_NAME, IDC_BSW_DESCRIPTION, u"a/b"},
      {"hour past 23", IDD_BSW_SCHEDULE, IDC_SCHED_HOUR, u"24"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    m_messages.clear();
    CDirInfo set;
    CBSWizardPage page(row.page, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, row.field, row.typed));
    // The user pressed Next: the button has the keys.
    HWND button = ::GetDlgItem(host.Sheet().m_hWnd, IDOK);
    ASSERT_NE(nullptr, button);
    ::SetFocus(button);
    ASSERT_EQ(button, ui::test::FocusIn(host.Sheet().m_hWnd));
    EXPECT_EQ(-1, page.OnWizardNext());
    EXPECT_EQ(1u, m_messages.size());
    EXPECT_EQ(::GetDlgItem(page.m_hWnd, row.field), ui::test::FocusIn(host.Sheet().m_hWnd));
  }
}

// "New" asks the new folder's name with an empty field, whatever the path
// field holds, and makes the folder below the one chosen in the tree; a
// cancelled question makes nothing.
TEST_F(BSWizardPageTest, TheNewFolderQuestionStartsEmptyAndMakesTheFolderInTheTreesFolder) {
  const struct {
    const char* what;
    std::string typed;
    const char16_t* name;  // typed into the question; null: cancelled
    const char* made;
  } rows[] = {
      {"a path not there yet", m_files.Native("storage") + "/Backups 2025", u"Weekly", "storage/Weekly"},
      {"a folder that is there", m_files.Native("storage"), u"Monthly", "storage/Monthly"},
      {"cancelled", m_files.Native("storage") + "/Yearly", nullptr, "storage/Yearly"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo set;
    set.m_nStorageType = CReserveSet::STORAGE_FOLDER;
    CBSWizardPage page(IDD_BSW_FOLDER, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    // Typed on from a folder that is there, which the tree shows.
    const std::string storage = m_files.Native("storage");
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_BSW_FOLDER_FIELD, std::u16string(storage.begin(), storage.end())));
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_BSW_FOLDER_FIELD, std::u16string(row.typed.begin(), row.typed.end())));
    std::u16string offered = u"(not asked)";
    ui::SetModalHook([&](HWND dialog) {
      WCHAR text[256] = {};
      ::GetDlgItemTextW(dialog, IDC_INPUT_VALUE, text, 256);
      offered = text;
      if (row.name) ui::test::TypeText(dialog, IDC_INPUT_VALUE, row.name);
      ui::test::Click(dialog, row.name ? IDOK : IDCANCEL);
    });
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_BSW_NEW_FOLDER));
    ui::SetModalHook(nullptr);
    EXPECT_EQ(u"", offered);
    EXPECT_EQ(row.name != nullptr, std::filesystem::is_directory(m_files.Native(row.made)));
  }
}

TEST_F(BSWizardPageTest, PasswordMustBeLongAndConfirmedAndAnUncheckedOneIsForgotten) {
  struct Row {
    const char16_t* password;
    const char16_t* confirm;
    bool checked;
    int text;
    const char16_t* kept;
  };
  const Row rows[] = {
      {u"abc", u"abc", true, 932, nullptr},
      {u"abcdef", u"abcdeg", true, 932, nullptr},
      {u"abcdef", u"abcdef", true, 0, u"abcdef"},
      {u"abc", u"abc", false, 0, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.password)) + (row.checked ? " checked" : " unchecked"));
    CDirInfo set;
    CBSWizardPage page(IDD_BSW_STORAGE_KIND_PASSWORD, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    ASSERT_FALSE(page.IsDlgButtonChecked(IDC_BSW_USE_PASSWORD));
    if (row.checked) {
      ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_BSW_USE_PASSWORD));
    }
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_BSW_PASSWORD, row.password));
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_BSW_CONFIRM, row.confirm));
    EXPECT_EQ(Check(page), row.text);
    if (row.kept) {
      EXPECT_EQ(set.m_strPassword, KString(row.kept));
    }
  }
}

// In the console's template wizard the per-computer key "$(keyname)" is
// offered once, on the storage page and on the simple wizard's page alike,
// stays chosen when the template is edited again, and Next takes it as it
// is: no key of that name is made or looked up on the console's own
// computer. A key the console lacks under another name is still made
// through the key wizard.
TEST_F(BSWizardPageTest, ATemplatesPerComputerKeyIsNoKeyOfTheConsoles) {
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
  CReserveState::SetNetworkAdminMode(TRUE);
  std::vector<std::string> made;
  GetWindowRoads().RunRepairWizard = [&made](int, const KString& name, CWnd*) {
    made.push_back(ov::test::ToUtf8(name));
    return IDCANCEL;
  };
  const struct {
    UINT page;
    int combo;
  } pages[] = {{IDD_BSW_STORAGE_KIND_KEY, IDC_BSW_KEY}, {IDD_BSW_SIMPLE, IDC_SIMPLE_KEY}};
  const struct {
    const char* name;
    const char16_t* kept;  // the set's key name before the page opens
    bool choosePlaceholder;
    const char* keyName;  // after Next; null: Next refused
    std::vector<std::string> made;
    bool storagePageOnly;  // the simple page makes no key
  } rows[] = {
      {"chosen on a new template", u"", true, "$(keyname)", {}, false},
      {"kept from an earlier edit", u"$(keyname)", false, "$(keyname)", {}, false},
      {"another key the console lacks", u"Office Key", false, nullptr, {"Office Key"}, true},
  };
  for (const auto& page : pages) {
    for (const auto& row : rows) {
      if (row.storagePageOnly && page.page != IDD_BSW_STORAGE_KIND_KEY) continue;
      SCOPED_TRACE(std::string(row.name) + (page.page == IDD_BSW_SIMPLE ? ", simple page" : ", storage page"));
      made.clear();
      CDirInfo set;
      set.m_strKeyName = row.kept;
      set.m_strStoragePath = Folder("storage");
      CBSWizardPage wizardPage(page.page, &set);
      PageHost host(&wizardPage);
      ASSERT_TRUE(host.Open());
      if (page.page == IDD_BSW_SIMPLE && !wizardPage.IsDlgButtonChecked(IDC_SIMPLE_DOCUMENTS))
        ASSERT_TRUE(ui::test::Click(wizardPage.m_hWnd, IDC_SIMPLE_DOCUMENTS));
      auto* combo = static_cast<CComboBox*>(wizardPage.GetDlgItem(page.combo));
      ASSERT_NE(nullptr, combo);
      int offered = 0;
      for (int i = 0; i < combo->GetCount(); ++i) {
        CString text;
        combo->GetLBText(i, text);
        offered += text == CString(u"$(keyname)");
      }
      EXPECT_EQ(1, offered);
      if (row.choosePlaceholder) combo->SetCurSel(1);
      const int refused = Check(wizardPage);
      EXPECT_EQ(row.made, made);
      if (row.keyName) {
        EXPECT_EQ(0, refused);
        EXPECT_EQ(ov::test::ToUtf8(set.m_strKeyName), row.keyName);
      } else {
        EXPECT_NE(0, refused);
      }
    }
  }
  GetWindowRoads().RunRepairWizard = nullptr;
  CReserveState::SetNetworkAdminMode(FALSE);
}

TEST_F(BSWizardPageTest, AUserWithoutAKeyMakesOneFromTheKeyButtons) {
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
  ui::SetFileDialogHook([this](const ui::FileDialogRequest& request, int*) {
    const std::u16string name = request.fileName.substr(request.fileName.find_last_of(u'/') + 1);
    return std::vector<std::u16string>{static_cast<const WCHAR*>(KString(Folder("storage") + KString(name.c_str())))};
  });
  const struct {
    UINT page;
    int combo;
    const char16_t* key;
  } rows[] = {
      {IDD_BSW_STORAGE_KIND_KEY, IDC_BSW_KEY, u"Made On The Storage Page"},
      {IDD_BSW_SIMPLE, IDC_SIMPLE_KEY, u"Made On The Simple Page"},
      {IDD_BSW_CDP_SIMPLE, IDC_SIMPLE_KEY, u"Made On The Protection Page"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.key)));
    CDirInfo set;
    set.m_strStoragePath = Folder("storage");
    CBSWizardPage page(row.page, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    auto* combo = static_cast<CComboBox*>(page.GetDlgItem(row.combo));
    ASSERT_NE(nullptr, combo);
    const int before = combo->GetCount();
    for (int id : {IDC_BSW_NEW_KEY, IDC_BSW_MANAGE_KEYS}) {
      CWnd* button = page.GetDlgItem(id);
      ASSERT_NE(nullptr, button) << id;
      EXPECT_TRUE(button->IsWindowVisible()) << id;
      EXPECT_TRUE(button->IsWindowEnabled()) << id;
    }

    // New key: the key wizard, its key saved to a file, then the key is
    // the page's choice.
    int wizards = 0;
    ui::SetModalHook([&](HWND hwnd) {
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
      ASSERT_NE(nullptr, sheet);
      ++wizards;
      // A plain wizard sheet: no logo band.
      EXPECT_EQ(dynamic_cast<CLogoPropertySheet*>(sheet), nullptr);
      CWnd* first = sheet->GetActivePage();
      ui::test::TypeText(*first, IDC_KEY_NAME, row.key);
      ui::test::TypeText(*first, IDC_KEY_PASSWORD, u"secret12");
      ui::test::TypeText(*first, IDC_KEY_CONFIRM, u"secret12");
      sheet->PressButton(PSBTN_NEXT);
      ASSERT_EQ(1, sheet->GetActiveIndex());
      ui::test::Click(*sheet->GetActivePage(), IDC_PRINT_KEY_SAVE);
      sheet->PressButton(PSBTN_FINISH);
    });
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_BSW_NEW_KEY));
    EXPECT_EQ(1, wizards);
    EXPECT_EQ(before + 1, combo->GetCount());
    CString selected;
    combo->GetLBText(combo->GetCurSel(), selected);
    EXPECT_EQ(CString(row.key), selected);

    // Keys: the keys page in a sheet of its own lists it; the choice stays.
    int listed = -1;
    ui::SetModalHook([&](HWND hwnd) {
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
      ASSERT_NE(nullptr, sheet);
      auto* keys = dynamic_cast<CKeysPropDlg*>(sheet->GetActivePage());
      ASSERT_NE(nullptr, keys);
      listed = keys->GetList().GetItemCount();
      ui::test::Click(hwnd, IDCANCEL);
    });
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_BSW_MANAGE_KEYS));
    ui::SetModalHook(nullptr);
    EXPECT_EQ(before, listed) << "every key made so far, the none entry not counted";
    combo->GetLBText(combo->GetCurSel(), selected);
    EXPECT_EQ(CString(row.key), selected);
    if (row.page == IDD_BSW_STORAGE_KIND_KEY) {
      EXPECT_EQ(0, Check(page));
      EXPECT_EQ(KString(row.key), set.m_strKeyName);
    }
  }
  ui::SetFileDialogHook(nullptr);
}

}  // namespace

// A folder for the backups among the set's sources is named when the
// folder page is left with Next (the runs leave the folder out of their
// backups); one beside the sources is not, and the page goes on either way.
TEST_F(BSWizardPageTest, TheFolderPageSaysWhenTheStorageLiesAmongTheSources) {
  struct Row {
    const char* what;
    const char* storage;
    bool told;
  };
  const Row rows[] = {
      {"inside the sources", "docs/backups", true},
      {"the sources themselves", "docs", true},
      {"beside them", "storage", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_messages.clear();
    m_files.MakeFolder(row.storage);
    CDirInfo set;
    MakeFolderSet(set, row.storage);
    CBSWizardPage page(IDD_BSW_FOLDER, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    LRESULT next = 0;
    EXPECT_EQ(Check(page, &next), 0);
    EXPECT_EQ(next, IDD_BSW_SCHEDULE);
    EXPECT_TRUE(set.m_strStoragePath == Folder(row.storage)) << CImmutableANSIString(set.m_strStoragePath, CP_UTF8);
    ASSERT_EQ(m_messages.size(), row.told ? 1u : 0u);
    if (row.told) {
      EXPECT_NE(m_messages[0].find(u"inside the folders this set backs up"), std::u16string::npos);
    }
  }
}

// A storage folder that is not there stops the folder page's tree at the
// folder above it: the set's folder (one the simple page named, a disk not
// mounted) or one typed stays the storage, and the page asks to make it,
// where leaving the page moved the storage to the folder above unasked.
TEST_F(BSWizardPageTest, TheFolderPageKeepsAStorageFolderThatIsNotThere) {
  struct Row {
    const char* what;
    const char* typed;
    int answer;
    bool goesOn;
  } rows[] = {
      {"the set's own, made", nullptr, IDYES, true},
      {"the set's own, not made", nullptr, IDNO, false},
      {"typed, made", "typed store", IDYES, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::u16string> said;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      said.push_back(text);
      return row.answer;
    });
    std::filesystem::remove_all(m_files.Native("new store"));
    std::filesystem::remove_all(m_files.Native("typed store"));
    CDirInfo set;
    MakeFolderSet(set, "new store");
    CBSWizardPage page(IDD_BSW_FOLDER, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    const char* expected = row.typed ? row.typed : "new store";
    if (row.typed) {
      ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_BSW_FOLDER_FIELD, static_cast<const WCHAR*>(Folder(row.typed))));
    } else {
      CString shown;
      page.GetDlgItemText(IDC_BSW_FOLDER_FIELD, shown);
      EXPECT_TRUE(KString(shown) == Folder(expected)) << CImmutableANSIString(KString(shown), CP_UTF8);
    }
    LRESULT next = 0;
    EXPECT_EQ(Check(page, &next), 0);
    EXPECT_EQ(next, row.goesOn ? IDD_BSW_SCHEDULE : -1);
    EXPECT_TRUE(set.m_strStoragePath == Folder(expected)) << CImmutableANSIString(set.m_strStoragePath, CP_UTF8);
    EXPECT_EQ(row.goesOn, std::filesystem::is_directory(m_files.Native(expected)));
    ASSERT_EQ(1u, said.size());
    EXPECT_NE(said[0].find(u"is not there. Make it now?"), std::u16string::npos) << ov::test::ToUtf8(said[0].c_str());
  }
}

// A path typed on the simple page chooses the folder as the storage; a
// field the page fills in itself, or one emptied, leaves the choice alone.
TEST_F(BSWizardPageTest, ATypedFolderPathChoosesTheFolderOnTheSimplePage) {
  struct Row {
    const char* what;
    bool ftpFirst;
    const char16_t* typed;  // null: nothing typed
    bool folder;            // the folder choice is checked afterwards
  };
  const Row rows[] = {
      {"a path typed with the server chosen", true, u"/srv/backups", true},
      {"only blanks typed", true, u"   ", false},
      {"nothing typed", true, nullptr, false},
      {"a path typed with the folder chosen already", false, u"/srv/backups", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo set;
    set.m_strStoragePath = Folder("storage");
    CBSWizardPage page(IDD_BSW_SIMPLE, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    if (row.ftpFirst) {
      ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_SIMPLE_FTP));
      ASSERT_TRUE(page.IsDlgButtonChecked(IDC_SIMPLE_FTP));
    }
    if (row.typed) {
      ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_SIMPLE_FOLDER_PATH, row.typed));
    }
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_SIMPLE_FOLDER) != 0, row.folder);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_SIMPLE_FTP) != 0, !row.folder);
    page.UpdateData(TRUE);
    EXPECT_EQ(page.GetSimplePanel().m_nStorage,
              row.folder ? CSimpleSetPanel::STORAGE_FOLDER : CSimpleSetPanel::STORAGE_FTP);
  }
}

// "Own choice…" confirmed without a change leaves every choice of the
// simple page as it was: the ticked folders and the chosen key (also while
// no folder is given yet), the folder, the daily run and its hour; Finish
// then saves them. The server's logon dialog keeps them alike.
TEST_F(BSWizardPageTest, ADialogOfTheSimplePageConfirmedUnchangedKeepsEveryChoice) {
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
  ASSERT_TRUE(CSecurityProvider().GenerateKey(_T("Office"), _T("secret password"), 0, 0));
  std::filesystem::create_directories(UserHomeFolder() + "/Documents");
  const KString documents = CSimpleSetPresets::GetDocuments();
  ASSERT_FALSE(documents.IsEmpty());
  struct Row {
    const char* what;
    int button;
    bool folderAndTime;  // a folder, the daily run and its hour given too
  } rows[] = {{"own choice, ticks and key only", IDC_SIMPLE_OWN_SELECTION, false},
              {"own choice, everything given", IDC_SIMPLE_OWN_SELECTION, true},
              {"server logon", IDC_SIMPLE_FTP_LOGON, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo set;
    set.m_strDescription = _T("Letters");
    CBSWizardPage page(IDD_BSW_SIMPLE, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_SIMPLE_DOCUMENTS));
    ASSERT_TRUE(page.IsDlgButtonChecked(IDC_SIMPLE_DOCUMENTS));
    auto* combo = static_cast<CComboBox*>(page.GetDlgItem(IDC_SIMPLE_KEY));
    ASSERT_NE(nullptr, combo);
    const int office = combo->FindStringExact(-1, CString(_T("Office")));
    ASSERT_GT(office, 0);
    combo->SetCurSel(office);
    if (row.folderAndTime) {
      if (!page.IsDlgButtonChecked(IDC_SIMPLE_DAILY)) ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_SIMPLE_DAILY));
      ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_SIMPLE_HOUR, u"7"));
      ASSERT_TRUE(
          ui::test::TypeText(page.m_hWnd, IDC_SIMPLE_FOLDER_PATH, static_cast<const WCHAR*>(Folder("storage"))));
    }

    const bool server = row.button == IDC_SIMPLE_FTP_LOGON;
    int dialogs = 0;
    ui::SetModalHook([&](HWND hwnd) {
      ++dialogs;
      if (server) {
        ui::test::TypeText(hwnd, IDC_FTPLOGON_SERVER, u"ftp.example.org");
        ui::test::TypeText(hwnd, IDC_FTPLOGON_USER, u"me");
        ui::test::TypeText(hwnd, IDC_FTPLOGON_PASSWORD, u"secret");
      }
      ui::test::Click(hwnd, IDOK);
    });
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, row.button));
    ui::SetModalHook(nullptr);
    EXPECT_EQ(1, dialogs);

    EXPECT_TRUE(page.IsDlgButtonChecked(IDC_SIMPLE_DOCUMENTS));
    CString key;
    ASSERT_GE(combo->GetCurSel(), 0);
    combo->GetLBText(combo->GetCurSel(), key);
    EXPECT_EQ(CString(_T("Office")), key);
    // The logon dialog's OK chooses the server; the own choice leaves the
    // folder chosen.
    EXPECT_EQ(server, page.IsDlgButtonChecked(IDC_SIMPLE_FTP) != 0);
    if (!row.folderAndTime) continue;
    CString folder, hour;
    page.GetDlgItemText(IDC_SIMPLE_FOLDER_PATH, folder);
    EXPECT_EQ(CString(static_cast<const WCHAR*>(Folder("storage"))), folder);
    page.GetDlgItemText(IDC_SIMPLE_HOUR, hour);
    EXPECT_EQ(CString(_T("7")), hour);
    EXPECT_TRUE(page.IsDlgButtonChecked(IDC_SIMPLE_DAILY));
    if (server) continue;

    EXPECT_EQ(0, Check(page));
    EXPECT_EQ(KString(_T("Office")), set.m_strKeyName);
    ASSERT_EQ(1, set.m_IncludeList.GetSize());
    EXPECT_TRUE(CPathVariablesContainer::GetDecodedPath(set.m_IncludeList.GetItem(0)->GetPath()) == documents);
    EXPECT_EQ(CScheduleTaskTriggerInfo::TRIGGER_DAILY, set.m_Trigger.m_nTriggerCode);
    EXPECT_EQ(7, set.m_Trigger.m_nHour);
  }
}

// A ticked folder that is not there has no place in the own choice's tree:
// OK there keeps it ticked (Finish names it then).
TEST_F(BSWizardPageTest, OwnChoiceKeepsATickedFolderThatIsNotThere) {
  std::filesystem::create_directories(UserHomeFolder() + "/Documents");
  std::filesystem::remove_all(UserHomeFolder() + "/Pictures");
  CDirInfo set;
  set.m_strDescription = _T("Letters");
  set.m_strStoragePath = Folder("storage");
  CBSWizardPage page(IDD_BSW_SIMPLE, &set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  for (int box : {IDC_SIMPLE_DOCUMENTS, IDC_SIMPLE_PICTURES}) ASSERT_TRUE(ui::test::Click(page.m_hWnd, box));
  ui::SetModalHook([](HWND hwnd) { ui::test::Click(hwnd, IDOK); });
  ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_SIMPLE_OWN_SELECTION));
  ui::SetModalHook(nullptr);
  EXPECT_TRUE(page.IsDlgButtonChecked(IDC_SIMPLE_DOCUMENTS));
  EXPECT_TRUE(page.IsDlgButtonChecked(IDC_SIMPLE_PICTURES));
}

namespace {

// Finish with a storage folder that is not there asks whether to make it
// (No keeps the page open and makes nothing); one where a removable disk
// belongs while none is mounted, or one not written from the root, is
// refused with a message, and never made.
TEST_F(BSWizardPageTest, AMissingStorageFolderIsAQuestionOrAnErrorAtFinish) {
  m_files.MakeFolder("media/usb");
  CStorageFolderState::SetMediaFolders({m_files.Native("media")});
  struct Row {
    const char* what;
    const char* folder;
    int answer;
    bool finishes;
    const char16_t* said;
    bool fromRoot = true;
  } rows[] = {
      {"not there, the user says no", "new store", IDNO, false, u"is not there. Make it now?"},
      {"not there, the user says yes", "new store", IDYES, true, u"is not there. Make it now?"},
      {"there already", "storage", IDOK, true, nullptr},
      {"where the disk is missing", "media/usb/backups", IDOK, false, u"no disk is mounted there now"},
      {"not from the root", "relative store", IDYES, false, u"is not written from the root", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::u16string> said;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      said.push_back(text);
      return row.answer;
    });
    CDirInfo set;
    set.m_strDescription = _T("Letters");
    set.m_IncludeList.Add(TRUE, Folder("docs"), CFileTypesDatabase::AllFilesType, _T(""));
    CBSWizardPage page(IDD_BSW_SIMPLE, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    const KString typed = row.fromRoot ? m_files.Path(row.folder) + _T("/") : KString(_T("relative store/"));
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_SIMPLE_FOLDER_PATH, static_cast<const WCHAR*>(typed)));
    LRESULT next = 0;
    EXPECT_EQ(0, Check(page, &next));
    EXPECT_FALSE(std::filesystem::exists("relative store"));
    EXPECT_EQ(row.finishes ? 0 : -1, next);
    EXPECT_EQ(row.finishes, std::filesystem::is_directory(m_files.Native(row.folder)));
    ASSERT_EQ(row.said ? 1u : 0u, said.size());
    if (row.said) {
      EXPECT_NE(said[0].find(row.said), std::u16string::npos) << ov::test::ToUtf8(said[0].c_str());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(m_files.Native("media/usb/backups")));
  CStorageFolderState::SetMediaFolders({});
}

// A new set whose storage folder holds the backups of sets of other names
// (the old computer's, under the old set's name) takes the folder as it
// is: the page opens no window over it, and the set keeps its name; its
// old backups stay where they are, under their own name.
TEST_F(BSWizardPageTest, TheStoragePageLeavesTheBackupsOfSetsOfOtherNamesAlone) {
  {
    CDirInfo old;
    old.m_strName = _T("Documents");
    old.m_strDescription = _T("Documents");
    old.m_strStoragePath = Folder("old store");
    old.m_IncludeList.Add(TRUE, Folder("docs"), CFileTypesDatabase::AllFilesType, _T(""));
    ASSERT_EQ(CBackupExecutor::RESULT_OK, old.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  }
  struct Row {
    const char* what;
    const TCHAR* name;   // the new set's
    const TCHAR* other;  // another set of this computer, saved first
  } rows[] = {
      {"a set of another name", _T("Papers"), nullptr},
      {"the name is another set's here", _T("Papers"), _T("Documents")},
      {"the set's own backups", _T("Documents"), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.other) SaveSet(row.other);
    std::vector<std::u16string> said;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      said.push_back(text);
      return IDOK;
    });
    int windows = 0;
    ui::SetModalHook([&](HWND hwnd) {
      ++windows;
      ui::test::Click(hwnd, IDCANCEL);
    });
    CDirInfo set;
    // A new set has no name until it is saved: its description gives it.
    set.m_strDescription = row.name;
    set.m_IncludeList.Add(TRUE, Folder("docs"), CFileTypesDatabase::AllFilesType, _T(""));
    CBSWizardPage page(IDD_BSW_SIMPLE, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_SIMPLE_FOLDER_PATH, static_cast<const WCHAR*>(Folder("old store"))));
    LRESULT next = 1;
    EXPECT_EQ(0, Check(page, &next));
    ui::SetModalHook(nullptr);
    EXPECT_EQ(0, next);
    EXPECT_EQ(0, windows);
    EXPECT_EQ(KString(row.name), set.m_strDescription);
    EXPECT_EQ(0u, said.size());
    EXPECT_TRUE(std::filesystem::is_directory(ov::test::ToUtf8(Folder("old store")) + "Documents"));
  }
}

// Nor does the page look for the set among the storage's backups: a new
// set whose folders an old set of another name backed up (also in another
// user's home, as on the old computer) keeps its own name too.
TEST_F(BSWizardPageTest, ANewSetKeepsItsNameOverTheBackupsOfItsOwnFolders) {
  // This user's home is "<test home>/home/"; "<test home>/anna/" is the
  // old computer's user's.
  const KString ownHome = KString(CFolderPathField::HomeFolder().GetString());
  const KString annasPictures = GetFileFolder(ownHome.Left(ownHome.GetLength() - 1)) + _T("anna/Pictures/");
  std::filesystem::create_directories(ov::test::ToUtf8(annasPictures));
  std::ofstream(ov::test::ToUtf8(annasPictures) + "p.jpg") << "a picture";
  std::filesystem::create_directories(ov::test::ToUtf8(ownHome) + "Pictures");
  for (const auto& [name, folder] : {std::pair{_T("Documents"), Folder("docs")}, std::pair{_T("Pictures"), annasPictures}}) {
    CDirInfo old;
    old.m_strName = name;
    old.m_strDescription = name;
    old.m_strStoragePath = Folder("old store");
    old.m_IncludeList.Add(TRUE, folder, CFileTypesDatabase::AllFilesType, _T(""));
    ASSERT_EQ(CBackupExecutor::RESULT_OK, old.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  }
  const struct Row {
    const char* what;
    KString folder;  // the new set's
  } rows[] = {
      {"the folders of one", Folder("docs")},
      {"the same folder in another home", ownHome + _T("Pictures/")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int windows = 0;
    ui::SetModalHook([&](HWND hwnd) {
      ++windows;
      ui::test::PressKey(hwnd, VK_RETURN);
    });
    CDirInfo set;
    set.m_strDescription = _T("Pictures from old PC");
    set.m_IncludeList.Add(TRUE, row.folder, CFileTypesDatabase::AllFilesType, _T(""));
    CBSWizardPage page(IDD_BSW_SIMPLE, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_SIMPLE_FOLDER_PATH, static_cast<const WCHAR*>(Folder("old store"))));
    LRESULT next = 1;
    EXPECT_EQ(0, Check(page, &next));
    ui::SetModalHook(nullptr);
    EXPECT_EQ(0, next);
    EXPECT_EQ(0, windows);
    EXPECT_EQ(KString(_T("Pictures from old PC")), set.m_strDescription);
  }
}

}  // namespace
