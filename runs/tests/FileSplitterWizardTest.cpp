// The file splitter: sizes typed, picked or derived from a number of parts,
// the refusals and questions before a split, parts that join back with cat,
// several passes with their progress, stopping, and the parts handed to the
// copy wizard and deleted only after every copy was written.
#include "runs/FileSplitterWizard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalog/FilesToBackupArray.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/FolderPicker.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

namespace fs = std::filesystem;

// Builds reproducible test data in which misplaced bytes show. A step of 7 visits all 26 letters
// before repeating, and i / 251 shifts the sequence by one letter after each 251 bytes: byte 250
// is still unshifted, while byte 251 gives (1757 + 1) % 26 = 16, a 'q' instead of a 'p'. The whole
// repeats only after 251 * 26 = 6,526 bytes, so parts of 10,000 bytes cut from one source differ
// from each other, and swapping two of them changes the joined result.
std::string Pattern(size_t length) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return data;
}

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, just as an empty file does, so a comparison against it needs non-empty expected
// data to mean something.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The zeroed buffer makes the result an empty string when nothing is written to it. Texts are cut
// at 511 characters, which limits how long a path these tests can compare.
KString Text(HWND window, int id) {
  WCHAR buffer[512] = {};
  GetDlgItemTextW(window, id, buffer, 512);
  return KString(buffer);
}

bool Enabled(HWND window, int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }
bool Checked(HWND window, int id) { return IsDlgButtonChecked(window, id) == BST_CHECKED; }

// The splitter with the copy wizard's answer, the target's kind and the
// progress bar seen by the test.
class CProbeSplitter : public CFileSplitterWizard {
 public:
  LRESULT OnSplitFileMessage(WPARAM code, LPARAM value) override {
    // The base class handles the message first, so the position read below is the one the bar has
    // after this step. Reading it before would record each step one behind.
    const LRESULT answer = CFileSplitterWizard::OnSplitFileMessage(code, value);
    if (code == SplitFileRequest::CODE_PROGRESS) {
      bar.push_back(static_cast<int>(::SendDlgItemMessageW(GetSafeHwnd(), IDC_SPLIT_PROGRESS, PBM_GETPOS, 0, 0)));
      // Runs in the middle of the split, inside its own progress message. A test can press Stop
      // from here at a known step, which it could not do from outside while the click on OK is
      // still being handled.
      if (onProgress) onProgress(*this);
    }
    return answer;
  }
  // Takes the place of the copy wizard. The names are noted before the answer is given, so a test
  // can check what was handed over even when the copy is made to fail.
  BOOL CopyParts(CFilesToBackupArray& files) override {
    ++copies;
    for (int i = 0; i < files.GetSize(); ++i) handed.push_back(ov::test::ToUtf8(files.GetAt(i)->GetFileName()));
    return copied;
  }
  BOOL IsTargetRemovable(const KString&) override { return removable; }
  using CFileSplitterWizard::OnCancel;

  std::vector<int> bar;
  // Empty unless a test sets it; it is called after the new position has been added to bar, so
  // bar.size() tells which step is being reported.
  std::function<void(CProbeSplitter&)> onProgress;
  int copies = 0;
  std::vector<std::string> handed;
  // The defaults describe the plain case: the copy succeeds and the target is not a removable
  // medium. A test changes them before it opens the dialog.
  BOOL copied = TRUE;
  BOOL removable = FALSE;
};

// Gives each test an empty target folder, remembered in the registry as the last one used, and a
// message box hook that records each text and answers it. Tests open the dialog through Split or
// RunFileSplitter and then check the recorded boxes and the files on disk. The hooks are global
// and refer to this object or to a test's locals, so they have to be removed in TearDown.
class FileSplitterWizardTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    ui::EnsureApplication();
    fs::create_directories(m_folder.Native("parts"));
    target = m_folder.Native("parts");
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    // Must be written before a dialog opens, because the splitter shows this value as its target.
    // Tests that need another start overwrite it first.
    key.SetStringValue(_T("SplitTargetPath"), m_folder.Path("parts"));
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      // The text is recorded before it is answered, so boxes holds questions and refusals alike in
      // the order shown. answer is looked up at each call, which lets a test set it after SetUp;
      // without one, each box gets Yes.
      boxes.push_back(text);
      return answer ? answer(text) : IDYES;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    ui::SetFileDialogHook(nullptr);
    ov::test::ShellTestHome::TearDown();
  }

  // Writes over the same data.bin each time, so a test calling this in a loop has only the latest
  // source. The parts are named after this file, as in data.bin.001.
  std::string Source(size_t length) {
    m_folder.Write("data.bin", Pattern(length));
    return m_folder.Native("data.bin");
  }
  // Looks a text up by its number in the loaded language, so the tests depend on which message
  // appears and not on its wording.
  std::u16string Message(int number) { return std::u16string(static_cast<const TCHAR*>(m_lang.GetMessage(number))); }

  // Opens the splitter on `source`, lets `fill` set its controls, splits,
  // lets `after` look, and closes it.
  void Split(CProbeSplitter& dialog, const std::string& source, const std::function<void(HWND)>& fill,
             const std::function<void(HWND)>& after = {}) {
    dialog.GetRequest().strSource = ov::test::FromUtf8(source);
    // The hook works the dialog from inside DoModal. after runs directly behind the click on OK,
    // so it relies on that click returning only when the split is finished, refused or stopped.
    // The closing click is needed too: OK leaves the dialog open, and for that reason DoModal
    // gives IDCANCEL even after a successful split.
    ui::SetModalHook([&](HWND hwnd) {
      fill(hwnd);
      ui::test::Click(hwnd, IDOK);
      if (after) after(hwnd);
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    ui::SetModalHook(nullptr);
  }

  // The parts in the target, in name order, with their sizes.
  std::vector<uint64_t> PartSizes() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target)) names.push_back(entry.path().string());
    // A directory iterator promises no order. The numbers in the part names are padded with zeros
    // (.001, .002), so sorting by name puts the parts in the order they were cut.
    std::sort(names.begin(), names.end());
    std::vector<uint64_t> sizes;
    for (const std::string& name : names) sizes.push_back(fs::file_size(name));
    return sizes;
  }
  // Joins the parts as cat would with a sorted file list: plain concatenation, so a header or any
  // other byte added to a part would make the result differ from the source.
  std::string Joined() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names) all += ReadBytes(name);
    return all;
  }

  std::string target;
  std::vector<std::u16string> boxes;
  // Chooses the button for a box from its text; left empty, it means Yes to everything.
  std::function<int(const std::u16string&)> answer;
  ov::test::TempFolder m_folder;
};

// The expected values fix two limits: 5,000 bytes of the free space are kept back, and a part is
// at most 100,000,000 bytes. So 80,000 free gives 75,000, and 5,001 gives 1. With 4,999 free an
// unguarded unsigned subtraction would wrap to a huge number and end at the upper limit instead of
// 0. Unknown free space gives 0 whatever number comes with it.
TEST(FileSplitterWizardSizes, FreeSpaceNeverUnderflowsAndTypedSizesNeverWrap) {
  const struct {
    BOOL known;
    uint64_t free;
    uint64_t part;
  } spaces[] = {
      {FALSE, 900000, 0},  {TRUE, 0, 0},       {TRUE, 4999, 0}, {TRUE, 5000, 0},
      {TRUE, 5001, 1},     {TRUE, 80000, 75000}, {TRUE, 100005000, 100000000}, {TRUE, ~0ull, 100000000},
  };
  for (const auto& row : spaces) {
    SCOPED_TRACE(row.free);
    EXPECT_EQ(row.part, CFileSplitterWizard::GetPartSizeForFreeSpace(row.known, row.free));
  }
  const struct {
    const char* text;
    int64_t size;
  } typed[] = {
      {"1,457,000 ( Floppy )", 1457000},
      {"50000 bytes", 50000},
      {"2,000,000,000", 2000000000},
      // Read as 32 bits this would be 10,000: it must stay far too large.
      {"4,294,977,296", 4294977296},
      {"", 0},
  };
  for (const auto& row : typed) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.size, CFileSplitterWizard::ReadPartSize(ov::test::FromUtf8(row.text)));
  }
  // Reading stops at the first character that is not a digit, and a number too large for 64 bits
  // becomes the largest value instead of wrapping to a small, plausible count.
  EXPECT_EQ(12u, CFileSplitterWizard::ReadNumberOfParts(_T("12abc")));
  EXPECT_EQ(~0ull, CFileSplitterWizard::ReadNumberOfParts(_T("99999999999999999999999")));
}

// Each row runs one split and checks the parts, their joined content and the exact boxes shown.
// Parts below 10,000 bytes are treated differently by mode: a typed size of 5,000 asks question
// 820, while ten parts of a 50,000-byte file, also 5,000 each, are refused with 1902. Exactly
// 10,000 passes without a question. In the floppy row the last part is what remains: 3,000,000 - 2
// * 1,457,000 = 86,000.
TEST_F(FileSplitterWizardTest, SizesAreReadCheckedAndThePartsJoinBack) {
  const struct {
    const char* name;
    size_t length;
    bool byNumber;
    const char16_t* text;
    int smallAnswer;  // to the question about parts below 10,000 bytes
    int refusal;      // the text shown instead of splitting, or 0
    std::vector<uint64_t> parts;
  } rows[] = {
      {"floppy preset", 3000000, false, u"1,457,000 ( Floppy )", IDYES, 0, {1457000, 1457000, 86000}},
      {"a word after the size", 120000, false, u"50000 bytes", IDYES, 0, {50000, 50000, 20000}},
      {"two thousand million", 120000, false, u"2,000,000,000", IDYES, 1902, {}},
      {"two thousand million without commas", 120000, false, u"2000000000", IDYES, 1902, {}},
      {"a size that wraps round in 32 bits", 120000, false, u"4,294,977,296", IDYES, 1902, {}},
      {"a negative size", 120000, false, u"-20000", IDYES, 1902, {}},
      {"no size", 120000, false, u"", IDYES, 601, {}},
      {"ten parts of 5,000 bytes", 50000, true, u"10", IDYES, 1902, {}},
      {"five parts of 10,000 bytes", 50000, true, u"5", IDYES, 0, {10000, 10000, 10000, 10000, 10000}},
      {"small parts confirmed", 12000, false, u"5000", IDYES, 0, {5000, 5000, 2000}},
      {"small parts declined", 12000, false, u"5000", IDNO, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Parts left by the previous row would be counted by PartSizes and Joined, and would also
    // bring up the question about existing parts.
    fs::remove_all(target);
    fs::create_directories(target);
    boxes.clear();
    answer = [&](const std::u16string& text) { return text == Message(820) ? row.smallAnswer : IDYES; };
    const std::string source = Source(row.length);
    CProbeSplitter dialog;
    bool idle = false;
    Split(
        dialog, source,
        [&](HWND hwnd) {
          if (row.byNumber) {
            // The mode comes first, because the field for the number of parts is disabled while
            // the dialog cuts by size.
            ui::test::Click(hwnd, IDC_SPLIT_BY_NUMBER);
            EXPECT_FALSE(Enabled(hwnd, IDC_SPLIT_SIZE));
            ui::test::TypeText(hwnd, IDC_SPLIT_PARTS, row.text);
          } else {
            SetDlgItemTextW(hwnd, IDC_SPLIT_SIZE, row.text);
          }
        },
        [&](HWND hwnd) { idle = Enabled(hwnd, IDOK) && Enabled(hwnd, IDCANCEL) && Enabled(hwnd, IDC_SPLIT_SOURCE); });
    // Whether it split, refused or was declined, the dialog has to be usable again; controls left
    // disabled would block the next attempt.
    EXPECT_TRUE(idle);
    EXPECT_EQ(row.parts, PartSizes());
    // Compared as a plain condition, so that a failure does not print both contents, up to
    // 3,000,000 bytes each.
    if (!row.parts.empty()) EXPECT_TRUE(Joined() == ReadBytes(source));
    std::vector<std::u16string> expected;
    // Question 820 is expected where it was declined or where the full part size is below 10,000.
    // The first part stands for that size, since the last one may be a shorter remainder.
    // Comparing the whole list also catches boxes that should not appear.
    if (row.smallAnswer == IDNO || (!row.parts.empty() && row.parts[0] < 10000)) expected.push_back(Message(820));
    if (row.refusal) expected.push_back(Message(row.refusal));
    EXPECT_EQ(expected, boxes);
    EXPECT_EQ(0, dialog.copies);
  }
}

// The size is valid, so the missing target is the only thing left to refuse. The empty value
// replaces the one from SetUp before the dialog reads it.
TEST_F(FileSplitterWizardTest, AnEmptyTargetIsRefused) {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  key.SetStringValue(_T("SplitTargetPath"), _T(""));
  CProbeSplitter dialog;
  Split(dialog, Source(50000), [](HWND hwnd) { SetDlgItemTextW(hwnd, IDC_SPLIT_SIZE, u"10000"); });
  EXPECT_EQ(std::vector<std::u16string>{Message(602)}, boxes);
  EXPECT_TRUE(PartSizes().empty());
}

// 20,000 bytes in parts of 10,000 make two parts a pass and four over both passes, so each part
// moves the bar by 25.
TEST_F(FileSplitterWizardTest, PassesShareTheBarAndRepeatTheParts) {
  CProbeSplitter dialog;
  LRESULT after = -1;
  Split(
      dialog, Source(20000),
      [](HWND hwnd) {
        SetDlgItemTextW(hwnd, IDC_SPLIT_SIZE, u"10000");
        ui::test::TypeText(hwnd, IDC_SPLIT_PASSES, u"2");
      },
      [&](HWND hwnd) { after = ::SendDlgItemMessageW(hwnd, IDC_SPLIT_PROGRESS, PBM_GETPOS, 0, 0); });
  // Half of the second pass is three quarters of the whole.
  EXPECT_EQ((std::vector<int>{25, 50, 75, 100}), dialog.bar);
  EXPECT_EQ(100, after) << "a complete split stays full: nothing else says it is done";
  // Between the passes the user changes the medium; the second pass finds
  // the first one's parts (the same folder here) and asks before each.
  EXPECT_EQ((std::vector<std::u16string>{Message(621), Message(622), Message(622)}), boxes);
  // The second pass writes over the files of the first, so two remain on disk, while the list of
  // produced files counts each writing: 2 parts * 2 passes = 4.
  EXPECT_EQ((std::vector<uint64_t>{10000, 10000}), PartSizes());
  EXPECT_EQ(4, dialog.GetProducedFiles().GetSize());
}

// Both ways to stop must end alike: no part stays behind, no copy is offered, the bar returns to 0
// and the dialog can be closed. Only the box differs, 473 for the stop button and 620 for the
// question before the next part.
TEST_F(FileSplitterWizardTest, AStopEndsTheCommandKeepsTheTargetAndOffersNoCopy) {
  const struct {
    const char* name;
    bool stopButton;  // else No to the question before the next part
  } rows[] = {{"stop button", true}, {"no to the next part", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(target);
    fs::create_directories(target);
    // Emptied so that the check at the end proves something: the path can only be back in the
    // registry if the stopped split stored it.
    CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(_T("SplitTargetPath"), _T(""));
    boxes.clear();
    // Only the question before the next part gets No. The box that follows the stop button gets
    // Yes, which confirms the stop.
    answer = [&](const std::u16string& text) { return text == Message(620) ? IDNO : IDYES; };
    CProbeSplitter dialog;
    dialog.SetAskEachPart(row.stopButton ? 0 : 1);
    if (row.stopButton)
      dialog.onProgress = [](CProbeSplitter& self) {
        // Stops at the first progress report, when one part of the nine (three parts, three
        // passes) is done. bar grows with each report, so the condition holds once and the stop is
        // not requested again.
        if (self.bar.size() == 1) self.OnCancel();
      };
    bool closeEnabled = false;
    LRESULT idleBar = -1;
    dialog.GetRequest().strSource = ov::test::FromUtf8(Source(30000));
    ui::SetModalHook([&](HWND hwnd) {
      // Set by the program because the user cannot type in this read-only field. The path is
      // widened byte by byte, which is correct only for ASCII paths.
      SetDlgItemTextW(hwnd, IDC_SPLIT_TARGET, std::u16string(target.begin(), target.end()).c_str());
      SetDlgItemTextW(hwnd, IDC_SPLIT_SIZE, u"10000");
      ui::test::TypeText(hwnd, IDC_SPLIT_PASSES, u"3");
      ui::test::Click(hwnd, IDC_SPLIT_COPY_RESULTS);
      // Ticking the copy option has just switched the question for each part off, so it has to be
      // switched on again here, after that click.
      if (!row.stopButton) ui::test::Click(hwnd, IDC_SPLIT_ASK_EACH_PART);
      ui::test::Click(hwnd, IDOK);
      // During the split this button means stop, afterwards close. It must be enabled again or the
      // next click could not end DoModal.
      closeEnabled = Enabled(hwnd, IDCANCEL);
      idleBar = ::SendDlgItemMessageW(hwnd, IDC_SPLIT_PROGRESS, PBM_GETPOS, 0, 0);
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    ui::SetModalHook(nullptr);
    EXPECT_EQ(std::vector<std::u16string>{Message(row.stopButton ? 473 : 620)}, boxes);
    EXPECT_TRUE(PartSizes().empty());
    EXPECT_EQ(0, dialog.copies);
    EXPECT_TRUE(closeEnabled);
    EXPECT_FALSE(dialog.bar.empty()) << "the split had begun";
    EXPECT_EQ(0, idleBar) << "a stopped split leaves no bar part way";
    EXPECT_EQ(ov::test::FromUtf8(target), CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(_T("SplitTargetPath")));
  }
}

// Parts are removed only if the copy reported success and deleting is still ticked. The failing
// row matters most: the parts are then the only result of the split, so they have to stay although
// deleting is ticked.
TEST_F(FileSplitterWizardTest, PartsAreDeletedOnlyAfterEveryCopyWasWritten) {
  const struct {
    const char* name;
    BOOL copied;
    bool keepDeleteChecked;
    bool partsLeft;
  } rows[] = {
      {"copied and deleted", TRUE, true, false},
      {"the copy failed: the parts stay", FALSE, true, true},
      {"copied, deleting unchecked", TRUE, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(target);
    fs::create_directories(target);
    boxes.clear();
    CProbeSplitter dialog;
    dialog.copied = row.copied;
    // Starts with the question on, so that finding it off after the click on the copy option shows
    // a real change.
    dialog.SetAskEachPart(1);
    bool deleteChecked = false, askChecked = true;
    Split(dialog, Source(25000), [&](HWND hwnd) {
      SetDlgItemTextW(hwnd, IDC_SPLIT_SIZE, u"10000");
      ui::test::Click(hwnd, IDC_SPLIT_COPY_RESULTS);
      // Copying turns deleting on and the question for each part off.
      deleteChecked = Checked(hwnd, IDC_SPLIT_DELETE_RESULTS);
      askChecked = Checked(hwnd, IDC_SPLIT_ASK_EACH_PART);
      // Deleting was ticked by the copy option, so this second click takes the tick away.
      if (!row.keepDeleteChecked) ui::test::Click(hwnd, IDC_SPLIT_DELETE_RESULTS);
    });
    EXPECT_TRUE(deleteChecked);
    EXPECT_FALSE(askChecked);
    // 25,000 bytes leave a last part of 5,000, below the 10,000 limit. No question appears,
    // because the limit concerns the chosen size and not the remainder.
    EXPECT_TRUE(boxes.empty());
    // An assertion that ends the test here: without exactly one copy, the list of names and the
    // remaining parts say nothing about deleting.
    ASSERT_EQ(1, dialog.copies);
    const std::vector<std::string> expected = {target + "/data.bin.001", target + "/data.bin.002",
                                               target + "/data.bin.003"};
    EXPECT_EQ(expected, dialog.handed);
    EXPECT_EQ(row.partsLeft ? 3u : 0u, PartSizes().size());
  }
}

// The question comes before anything is written, so a No leaves the target empty. The size field
// is checked along with the buttons to show that the form can be edited again.
TEST_F(FileSplitterWizardTest, NoToTheRemovableTargetQuestionLeavesTheDialogIdle) {
  answer = [](const std::u16string&) { return IDNO; };
  CProbeSplitter dialog;
  dialog.removable = TRUE;
  bool idle = false;
  Split(
      dialog, Source(30000),
      [](HWND hwnd) {
        SetDlgItemTextW(hwnd, IDC_SPLIT_SIZE, u"10000");
        ui::test::Click(hwnd, IDC_SPLIT_COPY_RESULTS);
      },
      [&](HWND hwnd) { idle = Enabled(hwnd, IDOK) && Enabled(hwnd, IDC_SPLIT_SIZE) && Enabled(hwnd, IDCANCEL); });
  EXPECT_EQ(std::vector<std::u16string>{Message(2163)}, boxes);
  EXPECT_TRUE(idle);
  EXPECT_TRUE(PartSizes().empty());
  EXPECT_EQ(0, dialog.copies);
}

TEST_F(FileSplitterWizardTest, OpensOnAFileOrAsksForOne) {
  const std::string source = Source(1000);
  KString shownSource, shownTarget, shownSize;
  bool ask = false, bySize = false;
  LRESULT idleBar = -1;
  // Shared by both openings below, with a file given and without one. It only reads the controls
  // and then closes, so no split can change what it saw.
  auto look = [&](HWND hwnd) {
    shownSource = Text(hwnd, IDC_SPLIT_SOURCE);
    shownTarget = Text(hwnd, IDC_SPLIT_TARGET);
    shownSize = Text(hwnd, IDC_SPLIT_SIZE);
    ask = Checked(hwnd, IDC_SPLIT_ASK_EACH_PART);
    bySize = Checked(hwnd, IDC_SPLIT_BY_SIZE) && !Enabled(hwnd, IDC_SPLIT_PARTS);
    // The dialog as it opens: nothing runs, its bar is empty.
    idleBar = ::SendDlgItemMessageW(hwnd, IDC_SPLIT_PROGRESS, PBM_GETPOS, 0, 0);
    ui::test::Click(hwnd, IDCANCEL);
  };
  ui::SetModalHook(look);
  EXPECT_FALSE(RunFileSplitter(ov::test::FromUtf8(source))) << "closed without a split";
  EXPECT_EQ(ov::test::FromUtf8(source), shownSource);
  EXPECT_EQ(m_folder.Path("parts"), shownTarget);  // the last split's folder
  EXPECT_EQ(KString(_T("0")), shownSize);
  EXPECT_EQ(0, idleBar);
  EXPECT_TRUE(ask);
  EXPECT_TRUE(bySize);

  // Without a file the file dialog comes first.
  bool asked = false;
  // Stands in for the user choosing one file. Noting request.open shows that a dialog for opening,
  // not for saving, was requested.
  ui::SetFileDialogHook([&](const ui::FileDialogRequest& request, int*) {
    asked = request.open;
    return std::vector<std::u16string>{std::u16string(source.begin(), source.end())};
  });
  ui::SetModalHook(look);
  RunFileSplitter(nullptr);
  EXPECT_TRUE(asked);
  EXPECT_EQ(ov::test::FromUtf8(source), shownSource);
  EXPECT_EQ(m_folder.Path("parts"), shownTarget);
  EXPECT_TRUE(boxes.empty());
}

// Whoever opens the splitter learns whether the file was split before it
// closed (an archive in parts is offered part by part while they are).
TEST_F(FileSplitterWizardTest, TheRunTellsWhetherTheFileWasSplit) {
  const std::string source = Source(30000);
  // This dialog is created by RunFileSplitter itself, so it is not the probe. It opens with the
  // question for each part ticked, and the fixture's default Yes lets all three parts be written.
  // The closing click ends with cancel, yet the result must still be true.
  ui::SetModalHook([](HWND hwnd) {
    SetDlgItemTextW(hwnd, IDC_SPLIT_SIZE, u"10000");
    ui::test::Click(hwnd, IDOK);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_TRUE(RunFileSplitter(ov::test::FromUtf8(source)));
  ui::SetModalHook(nullptr);
  EXPECT_EQ(std::vector<uint64_t>({10000, 10000, 10000}), PartSizes());
}

// A split leaves the form as it was, so that the next split starts from
// it: the way of cutting, the size or number of parts and every option.
TEST_F(FileSplitterWizardTest, AFormKeepsItsValuesAfterASplit) {
  const struct {
    const char* name;
    int mode;
    const char16_t* value;
  } rows[] = {{"by size", IDC_SPLIT_BY_SIZE, u"10000"}, {"by number", IDC_SPLIT_BY_NUMBER, u"3"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(target);
    fs::create_directories(target);
    const int field = row.mode == IDC_SPLIT_BY_SIZE ? IDC_SPLIT_SIZE : IDC_SPLIT_PARTS;
    KString value, passes;
    bool mode = false, fieldOn = false, ask = true, copy = false;
    CProbeSplitter dialog;
    dialog.SetAskEachPart(1);  // as the split commands open it
    Split(
        dialog, Source(30000),
        [&](HWND hwnd) {
          ui::test::Click(hwnd, row.mode);
          SetDlgItemTextW(hwnd, field, row.value);
          // Unticks the question that SetAskEachPart turned on, so the form differs from how it
          // opened. A dialog that went back to its opening values after the split would show the
          // tick again.
          ui::test::Click(hwnd, IDC_SPLIT_ASK_EACH_PART);
          ui::test::TypeText(hwnd, IDC_SPLIT_PASSES, u"2");
        },
        [&](HWND hwnd) {
          value = Text(hwnd, field);
          passes = Text(hwnd, IDC_SPLIT_PASSES);
          mode = Checked(hwnd, row.mode);
          fieldOn = Enabled(hwnd, field);
          ask = Checked(hwnd, IDC_SPLIT_ASK_EACH_PART);
          copy = Checked(hwnd, IDC_SPLIT_COPY_RESULTS);
        });
    EXPECT_EQ(3u, PartSizes().size());
    EXPECT_EQ(KString(row.value), value);
    EXPECT_EQ(KString(_T("2")), passes);
    EXPECT_TRUE(mode);
    EXPECT_TRUE(fieldOn);
    EXPECT_FALSE(ask);
    EXPECT_FALSE(copy);
  }
}

// The folder for the parts is chosen, never typed: the field is read-only
// and shows it; choosing it keeps what was typed before.
TEST_F(FileSplitterWizardTest, ChoosingTheFolderKeepsTheNumberOfPartsTyped) {
  const std::string source = Source(100000);
  fs::create_directories(m_folder.Native("elsewhere"));
  // The trailing slash is part of the test: the field has to show the picker's answer exactly as
  // it was given.
  const KString elsewhere = m_folder.Path("elsewhere/");
  std::u16string title;
  ui::SetFolderPickerHook([&](const std::u16string& caption, const std::u16string&) {
    title = caption;
    return std::u16string(static_cast<const TCHAR*>(elsewhere));
  });
  KString parts, size, shownTarget;
  bool byNumber = false, readOnly = false;
  CProbeSplitter dialog;
  dialog.GetRequest().strSource = ov::test::FromUtf8(source);
  ui::SetModalHook([&](HWND hwnd) {
    readOnly = (::GetWindowLong(GetDlgItem(hwnd, IDC_SPLIT_TARGET), GWL_STYLE) & ES_READONLY) != 0;
    // The mode and the number are set before browsing, because the check is that storing a new
    // folder does not throw away input that has not been used yet. OK is not clicked, so nothing
    // is split.
    ui::test::Click(hwnd, IDC_SPLIT_BY_NUMBER);
    ui::test::TypeText(hwnd, IDC_SPLIT_PARTS, u"4");
    ui::test::Click(hwnd, IDC_SPLIT_BROWSE_TARGET);
    parts = Text(hwnd, IDC_SPLIT_PARTS);
    size = Text(hwnd, IDC_SPLIT_SIZE);
    // Checks the mode by its button and by which field is enabled, since a refresh of the form
    // could restore one and not the other.
    byNumber = Checked(hwnd, IDC_SPLIT_BY_NUMBER) && Enabled(hwnd, IDC_SPLIT_PARTS) && !Enabled(hwnd, IDC_SPLIT_SIZE);
    shownTarget = Text(hwnd, IDC_SPLIT_TARGET);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  ui::SetModalHook(nullptr);
  ui::SetFolderPickerHook(nullptr);
  EXPECT_TRUE(readOnly);
  // The title the folder browsers of the windows share, which fits each.
  EXPECT_EQ(u"Choose a folder", title);
  EXPECT_EQ(elsewhere, shownTarget);
  EXPECT_EQ(KString(_T("4")), parts);
  EXPECT_EQ(KString(), size);
  EXPECT_TRUE(byNumber);
}

}  // namespace
