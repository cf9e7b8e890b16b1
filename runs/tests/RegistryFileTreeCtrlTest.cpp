// The registry backup tree over saved registry files made from a real
// registry: its shape, the progress it reports, writing checked values or the
// whole file back, and the values it cannot place.
#include "runs/RegistryFileTreeCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/registry/WinRegistryBackup.h"
#include "gui/LangManager.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// A small language file with just the texts this control shows, kept short so that the tests can
// compare whole message boxes. The %s and %d are filled in by the control, as in "4 written.".
const char* kTexts =
    "BLOCK MessageStrings\r\n"
    "2077=Write back?\r\n3474=Reading\r\n3475=Building\r\n3478=%s could not be written.\r\n"
    "43180=Unreadable %s: %s\r\n43181=Imported.\r\n43182=%d written.\r\n43183=%d failed, %d written.\r\n";

// The four bytes as they lie in memory. The length is given because a small number such as 42
// holds zero bytes, at which a plain C string would end.
std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A progress bar that notes every position it is given.
class CRecordingBar : public CProgressCtrl {
 public:
  // The position is noted before the base class handles it, so repeated positions are recorded
  // too, which GetPos alone could not tell.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == PBM_SETPOS) positions.push_back(wParam);
    return CProgressCtrl::WindowProc(msg, wParam, lParam);
  }
  std::vector<WPARAM> positions;
};

class RegistryFileTreeCtrlTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    ASSERT_TRUE(m_lang.Load(ov::test::FromUtf8(HomeFolder().Write("t.lng", kTexts))));
    g_pLangManager = &m_lang;
    // Every box is noted in order. The question gets `answer`; any other box goes to boxAnswer if
    // the test has set one, and is otherwise closed with OK.
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      boxes.push_back(text);
      if (text == u"Write back?") return answer;
      return boxAnswer ? boxAnswer(text) : IDOK;
    });
    m_parent.CreateEx(0, AfxRegisterWndClass(0), _T("tree"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 500), nullptr, 0);
    ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 400, 500), &m_parent, 1));
    ASSERT_TRUE(bar.Create(WS_CHILD, CRect(0, 0, 100, 10), &m_parent, 2));
    // With this range a position of the bar is the same as a percentage.
    bar.SetRange(0, 100);
  }
  void TearDown() override {
    // The two child windows go before their parent, and the hook and the language stay in place
    // until all windows are gone, since both refer to members of this fixture.
    tree.DestroyWindow();
    bar.DestroyWindow();
    m_parent.DestroyWindow();
    ui::SetMessageBoxHook(nullptr);
    g_pLangManager = nullptr;
    ov::test::TestHome::TearDown();
  }

  // Creates the key if it is not there yet, so the tests can write values in any order without
  // building the path first.
  static void Put(const char16_t* path, const char16_t* name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                            static_cast<DWORD>(data.size())));
    RegCloseKey(key);
  }
  // The value's type and bytes, or "missing".
  static std::string Read(const char16_t* path, const char16_t* name) {
    // A missing key and a missing value both give "missing". Otherwise the type number stands
    // before the bytes, so a REG_DWORD reads as "4:" and its four bytes, and a value written back
    // with the wrong type does not compare equal.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "missing";
    DWORD type = 0, size = 0;
    std::string data;
    // The first query without a buffer only asks for the size; the second fills a string of
    // exactly that size.
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
      data.resize(size);
      status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::to_string(type) + ":" + data : "missing";
  }

  // Software\Viewer saved from the registry, then taken out of it.
  KString SaveViewerKeys() {
    Put(u"Software\\Viewer\\App", u"Name", REG_SZ, ov::test::RegistrySz(u"alpha"));
    Put(u"Software\\Viewer\\App", u"Count", REG_DWORD, Dword(42));
    Put(u"Software\\Viewer\\App", u"", REG_SZ, ov::test::RegistrySz(u"default"));
    // The length 3 is given because the data has a zero byte in the middle, which must survive
    // saving and writing back.
    Put(u"Software\\Viewer\\App\\Sub", u"Deep", REG_BINARY, std::string("\x01\x00\x02", 3));
    Put(u"Software\\Viewer\\Other", u"Keep", REG_SZ, ov::test::RegistrySz(u"other"));
    CRegistryFile file;
    KStringArray keys, excluded;
    keys.Add(_T("HKEY_CURRENT_USER\\Software\\Viewer"));
    EXPECT_TRUE(CWinRegistryBackup::ExportKeys(keys, excluded, file, nullptr, nullptr));
    const KString path = HomeFolder().Path("viewer.ovreg");
    EXPECT_TRUE(file.Save(path));
    // With the keys gone from the registry, a value found there later can only have come from the
    // saved file.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Viewer"));
    return path;
  }
  KString WriteFile(const std::string& name, const std::string& text) {
    return ov::test::FromUtf8(HomeFolder().Write(name, text));
  }

  // The item of that text among the children of `parent`.
  HTREEITEM Child(HTREEITEM parent, const std::u16string& text) {
    // A text that is not found is recorded as a failure and gives nullptr, so the test goes on
    // until its own ASSERT or check.
    for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
      if (tree.GetItemText(item).str() == text) return item;
    ADD_FAILURE() << "no item " << ov::test::ToUtf8(KString(text.c_str()));
    return nullptr;
  }
  // Walks down from the invisible root one text at a time and stops at the first level that is not
  // found.
  HTREEITEM Path(const std::vector<std::u16string>& texts) {
    HTREEITEM item = TVI_ROOT;
    for (const auto& text : texts)
      if (!(item = Child(item, text))) return nullptr;
    return item;
  }
  std::vector<std::u16string> Children(HTREEITEM parent) {
    std::vector<std::u16string> texts;
    for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
      texts.push_back(tree.GetItemText(item).str());
    return texts;
  }

  CLangManager m_lang;
  CWnd m_parent;
  CRegistryFileTreeCtrl tree;
  CRecordingBar bar;
  std::vector<std::u16string> boxes;
  int answer = IDYES;
  std::function<int(const std::u16string&)> boxAnswer;
};

TEST_F(RegistryFileTreeCtrlTest, ShowsKeysAsFoldersAndValuesAsLeavesInTextOrder) {
  tree.Load(SaveViewerKeys(), nullptr, &bar);
  EXPECT_TRUE(boxes.empty());
  // 5 keys below the root of the tree (HKCU, Software, Viewer, App, Sub,
  // Other is the sixth) and 5 values.
  EXPECT_EQ(tree.GetTotal(), 11u);
  HTREEITEM root = Path({u"HKEY_CURRENT_USER"});
  ASSERT_TRUE(root);
  EXPECT_TRUE(tree.GetItemState(root, TVIS_EXPANDED) & TVIS_EXPANDED);
  HTREEITEM app = Path({u"HKEY_CURRENT_USER", u"Software", u"Viewer", u"App"});
  ASSERT_TRUE(app);
  // Keys and values are sorted together by their text, so the folder Sub stands after the values
  // and "@", the unnamed default value, comes first.
  EXPECT_EQ(Children(app), (std::vector<std::u16string>{u"@ = \"default\"", u"Count = 42",
                                                       u"Name = \"alpha\"", u"Sub"}));
  const struct {
    std::u16string text;
    bool value;
  } rows[] = {{u"@ = \"default\"", true}, {u"Count = 42", true}, {u"Sub", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.text.c_str())));
    HTREEITEM item = Child(app, row.text);
    EXPECT_EQ(tree.IsValueItem(item), row.value);
    // The item data points to the object behind the item: a CValue for a leaf and a CKey for a
    // folder. IsValueItem tells which of the two casts is right, so it must be asked before the
    // data is used.
    const DWORD_PTR data = tree.GetItemData(item);
    if (row.value)
      EXPECT_EQ(reinterpret_cast<CRegistryFile::CValue*>(data)->GetKey()->GetTitle(), KString(_T("App")));
    else
      EXPECT_EQ(reinterpret_cast<CRegistryFile::CKey*>(data)->GetTitle(), KString(_T("Sub")));
  }
  EXPECT_FALSE(bar.IsWindowVisible());
}

TEST_F(RegistryFileTreeCtrlTest, AFileThatCannotBeReadLeavesAnEmptyTreeAndSaysWhy) {
  const struct {
    const char* what;
    KString path;
  } rows[] = {
      {"missing", HomeFolder().Path("none.ovreg")},
      {"not a registry file", WriteFile("other.ovreg", "hello\n")},
      {"a bad line", WriteFile("bad.ovreg", "OVINDO REGISTRY 1\n[HKEY_CURRENT_USER\\X]\n\"v\"=nonsense\n")},
  };
  // A good file is shown first, so that the empty tree in each round is the work of the failed
  // load. In the third row only one value line is bad, and still nothing of the file is shown.
  tree.Load(SaveViewerKeys(), nullptr, nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    boxes.clear();
    tree.Load(row.path, nullptr, nullptr);
    EXPECT_EQ(tree.GetCount(), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 finds the text only at the very start, so this checks the beginning
    // and leaves the reason after the colon open.
    EXPECT_EQ(boxes[0].rfind(u"Unreadable " + std::u16string(row.path) + u": ", 0), 0u);
  }
}

TEST_F(RegistryFileTreeCtrlTest, TheBarMovesByWholePercentsAndOnlyEveryHundredItems) {
  // Reading ends at 100%; the build then asks the bar every 100 items, so
  // fewer than 100 never move it again.
  const struct {
    const char* what;
    int values;
    std::vector<WPARAM> built;
  } rows[] = {{"small", 20, {}}, {"large", 999, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string text = "OVINDO REGISTRY 1\n[HKEY_CURRENT_USER\\Big]\n";
    for (int i = 0; i < row.values; ++i) text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
    bar.positions.clear();
    tree.Load(WriteFile("big.ovreg", text), nullptr, &bar);
    // The first 100 marks the end of reading, so what follows it comes from the build of the tree.
    // 999 values give ten steps there; 20 values give none.
    const auto read = std::find(bar.positions.begin(), bar.positions.end(), 100u);
    ASSERT_NE(read, bar.positions.end());
    EXPECT_EQ(std::vector<WPARAM>(read + 1, bar.positions.end()), row.built);
  }
  // The callback for single calls. 250 of 1000 is 25% and moves the bar; 259 of 1000 is still 25%,
  // so nothing moves. With a total of 99 the bar is left alone and the remembered percentage stays
  // -1, which stands for none shown yet.
  const struct {
    uint64_t total, done;
    int last, pos, remembered;
  } steps[] = {{99, 50, -1, 0, -1}, {1000, 250, -1, 25, 25}, {1000, 259, 25, 0, 25}, {1000, 1000, 25, 100, 100}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.done);
    // Setting the bar to 0 makes a skipped step visible: it stays at 0 although the remembered
    // percentage is 25.
    bar.SetPos(0);
    CRegistryFileTreeCtrl::CProgressContext context{&bar, step.last};
    EXPECT_EQ(CRegistryFileTreeCtrl::RegistryLoadProgress(&context, 0, 0, step.total, step.done), 1);
    EXPECT_EQ(bar.GetPos(), step.pos);
    EXPECT_EQ(context.nLastPercent, step.remembered);
  }
}

// Checking App takes in its three values and the one in Sub, hence 4 written. Other is in the same
// file but was not checked, so its value must stay out of the registry.
TEST_F(RegistryFileTreeCtrlTest, RestoringWritesExactlyTheValuesBelowTheCheckedKey) {
  const struct {
    const char* what;
    int answer;
    bool written;
  } rows[] = {{"no", IDNO, false}, {"yes", IDYES, true}};
  const KString path = SaveViewerKeys();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Emptied in each round, so values from an earlier round cannot pass for ones written now.
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Viewer");
    tree.Load(path, nullptr, nullptr);
    tree.OnCheckClicked(Path({u"HKEY_CURRENT_USER", u"Software", u"Viewer", u"App"}), 0, 1);
    boxes.clear();
    answer = row.answer;
    tree.RestoreChecked();
    if (!row.written) {
      EXPECT_EQ(boxes, std::vector<std::u16string>{u"Write back?"});
      EXPECT_EQ(Read(u"Software\\Viewer\\App", u"Name"), "missing");
      continue;
    }
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Write back?", u"4 written."}));
    EXPECT_EQ(Read(u"Software\\Viewer\\App", u"Name"), "1:" + ov::test::RegistrySz(u"alpha"));
    EXPECT_EQ(Read(u"Software\\Viewer\\App", u"Count"), "4:" + Dword(42));
    EXPECT_EQ(Read(u"Software\\Viewer\\App", u""), "1:" + ov::test::RegistrySz(u"default"));
    // The length 5 counts the "3:" of REG_BINARY and three data bytes, one of which is zero.
    EXPECT_EQ(Read(u"Software\\Viewer\\App\\Sub", u"Deep"), std::string("3:\x01\x00\x02", 5));
    EXPECT_EQ(Read(u"Software\\Viewer\\Other", u"Keep"), "missing");
  }
}

// In the file %5C stands for a backslash within a key name. That key comes before Good, so
// stopping at its message leaves 0 written, while going on still writes the one value of Good.
TEST_F(RegistryFileTreeCtrlTest, AValueThatCannotBePlacedIsReportedAndTheUserChoosesToGoOn) {
  // A key name holding the separator would name another key: never written.
  const KString path = WriteFile("odd.ovreg",
                                 "OVINDO REGISTRY 1\n[HKEY_CURRENT_USER\\Software\\Odd\\A%5CB]\n\"v\"=sz:\"x\"\n"
                                 "[HKEY_CURRENT_USER\\Software\\Odd\\Good]\n\"w\"=sz:\"y\"\n");
  const struct {
    const char* what;
    int choice;
    std::u16string summary;
    bool goodWritten;
  } rows[] = {{"go on", IDOK, u"1 failed, 1 written.", true}, {"stop", IDCANCEL, u"1 failed, 0 written.", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Odd");
    tree.Load(path, nullptr, nullptr);
    tree.OnCheckClicked(Path({u"HKEY_CURRENT_USER"}), 0, 1);
    boxes.clear();
    // Only the message about the value that could not be written gets the row's choice. The
    // summary has other words and is closed with OK.
    boxAnswer = [&](const std::u16string& text) { return text.find(u"could not") != std::u16string::npos ? row.choice : IDOK; };
    tree.RestoreChecked();
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Write back?", u"v = \"x\" could not be written.", row.summary}));
    // Had the name been joined into a path, the value would have ended up in a key B below A, so
    // this is where it is looked for.
    EXPECT_EQ(Read(u"Software\\Odd\\A\\B", u"v"), "missing");
    EXPECT_EQ(Read(u"Software\\Odd\\Good", u"w") != "missing", row.goodWritten);
  }
}

TEST_F(RegistryFileTreeCtrlTest, ValuesOfOneKeyGoThroughOneOpenKey) {
  CRegistryFileTreeCtrl::CKeyStorage keys;
  // Nothing in this test creates the key beforehand, so GetKey itself has to provide it.
  HKEY first = keys.GetKey(HKEY_CURRENT_USER, _T("Software\\Keys\\One"));
  ASSERT_TRUE(first);
  // The same handle comes back for the same path, which spares opening the key again for each of
  // its values.
  EXPECT_EQ(keys.GetKey(HKEY_CURRENT_USER, _T("Software\\Keys\\One")), first);
  // Another path, even one differing only in letter case, is opened anew.
  HKEY other = keys.GetKey(HKEY_CURRENT_USER, _T("Software\\Keys\\one"));
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);
  EXPECT_EQ(keys.GetKey(HKEY_CURRENT_USER, _T("Software\\Keys\\one")), other);
}

// Nothing is checked in the tree here: the import takes in the whole file, so the value in Other
// arrives together with the one in Sub.
TEST_F(RegistryFileTreeCtrlTest, ImportingWritesTheWholeFileAfterTheQuestion) {
  const KString path = SaveViewerKeys();
  const struct {
    const char* what;
    KString file;
    int answer;
    std::vector<std::u16string> shown;
    bool imported;
  } rows[] = {
      {"no", path, IDNO, {u"Write back?"}, false},
      {"yes", path, IDYES, {u"Write back?", u"Imported."}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Viewer");
    tree.Load(row.file, nullptr, nullptr);
    boxes.clear();
    answer = row.answer;
    tree.ImportFile();
    EXPECT_EQ(boxes, row.shown);
    EXPECT_EQ(Read(u"Software\\Viewer\\Other", u"Keep") != "missing", row.imported);
    EXPECT_EQ(Read(u"Software\\Viewer\\App\\Sub", u"Deep") != "missing", row.imported);
  }
  // A file that went bad after it was shown writes nothing and says so.
  tree.Load(path, nullptr, nullptr);
  // The file is replaced under the same path while the tree still shows the old contents. The
  // import must therefore read it again and stop at the line it cannot understand.
  HomeFolder().Write("viewer.ovreg", "OVINDO REGISTRY 1\n[HKEY_CURRENT_USER\\Software\\Viewer]\nx\n");
  RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Viewer");
  boxes.clear();
  answer = IDYES;
  tree.ImportFile();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].rfind(std::u16string(path) + u" could not be written.", 0), 0u);
  // The old file held this value and the tree still showed it, so its absence proves that nothing
  // was written from what had been loaded before.
  EXPECT_EQ(Read(u"Software\\Viewer\\Other", u"Keep"), "missing");
}

}  // namespace
