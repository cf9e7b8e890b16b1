// A set template's volume slots ("<T>.dat.dsk") and the first page of the
// template's wizard: the slots are made on first use, a double click picks a
// slot's mount point on the managed computers (a cancel empties it, each
// change is saved at once), and the set wizard offers exactly the slots
// that hold one; without any, neither the next page nor the set wizard opens.
// The second page: the template's sets in the set tree, made from nothing
// or from a set template file, edited and deleted from the tree's menu; a
// bad template file is named and changes nothing; the folders a set names
// are the managed computer's, resolved in its own home.
#include "shell/NetworkAdminViewPage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalog/FilesToBackupArray.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/base/ReserveState.h"
#include "gui/Globals.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/FolderPicker.h"
#include "resources/shell.h"
#include "platform/ui/Menu.h"
#include "resources/sets.h"
#include "sets/BSWizardPage.h"
#include "sets/tests/PageHost.h"
#include "storage/NAAssociatedDisksDatabase.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/DriveArray.h"

namespace {

class NetworkAdminViewPageTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    NoteMessageBoxes();
    m_Files.Write("console/Office.dat", "");
    m_strTemplate = m_Files.Path("console/Office.dat");
  }
  void TearDown() override {
    ui::SetFolderPickerHook(nullptr);
    ui::SetModalHook(nullptr);
    ui::SetPopupMenuHook(nullptr);
    CReserveState::SetNetworkAdminMode(FALSE);
    // The template's sets file goes with this test: a later test of the
    // same program uses its own home's.
    CReserveState::ResetFileNames();
    g_DriveArray.Release();
    ShellTestHome::TearDown();
  }
  static std::string Utf8(const KString& text) { return ov::test::ToUtf8(text); }
  // Double-clicks a row of the slots as the list control tells its page.
  static void DoubleClick(CNetworkAdminViewPage& page, int item) {
    // A click chooses the one row.
    for (int i = 0; i < page.m_Disks.GetItemCount(); ++i) page.m_Disks.SetItemState(i, 0, LVIS_SELECTED);
    page.m_Disks.SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
    NMHDR header{page.m_Disks.m_hWnd, static_cast<UINT_PTR>(IDC_NAV_DISKS), static_cast<UINT>(NM_DBLCLK)};
    ::SendMessage(page.m_hWnd, WM_NOTIFY, IDC_NAV_DISKS, reinterpret_cast<LPARAM>(&header));
  }

  ov::test::TempFolder m_Files;
  KString m_strTemplate;
};

TEST_F(NetworkAdminViewPageTest, TheSlotsAreMadeOnceAndFoundByTheirLetterInAnyCase) {
  {
    CNAAssociatedDisksDatabase disks(m_strTemplate);
    ASSERT_EQ(disks.GetSize(), 26);
    for (int i = 0; i < 26; ++i) {
      EXPECT_EQ(Utf8(disks.GetRoot(i)), std::string(1, static_cast<char>('A' + i)) + ":\\");
      EXPECT_TRUE(disks.GetText(i).IsEmpty());
    }
  }
  // The administrator's folder is private: so is the list.
  struct stat info {};
  ASSERT_EQ(::stat(m_Files.Native("console/Office.dat.dsk").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A list kept by hand with a lower-case letter: its slot is found, not added again.
  m_Files.Write("console/Office.dat.dsk", "d:\\&/srv/data&&&&&&\n");
  CNAAssociatedDisksDatabase disks(m_strTemplate);
  EXPECT_EQ(disks.GetSize(), 26);
  struct Row {
    const char16_t* root;
    int index;
  } rows[] = {{u"D:\\", 0}, {u"d:\\", 0}, {u"D:\\more", 0}, {u"A:\\", 1}, {u"Z:\\", 25}, {u"D:", -1}, {u"", -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf8(row.root));
    EXPECT_EQ(disks.FindDisk(row.root), row.index);
  }
  EXPECT_EQ(Utf8(disks.GetText(0)), "/srv/data");
  // A change is in the file at once.
  ASSERT_TRUE(disks.SetDisk(u"A:\\", u"/home"));
  CNAAssociatedDisksDatabase again(m_strTemplate);
  EXPECT_EQ(Utf8(again.GetText(again.FindDisk(u"A:\\"))), "/home");
  EXPECT_EQ(again.GetSize(), 26);
}

TEST_F(NetworkAdminViewPageTest, TheFirstPagePicksMountPointsThatTheSetWizardOffers) {
  // A mount point of the managed computers, which this one need not have.
  const std::string data = "/home";
  CNetworkAdminDatabase database(m_Files.Path("console"));
  CBSDataBaseInfo info(m_strTemplate);
  CNetworkAdminViewPage page(CNetworkAdminViewPage::MODE_DISKS, &info, &database, FALSE);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  // A new template's list: nothing but the free slot to add a volume.
  ASSERT_EQ(page.m_Disks.GetItemCount(), 1);
  EXPECT_TRUE(::IsWindowVisible(page.m_Disks.m_hWnd));
  EXPECT_FALSE(::IsWindowVisible(page.m_Tree.m_hWnd));

  // No slot holds a mount point: the page stays, and says why.
  EXPECT_EQ(page.OnWizardNext(), -1);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"at least one volume"), std::u16string::npos);

  const std::string free = "(double-click to add a mount point)";
  struct Row {
    const char* name;
    int item;            // the row double-clicked
    std::string picked;  // empty: the picker is cancelled
    int slot;            // the slot of the store it changes
    std::string text;    // the slot's mount point afterwards
    std::vector<std::string> rows;  // the list afterwards
  } rows[] = {
      {"the free slot takes the root", 0, "/", 0, "/", {"/", free}},
      {"the next free slot takes a folder", 1, data + "/", 1, data, {"/", data, free}},
      {"a cancel empties the slot", 1, "", 1, "", {"/", free}},
      {"the slot again", 1, data, 1, data, {"/", data, free}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui::SetFolderPickerHook([&row](const std::u16string&, const std::u16string&) {
      return std::u16string(static_cast<const TCHAR*>(ov::test::FromUtf8(row.picked)));
    });
    DoubleClick(page, row.item);
    std::vector<std::string> shown;
    for (int i = 0; i < page.m_Disks.GetItemCount(); ++i)
      shown.push_back(Utf8(KString(static_cast<const TCHAR*>(page.m_Disks.GetItemText(i, 1)))));
    EXPECT_EQ(shown, row.rows);
    CNAAssociatedDisksDatabase saved(m_strTemplate);
    EXPECT_EQ(Utf8(saved.GetText(row.slot)), row.text);
  }
  // The set wizard offers the slots that hold one, in slot order.
  m_boxes.clear();
  EXPECT_NE(page.OnWizardNext(), -1);
  EXPECT_TRUE(m_boxes.empty());
  std::vector<std::string> offered;
  for (CFileAPI::CDriveInfo* drive = g_DriveArray.GetFirst(); drive; drive = g_DriveArray.GetNext())
    offered.push_back(Utf8(drive->GetRoot()));
  EXPECT_EQ(offered, (std::vector<std::string>{"/", data}));
}

TEST_F(NetworkAdminViewPageTest, WithoutVolumesTheSetWizardDoesNotOpen) {
  CNetworkAdminDatabase database(m_Files.Path("console"));
  CBSDataBaseInfo info(m_strTemplate);
  CNetworkAdminViewPage page(CNetworkAdminViewPage::MODE_SETS, &info, &database, FALSE);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  bool opened = false;
  ui::SetModalHook([&opened](HWND window) {
    ui::SetModalHook(nullptr);
    opened = true;
    ::SendMessage(window, WM_COMMAND, IDCANCEL, 0);
  });
  page.RunSetWizard(nullptr, 1);
  EXPECT_FALSE(opened);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"at least one volume"), std::u16string::npos);
}

// The console's road to a template's sets, as the administrator goes it:
// the tree's menu on the root offers a new set and the set templates (no
// group: the groups are this computer's); a template fills the set wizard,
// and the set is saved under the name it was given there, not the
// template's; a bad or missing template file is named with why and opens
// nothing; a cancelled wizard saves nothing; a set's menu offers only what
// the console can do with another computer's set (edit, delete).
class NetworkAdminSetsPageTest : public NetworkAdminViewPageTest {
 protected:
  void SetUp() override {
    NetworkAdminViewPageTest::SetUp();
    CReserveState::SetNetworkAdminMode(TRUE);
    CReserveState::SetFileNames(m_strTemplate, m_Files.Path("console/conf"));
    CNAAssociatedDisksDatabase(m_strTemplate).SetDisk(u"A:\\", u"/home");
    m_Files.Write("store/.keep", "");
    m_Files.Write("Documents.ovt",
                  "OvindoSets=1\n[set]\nName=Documents\nDescription=Documents\nInclude.0=1%26$(Documents)/%26%26\n"
                  "ScheduleOn=1\nScheduleCode=0\nScheduleHour=19\nScheduleMinute=0\n");
    m_Files.Write("Damaged.ovt", "[set]\nDescription=No header\n");
    KStringArray templates;
    for (const char* name : {"Damaged.ovt", "Documents.ovt", "Gone.ovt"}) templates.Add(m_Files.Path(name));
    m_Templates = templates;
  }
  // The root's or a set's menu: its commands (0 for a separator), and the
  // one `choose` picks.
  std::vector<UINT> Menu(HTREEITEM item, UINT choose) {
    std::vector<UINT> ids;
    ui::SetPopupMenuHook([&ids, choose](HMENU menu) {
      for (int i = 0; i < ::GetMenuItemCount(menu); ++i) ids.push_back(::GetMenuItemID(menu, i));
      return choose;
    });
    m_pPage->m_Sets.SelectItem(item, FALSE);
    m_pPage->m_Sets.ShowContextMenu(CPoint(5, 5));
    ui::SetPopupMenuHook(nullptr);
    return ids;
  }
  // The template's sets as the console's sets file holds them.
  static std::vector<std::string> Saved() {
    std::vector<std::string> sets;
    CDirInfoDatabase database(1);
    while (CDirInfo* set = database.GetNext()) {
      sets.push_back(Utf8(set->m_strDescription) + "|" + Utf8(set->m_strName) + "|" +
                     (set->m_IncludeList.GetSize() ? Utf8(set->m_IncludeList.GetItem(0)->GetPath()) : ""));
      CDirInfoDatabase::Delete(set);
    }
    return sets;
  }
  // The sets page of the template "Office", open, offering m_Templates.
  void Open() {
    m_pDatabase = std::make_unique<CNetworkAdminDatabase>(m_Files.Path("console"));
    m_pInfo = std::make_unique<CBSDataBaseInfo>(m_strTemplate);
    m_pPage = std::make_unique<CNetworkAdminViewPage>(CNetworkAdminViewPage::MODE_SETS, m_pInfo.get(), m_pDatabase.get(),
                                                      FALSE);
    m_pHost = std::make_unique<PageHost>(m_pPage.get());
    ASSERT_TRUE(m_pHost->Open());
    ASSERT_TRUE(::IsWindowVisible(m_pPage->m_Sets.m_hWnd));
    m_pPage->m_Sets.SetTemplates(m_Templates);
  }
  void TearDown() override {
    m_pHost.reset();
    m_pPage.reset();
    NetworkAdminViewPageTest::TearDown();
  }
  // Goes through the set wizard as the administrator does: the name, then
  // on the simple page Documents ticked and a storage folder. Whether
  // Documents was ticked when the page opened.
  int FinishWizard(HWND window, const char16_t* description) {
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(window));
    EXPECT_NE(sheet, nullptr);
    if (!sheet) return -1;
    EXPECT_TRUE(ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_BSW_DESCRIPTION, description));
    EXPECT_TRUE(sheet->PressButton(PSBTN_NEXT));
    CPropertyPage* simple = sheet->GetActivePage();
    EXPECT_EQ(dynamic_cast<CBSWizardPage*>(simple)->GetTemplateId(), static_cast<UINT>(IDD_BSW_SIMPLE));
    const int documents = simple->IsDlgButtonChecked(IDC_SIMPLE_DOCUMENTS);
    if (!documents) EXPECT_TRUE(ui::test::Click(simple->m_hWnd, IDC_SIMPLE_DOCUMENTS));
    EXPECT_TRUE(ui::test::Click(simple->m_hWnd, IDC_SIMPLE_FOLDER));
    EXPECT_TRUE(ui::test::TypeText(simple->m_hWnd, IDC_SIMPLE_FOLDER_PATH, m_Files.Wide(m_strStore)));
    EXPECT_TRUE(sheet->PressButton(PSBTN_FINISH));
    return documents;
  }

  KStringArray m_Templates;
  // The storage folder given in the wizard.
  std::string m_strStore = "store";
  std::unique_ptr<CNetworkAdminDatabase> m_pDatabase;
  std::unique_ptr<CBSDataBaseInfo> m_pInfo;
  std::unique_ptr<CNetworkAdminViewPage> m_pPage;
  std::unique_ptr<PageHost> m_pHost;
};

TEST_F(NetworkAdminSetsPageTest, TheTreeMenuMakesSetsFromTemplatesUnderTheirOwnNames) {
  Open();
  CTreeCtrl& tree = m_pPage->m_Sets.GetTreeCtrl();
  const HTREEITEM root = tree.GetRootItem();
  EXPECT_EQ(tree.GetChildItem(root), nullptr);
  EXPECT_EQ(Menu(root, 0), (std::vector<UINT>{ID_NEW_SET, 0, ID_TEMPLATE_FIRST, ID_TEMPLATE_FIRST + 1,
                                              ID_TEMPLATE_FIRST + 2}));
  const std::string before = m_Files.Read("console/Office.dat");

  struct Row {
    const char* name;
    UINT command;
    const char16_t* description;  // typed into the wizard; null: the wizard is cancelled
    std::vector<const char16_t*> said;  // what the message box says
    bool wizard;
    std::vector<std::string> saved;
  } rows[] = {
      {"a file without the sets header", ID_TEMPLATE_FIRST, nullptr, {u"\"Damaged\"", u"is not a sets database"}, false, {}},
      {"a file gone since the list was read", ID_TEMPLATE_FIRST + 2, nullptr, {u"\"Gone\"", u"cannot be read"}, false, {}},
      {"the wizard cancelled", ID_TEMPLATE_FIRST + 1, nullptr, {}, true, {}},
      {"renamed in the wizard", ID_TEMPLATE_FIRST + 1, u"Office papers", {}, true,
       {"Office papers|Office papers|$(Documents)/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_boxes.clear();
    bool opened = false;
    KString offered;
    int documents = -1;
    ui::SetModalHook([&](HWND window) {
      ui::SetModalHook(nullptr);
      opened = true;
      CString text;
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(window));
      ASSERT_NE(sheet, nullptr);
      sheet->GetActivePage()->GetDlgItemText(IDC_BSW_DESCRIPTION, text);
      offered = KString(text);
      if (row.description) documents = FinishWizard(window, row.description);
      else sheet->PressButton(PSBTN_CANCEL);
    });
    Menu(tree.GetRootItem(), row.command);
    ui::SetModalHook(nullptr);
    EXPECT_EQ(opened, row.wizard);
    if (row.wizard) EXPECT_EQ(Utf8(offered), "Documents");
    if (row.said.empty()) {
      EXPECT_TRUE(m_boxes.empty()) << ov::test::ToUtf8(KString(m_boxes.front().c_str()));
    } else {
      ASSERT_EQ(m_boxes.size(), 1u);
      for (const char16_t* part : row.said) EXPECT_NE(m_boxes[0].find(part), std::u16string::npos) << Utf8(KString(m_boxes[0].c_str()));
    }
    if (row.description) EXPECT_EQ(documents, 1) << "the template's Documents is the box's";
    EXPECT_EQ(Saved(), row.saved);
    if (row.saved.empty()) EXPECT_EQ(m_Files.Read("console/Office.dat"), before) << "nothing was written";
  }

  // The set's menu: edit and delete only; delete asks, then the set is
  // gone, and a task of this computer's own set of that name stays.
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  SYSTEMTIME when{2031, 5, 0, 4, 13, 0, 0, 0};
  ASSERT_TRUE(scheduler.CreateNewTask(m_pPage->m_Sets.FindSet(u"Office papers"), CDirInfoScheduleManagerAPI::RUN_REGULAR, &when));
  // The tree was made anew with the set.
  const HTREEITEM set = tree.GetChildItem(tree.GetRootItem());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(Menu(set, 0), (std::vector<UINT>{ID_EDIT_SET, ID_DELETE_SET}));
  m_boxAnswer = IDYES;
  Menu(set, ID_DELETE_SET);
  EXPECT_TRUE(Saved().empty());
  EXPECT_EQ(tree.GetChildItem(tree.GetRootItem()), nullptr);
  int tasks = 0;
  scheduler.Enumerate([](CWindowsScheduleDirectAPI*, const TCHAR*, void* c) -> BOOL { return ++*static_cast<int*>(c), TRUE; },
                      &tasks);
  EXPECT_EQ(tasks, 1);
}

// A template's folders are the managed computer's: the set the console
// saves names "$(Documents)", not the console's own Documents folder, and
// the computer that receives it backs up its own Documents; a storage
// folder the console lacks is neither asked about nor made there.
TEST_F(NetworkAdminSetsPageTest, ATemplatesFoldersAreResolvedInTheManagedComputersHome) {
  HomeFolder().Write("home/Documents/console-only.txt", "console");
  m_strStore = "on the managed computers";
  Open();
  // The simple page's own Documents box, ticked by the administrator.
  ui::SetModalHook([&](HWND window) {
    ui::SetModalHook(nullptr);
    FinishWizard(window, u"Letters");
  });
  Menu(m_pPage->m_Sets.GetTreeCtrl().GetRootItem(), ID_NEW_SET);
  ASSERT_EQ(Saved(), std::vector<std::string>{"Letters|Letters|$(Documents)/"});
  EXPECT_TRUE(m_boxes.empty()) << Utf8(KString(m_boxes.front().c_str()));
  EXPECT_FALSE(std::filesystem::exists(m_Files.Native(m_strStore)));

  // What the computer receives, and what it backs up in a home of its own.
  CNAClientInfo computer;
  computer.m_strName = u"pc1";
  computer.AddTemplate(u"Office");
  ASSERT_TRUE(m_pDatabase->BuildClientSetsFile(computer, m_Files.Path("pc1.dat")));
  CDirInfoDatabase received(m_Files.Path("pc1.dat"), 1);
  std::unique_ptr<CDirInfo> set(received.GetNext());
  ASSERT_TRUE(set);
  ov::test::TempFolder managed;
  managed.Write("home/Documents/managed-only.txt", "managed");
  const std::string console = getenv("OVINDO_HOME");
  setenv("OVINDO_HOME", managed.Native().c_str(), 1);
  CFilesToBackupArray files;
  const int listed = set->GetFileListToArchive(files, 0);
  setenv("OVINDO_HOME", console.c_str(), 1);
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (int i = 0; i < files.GetSize(); ++i) names.push_back(Utf8(files.GetAt(i)->GetFileName()));
  EXPECT_EQ(names, std::vector<std::string>{managed.Native("home/Documents/managed-only.txt")});
}

}  // namespace
