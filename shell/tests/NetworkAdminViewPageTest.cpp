// A set template's volume slots ("<T>.dat.dsk") and the first page of the
// template's wizard: the slots are made on first use, a double click picks a
// slot's mount point on the managed computers (a cancel empties it, each
// change is saved at once), and the set wizard offers exactly the slots
// that hold one; without any, neither the next page nor the set wizard opens.
#include "shell/NetworkAdminViewPage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gui/Globals.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/FolderPicker.h"
#include "resources/shell.h"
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
    g_DriveArray.Release();
    ShellTestHome::TearDown();
  }
  static std::string Utf8(const KString& text) { return ov::test::ToUtf8(text); }
  // Double-clicks a row of the slots as the list control tells its page.
  static void DoubleClick(CNetworkAdminViewPage& page, int item) {
    // A click chooses the one row.
    for (int i = 0; i < page.m_Disks.GetItemCount(); ++i) page.m_Disks.SetItemState(i, 0, LVIS_SELECTED);
    page.m_Disks.SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
    NMHDR header{page.m_Disks.m_hWnd, static_cast<UINT_PTR>(IDC_NAV_FRAME), static_cast<UINT>(NM_DBLCLK)};
    ::SendMessage(page.m_hWnd, WM_NOTIFY, IDC_NAV_FRAME, reinterpret_cast<LPARAM>(&header));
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
  ASSERT_EQ(page.m_Disks.GetItemCount(), 26);
  EXPECT_TRUE(::IsWindowVisible(page.m_Disks.m_hWnd));
  EXPECT_FALSE(::IsWindowVisible(page.m_Tree.m_hWnd));

  // No slot holds a mount point: the page stays, and says why.
  EXPECT_EQ(page.OnWizardNext(), -1);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"at least one volume"), std::u16string::npos);

  struct Row {
    const char* name;
    int item;
    std::string picked;  // empty: the picker is cancelled
    std::string text;
  } rows[] = {
      {"a folder becomes the slot's mount point", 2, data + "/", data},
      {"the root stays the root", 0, "/", "/"},
      {"a cancel empties the slot", 2, "", ""},
      {"the slot again", 3, data, data},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui::SetFolderPickerHook([&row](const std::u16string&, const std::u16string&) {
      return std::u16string(static_cast<const TCHAR*>(ov::test::FromUtf8(row.picked)));
    });
    DoubleClick(page, row.item);
    EXPECT_EQ(Utf8(KString(static_cast<const TCHAR*>(page.m_Disks.GetItemText(row.item, 1)))), row.text);
    CNAAssociatedDisksDatabase saved(m_strTemplate);
    EXPECT_EQ(Utf8(saved.GetText(row.item)), row.text);
  }
  if (const char* folder = getenv("OV_SCREENSHOT_DIR"); folder && *folder) {
    const std::string path = std::string(folder) + "/network-admin-volumes.png";
    ui::test::Render(host.Sheet().m_hWnd).SavePng(std::u16string(path.begin(), path.end()));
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

}  // namespace
