// The volumes of a set template: the list shows the mount points the
// template's slots stand for and one free slot to add another, not the 26
// slots the store keeps; a double click picks a row's folder (a cancel
// empties its slot) and the list follows the store.
#include "storage/NetworkAdminDiskView.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/FolderPicker.h"
#include "storage/tests/StorageTestSupport.h"
#include "testing/TempFolder.h"

namespace {

using Table = std::vector<std::pair<std::u16string, std::u16string>>;

class NetworkAdminDiskViewTest : public storagewin::StorageWindowTest {
 protected:
  void SetUp() override {
    storagewin::StorageWindowTest::SetUp();
    ASSERT_TRUE(m_Parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_TRUE(m_View.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 400, 300), &m_Parent, 100));
    m_pStore = std::make_unique<CNAAssociatedDisksDatabase>(m_Folder.Wide("office.dat").c_str());
    ui::SetFolderPickerHook([this](const std::u16string& title, const std::u16string&) {
      m_Titles.push_back(title);
      return m_Picked;
    });
  }
  void TearDown() override {
    ui::SetFolderPickerHook(nullptr);
    m_View.DestroyWindow();
    m_Parent.DestroyWindow();
    storagewin::StorageWindowTest::TearDown();
  }
  Table Rows() {
    Table rows;
    for (int i = 0; i < m_View.GetItemCount(); ++i)
      rows.emplace_back(m_View.GetItemText(i, 0).GetString(), m_View.GetItemText(i, 1).GetString());
    return rows;
  }
  void DoubleClick(int row, const std::u16string& picked) {
    m_Picked = picked;
    m_View.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    m_View.OnDoubleClick();
  }

  ov::test::TempFolder m_Folder;
  CWnd m_Parent;
  CNetworkAdminDiskView m_View;
  std::unique_ptr<CNAAssociatedDisksDatabase> m_pStore;
  std::u16string m_Picked;
  std::vector<std::u16string> m_Titles;
};

const std::u16string kFree = u"(double-click to add a mount point)";

TEST_F(NetworkAdminDiskViewTest, ShowsTheVolumesAndOneFreeSlot) {
  ASSERT_EQ(m_pStore->GetSize(), static_cast<int>(CNAAssociatedDisksDatabase::SLOTS));
  // The folders picked must exist where the console runs.
  m_Folder.Write("home/.keep", "");
  m_Folder.Write("data/.keep", "");
  const std::u16string home = m_Folder.Wide("home"), data = m_Folder.Wide("data");
  m_View.SetDatabase(m_pStore.get());
  EXPECT_EQ(Rows(), (Table{{u"", kFree}})) << "a new template: nothing but the free slot";

  DoubleClick(0, home + u"/");
  DoubleClick(1, data + u"/");
  EXPECT_EQ(Rows(), (Table{{u"1", home}, {u"2", data}, {u"", kFree}}));
  EXPECT_EQ(m_Titles, (std::vector<std::u16string>{u"Choose a folder", u"Choose a folder"}))
      << "the picker is titled as the program's other folder pickers";
  EXPECT_EQ(m_pStore->GetText(0), KString(home.c_str()));
  EXPECT_EQ(m_pStore->GetText(1), KString(data.c_str()));

  // A cancel empties the slot; its row goes and the slot it frees is the
  // one offered next.
  DoubleClick(0, u"");
  EXPECT_EQ(Rows(), (Table{{u"1", data}, {u"", kFree}}));
  EXPECT_EQ(m_pStore->GetText(0), KString());
  DoubleClick(1, u"/");
  EXPECT_EQ(Rows(), (Table{{u"1", u"/"}, {u"2", data}, {u"", kFree}}));
  EXPECT_EQ(m_pStore->GetText(0), KString(u"/"));
}

TEST_F(NetworkAdminDiskViewTest, AFullStoreOffersNoFreeSlot) {
  for (int i = 0; i < CNAAssociatedDisksDatabase::SLOTS; ++i)
    ASSERT_TRUE(m_pStore->SetDisk(m_pStore->GetRoot(i), (u"/srv/v" + std::u16string(1, u'a' + i)).c_str()));
  m_View.SetDatabase(m_pStore.get());
  ASSERT_EQ(m_View.GetItemCount(), static_cast<int>(CNAAssociatedDisksDatabase::SLOTS));
  EXPECT_EQ(Rows().back(), (std::pair<std::u16string, std::u16string>{u"26", u"/srv/vz"}));
}

}  // namespace
