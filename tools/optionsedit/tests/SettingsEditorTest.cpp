// The advanced settings editor, driven by control id: every field and box
// loads from and saves to its value in the right key of either edition, an
// empty field or a cleared box deletes its value, long and large values come
// back unchanged, and Close writes nothing.

#include "tools/optionsedit/SettingsEditor.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CueBanner.h"
#include "platform/ui/DC.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FolderPicker.h"
#include "platform/ui/ToolTipCtrl.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/CodePage.h"
#include "resources/tools.h"
#include "testing/TestHome.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "tools/optionsedit/SettingsEditorDlg.h"

namespace {

// A value as stored: its type and its data (a text or a number).
struct Stored {
  // REG_SZ or REG_DWORD in these tests; it decides which of the two members below carries the
  // data, the other keeping its default.
  DWORD type = 0;
  std::u16string text;
  DWORD number = 0;
  // The type is compared too, so the text "25" and the number 25 are different values. The row
  // where a number kept as text becomes a number depends on this.
  bool operator==(const Stored& o) const { return type == o.type && text == o.text && number == o.number; }
};
void PrintTo(const Stored& s, std::ostream* out) {
  *out << "{type " << s.type << ", \"" << Utf16ToUtf8(s.text) << "\", " << s.number << "}";
}
Stored Text(std::u16string text) { return {REG_SZ, std::move(text), 0}; }
Stored Number(DWORD n) { return {REG_DWORD, u"", n}; }

// A null word means the maker's key itself; u"OVShell" gives SOFTWARE\Vorlish\OVShell. Put and Get
// take the same word, so a test picks the key by passing null or a product.
std::u16string KeyPath(const char16_t* programWord) {
  return programWord ? std::u16string(u"SOFTWARE\\Vorlish\\") + programWord : std::u16string(u"SOFTWARE\\Vorlish");
}

// Creates the key when it is missing, so a test can store a value before any editor has run. A
// failed assertion here leaves only this helper, not the test that called it.
void Put(const char16_t* programWord, const char16_t* name, const Stored& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(programWord).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminating zero: "/var/queue" has 10 characters, so 11
  // * 2 = 22 bytes are written.
  if (value.type == REG_DWORD)
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number), sizeof(DWORD));
  else
    RegSetValueExW(key, name, 0, value.type, reinterpret_cast<const BYTE*>(value.text.c_str()),
                   static_cast<DWORD>((value.text.size() + 1) * 2));
  RegCloseKey(key);
}

// Gives nullopt both for a missing key and for a missing value, so a test can compare the result
// directly with an expected "nothing stored".
std::optional<Stored> Get(const char16_t* programWord, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(programWord).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<Stored> result;
  // The first query passes no buffer and only learns the size; the second one fetches the data
  // into a buffer made to fit.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size + 2);
    RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    Stored s;
    s.type = type;
    // The size of a text counts its terminating zero, which is dropped here: 22 bytes / 2 - 1 = 10
    // characters for "/var/queue".
    if (type == REG_DWORD) std::memcpy(&s.number, data.data(), 4);
    else s.text.assign(reinterpret_cast<const char16_t*>(data.data()), size / 2 - 1);
    result = s;
  }
  RegCloseKey(key);
  return result;
}

class SettingsEditorTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
  }
  // The hooks are global and the tests' lambdas capture locals by reference, so they are removed
  // here even when a failed assertion ended the test before it could do so itself.
  void TearDown() override {
    ui::SetModalHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    ui::SetFolderPickerHook(nullptr);
    ov::test::TestHome::TearDown();
  }
  // Runs the editor of `edition`; `drive` sees the dialog with its values
  // loaded and ends it.
  int Run(const CSettingsEdition& edition, const std::function<void(HWND)>& drive) {
    CSettingsEditorDlg dialog(edition);
    // The hook has to be in place before DoModal, which does not return until the dialog has
    // ended. It removes itself before calling `drive`, so a further modal window would not start
    // `drive` a second time.
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      drive(hwnd);
    });
    // The value given to EndDialog: IDOK after a save that went through, IDCANCEL after Close.
    return static_cast<int>(dialog.DoModal());
  }
  // The tip that shows while the mouse rests on the control, its line
  // breaks read as blanks.
  static std::u16string TipOf(HWND dialog, int control) {
    RECT place{};
    ::GetWindowRect(::GetDlgItem(dialog, control), &place);
    // A point just inside the control's upper left corner, first in screen coordinates and then
    // turned into the dialog's, which MoveMouse is given.
    POINT at{place.left + 5, place.top + 3};
    ::ScreenToClient(dialog, &at);
    EXPECT_TRUE(ui::test::MoveMouse(dialog, at));
    // The show timer is fired by hand, so the test does not wait for the tooltip's delay.
    if (HWND tips = FindWindowW(TOOLTIPS_CLASSW, nullptr)) ui::test::FireTimer(tips, CToolTipCtrl::kShowTimerId);
    std::u16string shown = ui::test::ShownToolTip();
    for (char16_t& ch : shown)
      if (ch == u'\n') ch = u' ';
    // Leaving the control again makes the next call start with the mouse off every field and box.
    ui::test::MoveMouse(dialog, POINT{0, 0});
    return shown;
  }
  static std::u16string FieldText(HWND dialog, int id) {
    // Large enough for the longest value used here, the text of 700 characters.
    WCHAR text[4096] = {};
    GetDlgItemTextW(dialog, id, text, 4096);
    return text;
  }
};

// One value's round trip: what is stored, what the field then shows, what is typed, and what is
// stored after OK.
struct FieldRow {
  const char* name;
  const char16_t* value;
  int control;
  // True for a value in the key both editions share, false for one in the product's own key.
  bool makerKey;
  std::optional<Stored> before;  // stored before the editor starts
  std::u16string shown;          // what the field shows
  std::u16string typed;          // what is typed over it (null text: left as shown)
  std::optional<Stored> after;   // stored after Save
};

TEST_F(SettingsEditorTest, FieldsLoadAndSaveTheirValues) {
  // Well beyond the 260 characters of MAX_PATH, so a path buffer of that size anywhere between
  // registry and field would cut it and fail the row.
  const std::u16string longText(700, u'x');
  const FieldRow rows[] = {
      {"a text", u"QueueFolder", IDC_OE_QUEUE_FOLDER, false, Text(u"/var/queue"), u"/var/queue", u"/srv/queue",
       Text(u"/srv/queue")},
      {"an empty field deletes", u"QueueFolder", IDC_OE_QUEUE_FOLDER, false, Text(u"/var/queue"), u"/var/queue", u"",
       std::nullopt},
      {"a missing value stays missing", u"CustomRootFTPFolder", IDC_OE_FTP_ROOT, false, std::nullopt, u"", u"",
       std::nullopt},
      {"zero is stored, not deleted", u"QueueSizeLimit", IDC_OE_QUEUE_LIMIT, false, std::nullopt, u"", u"0",
       Number(0)},
      {"a number kept as text becomes a number", u"FTPBackupArchiveSize", IDC_OE_FTP_ARCHIVE_SIZE, false,
       Text(u"25"), u"25", u"25", Number(25)},
      {"a large number comes back unchanged", u"FTPBackupArchiveBandwidthLimit", IDC_OE_FTP_BANDWIDTH, false,
       Number(4000000000u), u"4000000000", u"4000000000", Number(4000000000u)},
      {"a number too large for the value saturates", u"QueueSizeLimit", IDC_OE_QUEUE_LIMIT, false, std::nullopt, u"",
       u"99999999999", Number(0xFFFFFFFFu)},
      {"a long text comes back whole", u"RedirectFTPTransfersToDiskFolder", IDC_OE_FTP_REDIRECT, false,
       Text(longText), longText, longText, Text(longText)},
      {"the console's folder", u"NetworkAdminConsoleDatabasePath", IDC_OE_CONSOLE_DB, false, std::nullopt, u"",
       u"/srv/console", Text(u"/srv/console")},
      {"the local root lives in the maker's key", u"CustomLocalCachePath", IDC_OE_LOCAL_CACHE, true,
       Text(u"/data/ovindo"), u"/data/ovindo", u"/data/other", Text(u"/data/other")},
  };
  // All rows run once for each edition, which shows that the product word alone decides where the
  // values go.
  for (const CSettingsEdition* edition : {&kOVShellEdition, &kHalvexEdition}) {
    const char16_t* product = edition->m_pProgramWord;
    for (const FieldRow& row : rows) {
      SCOPED_TRACE(testing::Message() << Utf16ToUtf8(product) << ": " << row.name);
      // Null leads KeyPath, Put and Get to the maker's key.
      const char16_t* word = row.makerKey ? nullptr : product;
      // Several rows use the same value name, and the maker's key is shared by both editions, so
      // what an earlier row left is deleted first. A key that does not exist yet needs no
      // cleaning.
      if (HKEY key = nullptr; RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(word).c_str(), 0, KEY_ALL_ACCESS, &key) ==
                              ERROR_SUCCESS) {
        RegDeleteValueW(key, row.value);
        RegCloseKey(key);
      }
      if (row.before) Put(word, row.value, *row.before);
      std::u16string shown, title;
      EXPECT_EQ(Run(*edition,
                    [&](HWND dialog) {
                      // Read before anything is typed, so it is what loading put into the field.
                      shown = FieldText(dialog, row.control);
                      WCHAR caption[256] = {};
                      GetWindowTextW(dialog, caption, 256);
                      title = caption;
                      // An empty text clears the field; the row that expects a deletion relies on
                      // that.
                      ui::test::TypeText(dialog, row.control, row.typed);
                      ui::test::Click(dialog, IDOK);
                    }),
                IDOK);
      EXPECT_EQ(title, edition->m_pTitle);
      EXPECT_EQ(shown, row.shown);
      // A nullopt in the row means the value must be gone, not empty. In the saturating row,
      // 99999999999 is above the DWORD maximum of 4294967295, so that maximum is expected.
      EXPECT_EQ(Get(word, row.value), row.after);
      if (row.makerKey) {
        // The local root must not turn up in the product's key as well.
        EXPECT_FALSE(Get(product, row.value)) << "not in the product's key";
      }
    }
  }
}

TEST_F(SettingsEditorTest, BoxesLoadAndSaveTheirValues) {
  // As FieldRow, for a box: `shownTicked` is its state after loading and `tick` the state it is to
  // have when OK is pressed. Where the two are equal the row tests a save without any click.
  struct Row {
    const char* name;
    int control;
    const char16_t* value;
    std::optional<Stored> before;
    bool shownTicked;
    bool tick;
    std::optional<Stored> after;
  } rows[] = {
      {"yes ticks", IDC_OE_DISABLE_ARCHIVE, u"DisableArchiveAttrModification", Text(u"yes"), true, true, Text(u"yes")},
      {"YES is not yes", IDC_OE_DISABLE_ARCHIVE, u"DisableArchiveAttrModification", Text(u"YES"), false, false,
       std::nullopt},
      {"ticking stores yes", IDC_OE_DEBUG_LOGGING, u"EnableDebugLogging", std::nullopt, false, true, Text(u"yes")},
      {"clearing deletes", IDC_OE_DEBUG_LOGGING, u"EnableDebugLogging", Text(u"yes"), true, false, std::nullopt},
      {"the number 1", IDC_OE_DISABLE_SCHED_PASSWORD, u"DisableSchedulerPassword", Number(1), true, true, Number(1)},
      {"the text 1 counts as the number", IDC_OE_DISABLE_SCHED_PASSWORD, u"DisableSchedulerPassword", Text(u"1"),
       true, true, Number(1)},
      {"2 is not ticked", IDC_OE_DISABLE_SCHED_PASSWORD, u"DisableSchedulerPassword", Number(2), false, false,
       std::nullopt},
      {"the special encoding", IDC_OE_SPECIAL_ENCODE, u"FileNameEncodeMode", Text(u"SPECIAL_CHAR1"), true, true,
       Text(u"SPECIAL_CHAR1")},
      {"ticking the special encoding", IDC_OE_SPECIAL_ENCODE, u"FileNameEncodeMode", Text(u"special_char1"), false,
       true, Text(u"SPECIAL_CHAR1")},
  };
  for (const CSettingsEdition* edition : {&kOVShellEdition, &kHalvexEdition}) {
    const char16_t* product = edition->m_pProgramWord;
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << Utf16ToUtf8(product) << ": " << row.name);
      // A row with no earlier value must start without one, since rows share value names: "ticking
      // stores yes" leaves a "yes" behind that the next edition's rows must not depend on.
      if (row.before) Put(product, row.value, *row.before);
      else if (HKEY key = nullptr; RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(product).c_str(), 0, KEY_ALL_ACCESS,
                                                 &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, row.value);
        RegCloseKey(key);
      }
      bool ticked = false;
      Run(*edition, [&](HWND dialog) {
        ticked = IsDlgButtonChecked(dialog, row.control) == BST_CHECKED;
        // A click toggles the box, so it is made only when the loaded state is not the wanted one.
        if (ticked != row.tick) ui::test::Click(dialog, row.control);
        ui::test::Click(dialog, IDOK);
      });
      EXPECT_EQ(ticked, row.shownTicked);
      // Saving an untouched box can still change the registry: the number 2 loads as not ticked,
      // nothing is clicked, and OK deletes the value. Likewise the text "1" stays ticked and comes
      // back as the number 1.
      EXPECT_EQ(Get(product, row.value), row.after);
    }
  }
}

// The window is the editor's layout, in dialog units: its height, the places
// of its fields, boxes and buttons, every label whole on its one line, and no
// control beyond those; the two boxes whose Windows names mean something
// else here say what they do on this system in their tips, not in the window.
TEST_F(SettingsEditorTest, TheWindowKeepsItsLayoutAndTheWindowsBoxesSayWhatTheyDoInTips) {
  // The upper left corner of a control in dialog units, which depend on the dialog's font and are
  // mapped to pixels only once the window exists.
  struct Place {
    int control, x, y;
  };
  const Place places[] = {
      {IDC_OE_QUEUE_FOLDER, 13, 19}, {IDC_OE_QUEUE_LIMIT, 13, 44},
      {IDC_OE_FTP_REDIRECT, 13, 72}, {IDC_OE_FTP_ROOT, 13, 99},
      {IDC_OE_FTP_ARCHIVE_SIZE, 13, 124}, {IDC_OE_FTP_BANDWIDTH, 13, 150},
      {IDC_OE_CONSOLE_DB, 8, 178}, {IDC_OE_LOCAL_CACHE, 7, 207},
      {IDC_OE_DISABLE_ARCHIVE, 7, 226}, {IDC_OE_DISABLE_SCHED_PASSWORD, 158, 226},
      {IDC_OE_SPECIAL_ENCODE, 7, 238}, {IDC_OE_DEBUG_LOGGING, 158, 238},
      {IDOK, 189, 255}, {IDCANCEL, 248, 255},
  };
  const struct {
    int box;
    const char16_t* tip;
  } tips[] = {
      {IDC_OE_DISABLE_ARCHIVE,
       u"The archive mark is kept here in the file's extended attribute user.ovindo.attrib. Ticked, a file counts as "
       u"changed by its size, time and rights alone."},
      {IDC_OE_DISABLE_SCHED_PASSWORD,
       u"Changes nothing here: cron starts the scheduled runs under your own account and asks no password."},
  };
  // MapDialogRect converts all four edges in place, left and right by the horizontal unit, top and
  // bottom by the vertical one. So the height sits in `bottom` of one and the width in `right` of
  // the other.
  RECT size{0, 0, 0, 276}, widths{0, 0, 264, 0};
  RECT client{};
  std::vector<RECT> expected, shown;
  std::vector<std::u16string> shownTips;
  int texts = 0;
  Run(kOVShellEdition, [&](HWND dialog) {
    ::ShowWindow(dialog, SW_SHOW);
    ::MapDialogRect(dialog, &size);
    ::MapDialogRect(dialog, &widths);
    ::GetClientRect(dialog, &client);
    for (const Place& place : places) {
      RECT at{place.x, place.y, 0, 0};
      ::MapDialogRect(dialog, &at);
      // Places are collected inside the dialog and compared after Run, when its windows are gone.
      expected.push_back(at);
      RECT r{};
      ::GetWindowRect(::GetDlgItem(dialog, place.control), &r);
      POINT corner{r.left, r.top};
      ::ScreenToClient(dialog, &corner);
      // Left and top are the corner in the dialog's client coordinates, but `right` holds the
      // width rather than an edge; the two width checks below read it that way.
      shown.push_back(RECT{corner.x, corner.y, r.right - r.left, 0});
    }
    // Every static text is a field's label, as wide as its words, within
    // the window: there are as many as fields.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      WCHAR kind[32] = {};
      ::GetClassNameW(child, kind, 32);
      // Fields, boxes and buttons have other window classes and are passed over.
      if (std::u16string(kind) != u"Static") continue;
      ++texts;
      CWnd* label = CWnd::FromHandle(child);
      CString words;
      label->GetWindowText(words);
      SCOPED_TRACE(Utf16ToUtf8(static_cast<const WCHAR*>(words)));
      RECT place{};
      label->GetWindowRect(&place);
      CClientDC dc(label);
      // A new device context starts with the system font, so the label's own font is selected
      // before measuring. The old one is put back before the context and the label's pointer go
      // out of use.
      CFont* old = dc.SelectObject(label->GetFont());
      EXPECT_LE(dc.GetTextExtent(words).cx, place.right - place.left) << "the label's words fit on its one line";
      dc.SelectObject(old);
      // The right edge is brought into client coordinates to compare it with the client area's
      // width.
      POINT right{place.right, place.top};
      ::ScreenToClient(dialog, &right);
      EXPECT_LE(right.x, client.right);
    }
    for (const auto& row : tips) shownTips.push_back(TipOf(dialog, row.box));
    ui::test::Click(dialog, IDCANCEL);
  });
  // A client rectangle starts at 0, so its bottom is the height, here 276 dialog units.
  EXPECT_EQ(client.bottom, size.bottom);
  // Stops the test before the loop could index beyond the shorter list.
  ASSERT_EQ(std::size(places), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(places[i].control);
    EXPECT_EQ(shown[i].left, expected[i].left);
    EXPECT_EQ(shown[i].top, expected[i].top);
  }
  // Indexes follow `places`: 0 is the queue folder and 2 the redirect folder, both 264 dialog
  // units wide.
  EXPECT_EQ(shown[0].right, widths.right) << "the queue folder's width";
  EXPECT_EQ(shown[2].right, widths.right) << "the redirect folder's width";
  EXPECT_EQ(8, texts) << "the labels of the eight fields, and no note";
  ASSERT_EQ(std::size(tips), shownTips.size());
  for (size_t i = 0; i < shownTips.size(); ++i) {
    SCOPED_TRACE(tips[i].box);
    EXPECT_EQ(std::u16string(tips[i].tip), shownTips[i]);
  }
}

// The fields show their values and nothing else: an empty field is empty.
// What leaving a field empty means is its tip, shown while the mouse rests
// on the field, filled or not; the tip is never stored.
TEST_F(SettingsEditorTest, EachFieldsTipSaysWhatEmptyMeans) {
  // One field is filled and the others are empty, so the loop sees tips over both kinds.
  Put(u"OVShell", u"QueueFolder", Text(u"/var/queue"));
  const struct {
    int control;
    const char16_t* tip;
  } rows[] = {
      {IDC_OE_QUEUE_FOLDER, u"Left empty: the queue lies in the program's data folder."},
      {IDC_OE_QUEUE_LIMIT, u"Left empty: no limit."},
      {IDC_OE_FTP_REDIRECT, u"Left empty: transfers go to the FTP servers."},
      {IDC_OE_FTP_ROOT, u"Left empty: paths start at each server's root."},
      {IDC_OE_FTP_ARCHIVE_SIZE, u"Left empty: an archive is not cut into parts."},
      {IDC_OE_FTP_BANDWIDTH, u"Left empty: no limit."},
      {IDC_OE_CONSOLE_DB, u"Left empty: the folder NetworkAdmin in the program's data folder."},
      {IDC_OE_LOCAL_CACHE, u"Left empty: the program's data folder."},
  };
  std::vector<std::u16string> shownTips;
  Run(kOVShellEdition, [&](HWND dialog) {
    ::ShowWindow(dialog, SW_SHOW);
    // The dialog's tooltip window, a popup it owns.
    HWND tips = FindWindowW(TOOLTIPS_CLASSW, nullptr);
    // The window was looked up by class alone; the owner check shows that it belongs to this
    // dialog.
    EXPECT_TRUE(tips && GetWindow(tips, GW_OWNER) == dialog);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.control);
      // The meaning of an empty field must not appear as grey text inside the field either.
      EXPECT_EQ(ui::GetCueBanner(::GetDlgItem(dialog, row.control)), u"");
      EXPECT_EQ(FieldText(dialog, row.control), row.control == IDC_OE_QUEUE_FOLDER ? u"/var/queue" : u"");
      shownTips.push_back(TipOf(dialog, row.control));
    }
    // Ends with OK and not Close, since only a save could show that a tip had got into a value.
    ui::test::Click(dialog, IDOK);
  });
  ASSERT_EQ(std::size(rows), shownTips.size());
  for (size_t i = 0; i < shownTips.size(); ++i) {
    SCOPED_TRACE(rows[i].control);
    EXPECT_EQ(std::u16string(rows[i].tip), shownTips[i]);
  }
  // Both fields were left empty, so the save must leave no value for them.
  EXPECT_EQ(Get(u"OVShell", u"RedirectFTPTransfersToDiskFolder"), std::nullopt) << "the tip is not stored";
  EXPECT_EQ(Get(u"OVShell", u"QueueSizeLimit"), std::nullopt);
}

// A folder for the program's local files that another account can reach
// (one on its way lets others write) is refused with a message naming it
// and why: nothing is stored, and the dialog stays.
// A folder of this account's is stored as typed.
TEST_F(SettingsEditorTest, AFolderOtherAccountsCanReachIsRefused) {
  ov::test::TempFolder scratch;
  scratch.MakeFolder("open/queue");
  scratch.MakeFolder("own/queue");
  // Set with chmod because the process's umask may narrow the rights given when a folder is made.
  // Only the parent is opened, not the queue folder in it, so the refusal has to come from looking
  // at the folders on the way.
  ASSERT_EQ(0, chmod(scratch.Native("open").c_str(), 0777));
  const struct {
    const char* name;
    const char16_t* value;
    int control;
    bool makerKey;
    const char* folder;
    bool refused;
    // Defaults to false, so only the two rows with a path not starting with "/" give it.
    bool relative = false;  // typed as it stands, not below the scratch folder
  } rows[] = {
      {"the queue, open", u"QueueFolder", IDC_OE_QUEUE_FOLDER, false, "open/queue", true},
      {"the local root, open", u"CustomLocalCachePath", IDC_OE_LOCAL_CACHE, true, "open/queue", true},
      {"the queue, this account's", u"QueueFolder", IDC_OE_QUEUE_FOLDER, false, "own/queue", false},
      {"the queue, no full path", u"QueueFolder", IDC_OE_QUEUE_FOLDER, false, "queue", true, true},
      {"the local root, no full path", u"CustomLocalCachePath", IDC_OE_LOCAL_CACHE, true, "cache", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const char16_t* word = row.makerKey ? nullptr : u"OVShell";
    // A known earlier value lets one check serve both outcomes: it is still there after a refusal
    // and replaced after an accepted folder.
    Put(word, row.value, Text(u"/var/queue"));
    const std::u16string typed = Utf8ToUtf16(row.relative ? std::string(row.folder) : scratch.Native(row.folder));
    std::vector<std::u16string> said;
    // Records each message and answers it at once, as no user is there to close the box.
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      said.push_back(text);
      return IDOK;
    });
    bool stayed = false;
    Run(kOVShellEdition, [&](HWND dialog) {
      ui::test::TypeText(dialog, row.control, typed);
      ui::test::Click(dialog, IDOK);
      // A refusal means exactly one message and a window that still exists after the click on OK.
      stayed = ::IsWindow(dialog) && said.size() == 1;
      // After a refusal the dialog is still running, so it is closed here; otherwise `drive` would
      // return without having ended it.
      if (::IsWindow(dialog)) ui::test::Click(dialog, IDCANCEL);
    });
    ui::SetMessageBoxHook(nullptr);
    EXPECT_EQ(Get(word, row.value), Text(row.refused ? u"/var/queue" : typed));
    // Besides the count, this protects the reads of said[0] below: an accepted folder leaves the
    // list empty.
    ASSERT_EQ(row.refused ? 1u : 0u, said.size());
    if (!row.refused) continue;
    EXPECT_TRUE(stayed);
    if (row.relative) {
      EXPECT_EQ(said[0], u"The folder " + typed +
                             u" is no full path, so the program would not use it.\n\n"
                             u"Type the folder's full path, one that starts with /, or leave the field empty.");
      continue;
    }
    // Only the start of the message is compared, so text may follow. The folder it names as
    // writable by others is "open", the parent, while the refused one is "open/queue".
    EXPECT_EQ(0u, said[0].find(u"The folder " + typed + u" cannot hold the program's files: other accounts may write in " +
                               Utf8ToUtf16(scratch.Native("open")) + u"."))
        << Utf16ToUtf8(said[0]);
  }
}

// Two changes are made in the window, a browsed folder and a cleared field, and Close must drop
// both.
TEST_F(SettingsEditorTest, CloseWritesNothingAndBrowsingFillsTheField) {
  Put(u"OVShell", u"QueueFolder", Text(u"/var/queue"));
  // Stands in for the folder dialog and picks the test's home folder.
  ui::SetFolderPickerHook([this](const std::u16string&, const std::u16string&) { return Utf8ToUtf16(Home()); });
  std::u16string browsed;
  EXPECT_EQ(Run(kOVShellEdition,
                [&](HWND dialog) {
                  ui::test::Click(dialog, IDC_OE_BROWSE_LOCAL_CACHE);
                  browsed = FieldText(dialog, IDC_OE_LOCAL_CACHE);
                  // Had this been saved, the empty field would have deleted the stored
                  // QueueFolder.
                  ui::test::TypeText(dialog, IDC_OE_QUEUE_FOLDER, u"");
                  ui::test::Click(dialog, IDCANCEL);
                }),
            IDCANCEL);
  // The picked folder gets a final "/" when it is put into the field.
  EXPECT_EQ(browsed, Utf8ToUtf16(Home()) + u"/");
  EXPECT_EQ(Get(u"OVShell", u"QueueFolder"), Text(u"/var/queue"));
  // Browsing fills the field only; the maker's key gets its value on a save.
  EXPECT_FALSE(Get(nullptr, u"CustomLocalCachePath"));
}

TEST_F(SettingsEditorTest, AKeyThatCannotBeOpenedEndsTheEditor) {
  // The per-user registry lies in a folder that cannot be made: its place
  // is taken by a file.
  std::filesystem::remove_all(Home("home/.config"));
  std::filesystem::create_directories(Home("home/.config"));
  // An empty file now has the name of the folder needed, so no folder can be made there and
  // opening a key fails.
  if (FILE* f = std::fopen(Home("home/.config/ovindo").c_str(), "w")) std::fclose(f);
  std::u16string text, caption;
  ui::SetMessageBoxHook([&](HWND, const std::u16string& t, const std::u16string& c, UINT) {
    // A second message would overwrite the first, so the checks below see the last one.
    text = t, caption = c;
    return IDOK;
  });
  bool shown = false;
  // DoModal is called directly instead of through Run, as the dialog is expected to end without
  // the hook being called.
  ui::SetModalHook([&](HWND) { shown = true; });
  CSettingsEditorDlg dialog(kOVShellEdition);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // The maker's key is opened first and its failure skips the product's key, so the message names
  // the shorter path.
  EXPECT_EQ(text, u"Cannot open registry key SOFTWARE\\Vorlish");
  EXPECT_EQ(caption, u"Error");
  EXPECT_FALSE(shown) << "the dialog ends before it shows";
}

}  // namespace
