/*
 * Drives the tree of managed computers and the two wizard pages that edit one record, using real
 * windows and a small database on disk. The fixture writes the database text, loads it and fills
 * the tree; the tests then look items up by label, act on the tree, and check its shape, the
 * records behind the items and the files it saves. Tree and tests share the records, so a change
 * made through one item shows in the others for the same computer. The wizard test stands apart:
 * it edits a record on its own stack and uses only the fixture's message box log.
 */
#include "storage/NetworkAdminClientsTreeCtrl.h"

#include <memory>

#include "gui/tests/ShellTestHome.h"
#include "platform/ui/WinApi.h"
#include "storage/NetworkAdminClientPropPage.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

std::string Utf8Of(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

class NetworkAdminClientsTreeCtrlTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    NoteMessageBoxes();
    ASSERT_TRUE(m_Parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 420, 400), nullptr, 0));
    ASSERT_TRUE(m_Tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                              CRect(0, 0, 420, 400), &m_Parent, 1942));
    // Office and Lab under the root, Desk under Office; pc1 in Office and
    // Lab, pc2 in Desk, pc3 in a group that does not exist, and two groups
    // whose parents name each other.
    m_Files.Write("db/computers",
                  "Office&0&&&0&&&&&&&\n"
                  "Lab&0&&&0&&&&&&&\n"
                  "Desk&0&Office&&0&&&&&&&\n"
                  "LoopA&0&LoopB&&0&&&&&&&\n"
                  "LoopB&0&LoopA&&0&&&&&&&\n"
                  "pc1&1&Office;Lab&&0&&&u&e&pw&&\n"
                  "pc2&1&Desk&&1&&&&&pw&&\n"
                  "pc3&1&Nowhere&&0&&&&&pw&&\n");
    // The text above has to be on disk before this point, because loading and filling both work
    // from it. The tree gets a bare pointer, and ownership stays with the fixture.
    m_pDatabase = std::make_unique<CNetworkAdminDatabase>(m_Files.Path("db"));
    m_pDatabase->LoadTemplates();
    m_Tree.Fill(m_pDatabase.get());
  }
  void TearDown() override {
    // Detaches the tree while the database still exists; the windows go next and the database
    // last, so the tree is never left holding a pointer to freed records.
    m_Tree.Fill(nullptr);
    m_Tree.DestroyWindow();
    m_Parent.DestroyWindow();
    m_pDatabase.reset();
    ShellTestHome::TearDown();
  }
  // The tree as indented labels, depth first.
  std::string Shape(HTREEITEM item = nullptr, int depth = 0) {
    std::string text;
    // With no item given the walk starts at the root. Each recursion passes a first child, and
    // this loop then covers its siblings. Two spaces per level: pc2, at depth 3, is indented by
    // six.
    for (HTREEITEM at = item ? item : m_Tree.GetRootItem(); at; at = m_Tree.GetNextSiblingItem(at)) {
      text += std::string(static_cast<size_t>(depth) * 2, ' ') + Utf8Of(KString(static_cast<const TCHAR*>(m_Tree.GetItemText(at)))) + "\n";
      if (HTREEITEM child = m_Tree.GetChildItem(at)) text += Shape(child, depth + 1);
    }
    return text;
  }
  HTREEITEM Find(const char* label, HTREEITEM under = nullptr) {
    // Searches below "under", never testing that item itself, and goes into each item's children
    // before its next sibling. The first match wins, so a label that occurs twice needs "under" to
    // pick one; a label not found gives null.
    for (HTREEITEM at = under ? m_Tree.GetChildItem(under) : m_Tree.GetRootItem(); at; at = m_Tree.GetNextSiblingItem(at)) {
      if (Utf8Of(KString(static_cast<const TCHAR*>(m_Tree.GetItemText(at)))) == label) return at;
      if (HTREEITEM found = Find(label, at)) return found;
    }
    return nullptr;
  }

  ov::test::TempFolder m_Files;
  CWnd m_Parent;
  CNetworkAdminClientsTreeCtrl m_Tree;
  std::unique_ptr<CNetworkAdminDatabase> m_pDatabase;
};

TEST_F(NetworkAdminClientsTreeCtrlTest, GroupsHoldTheirComputersOncePerGroup) {
  // pc3 and the two looping groups are absent: none of them has a chain of groups leading to the
  // root. Lab comes before Office although the file lists them the other way round.
  EXPECT_EQ(Shape(),
            "Managed computers\n"
            "  Lab\n"
            "    pc1 [u, e]\n"
            "  Office\n"
            "    Desk\n"
            "      pc2\n"
            "    pc1 [u, e]\n");
  int image = -1, selected = -1;
  // pc2 is the one computer whose fifth field is 1 in the file, which gives it the disabled image.
  ASSERT_TRUE(m_Tree.GetItemImage(Find("pc2"), image, selected));
  EXPECT_EQ(image, CNetworkAdminClientsTreeCtrl::IMAGE_DISABLED);
  ASSERT_TRUE(m_Tree.GetItemImage(Find("pc1 [u, e]"), image, selected));
  EXPECT_EQ(image, CNetworkAdminClientsTreeCtrl::IMAGE_COMPUTER);
}

TEST_F(NetworkAdminClientsTreeCtrlTest, AComputerInTwoGroupsIsCheckedEverywhereAndListedOnce) {
  HTREEITEM lab = Find("Lab");
  HTREEITEM inLab = Find("pc1 [u, e]", lab);
  HTREEITEM inOffice = Find("pc1 [u, e]", Find("Office"));
  ASSERT_TRUE(inLab && inOffice);
  m_Tree.SetCheck(inLab, 1, 1);
  // Only the item under Lab was set; the one under Office follows because both stand for the same
  // computer.
  EXPECT_EQ(m_Tree.GetItemCheck(inOffice), 1);
  ClassLinkList2<CNAClientInfo> checked;
  m_Tree.GetCheckedComputers(checked);
  ASSERT_EQ(checked.GetSize(), 1);
  EXPECT_EQ(checked.GetFirst()->m_strName, KString(_T("pc1")));
  // Emptied before the list is filled again, so that the next count comes from the second call
  // alone.
  checked.RemoveAll(0);
  // Checking a group checks the computers below it.
  m_Tree.SetCheck(Find("Office"), 1, 1);
  m_Tree.GetCheckedComputers(checked);
  // pc2, reached through Desk, and pc1, which counts once though it is now checked under both
  // groups.
  EXPECT_EQ(checked.GetSize(), 2);
  checked.RemoveAll(0);
}

TEST_F(NetworkAdminClientsTreeCtrlTest, TemplateAccessFollowsTheChecks) {
  // The name selects the file: "Daily" is saved as Daily.dat.acs in the database folder.
  m_Tree.SetTemplateName(_T("Daily"));
  m_Tree.SetCheck(Find("pc2"), 1, 1);
  ASSERT_TRUE(m_Tree.SaveTemplateAccess());
  EXPECT_EQ(m_Files.Read("db/Daily.dat.acs"), "pc2\r\n");
  m_Tree.SetCheck(Find("pc2"), 0, 1);
  ASSERT_TRUE(m_Tree.SaveTemplateAccess());
  EXPECT_EQ(m_Files.Read("db/Daily.dat.acs"), "");
}

TEST_F(NetworkAdminClientsTreeCtrlTest, AddingAndDeletingKeepTheDatabaseInStep) {
  // A second group of the same name, in another case, is refused.
  auto* office = new CNAClientInfo;
  office->m_strName = _T("office");
  office->m_nIsGroup = 1;
  EXPECT_EQ(m_Tree.AddObject(office, m_Tree.GetRootTreeItem()), nullptr);
  // A null result leaves the object with the caller, which has to delete it.
  delete office;
  ASSERT_EQ(m_boxes.size(), 1u);
  // A computer is never placed under the root.
  auto* loose = new CNAClientInfo;
  loose->m_strName = _T("pc9");
  EXPECT_EQ(m_Tree.AddObject(loose, m_Tree.GetRootTreeItem()), nullptr);
  delete loose;
  // pc1 added to Desk joins the one record.
  auto* again = new CNAClientInfo;
  again->m_strName = _T("pc1");
  HTREEITEM added = m_Tree.AddObject(again, Find("Desk"));
  ASSERT_NE(added, nullptr);
  // Read from the item, not from "again": the item leads to the record loaded from the file, which
  // already had Office and Lab. After a successful add the test neither uses nor deletes "again".
  CNAClientInfo* pc1 = m_Tree.GetObject(added);
  EXPECT_EQ(pc1->m_strGroups, KString(_T("Office;Lab;Desk")));
  // Deleting pc1 under Lab keeps it in the others; deleting Office removes
  // Desk, pc2 and pc1's memberships there.
  ASSERT_TRUE(m_Tree.DeleteObject(Find("pc1 [u, e]", Find("Lab"))));
  // The pointer is still good here because pc1 has groups left. Deleting Office next takes the
  // last two, so pc1 is not used after that.
  EXPECT_EQ(pc1->m_strGroups, KString(_T("Office;Desk")));
  ASSERT_TRUE(m_Tree.DeleteObject(Find("Office")));
  EXPECT_EQ(Shape(), "Managed computers\n  Lab\n");
  ASSERT_TRUE(m_Tree.SaveDatabase());
  // The access password is written sealed.
  const std::string saved = m_Files.Read("db/computers");
  // Compares only the start of the file, up to the mark of the sealed password, and leaves the
  // sealed text open. Records the tree never showed, the loops and pc3, must survive the save.
  EXPECT_EQ(saved.rfind("Lab&0&&&0&&&&&&&\nLoopA&0&LoopB&&0&&&&&&&\nLoopB&0&LoopA&&0&&&&&&&\npc3&1&Nowhere&&0&&&&&aes:", 0), 0u)
      << saved;
  EXPECT_EQ(saved.substr(saved.size() - 3), "&&\n");
  EXPECT_FALSE(m_Tree.DeleteObject(m_Tree.GetRootTreeItem()));
}

TEST_F(NetworkAdminClientsTreeCtrlTest, ThePagesEditARecordAndRefuseWhatCannotBeStored) {
  CNAClientInfo record;
  record.m_strSchedPassword = _T("from before");
  CPropertySheet sheet(_T(""), nullptr);
  CNetworkAdminClientPropPage client(&record);
  CNetworkAdminUserAuthPage account(&record);
  // The order of adding sets the page indexes checked below: 0 for the client page, 1 for the
  // account page.
  sheet.AddPage(&client);
  sheet.AddPage(&account);
  sheet.SetWizardMode();
  int step = 0;
  ui::SetModalHook([&](HWND) {
    if (++step > 1) return;
    // The hook removes itself on its first call, so it does not run again for a later modal
    // window; the step count guards against the same.
    ui::SetModalHook(nullptr);
    HWND page = ::GetParent(::GetDlgItem(client.m_hWnd, IDC_NA_CLIENT_NAME));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page, IDC_NA_CLIENT_NAME)));
    ui::test::TypeText(page, IDC_NA_CLIENT_NAME, u"pc&7");
    ui::test::TypeText(page, IDC_NA_CLIENT_ACCESS_PASSWORD, u"secret");
    sheet.PressButton(PSBTN_NEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);  // "&" cannot be stored
    // Typing replaces the field's text: the record ends up with "pc7", with nothing left of the
    // refused name.
    ui::test::TypeText(page, IDC_NA_CLIENT_NAME, u"pc7");
    ui::test::TypeText(page, IDC_NA_CLIENT_USER, u"bob");
    sheet.PressButton(PSBTN_NEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // The account page keeps its password field, empty and off, and says
    // beside it what a password does where cron starts the runs: nothing.
    HWND password = ::GetDlgItem(account.m_hWnd, IDC_NA_AUTH_PASSWORD);
    EXPECT_FALSE(::IsWindowEnabled(password));
    EXPECT_EQ(::GetWindowTextLengthW(password), 0);
    CString note;
    CWnd::FromHandle(account.m_hWnd)->GetDlgItemText(IDC_NA_AUTH_NOTE, note);
    EXPECT_NE(std::u16string(static_cast<const char16_t*>(note)).find(u"(cron), which asks for no password"),
              std::u16string::npos)
        << Utf8Of(KString(static_cast<const char16_t*>(note)));
    ui::test::TypeText(account.m_hWnd, IDC_NA_AUTH_USER, u"backup");
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
  EXPECT_EQ(record.m_strName, KString(_T("pc7")));
  // Typed before the refused Next and not typed again, so a refusal must leave the page's other
  // fields as they were.
  EXPECT_EQ(record.m_strAccessPassword, KString(_T("secret")));
  EXPECT_EQ(record.m_strUser, KString(_T("bob")));
  EXPECT_EQ(record.m_strSchedUser, KString(_T("backup")));
  // The account page shows its password field empty, yet finishing must not overwrite the stored
  // password with that empty text.
  EXPECT_EQ(record.m_strSchedPassword, KString(_T("from before")));
  EXPECT_TRUE(record.m_strKeyName.IsEmpty());
  // One box for the whole run: the refused Next raised it, and the later Next and Finish raised
  // none.
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"\"&\""), std::u16string::npos);
}

}  // namespace
