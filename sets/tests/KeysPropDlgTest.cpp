// The keys page with the key wizard: a key is made once per name, listed,
// its hint shown, its menu offered by selection, and deleted only after
// every check and confirmation.
#include "sets/KeysPropDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/DirInfoDatabase.h"
#include "engine/keys/KeysHintDatabase.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/LangManager.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Menu.h"
#include "resources/gui.h"
#include "sets/GenerateKeyParam.h"
#include "sets/KeyDump.h"
#include "sets/PrintKeyPage.h"
#include "sets/tests/PageHost.h"
#include "testing/ui/TestHelper.h"

namespace {

std::vector<KString> g_opened;
BOOL RecordOpen(const KString& file) {
  g_opened.push_back(file);
  return TRUE;
}

class KeysPropDlgTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    CReserveCryptProvider provider;
    if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_boxes.push_back(text);
      return m_answer;
    });
    g_opened.clear();
    SetKeyDumpOpener(&RecordOpen);
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    ui::SetPopupMenuHook(nullptr);
    SetKeyDumpOpener(nullptr);
    for (const KString& file : g_opened) ::remove(ov::test::ToUtf8(file).c_str());
    ov::test::ShellTestHome::TearDown();
  }
  static KStringArray Keys() {
    KStringArray names;
    CReserveCrypt::GetKeys(names);
    return names;
  }
  static void MakeKey(const TCHAR* name) {
    CReserveCryptProvider provider;
    ASSERT_TRUE(provider->GenerateKey(name, _T("secret1"), 1024, 2048)) << ov::test::ToUtf8(provider->GetLastErrorText());
  }
  static CString RowText(CKeysPropDlg& page, int row) { return page.GetList().GetItemText(row, 0); }

  std::vector<std::u16string> m_boxes;
  int m_answer = IDOK;
};

TEST_F(KeysPropDlgTest, WizardMakesOneKeyPerNameAndTheListShowsIt) {
  CKeysPropDlg page;
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  EXPECT_EQ(page.GetList().GetItemCount(), 0);

  std::vector<std::u16string> steps;
  ui::SetModalHook([&](HWND window) {
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(window));
    ASSERT_NE(sheet, nullptr);
    // Whatever fails below, the wizard closes.
    struct Closer {
      CPropertySheet* sheet;
      ~Closer() {
        if (::IsWindow(sheet->m_hWnd)) sheet->EndDialog(IDCANCEL);
      }
    } closer{sheet};
    CWnd* first = sheet->GetActivePage();
    ui::test::TypeText(*first, IDC_KEY_NAME, u"My Key 2");
    ui::test::TypeText(*first, IDC_KEY_PASSWORD, u"secret1");
    ui::test::TypeText(*first, IDC_KEY_CONFIRM, u"secret1");
    ui::test::TypeText(*first, IDC_KEY_HINT, u"the usual one");
    sheet->PressButton(PSBTN_NEXT);
    ASSERT_EQ(sheet->GetActiveIndex(), 1) << (m_boxes.empty() ? std::string() : ov::test::ToUtf8(m_boxes.back().c_str()));
    // Back and Next again with the same name go on without a second key.
    sheet->PressButton(PSBTN_BACK);
    sheet->PressButton(PSBTN_NEXT);
    ASSERT_EQ(sheet->GetActiveIndex(), 1);
    // Finishing without a copy asks first; No keeps the page.
    m_answer = IDNO;
    sheet->PressButton(PSBTN_FINISH);
    EXPECT_EQ(m_boxes.size(), 1u);
    // The button's command (no printer here: it opens the text), which its
    // note says, rather than how to open the text instead of printing.
    CString note;
    sheet->GetActivePage()->GetDlgItemText(IDC_PRINT_KEY_NOTE, note);
    EXPECT_EQ(KString(note), g_pLangManager->GetMessage(IDS_PRINT_KEY_NO_PRINTER_NOTE));
    sheet->GetActivePage()->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PRINT_KEY_BUTTON, BN_CLICKED), 0);
    EXPECT_TRUE(static_cast<CPrintKeyPage*>(sheet->GetActivePage())->IsDone());
    m_answer = IDOK;
    sheet->PressButton(PSBTN_FINISH);
  });
  ui::test::Click(page, IDC_KEYS_NEW);

  ASSERT_EQ(m_boxes.size(), 1u) << "only the question before a copy was made: " << ov::test::ToUtf8(m_boxes.back().c_str());
  ASSERT_EQ(page.GetList().GetItemCount(), 1);
  EXPECT_EQ(RowText(page, 0), CString(_T("My Key 2")));
  EXPECT_EQ(Keys().GetSize(), 1);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0].Right(4), KString(_T(".txt")));

  // The hint of the selected key.
  page.GetList().SetCurSel(0);
  ui::test::Click(page, IDC_KEYS_HINT);
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_EQ(m_boxes[1], u"the usual one");
}

TEST_F(KeysPropDlgTest, InputFaultsAreToldInTheirOwnWords) {
  struct Case {
    const TCHAR* name;
    const TCHAR* password;
    const TCHAR* confirmation;
    int text;
  } cases[] = {
      {_T(""), _T("secret1"), _T("secret1"), IDS_KEY_NAME_MISSING},
      {_T("my-key"), _T("secret1"), _T("secret1"), 3367},
      {_T("my_key"), _T("secret1"), _T("secret1"), 3367},
      {_T("my.key"), _T("secret1"), _T("secret1"), 3367},
      {_T("My Key 2"), _T("abc"), _T("abcd"), 931},  // differing passwords are told first
      {_T("My Key 2"), _T("abcde"), _T("abcde"), 932},
      {_T("My Key 2"), _T("abcdef"), _T("abcdef"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(c.name));
    EXPECT_EQ(CGenerateKeyParam::CheckInput(c.name, c.password, c.confirmation), c.text);
  }

  // On the page the message is the text alone, with nothing of an earlier
  // failure of the provider, and nothing is made.
  CGenerateKeyParam generate;
  PageHost host(&generate);
  ASSERT_TRUE(host.Open());
  ui::test::TypeText(generate, IDC_KEY_NAME, u"my-key");
  ui::test::TypeText(generate, IDC_KEY_PASSWORD, u"secret1");
  ui::test::TypeText(generate, IDC_KEY_CONFIRM, u"secret1");
  EXPECT_EQ(generate.OnWizardNext(), -1);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], u"A key name may hold only letters, digits and blanks.");
  EXPECT_EQ(Keys().GetSize(), 0);
  EXPECT_TRUE(generate.m_strGeneratedKey.IsEmpty());
}

TEST_F(KeysPropDlgTest, MenuOffersKeyActionsOnlyForASelectedKey) {
  MakeKey(_T("Office"));
  CKeysPropDlg page;
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  struct Case {
    int row;
    bool keyActions;
  } cases[] = {{-1, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    page.GetList().SetCurSel(c.row);
    std::vector<std::pair<UINT, bool>> states;
    ui::SetPopupMenuHook([&](HMENU menu) -> UINT {
      for (UINT id : {ID_KEY_PRINT_DUMP, ID_KEY_OPEN_DUMP, ID_KEY_SAVE_DUMP, ID_KEY_IMPORT_DUMP, ID_KEY_DELETE}) {
        bool enabled = false;
        EXPECT_TRUE(ui::MenuHasCommand(menu, id, &enabled)) << id;
        states.emplace_back(id, enabled);
      }
      return 0;
    });
    ui::test::Click(page, IDC_KEYS_ACTIONS);
    ASSERT_EQ(states.size(), 5u);
    for (const auto& [id, enabled] : states) EXPECT_EQ(enabled, id == ID_KEY_IMPORT_DUMP || c.keyActions) << id;
  }
}

TEST_F(KeysPropDlgTest, DeletionNeedsAFreeKeyAndTwoConfirmations) {
  MakeKey(_T("Office"));
  CDirInfo set;
  set.m_strDescription = _T("Documents");
  set.m_strStoragePath = _T("/tmp");
  set.m_strKeyName = _T("Office");
  ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);

  CKeysPropDlg page;
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  page.GetList().SetCurSel(0);
  std::u16string typed;
  ui::SetModalHook([&](HWND input) {
    ui::test::TypeText(input, IDC_INPUT_VALUE, typed);
    ui::test::Click(input, IDOK);
  });

  // In use by a set: refused before any question.
  page.RunKeyAction(ID_KEY_DELETE);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"Choose another key"), std::u16string::npos);
  ASSERT_TRUE(CDirInfoDatabase::RemoveSet(CReserveState::GetSetsFile(), set));

  struct Case {
    int answer;
    std::u16string typed;
    bool deleted;
  } cases[] = {{IDNO, u"YES", false}, {IDYES, u"yes", false}, {IDYES, u"YES", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(c.typed.c_str()));
    m_answer = c.answer;
    typed = c.typed;
    page.GetList().SetCurSel(0);
    ui::SetModalHook([&](HWND input) {
      ui::test::TypeText(input, IDC_INPUT_VALUE, typed);
      ui::test::Click(input, IDOK);
    });
    page.RunKeyAction(ID_KEY_DELETE);
    EXPECT_EQ(Keys().GetSize(), c.deleted ? 0 : 1);
    EXPECT_EQ(page.GetList().GetItemCount(), c.deleted ? 0 : 1);
  }
}

}  // namespace
