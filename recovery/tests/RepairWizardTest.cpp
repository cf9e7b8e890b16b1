// The repair wizard driven as a user would: its page sequences by mode, the
// repair information saved into a folder and onto a real FTP server, found
// again by the local search in an emptied configuration and restored (sets,
// settings, keys), fetched back from the FTP server, the remote search
// against a real S3 storage, a hostile repair file refused, Cancel on each
// page, the key wizard's modes, and the offer before a backup made once.
#include "recovery/RepairWizardSheet.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/rescue/BackupRestoreConfiguration.h"
#include "engine/rescue/RecoveryBootMedia.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/BackupStorageProcessor.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/devices/DiscDrive.h"
#include "engine/storages/LocalRemoteBackupStorages.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/schedule/Crontab.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "testing/OnlineServerSupport.h"
#include "testing/RecoverySampleTree.h"
#include "testing/ServerTestSupport.h"
#include "gui/HTMLMessageBox.h"
#include "gui/HTMLStatic.h"
#include "gui/InputHelpers.h"
#include "gui/WordInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/WindowRoads.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/CueBanner.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/FolderPicker.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/TextPrinter.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/FileSystem.h"
#include "util/TempFileName.h"
#include "platform/win32/KnownFolders.h"
#include "recovery/ProviderKeyWizard.h"
#include "recovery/RecoveryWindowRoads.h"
#include "recovery/RepairCDPathPage.h"
#include "recovery/RepairConfirmationPage.h"
#include "recovery/RepairDestinationPage.h"
#include "recovery/RepairDiscTypePage.h"
#include "recovery/RepairMBRPage.h"
#include "recovery/RepairMediaInfo.h"
#include "recovery/RepairMessagesPage.h"
#include "recovery/RepairDiskPage.h"
#include "recovery/RepairRestorePage.h"
#include "recovery/RepairSearchPage.h"
#include "recovery/RepairWayPage.h"
#include "resources/sets.h"
#include "resources/storage.h"
#include "runs/DownloadWizardPage2.h"
#include "runs/SetRunOperations.h"
#include "sets/BSWizardPage.h"
#include "sets/GenerateKeyParam.h"
#include "sets/PrintKeyPage.h"
#include "sets/tests/PageHost.h"
#include "storage/FTPLogonDlg.h"
#include "testing/CronStandIn.h"
#include "testing/TempFolder.h"
#include "util/ShellFolders.h"
#include "testing/TestText.h"
#include "testing/ui/TestHelper.h"

namespace fs = std::filesystem;

namespace {

using ov::test::FromUtf8;
using ov::test::ToUtf8;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string U16(const KString& text) { return std::u16string(static_cast<const TCHAR*>(text)); }

// What a page handler of RunSheet returns when it pressed what it had to
// itself (or waited for the page to go on by itself).
constexpr UINT kStay = static_cast<UINT>(-1);

UINT TemplateOf(CPropertyPage* page) {
  return static_cast<UINT>(reinterpret_cast<uintptr_t>(page->m_psp.pszTemplate));
}

class RepairWizardTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    NoteMessageBoxes();
    m_boxAnswer = IDYES;
    ui::SetFolderPickerHook([this](const std::u16string&, const std::u16string&) { return m_picked; });
  }
  void TearDown() override {
    ui::SetFolderPickerHook(nullptr);
    GetWindowRoads().RunRepairWizard = nullptr;
    ov::test::ShellTestHome::TearDown();
  }

  // Runs the wizard of `mode`; `onPage` acts on the page shown and names
  // the button to press (0: none, the page ended the wizard itself).
  int RunSheet(int mode, const std::function<UINT(CPropertyPage*)>& onPage, const KString& keyName = KString(),
               const std::function<int()>& run = nullptr) {
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      auto* sheet = dynamic_cast<CRepairWizardSheet*>(window);
      if (!sheet) {
        if (auto* box = dynamic_cast<CHTMLMessageBox*>(window)) {
          ++m_htmlBoxes;
          m_htmlTexts.push_back(U16(KString(box->GetText().GetString())));
          ui::test::Click(hwnd, IDOK);
        } else if (m_onOther) {
          m_onOther(window);
        } else {
          ui::test::Click(hwnd, IDCANCEL);
        }
        return;
      }
      m_pSheet = sheet;
      if (m_onSheet) m_onSheet(sheet);
      for (int step = 0; step < 24 && ::IsWindow(hwnd) && ::IsWindowVisible(hwnd); ++step) {
        CPropertyPage* page = sheet->GetActivePage();
        if (!page) break;
        m_pages.push_back(TemplateOf(page));
        const UINT button = onPage(page);
        if (button == kStay) continue;
        if (!button || !ui::test::Click(hwnd, static_cast<int>(button))) break;
        if (button == IDCANCEL) break;
      }
      if (::IsWindow(hwnd) && ::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
      if (sheet->GetRestorePage()) m_strSafetyCopy = sheet->GetRestorePage()->GetSafetyCopy();
      m_pSheet = nullptr;
    };
    ui::SetModalHook(hook);
    const int result = run ? run() : RunRepairWizard(mode, keyName);
    ui::SetModalHook(nullptr);
    return result;
  }

  // A configured program: a set, a key, a mail address, a program value.
  void MakeConfiguration() {
    CDirInfo set;
    set.m_strDescription = _T("Letters");
    set.m_strStoragePath = m_files.Path("storage") + _T("/");
    set.m_strKeyName = _T("Office Key");
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
    CConfigurationInfo configuration;
    configuration.m_strMailAddress = _T("me@example.org");
    ASSERT_TRUE(configuration.Save(CBackupFileNames::GetConfigDB()));
    CSecurityProvider provider;
    ASSERT_TRUE(provider.GenerateKey(_T("Office Key"), _T("key password"), 3072, 0));
    CProgramRegistryKey(HKEY_CURRENT_USER).SetIntValue(_T("RepairTestValue"), 7);
  }
  void LoseConfiguration() {
    fs::remove(ToUtf8(CBackupFileNames::GetSetDB()));
    fs::remove(ToUtf8(CBackupFileNames::GetConfigDB()));
    fs::remove_all(CSecurityProvider::GetStoreFolder());
    CProgramRegistryKey(HKEY_CURRENT_USER).DeleteValue(_T("RepairTestValue"));
  }
  static bool HasSet(const TCHAR* description) {
    CDirInfoDatabase database(0);
    bool found = false;
    while (CDirInfo* set = database.GetNext()) {
      found = found || set->m_strDescription == KString(description);
      CDirInfoDatabase::Delete(set);
    }
    return found;
  }
  static int RepairValue() {
    return CProgramRegistryKey(HKEY_CURRENT_USER).GetIntOrDefault(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 0);
  }
  // The repair files saved into a folder.
  std::vector<std::string> RepairFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder))
      if (std::regex_match(entry.path().filename().string(),
                           std::regex(R"(repair_backup_\d\d\.\d\d\.\d{4}_\d\d\.\d\d\.\d\d\.rep)")))
        found.push_back(entry.path().string());
    return found;
  }
  // Fills the FTP logon dialog for the test server.
  void AnswerFtpLogon(int port) {
    m_onOther = [port](CWnd* dialog) {
      HWND hwnd = dialog->GetSafeHwnd();
      ui::test::TypeText(hwnd, IDC_FTPLOGON_SERVER, u"127.0.0.1");
      ui::test::TypeText(hwnd, IDC_FTPLOGON_PORT, U16(FromUtf8(std::to_string(port))));
      ui::test::TypeText(hwnd, IDC_FTPLOGON_USER, U16(FromUtf8(servertest::CFtpServer::USER)));
      ui::test::TypeText(hwnd, IDC_FTPLOGON_PASSWORD, U16(FromUtf8(servertest::CFtpServer::PASSWORD)));
      ui::test::Click(hwnd, IDOK);
    };
  }
  bool SawBox(int textNumber) {
    const std::u16string text = U16(GetLangText(textNumber));
    for (const std::u16string& box : m_boxes)
      if (box.find(text.substr(0, 20)) != std::u16string::npos) return true;
    return false;
  }

  // The words of the first line of the page's header control `id` when that
  // line is all bold (the page's heading), and the others into `body`.
  static std::u16string HeadingOf(CPropertyPage* page, int id, std::u16string* body = nullptr) {
    auto* header = dynamic_cast<CHTMLStatic*>(CWnd::FromHandlePermanent(::GetDlgItem(page->GetSafeHwnd(), id)));
    if (!header) return u"(no markup)";
    CFormatTextOutCtrl parsed(RGB(255, 255, 255), 0);
    parsed.ParseHTML(header->GetHTMLText());
    // The items in reading order, line breaks included, tables walked in
    // place.
    std::vector<const CFormatTextOutCtrl::CHTMLItem*> items;
    std::function<void(const CFormatTextOutCtrl::CTable*)> collect = [&](const CFormatTextOutCtrl::CTable* t) {
      for (int c = 0; c < t->GetColumnCount(); ++c)
        for (INT_PTR i = 0; i < t->GetColumn(c)->m_items.GetSize(); ++i) {
          const CFormatTextOutCtrl::CHTMLItem* item = t->GetColumn(c)->m_items[i];
          if (auto* nested = dynamic_cast<const CFormatTextOutCtrl::CTable*>(item)) collect(nested);
          else items.push_back(item);
        }
      for (int r = 0; r < t->GetRowCount(); ++r) collect(t->GetRow(r));
    };
    for (int l = 0; l < parsed.GetLayerCount(); ++l) collect(parsed.GetLayer(l));
    std::u16string heading, rest;
    bool inFirstLine = true, allBold = true;
    for (const CFormatTextOutCtrl::CHTMLItem* item : items) {
      if (item->GetKind() == CFormatTextOutCtrl::kLineBreak && !heading.empty()) inFirstLine = false;
      auto* word = dynamic_cast<const CWordInfo*>(item);
      if (!word) continue;
      if (inFirstLine) {
        allBold = allBold && word->GetFontInfo().m_bBold;
        heading += static_cast<const char16_t*>(word->GetText());
      } else {
        rest += static_cast<const char16_t*>(word->GetText());
      }
    }
    if (!allBold) {
      rest = heading + rest;
      heading.clear();
    }
    if (body) *body = rest;
    return heading;
  }

  // The text of the page's markup control `id`.
  static std::u16string HtmlOf(CPropertyPage* page, int id) {
    auto* header = dynamic_cast<CHTMLStatic*>(CWnd::FromHandlePermanent(::GetDlgItem(page->GetSafeHwnd(), id)));
    return header ? header->GetHTMLText().str() : u"(no markup)";
  }
  // The control's place in the page's client area.
  static CRect PlaceOf(CPropertyPage* page, int id) {
    CRect r;
    ::GetWindowRect(::GetDlgItem(page->GetSafeHwnd(), id), &r);
    page->ScreenToClient(&r);
    return r;
  }
  // How far the control `id` stands below the text of the page's control
  // `text` as it is laid out, in pixels (negative: the text reaches over it).
  static int GapBelowText(CPropertyPage* page, int text, int id) {
    auto* html = dynamic_cast<CHTMLStatic*>(CWnd::FromHandlePermanent(::GetDlgItem(page->GetSafeHwnd(), text)));
    if (!html || html->GetContentHeight() <= 0) return -1000;
    return PlaceOf(page, id).top - (PlaceOf(page, text).top + html->GetContentHeight());
  }

  ov::test::TempFolder m_files;
  std::u16string m_picked;
  std::vector<UINT> m_pages;
  std::function<void(CWnd*)> m_onOther;
  // Acts on the sheet once it is shown, before its first page works.
  std::function<void(CRepairWizardSheet*)> m_onSheet;
  CRepairWizardSheet* m_pSheet = nullptr;
  int m_htmlBoxes = 0;
  std::vector<std::u16string> m_htmlTexts;
  KString m_strSafetyCopy;  // the restore page's, once the wizard ended
};

TEST_F(RepairWizardTest, EachModeHoldsItsPages) {
  struct Row {
    const char* name;
    int mode;
    int full;
    std::vector<UINT> templates;
  } rows[] = {
      {"repair, full", 1, 1,
       {IDD_REPAIR_WAY, IDD_REPAIR_DISC_TYPE, IDD_REPAIR_CONFIRMATION, IDD_REPAIR_CONFIRMATION, IDD_REPAIR_CD_PATH,
        IDD_REPAIR_CD_STATUS, IDD_REPAIR_BURN, IDD_REPAIR_MESSAGES, IDD_REPAIR_DESTINATION, IDD_REPAIR_SEARCH, IDD_REPAIR_RESTORE, IDD_RESTORE_KEY_PAGE}},
      {"repair, reduced", 1, 0,
       {IDD_REPAIR_DISK, IDD_REPAIR_DESTINATION_SMALL, IDD_REPAIR_SEARCH_SMALL, IDD_REPAIR_RESTORE_SMALL,
        IDD_RESTORE_KEY_PAGE}},
      {"key", 2, 1, {IDD_GENERATE_KEY, IDD_PRINT_KEY}},
      {"save", 3, 1, {IDD_REPAIR_DESTINATION_SMALL}},
      {"key without print", 4, 1, {IDD_GENERATE_KEY}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_oem.REPAIR_WIZARD_V2 = row.full;
    CRepairWizardSheet sheet(row.mode);
    sheet.SetKeyName(_T("Travel Key"));
    ASSERT_EQ(static_cast<int>(row.templates.size()), sheet.GetPageCount());
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      EXPECT_EQ(row.templates[i], TemplateOf(sheet.GetPage(i))) << i;
      EXPECT_NE(0u, sheet.GetPage(i)->m_psp.dwFlags & PSP_HASHELP) << i;
      // The repair pages head themselves beside their picture; the key and
      // archive pages take the frame's heading, their title.
      const UINT id = row.templates[i];
      const bool ownHeading = id != IDD_RESTORE_KEY_PAGE && id != IDD_GENERATE_KEY && id != IDD_PRINT_KEY;
      EXPECT_EQ(ownHeading, (sheet.GetPage(i)->m_psp.dwFlags & PSP_HIDEHEADER) != 0) << i;
    }
    const KString name = GetProgramName();
    EXPECT_EQ(name.GetLength() <= 15 ? name : KString(), KString(sheet.GetLogoText().GetString()));
  }
  m_oem.REPAIR_WIZARD_V2 = 1;
}

TEST_F(RepairWizardTest, TheKeyPageTakesTheKeyNameOnlyInTheKeyModes) {
  for (int mode : {2, 4}) {
    SCOPED_TRACE(mode);
    RunSheet(
        mode,
        [&](CPropertyPage* page) -> UINT {
          CString name;
          page->GetDlgItemText(IDC_KEY_NAME, name);
          EXPECT_EQ(u"Travel Key", std::u16string(name.GetString()));
          return IDCANCEL;
        },
        _T("Travel Key"));
  }
}

TEST_F(RepairWizardTest, SavingIntoAFolderRecordsTheRepairInformation) {
  MakeConfiguration();
  const std::string folder = m_files.Native("rep");
  fs::create_directories(folder);
  ASSERT_EQ(0, RepairValue());
  int finishes = 0;
  const int result = RunSheet(3, [&](CPropertyPage* page) -> UINT {
    EXPECT_EQ(static_cast<UINT>(IDD_REPAIR_DESTINATION_SMALL), TemplateOf(page));
    if (finishes == 0) {
      // The folder field takes no typing (the button "..." fills it): it
      // looks so, and the page says what chooses the folder.
      CWnd* field = page->GetDlgItem(IDC_REPAIR_DEST_FOLDER);
      EXPECT_TRUE(field->GetStyle() & ES_READONLY);
      EXPECT_EQ(ui::GetCueBanner(field->GetSafeHwnd()), u"");
      const ui::test::Image picture = ui::test::Render(field->GetSafeHwnd());
      EXPECT_EQ(GetSysColor(COLOR_BTNFACE), picture.Pixel(picture.width - 6, picture.height / 2));
      CString status;
      page->GetDlgItemText(IDC_REPAIR_STATUS, status);
      EXPECT_NE(std::u16string::npos, std::u16string(status.GetString()).find(u"The button \"...\" chooses the folder"))
          << ToUtf8(KString(status.GetString()));
    }
    // Finish with no folder chosen: told, and the page stays.
    if (finishes++ == 0) return ID_WIZFINISH;
    EXPECT_TRUE(SawBox(2212));
    EXPECT_EQ(0u, RepairFilesIn(folder).size());
    m_picked = U16(FromUtf8(folder));
    ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_DEST_BROWSE);
    return ID_WIZFINISH;
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_TRUE(SawBox(2751));
  EXPECT_EQ(1u, RepairFilesIn(folder).size());
  EXPECT_EQ(1, RepairValue());
}

TEST_F(RepairWizardTest, SavingOntoAnFtpServerAndRestoringFromIt) {
  MakeConfiguration();
  servertest::CFtpServer server;
  fs::create_directories(m_files.Native("ftp"));
  ASSERT_TRUE(server.Start(m_files.Native("ftp"), m_files.Native("ftproot")));
  AnswerFtpLogon(server.Port());
  EXPECT_EQ(IDOK, RunSheet(3, [&](CPropertyPage* page) -> UINT {
              ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_DEST_FTP_RADIO);
              return ID_WIZFINISH;
            }));
  const std::string stored = m_files.Native("ftproot/") + ToUtf8(CBackupFileNames::REPAIR_DATABASE_FILE);
  ASSERT_TRUE(fs::exists(stored));
  EXPECT_EQ(1, RepairValue());

  LoseConfiguration();
  m_pages.clear();
  const int result = RunSheet(1, [&](CPropertyPage* page) -> UINT {
    switch (TemplateOf(page)) {
      case IDD_REPAIR_WAY:
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_WAY_RESTORE);
        return ID_WIZNEXT;
      case IDD_REPAIR_DESTINATION:
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_DEST_FTP_RADIO);
        return ID_WIZNEXT;
      case IDD_REPAIR_RESTORE:
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_SETTINGS);
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_KEYS);
        return ID_WIZFINISH;
      default:
        ADD_FAILURE() << TemplateOf(page);
        return IDCANCEL;
    }
  });
  EXPECT_EQ(std::vector<UINT>({IDD_REPAIR_WAY, IDD_REPAIR_DESTINATION, IDD_REPAIR_RESTORE}), m_pages);
  EXPECT_NE(IDCANCEL, result);
  EXPECT_TRUE(HasSet(_T("Letters")));
  EXPECT_TRUE(CSecurityProvider().HasKey(_T("Office Key")));
  EXPECT_EQ(7, CProgramRegistryKey(HKEY_CURRENT_USER).GetIntOrDefault(_T("RepairTestValue"), 0));
}

TEST_F(RepairWizardTest, TheLocalSearchFindsTheRepairFileAndTheRestoreBringsEverythingBack) {
  MakeConfiguration();
  const std::string home = UserHomeFolder();
  fs::create_directories(home + "/backups/deep");
  CBackupRestoreConfiguration saved;
  const KString repairFile = CBackupRestoreConfiguration::MakeRepairFileName(FromUtf8(home + "/backups/deep/"));
  ASSERT_TRUE(saved.Save(repairFile));
  // Files the search passes by.
  std::ofstream(home + "/backups/other.dat") << "x";
  std::ofstream(home + "/backups/a.b.dat") << "x";
  LoseConfiguration();
  KString documentsFolder = GetPathOfSpecialFolder(nullptr, CSIDL_PERSONAL);
  if (documentsFolder.IsEmpty()) documentsFolder = GetPathOfSpecialFolder(nullptr, CSIDL_PROFILE);
  const std::string documents = ToUtf8(documentsFolder);
  ASSERT_FALSE(documents.empty());
  CConfigurationInfo today;
  today.m_strMailAddress = _T("today@example.org");
  ASSERT_TRUE(today.Save(CBackupFileNames::GetConfigDB()));

  int searchPage = 0;
  const int result = RunSheet(1, [&](CPropertyPage* page) -> UINT {
    switch (TemplateOf(page)) {
      case IDD_REPAIR_WAY:
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_WAY_RESTORE);
        return ID_WIZNEXT;
      case IDD_REPAIR_DESTINATION:
        return ID_WIZNEXT;
      case IDD_REPAIR_SEARCH: {
        auto* search = dynamic_cast<CRepairSearchPage*>(page);
        // The page's own text, without its title as a heading.
        EXPECT_EQ(HeadingOf(page, IDC_REPAIR_SEARCH_HEADER), u"");
        EXPECT_EQ(HtmlOf(page, IDC_REPAIR_SEARCH_HEADER),
                  U16(GetLangText(search && search->IsSearchDone() ? 3060 : 3059)));
        if (searchPage++ == 0) {
          // The home folder comes first, as a file manager lists it.
          CTreeCtrl& tree = search->GetTree();
          HTREEITEM first = tree.GetRootItem();
          EXPECT_EQ(home + "/", ToUtf8(KString(tree.GetItemText(first).GetString())));
          tree.SetCheck(first, TRUE);
          return ID_WIZNEXT;
        }
        EXPECT_TRUE(search->IsSearchDone());
        EXPECT_EQ(1, search->GetFoundFiles().GetSize());
        EXPECT_EQ(ToUtf8(repairFile), ToUtf8(search->GetFoundFiles()[0]));
        {
          // The found name whole, and both columns within the list.
          TListCtrl& list = search->GetList();
          CRect client;
          list.GetClientRect(&client);
          EXPECT_GT(list.GetColumnWidth(0), 200) << "a name of some 37 characters";
          EXPECT_LE(list.GetColumnWidth(0) + list.GetColumnWidth(1), client.Width());
        }
        if (searchPage == 2) {
          // Next without a choice: told, and the page stays.
          return ID_WIZNEXT;
        }
        EXPECT_TRUE(SawBox(2744));
        search->GetList().SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        return ID_WIZNEXT;
      }
      case IDD_REPAIR_RESTORE: {
        // The language block's text, without the page's title as a heading.
        EXPECT_EQ(HeadingOf(page, IDC_REPAIR_RESTORE_HEADER), u"");
        if (CLangIdentInfo* text = g_pLangManager->FindKeyInNamedBlock(_T("RepairRestorePage"), _T("2176")))
          EXPECT_EQ(HtmlOf(page, IDC_REPAIR_RESTORE_HEADER), U16(text->m_strValue));
        // The boxes start unticked whatever the file holds; the line under
        // them says what an unticked one leaves behind, box by box.
        auto line = [&] {
          CString text;
          page->GetDlgItemText(IDC_REPAIR_RESTORE_STATUS, text);
          return U16(KString(text.GetString()));
        };
        EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_SETTINGS));
        EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_KEYS));
        EXPECT_EQ(U16(GetLangText(IDS_REPAIR_UNTICKED_KEYS) + _T(" ") + GetLangText(IDS_REPAIR_UNTICKED_SETTINGS)), line());
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_SETTINGS);
        EXPECT_EQ(U16(GetLangText(IDS_REPAIR_UNTICKED_KEYS)), line());
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_KEYS);
        EXPECT_EQ(u"", line());
        return ID_WIZFINISH;
      }
      default:
        ADD_FAILURE() << TemplateOf(page);
        return IDCANCEL;
    }
  });
  EXPECT_NE(IDCANCEL, result);
  EXPECT_EQ(3, searchPage);
  EXPECT_TRUE(HasSet(_T("Letters")));
  EXPECT_TRUE(CSecurityProvider().HasKey(_T("Office Key")));
  CConfigurationInfo restored;
  ASSERT_TRUE(restored.Load(CBackupFileNames::GetConfigDB()));
  EXPECT_EQ("me@example.org", ToUtf8(restored.m_strMailAddress));
  // The configuration of before lies in the documents folder, and the box
  // said where.
  const std::vector<std::string> kept = RepairFilesIn(documents);
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ(1, m_htmlBoxes);
  EXPECT_EQ(kept[0], ToUtf8(m_strSafetyCopy));
  CBackupRestoreConfiguration check;
  std::vector<CBackupRestoreConfiguration::CEntry> entries;
  ASSERT_EQ(0, check.ReadRepairFile(FromUtf8(kept[0]), entries));
  bool today_kept = false;
  for (const auto& entry : entries) today_kept = today_kept || entry.Data.find("today@example.org") != std::string::npos;
  EXPECT_TRUE(today_kept);
  ASSERT_EQ(1u, m_htmlTexts.size());
  EXPECT_NE(std::u16string::npos, m_htmlTexts[0].find(U16(FromUtf8(kept[0])))) << "the box names the kept file: " << ToUtf8(KString(m_htmlTexts[0].c_str())) << " / " << kept[0];
}

// On either wizard the settings and keys boxes start unticked even where
// the repair file holds both; the line under them says, whole, what that
// leaves behind. Going back and forth keeps what the user ticked.
TEST_F(RepairWizardTest, TheConfigurationBoxesStartUntickedWhateverTheFileHolds) {
  MakeConfiguration();
  const KString repairFile = CBackupRestoreConfiguration::MakeRepairFileName(FromUtf8(UserHomeFolder() + "/"));
  ASSERT_TRUE(CBackupRestoreConfiguration().Save(repairFile));
  struct Row {
    const char* name;
    int full;
    UINT first, restore;
  } rows[] = {{"full", 1, IDD_REPAIR_WAY, IDD_REPAIR_RESTORE}, {"reduced", 0, IDD_REPAIR_DISK, IDD_REPAIR_RESTORE_SMALL}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_oem.REPAIR_WIZARD_V2 = row.full;
    int shown = 0;
    RunSheet(1, [&](CPropertyPage* page) -> UINT {
      const UINT id = TemplateOf(page);
      if (id == row.first) {
        // The file is handed to the restore page as the search would.
        CRepairRestorePage* restore = m_pSheet->GetRestorePage();
        restore->m_strConfigFile = GenerateTempFileName(nullptr);
        EXPECT_TRUE(CopyFileW(repairFile, restore->m_strConfigFile, FALSE));
        m_pSheet->SetActivePage(restore);
        return kStay;
      }
      EXPECT_EQ(row.restore, id);
      CString line;
      page->GetDlgItemText(IDC_REPAIR_RESTORE_STATUS, line);
      if (shown++ == 0) {
        for (int box : {IDC_REPAIR_RESTORE_SETTINGS, IDC_REPAIR_RESTORE_KEYS}) {
          EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page->GetSafeHwnd(), box))) << box;
          EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(page->GetSafeHwnd(), box)) << box;
        }
        EXPECT_EQ(U16(GetLangText(IDS_REPAIR_UNTICKED_KEYS) + _T(" ") + GetLangText(IDS_REPAIR_UNTICKED_SETTINGS)),
                  U16(KString(line.GetString())));
        // Both notes are read whole in the line's place.
        CWnd* status = page->GetDlgItem(IDC_REPAIR_RESTORE_STATUS);
        CRect place;
        status->GetClientRect(&place);
        EXPECT_LE(GetWrappedTextHeight(status, KString(line.GetString()), place.Width()), place.Height());
        // The user's choice, then the page shown again.
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_KEYS);
        m_pSheet->SetActivePage(m_pSheet->GetPage(0));
        m_pSheet->SetActivePage(page);
        return kStay;
      }
      EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_SETTINGS));
      EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_KEYS));
      EXPECT_EQ(U16(GetLangText(IDS_REPAIR_UNTICKED_SETTINGS)), U16(KString(line.GetString())));
      return IDCANCEL;
    });
    EXPECT_EQ(2, shown);
  }
  m_oem.REPAIR_WIZARD_V2 = 1;
}

// When the configuration of before cannot be kept (here it cannot be
// read), the user may go on, and the box says that nothing was kept
// instead of naming no place.
TEST_F(RepairWizardTest, ARestoreThatKeptNothingSaysSo) {
  MakeConfiguration();
  const std::string home = UserHomeFolder();
  CBackupRestoreConfiguration saved;
  const KString repairFile = CBackupRestoreConfiguration::MakeRepairFileName(FromUtf8(home + "/"));
  ASSERT_TRUE(saved.Save(repairFile));
  LoseConfiguration();
  fs::create_directories(ToUtf8(CBackupFileNames::GetConfigDB()));  // a folder where the file would be
  CRepairRestorePage* restore = nullptr;
  const int result = RunSheet(1, [&](CPropertyPage* page) -> UINT {
    switch (TemplateOf(page)) {
      case IDD_REPAIR_WAY:
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_WAY_RESTORE);
        return ID_WIZNEXT;
      case IDD_REPAIR_DESTINATION:
        // The file is handed to the restore page as the search would.
        restore = m_pSheet->GetRestorePage();
        restore->m_strConfigFile = GenerateTempFileName(nullptr);
        EXPECT_TRUE(CopyFileW(repairFile, restore->m_strConfigFile, FALSE));
        m_pSheet->SetActivePage(restore);
        return kStay;
      case IDD_REPAIR_RESTORE:
        // The keys alone: the settings cannot be written here.
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_KEYS);
        return ID_WIZFINISH;
      default:
        ADD_FAILURE() << TemplateOf(page);
        return IDCANCEL;
    }
  });
  EXPECT_NE(IDCANCEL, result);
  EXPECT_TRUE(CSecurityProvider().HasKey(_T("Office Key")));
  EXPECT_TRUE(m_strSafetyCopy.IsEmpty());
  ASSERT_EQ(1u, m_htmlTexts.size());
  // The schedules of the restored sets follow.
  EXPECT_EQ(0u, m_htmlTexts[0].rfind(U16(GetLangText(IDS_REPAIR_RESTORED_NOTHING_KEPT)), 0)) << ToUtf8(KString(m_htmlTexts[0].c_str()));
}

// The restored sets keep their schedules, and a fresh home has no task of
// them: the restore writes each set's task again, as saving the set does,
// and its last message says which sets are scheduled again and which are
// not, and why.
TEST_F(RepairWizardTest, TheRestoredSetsAreScheduledAgainAndTheLastMessageSaysWhich) {
  // Without cron the message says the runs wait for it, and how to start it.
  ov::test::CFixedCronAnswer cron(false);
  MakeConfiguration();
  {
    CDirInfo daily;
    daily.m_strDescription = _T("Photos");
    daily.m_strStoragePath = m_files.Path("storage") + _T("/");
    daily.m_Trigger.m_bOn = TRUE;  // daily at 12
    ASSERT_EQ(CDirInfo::SAVE_OK, daily.Save());
  }
  const std::string home = UserHomeFolder();
  CBackupRestoreConfiguration saved;
  const KString repairFile = CBackupRestoreConfiguration::MakeRepairFileName(FromUtf8(home + "/"));
  ASSERT_TRUE(saved.Save(repairFile));
  LoseConfiguration();
  std::string table;
  ASSERT_TRUE(CCrontab().Read(table));
  ASSERT_EQ(std::string::npos, table.find("Photos"));
  const int result = RunSheet(1, [&](CPropertyPage* page) -> UINT {
    switch (TemplateOf(page)) {
      case IDD_REPAIR_WAY:
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_WAY_RESTORE);
        return ID_WIZNEXT;
      case IDD_REPAIR_DESTINATION: {
        // The file is handed to the restore page as the search would.
        CRepairRestorePage* restore = m_pSheet->GetRestorePage();
        restore->m_strConfigFile = GenerateTempFileName(nullptr);
        EXPECT_TRUE(CopyFileW(repairFile, restore->m_strConfigFile, FALSE));
        m_pSheet->SetActivePage(restore);
        return kStay;
      }
      case IDD_REPAIR_RESTORE:
        return ID_WIZFINISH;
      default:
        ADD_FAILURE() << TemplateOf(page);
        return IDCANCEL;
    }
  });
  EXPECT_NE(IDCANCEL, result);
  ASSERT_TRUE(HasSet(_T("Photos")));
  // The task is the one saving the set writes: its run line is in the table.
  ASSERT_TRUE(CCrontab().Read(table));
  EXPECT_NE(std::string::npos, table.find("/GS:Photos")) << table;
  EXPECT_EQ(std::string::npos, table.find("/GS:Letters")) << table;
  ASSERT_EQ(1u, m_htmlTexts.size());
  const std::string said = ToUtf8(KString(m_htmlTexts[0].c_str()));
  EXPECT_NE(std::string::npos, said.find("The schedules of these sets are written again, as saving a set writes them:<BR>Photos (next run "))
      << said;
  EXPECT_NE(std::string::npos, said.find("These sets are not scheduled:<BR>Letters: it has no schedule")) << said;
  EXPECT_NE(std::string::npos, said.find("Cron does not run on this computer, so the scheduled runs do not happen until it runs. "
                                         "An administrator starts it with: <TT>" +
                                         ToUtf8(CWindowsScheduleAPI::GetCronStartCommand()) + "</TT>"))
      << said;
}

TEST_F(RepairWizardTest, AHostileRepairFileIsRefusedAndChangesNothing) {
  MakeConfiguration();
  const std::string home = UserHomeFolder();
  fs::create_directories(home + "/rep");
  const std::string hostile = home + "/rep/evil.rep";
  {
    int error = 0;
    zip_t* archive = zip_open(hostile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(nullptr, archive);
    const std::string header = std::string(CBackupRestoreConfiguration::HEADER) + "\r\n";
    const std::string config = "Format=1\r\nMailAddress=evil@example.org\r\n";
    zip_file_add(archive, "ovindo-repair.txt", zip_source_buffer(archive, header.data(), header.size(), 0), 0);
    zip_file_add(archive, "../config.dat", zip_source_buffer(archive, config.data(), config.size(), 0), 0);
    ASSERT_EQ(0, zip_close(archive));
  }
  const std::string before = ReadBytes(ToUtf8(CBackupFileNames::GetConfigDB()));
  int searchPage = 0;
  RunSheet(1, [&](CPropertyPage* page) -> UINT {
    switch (TemplateOf(page)) {
      case IDD_REPAIR_WAY:
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_WAY_RESTORE);
        return ID_WIZNEXT;
      case IDD_REPAIR_DESTINATION:
        return ID_WIZNEXT;
      case IDD_REPAIR_SEARCH: {
        auto* search = dynamic_cast<CRepairSearchPage*>(page);
        if (searchPage++ == 0) {
          search->GetTree().SetCheck(search->GetTree().GetRootItem(), TRUE);
          return ID_WIZNEXT;
        }
        search->GetList().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        return ID_WIZNEXT;
      }
      case IDD_REPAIR_RESTORE:
        ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_RESTORE_SETTINGS);
        return ID_WIZFINISH;
      default:
        return IDCANCEL;
    }
  });
  EXPECT_TRUE(SawBox(2756));
  EXPECT_EQ(before, ReadBytes(ToUtf8(CBackupFileNames::GetConfigDB())));
  EXPECT_FALSE(fs::exists(fs::path(ToUtf8(CBackupFileNames::GetConfigDB())).parent_path().parent_path() / "config.dat"));
}

TEST_F(RepairWizardTest, CancelOnEachPageLeavesEverythingAsItWas) {
  MakeConfiguration();
  const std::string before = ReadBytes(ToUtf8(CBackupFileNames::GetSetDB()));
  struct Row {
    const char* name;
    int mode;
    UINT cancelAt;
  } rows[] = {
      {"way", 1, IDD_REPAIR_WAY},
      {"destination", 1, IDD_REPAIR_DESTINATION},
      {"search", 1, IDD_REPAIR_SEARCH},
      {"save", 3, IDD_REPAIR_DESTINATION_SMALL},
      {"key", 2, IDD_GENERATE_KEY},
      {"key without print", 4, IDD_GENERATE_KEY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_pages.clear();
    const int result = RunSheet(row.mode, [&](CPropertyPage* page) -> UINT {
      if (TemplateOf(page) == row.cancelAt) return IDCANCEL;
      if (TemplateOf(page) == IDD_REPAIR_WAY) ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_WAY_RESTORE);
      return ID_WIZNEXT;
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(row.cancelAt, m_pages.back());
  }
  EXPECT_EQ(before, ReadBytes(ToUtf8(CBackupFileNames::GetSetDB())));
  EXPECT_EQ(0, RepairValue());
}

// The result page lists the instructions as the file has them: each line
// is one item of the list, in the file's order, paragraphs, tables, steps
// and commands alike.
TEST_F(RepairWizardTest, TheResultListsTheInstructionsLineByLine) {
  const struct {
    const char* name;
    std::vector<const char16_t*> lines;
  } rows[] = {
      {"a paragraph",
       {u"What the medium restores: the system's settings (/etc), the boot files",
        u"and kernels (/boot), the kernels' modules (below /usr/lib/modules, with", u"the link.", u"",
        u"Next paragraph."}},
      {"a table after a colon",
       {u"The volumes of this computer when the medium was made:", u"/                (12051 MB/12051 MB)",
        u"/home            (200 MB/900 MB)"}},
      {"numbered steps with their hanging lines",
       {u"1. Start the computer from this medium (choose the optical drive or USB",
        u"   medium in the start menu of the computer's firmware).",
        u"2. Choose \"Recover this computer\". The recovery program lists the volumes",
        u"   on the medium and the disks of the computer."}},
      {"commands, long or short",
       {u"   type as root (the restored disk is /dev/sdX here, its first partition", u"   holds \"/\"):", u"",
        u"    dpkg --set-selections < /var/lib/ovindo/recovery/package-selections.txt",
        u"    apt-get -o Dpkg::Options::=--force-confold dselect-upgrade"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = m_files.Native(std::string("instructions-") + std::to_string(&row - rows) + ".txt");
    {
      std::ofstream out(path, std::ios::binary);
      for (const char16_t* line : row.lines) out << ToUtf8(KString(line)) << "\r\n";
    }
    CRepairMediaInfo info;
    info.InstructionsFile = FromUtf8(path);
    CRepairMessagesPage page(&info);
    CPropertySheet sheet(_T("Result"));
    sheet.SetWizardMode();
    sheet.AddPage(&page);
    std::vector<std::u16string> got;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      auto* list = static_cast<CListBox*>(page.GetDlgItem(IDC_REPAIR_RESULT_LIST));
      for (int i = 0; list && i < list->GetCount(); ++i) {
        CString text;
        list->GetText(i, text);
        got.push_back(text.str());
      }
      ::PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    });
    sheet.DoModal();
    EXPECT_EQ(got, std::vector<std::u16string>(row.lines.begin(), row.lines.end()));
  }
}

// The full wizard's first page asks its question as a heading over its
// choices; the reduced wizard's first page keeps its plain text, centred,
// from its language block.
TEST_F(RepairWizardTest, EachWizardsFirstPageKeepsItsOwnKindOfText) {
  for (int full : {1, 0}) {
    SCOPED_TRACE(full);
    m_oem.REPAIR_WIZARD_V2 = full;
    bool seen = false;
    RunSheet(1, [&](CPropertyPage* page) -> UINT {
      seen = true;
      if (full) {
        EXPECT_EQ(TemplateOf(page), static_cast<UINT>(IDD_REPAIR_WAY));
        EXPECT_EQ(HeadingOf(page, IDC_REPAIR_WAY_HEADER), u"What do you want to do?");
        return IDCANCEL;
      }
      EXPECT_EQ(TemplateOf(page), static_cast<UINT>(IDD_REPAIR_DISK));
      HWND header = ::GetDlgItem(page->GetSafeHwnd(), IDC_REPAIR_DISK_HEADER);
      EXPECT_EQ(dynamic_cast<CHTMLStatic*>(CWnd::FromHandlePermanent(header)), nullptr) << "plain text, no markup";
      EXPECT_EQ(SS_CENTER, ::GetWindowLongPtrW(header, GWL_STYLE) & SS_TYPEMASK) << "centred";
      CString text;
      page->GetDlgItemText(IDC_REPAIR_DISK_HEADER, text);
      CLangIdentInfo* own = g_pLangManager->FindKeyInNamedBlock(_T("RepairDiskPage"), _T("1866"));
      EXPECT_NE(own, nullptr);
      if (own) {
        EXPECT_EQ(U16(KString(text.GetString())), U16(own->m_strValue));
        EXPECT_EQ(std::u16string::npos, U16(own->m_strValue).find(u'<')) << "no markup in the text";
      }
      return IDCANCEL;
    });
    EXPECT_TRUE(seen);
  }
  m_oem.REPAIR_WIZARD_V2 = 1;
}

TEST_F(RepairWizardTest, TheKeyWizardMakesAKeyWithAndWithoutItsPrintPage) {
  struct Row {
    const char* name;
    int mode;
    const char16_t* key;
    std::vector<UINT> pages;
  } rows[] = {
      {"with print", 2, u"Key Two", {IDD_GENERATE_KEY, IDD_PRINT_KEY}},
      {"without print", 4, u"Key Four", {IDD_GENERATE_KEY}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_pages.clear();
    const int result = RunSheet(row.mode, [&](CPropertyPage* page) -> UINT {
      if (TemplateOf(page) == IDD_PRINT_KEY) return ID_WIZFINISH;  // not printed: asked, and Yes
      HWND hwnd = page->GetSafeHwnd();
      ui::test::TypeText(hwnd, IDC_KEY_NAME, row.key);
      ui::test::TypeText(hwnd, IDC_KEY_PASSWORD, u"key password");
      ui::test::TypeText(hwnd, IDC_KEY_CONFIRM, u"key password");
      return row.pages.size() > 1 ? ID_WIZNEXT : ID_WIZFINISH;
    });
    EXPECT_EQ(ID_WIZFINISH, result);
    EXPECT_EQ(row.pages, m_pages);
    EXPECT_TRUE(CSecurityProvider().HasKey(row.key));
  }
}

TEST_F(RepairWizardTest, TheOfferBeforeABackupAsksUntilTheRepairInformationIsSaved) {
  RegisterRecoveryWindowRoads();
  MakeConfiguration();
  const std::string folder = m_files.Native("offer");
  fs::create_directories(folder);
  m_picked = U16(FromUtf8(folder));
  int wizards = 0;
  std::function<void(HWND)> hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    if (!dynamic_cast<CRepairWizardSheet*>(CWnd::FromHandlePermanent(hwnd))) return;
    ++wizards;
    auto* sheet = dynamic_cast<CRepairWizardSheet*>(CWnd::FromHandlePermanent(hwnd));
    EXPECT_EQ(3, sheet->GetMode());
    ui::test::Click(sheet->GetActivePage()->GetSafeHwnd(), IDC_REPAIR_DEST_BROWSE);
    ui::test::Click(hwnd, ID_WIZFINISH);
  };

  // No: nothing is saved, and the next run asks again.
  m_boxAnswer = IDNO;
  ui::SetModalHook(hook);
  OfferRepairBackup();
  EXPECT_EQ(1u, m_boxes.size());
  EXPECT_EQ(0, wizards);
  // Yes: the wizard saves, and no run asks again.
  m_boxAnswer = IDYES;
  OfferRepairBackup();
  EXPECT_EQ(1, wizards);
  EXPECT_EQ(1, RepairValue());
  const size_t asked = m_boxes.size();
  OfferRepairBackup();
  EXPECT_EQ(asked, m_boxes.size());
  EXPECT_EQ(1, wizards);
  ui::SetModalHook(nullptr);
  EXPECT_EQ(1u, RepairFilesIn(folder).size());
}

// No sequence of the wizard holds the search page in remote mode: it is
// driven here on a sheet of its own.
TEST_F(RepairWizardTest, TheRemoteSearchDownloadsTheRepairFilesOfAnS3Storage) {
  ASSERT_EQ("", onlinetest::MissingServers());
  MakeConfiguration();
  onlinetest::CS3Server server;
  ASSERT_TRUE(server.Start(m_files.Native("s3")));
  CLocalRemoteBackupStorages pair;
  pair.GetLocal().m_strStoragePath = m_files.Path("storage") + _T("/");
  CBackupStorageInfo& remote = pair.GetRemote();
  remote.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  remote.m_FTPLogon.m_strServer = FromUtf8("s3://ovbucket/pc1?endpoint=http://127.0.0.1:" + std::to_string(server.Port()) +
                                           "&region=" + onlinetest::CS3Server::REGION);
  remote.m_FTPLogon.m_strUser = FromUtf8(onlinetest::CS3Server::KEY);
  remote.m_FTPLogon.m_strPassword = FromUtf8(onlinetest::CS3Server::SECRET);
  ASSERT_TRUE(pair.Save());
  {
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(remote, errors));
    ASSERT_NE(nullptr, storage.get());
    try {
      SaveRepairInformation(*storage);
    } catch (const CBackupStorageProcessor::Exception& failure) {
      std::string lines;
      for (int i = 0; i < failure.Lines.GetSize(); ++i) lines += ToUtf8(failure.Lines[i]) + "\n";
      FAIL() << "the repair information could not be sent:\n" << lines;
    }
  }

  CPropertySheet sheet(_T("search"));
  sheet.SetWizardMode();
  CRepairSearchPage search(IDD_REPAIR_SEARCH, CRepairSearchPage::MODE_REMOTE);
  CRepairRestorePage restore(IDD_REPAIR_RESTORE);
  search.m_pRestorePage = &restore;
  sheet.AddPage(&search);
  sheet.AddPage(&restore);
  bool listed = false;
  // The page starts its search by itself as it shows, inside the sheet's
  // own message loop: a helper waits (with a deadline) until the list is
  // there and acts through the window thread.
  std::thread helper;
  std::function<void(HWND)> hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    if (CWnd::FromHandlePermanent(hwnd) != &sheet) return;
    helper = std::thread([&, hwnd] {
      bool done = false;
      for (int i = 0; i < 12000 && !done; ++i) {
        ui::RunOnGuiThread([&] { done = search.IsSearchDone() && !search.IsSearching(); });
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ui::RunOnGuiThread([&] {
        EXPECT_TRUE(done);
        if (done && search.GetFoundFiles().GetSize() == 1) {
          EXPECT_EQ(ToUtf8(CRepairSearchPage::GetRemoteRepairFolder() + CBackupFileNames::REPAIR_DATABASE_FILE),
                    ToUtf8(search.GetFoundFiles()[0]));
          listed = true;
          search.GetList().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
          ui::test::Click(hwnd, ID_WIZNEXT);
          EXPECT_EQ(&restore, sheet.GetActivePage());
        }
        ui::test::Click(hwnd, IDCANCEL);
      });
    });
  };
  ui::SetModalHook(hook);
  sheet.DoModal();
  ui::SetModalHook(nullptr);
  if (helper.joinable()) helper.join();
  EXPECT_TRUE(listed);
  ASSERT_FALSE(restore.m_strConfigFile.IsEmpty());
  CBackupRestoreConfiguration check;
  std::vector<CBackupRestoreConfiguration::CEntry> entries;
  EXPECT_EQ(0, check.ReadRepairFile(restore.m_strConfigFile, entries));
  EXPECT_TRUE(restore.m_strSetsFile.IsEmpty());
}

TEST_F(RepairWizardTest, TheSearchListsOnlyRepairInformation) {
  struct Row {
    const char16_t* name;
    bool listed;
  } rows[] = {
      {u"repair_backup_05.03.2024_09.07.03.rep", true}, {u"mainsets.dat", true},
      {u"MainSets_2.dat", true},                         {u"mainsets.dat.pgp", true},
      {u"backup.dat", false},                            {u"a.b.dat", false},
      {u"other.dat.pgp", false},                         {u"notes.txt", false},
      {u"x.cat", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(KString(row.name)));
    EXPECT_EQ(row.listed, CRepairSearchPage::IsRepairFileName(row.name) != FALSE);
  }
}

// The recovery-media road, walked as a user walks it, with a build of a
// small sample system: the confirmation holds the wizard until its first
// choice is picked, a path where no image can be written is refused with
// its text, Cancel is refused while the build runs, and the result page
// shows the instructions of a good build or the errors of a failed one. A
// failed build leaves no image, no half image and no temporary tree.
// The rescue system's kernel and modules are stand-ins: the image is made
// but not booted here (the boot test boots a real one).
TEST_F(RepairWizardTest, TheMediaRoadMakesAnImageOrShowsWhyNot) {
  const std::string root = m_files.Native("system");
  fs::create_directories(root);
  ov::test::MakeSampleTree(root);
  const std::string kernel = m_files.Native("kernel");
  fs::create_directories(kernel + "/modules/kernel/fs/isofs");
  std::ofstream(kernel + "/vmlinuz") << "kernel";
  std::ofstream(kernel + "/modules/kernel/fs/isofs/isofs.ko") << "module";
  const std::string temp = m_files.Native("temp");
  fs::create_directories(temp);
  servertest::CFtpServer server;
  fs::create_directories(m_files.Native("ftp"));
  ASSERT_TRUE(server.Start(m_files.Native("ftp"), m_files.Native("ftproot")));
  AnswerFtpLogon(server.Port());

  struct Row {
    const char* name;
    bool kernelThere;
    bool upload;
    bool recorders;  // two recorders of files, the second one chosen
    int header;
  } rows[] = {
      {"made and uploaded", true, true, false, IDS_REPAIR_RESULT_OK},
      {"made, uploaded and written to a disc", true, true, true, IDS_REPAIR_RESULT_BURNED},
      {"no kernel", false, true, true, IDS_REPAIR_RESULT_ERRORS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string image = m_files.Native(std::string(row.name) + "/Recovery.iso");
    fs::create_directories(fs::path(image).parent_path());
    fs::remove(m_files.Native("ftproot/Recovery.iso"));
    m_pages.clear();
    m_boxes.clear();
    KString instructions;
    std::vector<std::u16string> shown;
    std::u16string header;
    m_onSheet = [&](CRepairWizardSheet* sheet) {
      CRecoveryMediaBuild::CSettings& build = sheet->GetMediaInfo().Build;
      // This computer with the program's folder, named without a final
      // separator (the build joins names to it); the test's system instead.
      EXPECT_EQ(KString(_T("/")), build.SystemRoot);
      EXPECT_FALSE(build.ProgramFolder.IsEmpty());
      EXPECT_NE(TCHAR('/'), build.ProgramFolder[build.ProgramFolder.GetLength() - 1]);
      build.SystemRoot = FromUtf8(root);
      build.TempFolder = FromUtf8(temp);
      build.ProgramFolder.Empty();
      build.Boot.KernelImage = row.kernelThere ? kernel + "/vmlinuz" : kernel + "/none";
      build.Boot.ModulesFolder = kernel + "/modules";
    };
    // Two recorders that write files, listed by model and path with their
    // blank discs; the image goes onto the one chosen.
    const std::string discs[] = {m_files.Native(std::string(row.name) + "/first.iso"),
                                 m_files.Native(std::string(row.name) + "/second.iso")};
    for (const std::string& disc : discs) std::ofstream(disc).close();
    CReserveConfDB().SetValue(CDiscDriveLibrary::FILE_RECORDERS_SETTING,
                              row.recorders ? FromUtf8(discs[0]) + _T(":") + FromUtf8(discs[1]) : KString());
    std::vector<std::u16string> recorders;
    int confirmations = 0;
    bool refusedPath = false;
    std::vector<std::u16string> buildLines;
    std::vector<bool> boldLines;
    const int result = RunSheet(1, [&](CPropertyPage* page) -> UINT {
      HWND hwnd = page->GetSafeHwnd();
      switch (TemplateOf(page)) {
        case IDD_REPAIR_WAY:
          ui::test::Click(hwnd, IDC_REPAIR_WAY_MEDIA);
          return ID_WIZNEXT;
        case IDD_REPAIR_DISC_TYPE:
          // The removable drive follows the CD image's lines.
          EXPECT_GE(GapBelowText(page, IDC_REPAIR_DISC_IMAGE_TEXT, IDC_REPAIR_DISC_RULE), 0);
          EXPECT_LE(GapBelowText(page, IDC_REPAIR_DISC_IMAGE_TEXT, IDC_REPAIR_DISC_RULE),
                    PlaceOf(page, IDC_REPAIR_DISC_REMOVABLE).Height());
          // Without a removable drive the choice is greyed and its list
          // stays empty; the tips of both say why.
          if (!::IsWindowEnabled(::GetDlgItem(hwnd, IDC_REPAIR_DISC_REMOVABLE))) {
            auto* drives = static_cast<CComboBox*>(page->GetDlgItem(IDC_REPAIR_DISC_DRIVES));
            EXPECT_EQ(0, drives->GetCount());
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(hwnd, IDC_REPAIR_DISC_DRIVES)));
            for (int id : {IDC_REPAIR_DISC_REMOVABLE, IDC_REPAIR_DISC_DRIVES}) {
              CString tip;
              dynamic_cast<CRepairDiscTypePage*>(page)->GetTips().GetText(tip, page->GetDlgItem(id));
              EXPECT_EQ(U16(GetLangText(IDS_REPAIR_NO_REMOVABLE_DRIVE)), tip.str()) << id;
            }
          }
          return ID_WIZNEXT;
        case IDD_REPAIR_CONFIRMATION:
          if (dynamic_cast<CRepairMBRPage*>(page)) {
            ui::test::Click(hwnd, IDC_REPAIR_CHOICE_SECOND);
            return ID_WIZNEXT;
          }
          // Next stays disabled until the first choice is picked.
          ++confirmations;
          EXPECT_FALSE(ui::test::Click(m_pSheet->GetSafeHwnd(), ID_WIZNEXT));
          ui::test::Click(hwnd, IDC_REPAIR_CHOICE_SECOND);
          EXPECT_FALSE(ui::test::Click(m_pSheet->GetSafeHwnd(), ID_WIZNEXT));
          EXPECT_EQ(page, m_pSheet->GetActivePage());
          ui::test::Click(hwnd, IDC_REPAIR_CHOICE_FIRST);
          return ID_WIZNEXT;
        case IDD_REPAIR_CD_PATH:
          if (!refusedPath) {
            refusedPath = true;
            page->SetDlgItemText(IDC_REPAIR_CDPATH_PATH, FromUtf8(m_files.Native("missing/folder/Recovery.iso")));
            return ID_WIZNEXT;
          }
          EXPECT_TRUE(SawBox(IDS_REPAIR_IMAGE_UNWRITABLE));
          // The place right below the question, not at the page's foot.
          EXPECT_LE(GapBelowText(page, IDC_REPAIR_CDPATH_HEADER, IDC_REPAIR_CDPATH_BROWSE),
                    2 * PlaceOf(page, IDC_REPAIR_CDPATH_BROWSE).Height());
          EXPECT_GE(GapBelowText(page, IDC_REPAIR_CDPATH_HEADER, IDC_REPAIR_CDPATH_BROWSE), 0);
          // Browsing starts where the image would go now.
          ui::SetFileDialogHook([&](const ui::FileDialogRequest& request, int*) {
            EXPECT_EQ(U16(FromUtf8(m_files.Native("missing/folder"))), request.initialDir);
            return std::vector<std::u16string>{U16(FromUtf8(image))};
          });
          ui::test::Click(hwnd, IDC_REPAIR_CDPATH_BROWSE);
          ui::SetFileDialogHook(nullptr);
          if (row.upload) ui::test::Click(hwnd, IDC_REPAIR_CDPATH_UPLOAD);
          return ID_WIZNEXT;
        case IDD_REPAIR_CD_STATUS: {
          // The build has started and its page has not polled it yet:
          // closing the sheet is refused now, whatever the worker does.
          EXPECT_FALSE(m_pSheet->GetDlgItem(IDCANCEL)->IsWindowEnabled());
          EXPECT_FALSE(m_pSheet->PressButton(PSBTN_CANCEL));
          m_pSheet->SendMessage(WM_CLOSE);
          EXPECT_TRUE(::IsWindowVisible(m_pSheet->GetSafeHwnd()));
          EXPECT_EQ(page, m_pSheet->GetActivePage());
          // Its steps follow its text as a list of it.
          EXPECT_GE(GapBelowText(page, IDC_REPAIR_BUILD_TEXT, IDC_REPAIR_BUILD_LINE1), 0);
          EXPECT_LE(GapBelowText(page, IDC_REPAIR_BUILD_TEXT, IDC_REPAIR_BUILD_LINE1),
                    2 * PlaceOf(page, IDC_REPAIR_BUILD_LINE1).Height());
          // It goes on by itself once the build has ended.
          if (!ui::PumpMessagesUntil([&] { return m_pSheet->GetActivePage() != page; }, 120000)) {
            ADD_FAILURE() << "the build page did not go on";
            return IDCANCEL;
          }
          // Each step the build went through stays named on its line; a
          // build that could not write its boot files never got to the
          // medium.
          for (int id : {IDC_REPAIR_BUILD_LINE1, IDC_REPAIR_BUILD_LINE2, IDC_REPAIR_BUILD_LINE3,
                         IDC_REPAIR_BUILD_LINE4}) {
            CString line;
            page->GetDlgItemText(id, line);
            buildLines.push_back(line.GetString());
            // The step the build got to last stands out from those it passed.
            LOGFONTW lf{};
            CFont* font = page->GetDlgItem(id)->GetFont();
            EXPECT_TRUE(font && font->GetLogFont(&lf));
            boldLines.push_back(lf.lfWeight >= FW_BOLD);
          }
          return kStay;
        }
        case IDD_REPAIR_BURN: {
          auto* list = static_cast<CListBox*>(page->GetDlgItem(IDC_REPAIR_BURN_WRITERS));
          for (int i = 0; list && i < list->GetCount(); ++i) {
            CString line;
            list->GetText(i, line);
            recorders.push_back(line.GetString());
          }
          if (!row.recorders) {
            // Recorders of this machine: the disc is written later.
            ui::test::Click(hwnd, IDC_REPAIR_BURN_NOW);
            return ID_WIZNEXT;
          }
          list->SetCurSel(1);
          return ID_WIZNEXT;
        }
        case IDD_REPAIR_MESSAGES: {
          // The media are made: Finish is the only way on; Cancel stays.
          EXPECT_FALSE(m_pSheet->GetDlgItem(ID_WIZBACK)->IsWindowEnabled());
          EXPECT_TRUE(m_pSheet->GetDlgItem(IDCANCEL)->IsWindowEnabled());
          EXPECT_TRUE(m_pSheet->GetDlgItem(ID_WIZFINISH)->IsWindowEnabled());
          CString text;
          page->GetDlgItemText(IDC_REPAIR_RESULT_HEADER, text);
          header = text.GetString();
          // Headed as every page of the wizard; the list starts a line
          // below the heading's few lines and reaches down to the buttons.
          EXPECT_FALSE(HeadingOf(page, IDC_REPAIR_RESULT_HEADER).empty());
          EXPECT_GE(GapBelowText(page, IDC_REPAIR_RESULT_HEADER, IDC_REPAIR_RESULT_LIST), 0);
          EXPECT_LE(GapBelowText(page, IDC_REPAIR_RESULT_HEADER, IDC_REPAIR_RESULT_LIST),
                    PlaceOf(page, IDC_REPAIR_RESULT_PRINT).Height());
          EXPECT_LE(PlaceOf(page, IDC_REPAIR_RESULT_PRINT).top - PlaceOf(page, IDC_REPAIR_RESULT_LIST).bottom,
                    PlaceOf(page, IDC_REPAIR_RESULT_PRINT).Height());
          auto* list = static_cast<CListBox*>(page->GetDlgItem(IDC_REPAIR_RESULT_LIST));
          // The lines are there to read: none is chosen.
          if (list) list->SetCurSel(0);
          if (list) EXPECT_EQ(LB_ERR, list->GetCurSel());
          for (int i = 0; list && i < list->GetCount(); ++i) {
            list->GetText(i, text);
            shown.push_back(text.GetString());
          }
          instructions = m_pSheet->GetMediaInfo().InstructionsFile;
          // Listed and saved as the build wrote them, a line an item.
          const std::string saved = m_files.Native(std::string(row.name) + "/saved.txt");
          ui::SetFileDialogHook([&](const ui::FileDialogRequest&, int*) {
            return std::vector<std::u16string>{U16(FromUtf8(saved))};
          });
          ui::test::Click(hwnd, IDC_REPAIR_RESULT_SAVE);
          ui::SetFileDialogHook(nullptr);
          const auto words = [](const std::string& text) {
            std::istringstream in(text);
            std::vector<std::string> all;
            for (std::string word; in >> word;) all.push_back(word);
            return all;
          };
          std::string lines;
          for (const std::u16string& line : shown) lines += ToUtf8(KString(line.c_str())) + "\r\n";
          const std::string file = ReadBytes(saved);
          EXPECT_EQ(words(lines), words(file));
          EXPECT_EQ(lines, file);
          const auto unix = [](std::string text) {
            for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
            return text;
          };
          if (row.kernelThere) EXPECT_EQ(unix(file), unix(ReadBytes(ToUtf8(instructions))));
          // And printed (into a PDF file here).
          const std::string printed = m_files.Native(std::string(row.name) + "/printed.pdf");
          ui::SetPrintToPdf(U16(FromUtf8(printed)));
          ui::test::Click(hwnd, IDC_REPAIR_RESULT_PRINT);
          ui::SetPrintToPdf(u"");
          EXPECT_EQ("%PDF", ReadBytes(printed).substr(0, 4));
          return ID_WIZFINISH;
        }
        default:
          ADD_FAILURE() << TemplateOf(page);
          return IDCANCEL;
      }
    });
    m_onSheet = nullptr;
    EXPECT_EQ(ID_WIZFINISH, result);
    EXPECT_EQ(1, confirmations);
    const std::vector<std::u16string> steps = {U16(GetLangText(IDS_RECOVERY_COLLECTING)),
                                               U16(GetLangText(IDS_RECOVERY_COLLECTED)),
                                               U16(GetLangText(IDS_RECOVERY_WRITING_IMAGES)),
                                               row.kernelThere ? U16(GetLangText(IDS_RECOVERY_WRITING_MEDIUM)) : u""};
    EXPECT_EQ(steps, buildLines);
    // Every step in the page's own font: none stands out.
    EXPECT_EQ((std::vector<bool>{false, false, false, false}), boldLines);
    EXPECT_FALSE(steps[0].empty());
    EXPECT_EQ(U16(GetLangText(row.header)), header) << (shown.empty() ? std::string() : ToUtf8(KString(shown[0].c_str())));
    ASSERT_FALSE(shown.empty());
    if (row.kernelThere) {
      // A real ISO 9660 image, and the instructions of its medium.
      const std::string bytes = ReadBytes(image);
      ASSERT_GT(bytes.size(), 0x8006u);
      EXPECT_EQ("CD001", bytes.substr(0x8001, 5));
      // The instructions, after the note of a missing boot record (and
      // its blank line) when the first disk's boot sector held none.
      const size_t blank = static_cast<size_t>(std::find(shown.begin(), shown.end(), u"") - shown.begin());
      EXPECT_TRUE(shown[0].find(u"Ovindo") != std::u16string::npos ||
                  (blank + 1 < shown.size() && shown[blank + 1].find(u"Ovindo") != std::u16string::npos));
      EXPECT_EQ(bytes, ReadBytes(m_files.Native("ftproot/Recovery.iso")));
      EXPECT_FALSE(instructions.IsEmpty());
    } else {
      EXPECT_FALSE(fs::exists(image));
      // The message says where the build looked and what the user does.
      const KString error = g_pLangManager->GetMessage(IDS_RECOVERY_NO_KERNEL, FromUtf8(CRecoveryBootMedia::RunningRelease()),
                                                       FromUtf8(kernel + "/none"), FromUtf8(kernel + "/modules"));
      EXPECT_NE(std::u16string::npos, shown[0].find(U16(error))) << ToUtf8(KString(shown[0].c_str()));
      EXPECT_NE(std::u16string::npos, shown[0].find(u"apt-get install linux-image-amd64"));
    }
    if (row.kernelThere && row.recorders) {
      ASSERT_EQ(2u, recorders.size());
      for (int i = 0; i < 2; ++i) {
        const std::u16string named = u"Disc image (stdio:" + U16(FromUtf8(discs[i])) + u") \u2014 Blank disc, ";
        EXPECT_EQ(named, recorders[i].substr(0, named.size())) << "the recorder, its path and its disc's room";
      }
      EXPECT_EQ(0u, fs::file_size(discs[0])) << "the recorder not chosen";
      EXPECT_EQ(ReadBytes(image), ReadBytes(discs[1]).substr(0, ReadBytes(image).size())) << "the one chosen";
    }
    // Only a made image is sent.
    EXPECT_EQ(row.kernelThere, fs::exists(m_files.Native("ftproot/Recovery.iso")));
    EXPECT_FALSE(fs::exists(image + ".part"));
    // The instruction file went with the wizard; the build left nothing.
    if (!instructions.IsEmpty()) EXPECT_FALSE(fs::exists(ToUtf8(instructions)));
    EXPECT_TRUE(fs::is_empty(temp)) << temp;
    EXPECT_FALSE(fs::exists(m_files.Native("missing")));
  }
}

// Where an image may go: a new file is tried and removed again; an existing
// file is never emptied by the check.
TEST_F(RepairWizardTest, TheImagePathIsCheckedWithoutHarmingWhatIsThere) {
  fs::create_directories(m_files.Native("out/folder.iso"));
  std::ofstream(m_files.Native("out/old.iso")) << "old image";
  struct Row {
    const char* name;
    std::string path;
    int problem;
  } rows[] = {
      {"new file", m_files.Native("out/new.iso"), 0},
      {"existing file", m_files.Native("out/old.iso"), 0},
      {"missing folder", m_files.Native("none/new.iso"), IDS_REPAIR_IMAGE_UNWRITABLE},
      {"a folder's path", m_files.Native("out/"), IDS_REPAIR_IMAGE_UNWRITABLE},
      {"a folder", m_files.Native("out/folder.iso"), IDS_REPAIR_IMAGE_EXISTS},
      {"empty", "", IDS_REPAIR_IMAGE_UNWRITABLE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.problem, CRepairCDPathPage::CheckImagePath(FromUtf8(row.path)));
  }
  EXPECT_FALSE(fs::exists(m_files.Native("out/new.iso")));
  EXPECT_EQ("old image", ReadBytes(m_files.Native("out/old.iso")));
}

// The image is proposed where no backup set takes it: the home folder,
// unless a set saves files from there; then the per-user data folder, which
// no set takes. Never the documents folder that a Documents set saves.
TEST_F(RepairWizardTest, TheImageIsProposedOutsideTheSetsFolders) {
  KString home = GetPathOfSpecialFolder(nullptr, CSIDL_PROFILE);
  home.CheckCorrectPath();
  KString documents = GetPathOfSpecialFolder(nullptr, CSIDL_PERSONAL);
  documents.CheckCorrectPath();
  const KString name = GetLangText(IDS_REPAIR_IMAGE_NAME) + _T(".iso");
  struct Row {
    const char* what;
    KString source;  // the set's source folder, or none
    KString proposed;
  } rows[] = {
      {"no set", KString(), home + name},
      {"a set of the documents", documents, home + name},
      {"a set of the whole home", home, GetFNFromSessionBackupHome(name, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(ToUtf8(CBackupFileNames::GetSetDB()));
    if (!row.source.IsEmpty()) {
      CDirInfo set;
      set.m_strDescription = _T("Sources");
      set.m_strStoragePath = m_files.Path("storage") + _T("/");
      set.m_IncludeList.Add(row.source, 1);
      ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
    }
    const KString proposed = CRepairCDPathPage::ProposeImagePath();
    EXPECT_EQ(row.proposed, proposed);
    CDirInfoDatabase database(0);
    while (CDirInfo* set = database.GetNext()) {
      EXPECT_FALSE(set->IsInSourceFolders(proposed));
      CDirInfoDatabase::Delete(set);
    }
  }
}

// The boot-code page is offered only for a boot sector whose boot code
// area holds a loader other than GRUB.
TEST_F(RepairWizardTest, OnlyAForeignLoaderOffersTheBootCodeChoice) {
  struct Row {
    const char* name;
    int at;
    const char* text;
    bool signature;
    bool foreign;
  } rows[] = {
      {"GRUB", 0x180, "GRUB ", true, false},
      {"grub in lower case", 0x20, "grub", true, false},
      {"LILO", 0x40, "LILO", true, true},
      {"another loader", 0x10, "Missing operating system", true, true},
      {"GRUB past the boot code area", 443, "GRUB", true, true},
      {"no boot code", -1, "", true, false},
      {"no boot sector", 0x40, "LILO", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint8_t sector[512] = {};
    if (row.at >= 0) memcpy(sector + row.at, row.text, strlen(row.text));
    if (row.at == 443) sector[0] = 0xEB;  // some code in front
    if (row.signature) {
      sector[510] = 0x55;
      sector[511] = 0xAA;
    }
    EXPECT_EQ(row.foreign, CRepairMBRPage::HoldsForeignLoader(sector));
  }
}

// The provider page's Next: the key wizard opens only for a provider that
// enciphers and whose key is not stored yet, in the mode the branding
// chooses, with the key's name filled in; a cancelled wizard keeps the
// set-up on the page.
TEST_F(RepairWizardTest, AProviderKeyIsMadeOnlyWhenItIsMissing) {
  CSecurityProvider provider;
  ASSERT_TRUE(provider.GenerateKey(_T("Stored Key"), _T("key password"), 3072, 0));
  struct Row {
    const char* name;
    BOOL encrypts;
    const char16_t* key;
    int noPrint;
    bool finish;
    std::vector<UINT> pages;
    BOOL goesOn;
    bool storedAfter;
  } rows[] = {
      {"no encryption", FALSE, u"Provider Key", 0, true, {}, TRUE, false},
      {"key stored", TRUE, u"Stored Key", 0, true, {}, TRUE, true},
      {"missing, cancelled", TRUE, u"Provider Key", 0, false, {IDD_GENERATE_KEY}, FALSE, false},
      {"missing, made without print", TRUE, u"Provider Key", 1, true, {IDD_GENERATE_KEY}, TRUE, true},
      {"missing, made with print", TRUE, u"Second Key", 0, true, {IDD_GENERATE_KEY, IDD_PRINT_KEY}, TRUE, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_oem.DO_NOT_PRINT_AND_SAVE_KEY_DURING_SETUP = row.noPrint;
    m_pages.clear();
    BOOL goesOn = FALSE;
    RunSheet(
        0,
        [&](CPropertyPage* page) -> UINT {
          if (TemplateOf(page) == IDD_PRINT_KEY) return ID_WIZFINISH;
          CString name;
          page->GetDlgItemText(IDC_KEY_NAME, name);
          EXPECT_EQ(std::u16string(row.key), std::u16string(name.GetString()));
          if (!row.finish) return IDCANCEL;
          ui::test::TypeText(page->GetSafeHwnd(), IDC_KEY_PASSWORD, u"key password");
          ui::test::TypeText(page->GetSafeHwnd(), IDC_KEY_CONFIRM, u"key password");
          return row.pages.size() > 1 ? ID_WIZNEXT : ID_WIZFINISH;
        },
        KString(), [&] {
          goesOn = MakeProviderKeyIfMissing(row.encrypts, row.key);
          return 0;
        });
    EXPECT_EQ(row.goesOn, goesOn);
    EXPECT_EQ(row.pages, m_pages);
    EXPECT_EQ(row.storedAfter, CSecurityProvider().HasKey(row.key) != FALSE);
  }
  m_oem.DO_NOT_PRINT_AND_SAVE_KEY_DURING_SETUP = 0;
}

// The set wizard's storage page, for a set that names a key this computer
// does not hold (as a provider's set does): Next opens the repair wizard's
// key modes with the key's name filled in, without the printout (mode 4)
// where the branding says the set-up neither prints nor saves the key; a
// cancelled wizard keeps the page, a finished one keeps the key chosen.
TEST_F(RepairWizardTest, TheSetWizardMakesTheSetsMissingKeyUnderItsName) {
  if (!CSecurityProvider().IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
  RegisterRecoveryWindowRoads();
  struct Row {
    const char* name;
    const char16_t* key;
    int noPrint;
    bool finish;
    int mode;
    std::vector<UINT> pages;
  } rows[] = {
      {"cancelled", u"Provider Key", 1, false, CRepairWizardSheet::MODE_KEY_NO_PRINT, {IDD_GENERATE_KEY}},
      {"made without the printout", u"Provider Key", 1, true, CRepairWizardSheet::MODE_KEY_NO_PRINT, {IDD_GENERATE_KEY}},
      {"made with the printout", u"Office Key", 0, true, CRepairWizardSheet::MODE_KEY, {IDD_GENERATE_KEY, IDD_PRINT_KEY}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_oem.DO_NOT_PRINT_AND_SAVE_KEY_DURING_SETUP = row.noPrint;
    m_pages.clear();
    m_boxes.clear();
    CDirInfo set;
    set.m_strStoragePath = FromUtf8(m_files.Native("store/"));
    set.m_strKeyName = row.key;
    CBSWizardPage page(IDD_BSW_STORAGE_KIND_KEY, &set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    int mode = 0;
    KString named;
    m_onSheet = [&](CRepairWizardSheet* sheet) { mode = sheet->GetMode(); };
    LRESULT next = 0;
    RunSheet(
        0,
        [&](CPropertyPage* wizardPage) -> UINT {
          if (TemplateOf(wizardPage) == IDD_PRINT_KEY) return ID_WIZFINISH;
          CString name;
          wizardPage->GetDlgItemText(IDC_KEY_NAME, name);
          named = KString(name.GetString());
          if (!row.finish) return IDCANCEL;
          ui::test::TypeText(wizardPage->GetSafeHwnd(), IDC_KEY_PASSWORD, u"key password");
          ui::test::TypeText(wizardPage->GetSafeHwnd(), IDC_KEY_CONFIRM, u"key password");
          return row.pages.size() > 1 ? ID_WIZNEXT : ID_WIZFINISH;
        },
        KString(), [&] {
          next = page.OnWizardNext();
          return 0;
        });
    m_onSheet = nullptr;
    EXPECT_EQ(row.mode, mode);
    EXPECT_EQ(KString(row.key), named);
    EXPECT_EQ(row.pages, m_pages);
    EXPECT_EQ(row.finish, next != -1);
    EXPECT_EQ(row.finish, CSecurityProvider().HasKey(row.key) != FALSE);
    if (row.finish) {
      EXPECT_EQ(KString(row.key), set.m_strKeyName);
      // Only the printout's page warns, when it is left without a copy.
      ASSERT_EQ(row.mode == CRepairWizardSheet::MODE_KEY ? 1u : 0u, m_boxes.size());
      if (!m_boxes.empty()) EXPECT_NE(std::u16string::npos, m_boxes[0].find(u"not printed or saved the key"));
    } else {
      ASSERT_EQ(1u, m_boxes.size());
      EXPECT_NE(std::u16string::npos, m_boxes[0].find(u"encryption key is not on this computer"));
    }
  }
  m_oem.DO_NOT_PRINT_AND_SAVE_KEY_DURING_SETUP = 0;
}

// Each road of the repair wizard is as large as its own pages: the reduced
// wizard and saving alone before a backup are narrower than the full
// wizard. Only the full wizard's destination page heads its text with the
// page's title.
TEST_F(RepairWizardTest, EachRoadOfTheRepairWizardTakesTheSizeOfItsOwnPages) {
  const struct {
    const char* name;
    int mode, full;
    UINT page;
    int header;
    const char16_t* heading;  // the words of the destination page's heading
  } rows[] = {
      {"full", 1, 1, IDD_REPAIR_DESTINATION, IDC_REPAIR_DEST_HEADER, u"Repair information"},
      {"reduced", 1, 0, IDD_REPAIR_DESTINATION_SMALL, IDC_REPAIR_DEST_HEADER, u""},
      {"saving alone", 3, 1, IDD_REPAIR_DESTINATION_SMALL, IDC_REPAIR_DEST_HEADER, u""},
  };
  std::vector<CSize> sizes;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_oem.REPAIR_WIZARD_V2 = row.full;
    bool measured = false, headed = false;
    RunSheet(row.mode, [&](CPropertyPage* page) -> UINT {
      if (!measured) {
        CRect frame;
        m_pSheet->GetWindowRect(&frame);
        sizes.push_back(frame.Size());
        measured = true;
      }
      if (TemplateOf(page) != row.page) {
        if (TemplateOf(page) == IDD_REPAIR_WAY) ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_WAY_SAVE);
        if (TemplateOf(page) == IDD_REPAIR_DISK) ui::test::Click(page->GetSafeHwnd(), IDC_REPAIR_WAY_SAVE);
        return ID_WIZNEXT;
      }
      headed = true;
      EXPECT_EQ(HeadingOf(page, row.header), row.heading);
      return IDCANCEL;
    });
    EXPECT_TRUE(headed);
  }
  m_oem.REPAIR_WIZARD_V2 = 1;
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_LT(sizes[1].cx, sizes[0].cx) << "reduced: " << sizes[1].cx << " x " << sizes[1].cy;
  EXPECT_LT(sizes[2].cx, sizes[0].cx) << "saving alone: " << sizes[2].cx << " x " << sizes[2].cy;
}

// A page of a text and two choices puts the choices right under its text,
// however short the text is, not at the foot of the page where the
// template keeps room for a long one; the text's control covers neither.
TEST_F(RepairWizardTest, TheChoicesStandRightBelowTheirText) {
  // Three short texts in a row: a heading and two choices.
  CRepairConfirmationPage page(2720);
  CPropertySheet sheet(_T(""), nullptr);
  sheet.AddPage(&page);
  sheet.SetWizardMode();
  CRect text, first, second;
  int content = 0;
  ui::SetModalHook([&](HWND) {
    ui::SetModalHook(nullptr);
    auto* html = dynamic_cast<CHTMLStatic*>(CWnd::FromHandlePermanent(::GetDlgItem(page.m_hWnd, IDC_REPAIR_CHOICE_TEXT)));
    ASSERT_NE(html, nullptr);
    content = html->GetContentHeight();
    auto place = [&](int id, CRect& r) {
      ::GetWindowRect(::GetDlgItem(page.m_hWnd, id), &r);
      page.ScreenToClient(&r);
    };
    place(IDC_REPAIR_CHOICE_TEXT, text);
    place(IDC_REPAIR_CHOICE_FIRST, first);
    place(IDC_REPAIR_CHOICE_SECOND, second);
    sheet.PressButton(PSBTN_CANCEL);
  });
  sheet.DoModal();
  ASSERT_GT(content, 0);
  EXPECT_GE(first.top, text.top + content);
  EXPECT_LE(first.top - (text.top + content), 2 * first.Height()) << "the first choice lies far below its text";
  EXPECT_LE(text.bottom, first.top) << "the text covers its choices";
  EXPECT_GT(second.top, first.top);
}

// The first pages' choices stand right below their texts on both ways
// through them, the destination's second choice under the folder's field
// where it shows and right under the first choice where it does not.
TEST_F(RepairWizardTest, TheWayAndPlaceChoicesStandRightBelowTheirTexts) {
  struct Seen {
    int way;
    int headerGap, secondGap, secondHeight;
  };
  std::vector<Seen> seen;
  int way = 2;
  RunSheet(1, [&](CPropertyPage* page) -> UINT {
    switch (TemplateOf(page)) {
      case IDD_REPAIR_WAY: {
        const int first = PlaceOf(page, IDC_REPAIR_WAY_MEDIA).Height();
        EXPECT_GE(GapBelowText(page, IDC_REPAIR_WAY_HEADER, IDC_REPAIR_WAY_MEDIA), 0);
        EXPECT_LE(GapBelowText(page, IDC_REPAIR_WAY_HEADER, IDC_REPAIR_WAY_MEDIA), 2 * first);
        // The rule and the repair information right after the media's lines.
        EXPECT_GE(GapBelowText(page, IDC_REPAIR_WAY_SAVE_TEXT, IDC_REPAIR_WAY_RULE), 0);
        EXPECT_LE(GapBelowText(page, IDC_REPAIR_WAY_SAVE_TEXT, IDC_REPAIR_WAY_RULE), first);
        EXPECT_LT(PlaceOf(page, IDC_REPAIR_WAY_RULE).bottom, PlaceOf(page, IDC_REPAIR_WAY_SAVE).top);
        ui::test::Click(page->GetSafeHwnd(), way == 2 ? IDC_REPAIR_WAY_RESTORE : IDC_REPAIR_WAY_SAVE);
        return ID_WIZNEXT;
      }
      case IDD_REPAIR_DESTINATION: {
        const CRect first = PlaceOf(page, IDC_REPAIR_DEST_FOLDER_RADIO);
        const CRect above = way == 1 ? PlaceOf(page, IDC_REPAIR_DEST_FOLDER) : first;
        const CRect second = PlaceOf(page, IDC_REPAIR_DEST_FTP_RADIO);
        seen.push_back({way, GapBelowText(page, IDC_REPAIR_DEST_HEADER, IDC_REPAIR_DEST_FOLDER_RADIO),
                        second.top - above.bottom, first.Height()});
        if (way == 1) return IDCANCEL;
        // Back, and the other way.
        way = 1;
        return ID_WIZBACK;
      }
      default:
        ADD_FAILURE() << TemplateOf(page);
        return IDCANCEL;
    }
  });
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& page : seen) {
    SCOPED_TRACE(page.way == 1 ? "saving" : "restoring");
    EXPECT_GE(page.headerGap, 0);
    EXPECT_LE(page.headerGap, 2 * page.secondHeight) << "the first choice lies far below the text";
    EXPECT_GE(page.secondGap, 0) << "the second choice covers what is above it";
    EXPECT_LE(page.secondGap, page.secondHeight) << "the second choice lies far below the first";
  }
}

}  // namespace
