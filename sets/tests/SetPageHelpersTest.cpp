// The pieces the set pages share: the key list with and without the "none"
// entry, the hour spin's clamping, the fields common to several pages, and
// the storage check that keeps a page open.
#include "sets/SetPageHelpers.h"
#include "gui/ChoiceLists.h"

#include <gtest/gtest.h>

#include "engine/core/ReserveSet.h"
#include "engine/keys/SecurityProvider.h"
#include "sets/tests/WizardTestHome.h"

namespace {

// Runs the helpers against real controls: a popup that is never shown hosts a combo box and an
// edit field, a helper is called on one of them, and the outcome is read back from the control.
// The storage check needs no control, only a set filled in for the row. Each test walks a table
// and traces the row at hand. SetUp builds the base home first, and TearDown takes it down last,
// after the window.
class SetPageHelpersTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    ASSERT_TRUE(m_dialog.CreateEx(0, AfxRegisterWndClass(0), u"host", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
    ASSERT_TRUE(m_combo.CWnd::Create(u"ComboBox", nullptr, CBS_DROPDOWNLIST | WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100),
                                     &m_dialog, 100));
    ASSERT_TRUE(m_edit.CWnd::Create(u"Edit", nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 30, 100, 50), &m_dialog, 101));
  }
  void TearDown() override {
    // A failed ASSERT in SetUp skips the test body but still leads here, perhaps with no window
    // made. Destroying the popup takes its child controls with it.
    if (m_dialog.m_hWnd) m_dialog.DestroyWindow();
    WizardTestHome::TearDown();
  }
  CString Selected() {
    CString text;
    if (m_combo.GetCurSel() >= 0) m_combo.GetLBText(m_combo.GetCurSel(), text);
    return text;
  }
  CWnd m_dialog;
  CComboBox m_combo;
  CEdit m_edit;
};

TEST_F(SetPageHelpersTest, KeyListSelectsTheNamedKeyElseTheFirstEntry) {
  ASSERT_TRUE(CSecurityProvider().GenerateKey(_T("Office"), _T("secret password"), 0, 0));
  const CString none(m_lang.GetMessage(935));
  struct Row {
    const TCHAR* name;
    BOOL addNone;
    int count;
    CString selected;
  };
  const Row rows[] = {
      {_T("Office"), TRUE, 2, u"Office"},
      {_T("office"), TRUE, 2, none},  // names are compared as they are written
      {_T("Missing"), TRUE, 2, none},
      {_T(""), FALSE, 1, u"Office"},
      {_T("Missing"), FALSE, 1, u"Office"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.name)) + (row.addNone ? " with none" : ""));
    // The rows share one combo, and this stray entry shows that the helper empties it first: if it
    // stayed, the first row would count 3 entries instead of 2.
    m_combo.AddString(u"left over");
    EXPECT_EQ(FillEncryptionKeysCombo(&m_combo, row.name, row.addNone), row.count);
    EXPECT_EQ(m_combo.GetCount(), row.count);
    EXPECT_EQ(Selected(), row.selected);
  }
}

TEST_F(SetPageHelpersTest, HourSpinStaysWithinTheDay) {
  struct Row {
    const char16_t* before;
    int delta;
    const char16_t* after;
  };
  // The spin's delta counts down: -1 is one hour later.
  const Row rows[] = {{u"10", -1, u"11"}, {u"10", 1, u"09"}, {u"23", -1, u"23"}, {u"00", 1, u"00"},
                      {u"", -1, u"01"},   {u"7x", -2, u"09"}, {u"99999999999", 0, u"23"}, {u"5", 0, u"05"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.before)));
    m_edit.SetWindowText(row.before);
    // The delta is subtracted, then the hour is held within 0 to 23: "10" with -1 gives 11, "23"
    // with -1 would be 24 and stays 23. Empty text counts as 0 and "7x" as 7, so -2 turns the
    // latter into 09. A delta of 0 still rewrites the field, "5" becoming "05".
    AdjustHourSpin(&m_edit, row.delta);
    CString text;
    m_edit.GetWindowText(text);
    EXPECT_EQ(text, CString(row.after));
  }
}

TEST_F(SetPageHelpersTest, StorageCheckNamesWhatIsMissing) {
  struct Row {
    const char* what;
    int kind;
    const TCHAR* path;
    const TCHAR* server;
    int text;
  };
  const Row rows[] = {
      {"folder without a folder", CReserveSet::STORAGE_FOLDER, _T(""), _T(""), 11010},
      {"folder", CReserveSet::STORAGE_FOLDER, _T("/srv/backup/"), _T(""), 0},
      {"medium without a path", CReserveSet::STORAGE_REMOVABLE, _T(""), _T(""), 11010},
      {"copy in a folder without a folder", CReserveSet::STORAGE_ZIP_COPY_FOLDER, _T(""), _T(""), 11010},
      {"FTP without a server", CReserveSet::STORAGE_FTP, _T(""), _T(""), 3092},
      {"copy on FTP without a server", CReserveSet::STORAGE_ZIP_COPY_FTP, _T(""), _T(""), 3092},
      {"FTP", CReserveSet::STORAGE_FTP, _T(""), _T("ftp.example.org"), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CReserveSet set;
    set.m_nStorageType = row.kind;
    set.m_strStoragePath = row.path;
    set.m_FTPLogon.m_strServer = row.server;
    // Port and user are filled in for all rows, so what a refused FTP row lacks is its server.
    set.m_FTPLogon.m_nPort = 21;
    set.m_FTPLogon.m_strUser = _T("backup");
    // A refusal arrives as a thrown message number; 0 stands for a normal return.
    int thrown = 0;
    try {
      CheckStoragePropertiesAndThrow(&set);
    } catch (int id) {
      thrown = id;
    }
    EXPECT_EQ(thrown, row.text);
  }
}

}  // namespace
