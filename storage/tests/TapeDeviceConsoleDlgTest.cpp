// The tape device console on a file-backed tape unit, driven as a user
// drives it: the device list with the tapes' labels, format, erase,
// retension, eject and the contents through the operation window, a
// failure that the error list lets the user try again, Cancel during an
// erase, and sharing a unit with another computer that reaches it through
// the tape-sharing pages with a wrong and then the right password.
#include "storage/TapeDeviceConsoleDlg.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/BackupExecutor.h"
#include "engine/storages/media/BaseBackupStorageTape.h"
#include "engine/devices/DiscDrive.h"
#include "engine/base/ReserveConfDB.h"
#include "agentless/tests/AgentlessTestSupport.h"
#include "engine/storages/media/SharedTapeUnitsDatabase.h"
#include "engine/storages/media/TapeSharingServer.h"
#include "engine/storages/media/TapeSharingTrust.h"
#include "testing/TapeTestSupport.h"
#include "gui/InputDialog.h"
#include "gui/ListBoxDlg.h"
#include "gui/LogoPropertySheet.h"
#include "gui/MainIcon.h"
#include "platform/ui/PropertySheet.h"
#include "resources/gui.h"
#include "storage/MapTapeUnitLoginProp.h"
#include "storage/MapTapeUnitServerProp.h"
#include "storage/MapTapeUnitWizard.h"
#include "storage/ShareTapeUnitDlg.h"
#include "storage/ShowTapeErrorsDlg.h"
#include "storage/TapeOperationStatusDlg.h"
#include "storage/tests/StorageTestSupport.h"
#include "testing/TapeSharingTestServer.h"
#include "testing/TempFolder.h"
#include "testing/RequiredInCI.h"

namespace {

namespace fs = std::filesystem;

std::string Narrow(const CString& text) { return ov::test::ToUtf8(text.GetString()); }
std::string Narrow(const KString& text) { return ov::test::ToUtf8(static_cast<const TCHAR*>(text)); }
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A recorder of a rewritable disc whose full blanking would tell how far it
// is, to whoever asks: 40 %, then, once the test lets it go on, 100 %.
class CBlankingDiscLibrary : public CDiscDriveLibrary {
 public:
  class CDrive : public CDiscDrive {
   public:
    explicit CDrive(CBlankingDiscLibrary& owner) : m_Owner(owner) {}
    const KString& GetAddress() const override { return m_Owner.address; }
    Medium GetMedium() override { return Medium::Closed; }
    bool IsErasable() override { return true; }
    bool IsOverwriteable() override { return false; }
    DWORD Blank(bool, const std::function<void(unsigned percent)>& progress, KString&) override {
      if (progress) progress(40);
      std::unique_lock lock(m_Owner.m_lock);
      m_Owner.m_moved.wait(lock, [this] { return m_Owner.m_goOn; });
      lock.unlock();
      if (progress) progress(100);
      return 0;
    }
    DWORD ReadVolumeId(KString&, KString&) override { return 0; }
    DWORD ListFiles(std::vector<CDiscFile>& files, KString&) override { return files.clear(), 0; }
    DWORD ReadFile(const KString&, const CSink&, KString&) override { return ERROR_FILE_NOT_FOUND; }
    DWORD WriteSession(const std::vector<CDiscWrite>&, const KString&, bool, const CWriteProgress&, KString&) override {
      return ERROR_NOT_SUPPORTED;
    }
    void Release(bool) override {}

   private:
    CBlankingDiscLibrary& m_Owner;
  };
  BOOL Scan(std::vector<CUnitInfo>& units, KString&) override {
    units.push_back({address, _T("KESTREL"), _T("DVD-RW"), true});
    return TRUE;
  }
  std::unique_ptr<CDiscDrive> Open(const KString&, bool, DWORD&, KString&) override {
    return std::make_unique<CDrive>(*this);
  }
  void GoOn() {
    std::lock_guard lock(m_lock);
    m_goOn = true;
    m_moved.notify_all();
  }
  const KString address = _T("/dev/sr7");

 private:
  std::mutex m_lock;
  std::condition_variable m_moved;
  bool m_goOn = false;
};

class TapeDeviceConsoleTest : public storagewin::StorageWindowTest {
 protected:
  void SetUp() override {
    storagewin::StorageWindowTest::SetUp();
    m_strUnit = m_Units.Make(tapetest::UnitKind::File, m_folder.Native("unit0.tape"));
    // Questions are answered YesNo; boxes with OK alone get OK.
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT type) {
      Shown.push_back(text);
      ListedAtBoxes.push_back(ListedLabel());
      const UINT buttons = type & MB_TYPEMASK;
      return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? YesNo : IDOK;
    });
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    storagewin::StorageWindowTest::TearDown();
  }

  // From now on every modal window goes to `handle`; the hook is armed
  // again before each window is handled, so that the windows a handler
  // opens are handled too.
  void Drive(std::function<void(CWnd*)> handle) {
    m_handle = std::move(handle);
    Arm();
  }
  void Arm() {
    ui::SetModalHook([this](HWND window) {
      Arm();
      // A handler may hand the windows to another one: it runs on a copy.
      const std::function<void(CWnd*)> handle = m_handle;
      if (handle) handle(CWnd::FromHandlePermanent(window));
    });
  }

  // Opens the console, lets `work` act on it, then closes it (the close
  // question answered Yes, and left out of Shown: it is this helper's).
  void RunConsole(const std::function<void(CTapeDeviceConsoleDlg&)>& work,
                  const std::function<void(CWnd*)>& others = nullptr) {
    CTapeDeviceConsoleDlg console;
    m_pConsole = &console;
    Drive([&](CWnd* window) {
      if (window == &console) {
        work(console);
        const int answer = YesNo;
        YesNo = IDYES;
        const size_t before = Shown.size();
        ui::test::Click(console.m_hWnd, IDCANCEL);
        EXPECT_EQ(std::vector<std::u16string>{Text(IDS_DEVICE_CONSOLE_CLOSE)},
                  std::vector<std::u16string>(Shown.begin() + static_cast<std::ptrdiff_t>(before), Shown.end()))
            << "closing asks first";
        Shown.resize(before);
        YesNo = answer;
        return;
      }
      if (others) others(window);
    });
    console.DoModal();
    m_pConsole = nullptr;
  }
  // The label the open console lists for the unit.
  std::string ListedLabel() const {
    if (!m_pConsole || !m_pConsole->m_List.GetSafeHwnd()) return "(no console)";
    const int row = m_pConsole->FindDevice(m_strUnit);
    return row < 0 ? "(no row)" : Narrow(m_pConsole->m_List.GetItemText(row, CTapeDeviceConsoleDlg::COLUMN_LABEL));
  }

  // Selects the row of `name` and presses `button`; the operation's
  // windows go to `others`.
  static void Press(CTapeDeviceConsoleDlg& console, const KString& name, int button) {
    if (const int row = console.FindDevice(name); row >= 0) console.m_List.SetCurSel(row);
    console.UpdateButtons();
    if (button) ui::test::Click(console.m_hWnd, button);
  }
  // Shares `name` on a free port, which `port` tells the share dialog (the
  // caller's hook types it). A port another program took meanwhile leaves
  // the unit shared on it without a server: the unit is unshared (Yes) and
  // shared again on another. The port the server listens on, or 0.
  unsigned ShareOnFreePort(CTapeDeviceConsoleDlg& console, const KString& name, unsigned& port) {
    return ov::test::StartOnFreePort([&](unsigned free) {
      port = free;
      Press(console, name, IDC_TAPECON_SHARE);
      if (console.GetSharingServer().IsRunning()) return true;
      const int answer = YesNo;
      YesNo = IDYES;
      Press(console, name, IDC_TAPECON_SHARE);
      YesNo = answer;
      return false;
    }, 20);
  }

  // The label the tape in the unit carries; empty when it has none.
  KString TapeLabel() {
    CDirInfo console;
    console.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
    console.m_strStoragePath = m_strUnit;
    console.m_nDeviceGuard = CBackupStorageInfo::DEVICE_GUARD;
    KStringArray errors;
    KString label;
    if (CBackupStorage* storage = console.OpenStorage(errors)) storage->GetMediumLabel(label);
    console.CloseStorage();
    return label;
  }
  bool TapeLoaded() { return tapetest::TapeLoaded(m_folder.Native("unit0.tape")); }
  // The operation's windows as a user who types `label` for a new tape,
  // lets the work run and reads the listed files into `listed`.
  std::function<void(CWnd*)> Operator(const char16_t* label, std::vector<std::string>* listed = nullptr) {
    return [this, label, listed](CWnd* window) {
      if (auto* input = dynamic_cast<CInputDialog*>(window)) {
        ui::test::TypeText(input->m_hWnd, IDC_INPUT_VALUE, label);
        ui::test::Click(input->m_hWnd, IDOK);
      } else if (auto* list = dynamic_cast<CListBoxDlg*>(window)) {
        ++Lists;
        for (int row = 0; listed && row < list->m_List.GetItemCount(); ++row)
          listed->push_back(Narrow(list->m_List.GetItemText(row, 0)));
        ui::test::Click(list->m_hWnd, IDCANCEL);
      } else if (dynamic_cast<CTapeOperationStatusDlg*>(window)) {
        ++Operations;  // runs to its end by itself
      } else if (auto* errors = dynamic_cast<CShowTapeErrorsDlg*>(window)) {
        ErrorLists.push_back({});
        auto* box = static_cast<CListBox*>(errors->GetDlgItem(IDC_TAPEERR_LIST));
        for (int i = 0; box && i < box->GetCount(); ++i) {
          CString line;
          box->GetText(i, line);
          ErrorLists.back().push_back(Narrow(line));
        }
        EjectShown = errors->GetDlgItem(IDC_TAPEERR_EJECT)->IsWindowVisible() != FALSE;
        ui::test::Click(errors->m_hWnd, ErrorAnswer);
      }
    };
  }
  void Clear() {
    Shown.clear();
    ListedAtBoxes.clear();
    ErrorLists.clear();
    Operations = 0;
    Lists = 0;
  }

  tapetest::CTapeUnitFixture m_Units;
  ov::test::TempFolder m_folder;
  KString m_strUnit;
  std::function<void(CWnd*)> m_handle;
  int YesNo = IDYES;
  int ErrorAnswer = IDOK;
  int Operations = 0;
  int Lists = 0;
  bool EjectShown = true;
  std::vector<std::vector<std::string>> ErrorLists;
  // The unit's listed label when each box showed.
  std::vector<std::string> ListedAtBoxes;
  CTapeDeviceConsoleDlg* m_pConsole = nullptr;
};

// Each device by its model, its kind, the medium in it, the tape's label
// and its path: a labelled tape, a blank protected one, a unit without a
// tape, and a recorder with a closed disc. A unit the kernel reports no
// model for is named by its kind (see DeviceTextTest).
TEST_F(TapeDeviceConsoleTest, ListsEachDeviceByModelKindMediumLabelAndPath) {
  const KString protectedUnit = m_Units.Make(tapetest::UnitKind::File, m_folder.Native("unit1.tape"));
  const KString emptyUnit = m_Units.Make(tapetest::UnitKind::File, m_folder.Native("unit2.tape"));
  ASSERT_EQ(0u, CFileTapeDevice::SetWriteProtected(m_folder.Native("unit1.tape"), true));
  {
    CFileTapeDevice unit;
    ASSERT_EQ(0u, unit.Open(m_folder.Native("unit2.tape")));
    ASSERT_EQ(0u, unit.Unload());
  }
  CBlankingDiscLibrary recorder;
  CDiscDriveLibrary::Set(&recorder);
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_strUnit, IDC_TAPECON_FORMAT); },
             Operator(u"Monday"));
  Clear();
  std::vector<std::vector<std::string>> rows;
  RunConsole([&](CTapeDeviceConsoleDlg& console) {
    for (int row = 0; row < console.m_List.GetItemCount(); ++row) {
      rows.emplace_back();
      for (int column = 0; column < CTapeDeviceConsoleDlg::COLUMN_COUNT; ++column)
        rows.back().push_back(Narrow(console.m_List.GetItemText(row, column)));
    }
    EXPECT_EQ(0, console.m_List.GetSelItem()) << "the first row is selected";
    EXPECT_EQ(ItemText(console.m_hWnd, IDC_TAPECON_SHARE), u"&Share...");
    for (int id : {IDC_TAPECON_RETENSION, IDC_TAPECON_READ_TAPE, IDC_TAPECON_SHARE})
      EXPECT_TRUE(console.GetDlgItem(id)->IsWindowEnabled()) << id;
  });
  CDiscDriveLibrary::Set(nullptr);
  const std::vector<std::vector<std::string>> expected = {
      {"Tape image", "Tape unit", "Tape loaded", "Monday", Narrow(m_strUnit)},
      {"Tape image", "Tape unit", "Write-protected tape", "", Narrow(protectedUnit)},
      {"Tape image", "Tape unit", "No tape", "", Narrow(emptyUnit)},
      {"KESTREL DVD-RW", "Disc recorder", "Closed disc", "", Narrow(recorder.address)},
  };
  EXPECT_EQ(expected, rows);
  EXPECT_EQ(std::vector<std::u16string>{}, Shown) << "nothing shared: closed without a question";
}

// A disc recorder (libburn's recorder of an image file) is listed after
// the tapes; selected, it offers blanking in place of format and erase and
// none of the tape-only work; its files are listed from the disc.
TEST_F(TapeDeviceConsoleTest, ARecorderChangesTheButtonsAndListsItsDisc) {
  CReserveConfDB().SetValue(CDiscDriveLibrary::FILE_RECORDERS_SETTING, m_folder.Path("disc.iso"));
  const KString recorder = KString(_T("stdio:")) + m_folder.Path("disc.iso");
  bool listed = false;
  std::vector<std::string> files;
  RunConsole(
      [&](CTapeDeviceConsoleDlg& console) {
        listed = console.FindDevice(recorder) >= 0;
        if (!listed) return;
        Press(console, recorder, IDC_TAPECON_REFRESH);
        Press(console, recorder, 0);
        EXPECT_EQ(u"&Quick blank...", ItemText(console.m_hWnd, IDC_TAPECON_FORMAT));
        EXPECT_EQ(u"&Full blank...", ItemText(console.m_hWnd, IDC_TAPECON_ERASE));
        for (int id : {IDC_TAPECON_RETENSION, IDC_TAPECON_READ_TAPE, IDC_TAPECON_SHARE})
          EXPECT_FALSE(console.GetDlgItem(id)->IsWindowEnabled()) << id;
        // Pressed all the same (a key, another window), they do nothing.
        Clear();
        ui::test::Click(console.m_hWnd, IDC_TAPECON_RETENSION);
        EXPECT_EQ(0, Operations);
        // Back on the tape, the tape's words return.
        Press(console, m_strUnit, 0);
        EXPECT_EQ(u"&Format...", ItemText(console.m_hWnd, IDC_TAPECON_FORMAT));
        EXPECT_TRUE(console.GetDlgItem(IDC_TAPECON_RETENSION)->IsWindowEnabled());
      },
      Operator(u"", &files));
  if (!listed) OV_SKIP_UNLESS_CI() << "libburn finds no recorder of an image file here";
}

// Each operation asks first (No does nothing), runs in the operation window
// and says when it is done; format and erase name the new tape.
TEST_F(TapeDeviceConsoleTest, FormatEraseRetensionAndEjectFromTheConsole) {
  const struct {
    const char* name;
    int button;
    int yesNo;
    const char16_t* label;
    bool asks;
    const char* labelAfter;  // the tape's label afterwards
    bool loaded;
  } rows[] = {
      {"format answered no", IDC_TAPECON_FORMAT, IDNO, u"", true, "", true},
      {"format", IDC_TAPECON_FORMAT, IDYES, u"Weekly", true, "Weekly", true},
      {"format with no name", IDC_TAPECON_FORMAT, IDYES, u"", true, "Weekly", true},
      {"erase", IDC_TAPECON_ERASE, IDYES, u"Spare", true, "Spare", true},
      {"retension asks nothing", IDC_TAPECON_RETENSION, IDNO, u"", false, "Spare", true},
      {"eject answered no", IDC_TAPECON_UNLOAD, IDNO, u"", true, "Spare", true},
      {"eject", IDC_TAPECON_UNLOAD, IDYES, u"", true, "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    YesNo = row.yesNo;
    RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_strUnit, row.button); }, Operator(row.label));
    const bool runs = (!row.asks || row.yesNo == IDYES) && !(row.button != IDC_TAPECON_RETENSION &&
                                                            row.button != IDC_TAPECON_UNLOAD && !*row.label);
    EXPECT_EQ(runs ? 1 : 0, Operations);
    std::vector<std::u16string> expected;
    if (row.asks) expected.push_back(Shown.empty() ? u"" : Shown.front());
    if (runs) expected.push_back(Text(IDS_DEVICE_OPERATION_DONE));
    EXPECT_EQ(expected, Shown);
    // While the work is said to be done, the list shows the tape's label
    // already, without Refresh.
    if (runs && !ListedAtBoxes.empty()) EXPECT_EQ(row.loaded ? row.labelAfter : "", ListedAtBoxes.back());
    if (row.asks) {
      EXPECT_NE(std::u16string::npos, Shown.front().find(std::u16string(static_cast<const TCHAR*>(m_strUnit))))
          << "the question names the unit";
    }
    EXPECT_EQ(row.loaded, TapeLoaded());
    if (row.loaded) {
      EXPECT_EQ(row.labelAfter, Narrow(TapeLabel()));
    }
  }
}

// Ejected, a tape shows no label, also after Refresh (which never draws the
// tape back in).
TEST_F(TapeDeviceConsoleTest, AnEjectedTapeShowsNoLabelAfterEjectAndRefresh) {
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_strUnit, IDC_TAPECON_FORMAT); }, Operator(u"Monday"));
  auto labelOf = [&](CTapeDeviceConsoleDlg& console) {
    const int row = console.FindDevice(m_strUnit);
    return row < 0 ? std::string("(no row)") : Narrow(console.m_List.GetItemText(row, CTapeDeviceConsoleDlg::COLUMN_LABEL));
  };
  RunConsole(
      [&](CTapeDeviceConsoleDlg& console) {
        EXPECT_EQ("Monday", labelOf(console));
        Press(console, m_strUnit, IDC_TAPECON_UNLOAD);
        EXPECT_EQ("", labelOf(console));
        Press(console, m_strUnit, IDC_TAPECON_REFRESH);
        EXPECT_EQ("", labelOf(console));
      },
      Operator(u""));
  EXPECT_FALSE(TapeLoaded());
}

// What a backup wrote to the tape is what "Contents" lists; reading the
// whole tape lists it too.
TEST_F(TapeDeviceConsoleTest, ContentsListWhatABackupWrote) {
  CDirInfo set;
  set.m_strName = _T("docs");
  m_folder.Write("src/a.txt", "alpha");
  m_folder.Write("src/b.txt", std::string(70000, 'b'));
  set.m_IncludeList.Add(TRUE, m_folder.Path("src/"), _T(""), _T(""));
  set.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
  set.m_TapeDevice.m_strUnitName = m_strUnit;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));

  for (int button : {IDC_TAPECON_CONTENTS, IDC_TAPECON_READ_TAPE}) {
    SCOPED_TRACE(button);
    Clear();
    std::vector<std::string> listed;
    RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_strUnit, button); }, Operator(u"", &listed));
    EXPECT_EQ(1, Lists);
    const auto ending = [&listed](const std::string& end) {
      return std::count_if(listed.begin(), listed.end(),
                           [&end](const std::string& name) { return name.find(end) != std::string::npos; });
    };
    EXPECT_EQ(1, ending(".zip")) << ::testing::PrintToString(listed);
    EXPECT_EQ(1, ending(".ovcat")) << ::testing::PrintToString(listed);
    EXPECT_EQ(1u, Shown.size()) << "the question alone, no success box for a listing";
  }
}

// A unit that fails half way shows its errors; Retry runs the operation
// again with the same label and it works, Cancel gives up without a word
// of success.
TEST_F(TapeDeviceConsoleTest, AFailureShowsTheErrorListAndRetryWorks) {
  for (int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer);
    Clear();
    // The label goes on the tape, then its filemark fails once.
    CFileTapeDevice::CFault fault;
    fault.What = CFileTapeDevice::CFault::FILEMARK;
    fault.Error = ERROR_CRC;
    ASSERT_EQ(0u, CFileTapeDevice::SetFault(m_folder.Native("unit0.tape"), fault));
    ErrorAnswer = answer;
    RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_strUnit, IDC_TAPECON_FORMAT); },
               Operator(u"Friday"));
    ASSERT_EQ(1u, ErrorLists.size());
    ASSERT_EQ(1u, ErrorLists[0].size());
    EXPECT_NE(std::string::npos, ErrorLists[0][0].find(Narrow(m_strUnit))) << ErrorLists[0][0];
    EXPECT_FALSE(EjectShown) << "the console's errors have no medium to eject";
    EXPECT_EQ(answer == IDOK ? 2 : 1, Operations);
    const bool done = std::find(Shown.begin(), Shown.end(), Text(IDS_DEVICE_OPERATION_DONE)) != Shown.end();
    EXPECT_EQ(answer == IDOK, done);
    EXPECT_EQ(answer == IDOK ? "Friday" : "", Narrow(TapeLabel()));
    ASSERT_EQ(0u, CFileTapeDevice::SetFault(m_folder.Native("unit0.tape"), CFileTapeDevice::CFault()));
  }
}

// Format formats the unit it is given: a unit file that is empty, or that
// holds what another program wrote, is listed with a tape in it and gets
// the new label, without an error.
TEST_F(TapeDeviceConsoleTest, FormatMakesATapeOfAUnitFileWithoutOne) {
  const struct {
    const char* name;
    const char* content;
  } rows[] = {{"empty", ""}, {"another program's", "my own notes, not a tape"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    m_folder.Write("unit0.tape", row.content);
    // An error list is answered Cancel: Retry would only meet it again.
    ErrorAnswer = IDCANCEL;
    std::string medium;
    RunConsole(
        [&](CTapeDeviceConsoleDlg& console) {
          const int listed = console.FindDevice(m_strUnit);
          medium = listed < 0 ? "(no row)"
                              : Narrow(console.m_List.GetItemText(listed, CTapeDeviceConsoleDlg::COLUMN_MEDIUM));
          Press(console, m_strUnit, IDC_TAPECON_FORMAT);
        },
        Operator(u"Monday"));
    EXPECT_EQ("Tape loaded", medium);
    EXPECT_EQ(std::vector<std::vector<std::string>>{}, ErrorLists);
    EXPECT_EQ(1, Operations);
    EXPECT_NE(std::find(Shown.begin(), Shown.end(), Text(IDS_DEVICE_OPERATION_DONE)), Shown.end());
    EXPECT_EQ("Monday", Narrow(TapeLabel()));
  }
}

// Cancel pressed while the tape is erased stops the erase at its next
// step: the console says it was cancelled, not done, and the tape is left
// empty under its new name.
TEST_F(TapeDeviceConsoleTest, CancelDuringAnErase) {
  {
    // Four erase steps of data after the label: the worker waits on the
    // window at each step, so the Cancel below always comes before the
    // last ones.
    CFileTapeDevice device;
    ASSERT_EQ(0u, device.Open(m_folder.Native("unit0.tape")));
    std::vector<unsigned char> record(1u << 20, 0x5a);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(0u, device.Write(record.data(), static_cast<DWORD>(record.size())));
    ASSERT_EQ(0u, device.Close());
  }
  const auto size = fs::file_size(m_folder.Native("unit0.tape"));
  auto operate = Operator(u"Spare");
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_strUnit, IDC_TAPECON_ERASE); },
             [&](CWnd* window) {
               if (auto* operation = dynamic_cast<CTapeOperationStatusDlg*>(window)) {
                 ++Operations;
                 // A file-backed unit tells how far its erase is: the bar
                 // measures it, beside the bytes of all, while the
                 // animation runs and the line says what is done.
                 std::u16string amount;
                 EXPECT_TRUE(ui::PumpMessagesUntil([&] {
                   operation->UpdateProgress();
                   amount = ItemText(operation->m_hWnd, IDC_TAPEOP_AMOUNT);
                   return !amount.empty();
                 }, 60000));
                 const std::u16string all = u" of 16 MB";
                 EXPECT_TRUE(amount.size() > all.size() && amount.substr(amount.size() - all.size()) == all)
                     << ov::test::ToUtf8(amount.c_str());
                 CString tip;
                 operation->GetTips().GetText(tip, operation->GetDlgItem(IDC_TAPEOP_STATUS));
                 EXPECT_EQ(u"Erasing the tape...", tip.str());
                 auto* animation = static_cast<CAnimateCtrl*>(operation->GetDlgItem(IDC_TAPEOP_ANIMATION));
                 EXPECT_TRUE(animation && animation->IsWindowVisible() && animation->IsPlaying());
                 ui::test::Click(operation->m_hWnd, IDCANCEL);
                 EXPECT_FALSE(operation->GetDlgItem(IDCANCEL)->IsWindowEnabled()) << "Cancel is pressed once";
                 EXPECT_TRUE(operation->IsStopped());
                 return;
               }
               operate(window);
             });
  EXPECT_EQ(1, Operations);
  EXPECT_TRUE(ErrorLists.empty());
  ASSERT_EQ(2u, Shown.size());
  EXPECT_EQ(Text(3286), Shown[1]);
  EXPECT_EQ("Spare", Narrow(TapeLabel()));
  EXPECT_LT(fs::file_size(m_folder.Native("unit0.tape")), size) << "the old data is gone from the end";
}

// The kernel's erase tells nothing of its way: the window names the unit by
// its model, moves the bar's block without claiming any share, and says
// how long the erase has taken.
TEST_F(TapeDeviceConsoleTest, AnEraseThatTellsNothingShowsOnlyTheTimeItTakes) {
  const KString kernel = m_Units.Make(tapetest::UnitKind::Kernel, m_folder.Native("nst0.tape"));
  std::mutex lock;
  std::condition_variable changed;
  bool held = false, released = false;
  m_Units.Driver().BeforeEachCall([&](const std::string& call) {
    if (call.find("MTERASE") == std::string::npos) return;
    std::unique_lock wait(lock);
    held = true;
    changed.wait(wait, [&] { return released; });
  });
  auto release = [&] {
    std::lock_guard guard(lock);
    released = true;
    changed.notify_all();
  };
  // The clock outlives the test (a plain function reads it): each repetition starts it afresh.
  static std::atomic<int64_t> clock;
  clock = 1000;
  CTapeOperationStatusDlg::SetClock([]() -> int64_t { return clock.load(); });
  CTapeOperationStatusDlg::CDeviceInfo device;
  device.m_strTapeUnit = kernel;
  KStringArray errors;
  CFilesToBackupArray files;
  CTapeOperationStatusDlg dialog(CTapeOperationStatusDlg::OP_ERASE, &device, _T("Spare"), &files, &errors);
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    EXPECT_TRUE(ui::PumpMessagesUntil([&] {
      std::lock_guard guard(lock);
      return held;
    }, 60000));
    clock = 1000 + 4 * 60 + 12;
    dialog.UpdateProgress();
    EXPECT_EQ(u"TERNWAY LTO-6 TW6H (tape unit, /dev/nst0)", ItemText(hwnd, IDC_TAPEOP_TEXT));
    EXPECT_EQ(u"", ItemText(hwnd, IDC_TAPEOP_AMOUNT)) << "no share is claimed";
    EXPECT_EQ(u"Elapsed: 00:04:12", ItemText(hwnd, IDC_TAPEOP_ELAPSED));
    EXPECT_TRUE(ui::test::FireTimer(::GetDlgItem(hwnd, IDC_TAPEOP_PROGRESS), CProgressCtrl::MARQUEE_TIMER))
        << "the bar's block moves";
    release();
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsWorkerRunning(); }, 60000));
  });
  const INT_PTR result = dialog.DoModal();
  release();
  CTapeOperationStatusDlg::SetClock(nullptr);
  m_Units.Driver().BeforeEachCall(nullptr);
  EXPECT_EQ(IDOK, result);
  EXPECT_EQ(0, errors.GetSize());
}

// The status line opens empty (language text 0) and is the engine's from
// then on: on a unit or recorder that is not there the engine never speaks,
// and the line stays empty. What the window does is the tip of the status
// line and of the animation. The animation shows the device at work (a tape
// winding, a disc turning), never a file search.
TEST_F(TapeDeviceConsoleTest, TheStatusLineOpensEmptyAndItsTipNamesTheOperation) {
  const struct {
    const char* name;
    bool tape;
    int operation;
    const char16_t* status;
  } rows[] = {
      {"tape format", true, CTapeOperationStatusDlg::OP_FORMAT, u"Formatting the tape..."},
      {"tape erase", true, CTapeOperationStatusDlg::OP_ERASE, u"Erasing the tape..."},
      {"tape retension", true, CTapeOperationStatusDlg::OP_RETENSION, u"Retensioning the tape..."},
      {"tape eject", true, CTapeOperationStatusDlg::OP_UNLOAD, u"Ejecting the tape..."},
      {"tape contents", true, CTapeOperationStatusDlg::OP_READ_WHOLE, u"Reading the tape's contents..."},
      {"disc blank", false, CTapeOperationStatusDlg::OP_ERASE, u"Blanking the disc..."},
      {"disc eject", false, CTapeOperationStatusDlg::OP_UNLOAD, u"Ejecting the disc..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CTapeOperationStatusDlg::CDeviceInfo device;
    if (row.tape)
      device.m_strTapeUnit = _T("/dev/nst97");
    else
      device.m_strRecorder = _T("No such recorder");
    KStringArray errors;
    CFilesToBackupArray files;
    CTapeOperationStatusDlg dialog(row.operation, &device, _T("Spare"), &files, &errors);
    std::u16string opened, ended;
    std::vector<std::u16string> tips;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      opened = ItemText(hwnd, IDC_TAPEOP_STATUS);
      for (int id : {IDC_TAPEOP_STATUS, IDC_TAPEOP_ANIMATION}) {
        CString tip;
        dialog.GetTips().GetText(tip, dialog.GetDlgItem(id));
        tips.push_back(tip.str());
      }
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsWorkerRunning(); }, 60000));
      ended = ItemText(hwnd, IDC_TAPEOP_STATUS);
      HWND animation = ::GetDlgItem(hwnd, IDC_TAPEOP_ANIMATION);
      EXPECT_TRUE(ui::test::ShowsClip(animation, row.tape ? u"IDA_TAPE" : u"IDA_DISC"));
      EXPECT_FALSE(ui::test::ShowsClip(animation, u"IDA_SEARCH"));
    });
    dialog.DoModal();
    EXPECT_EQ(opened, u"");
    EXPECT_EQ(ended, u"");
    EXPECT_EQ(tips, (std::vector<std::u16string>{row.status, row.status}));
  }
}

// Blanking a disc says so in the status line (language text 137) for as
// long as it takes, with no share of it beside the bar.
TEST_F(TapeDeviceConsoleTest, BlankingADiscSaysSoWithoutAShare) {
  CBlankingDiscLibrary library;
  CDiscDriveLibrary::Set(&library);
  CTapeOperationStatusDlg::CDeviceInfo device;
  device.m_strRecorder = library.address;
  KStringArray errors;
  CFilesToBackupArray files;
  CTapeOperationStatusDlg dialog(CTapeOperationStatusDlg::OP_ERASE, &device, _T(""), &files, &errors);
  // The status line, the share beside the bar, the bar in per mille.
  using CSeen = std::tuple<std::u16string, std::u16string, int>;
  CSeen underWay, ended;
  auto look = [&](HWND hwnd) {
    dialog.UpdateProgress();
    auto* bar = static_cast<CProgressCtrl*>(dialog.GetDlgItem(IDC_TAPEOP_PROGRESS));
    return CSeen{ItemText(hwnd, IDC_TAPEOP_STATUS), ItemText(hwnd, IDC_TAPEOP_AMOUNT), bar ? bar->GetPos() : -1};
  };
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return std::get<0>(underWay = look(hwnd)) == u"Blanking the disc..."; }, 60000));
    library.GoOn();
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsWorkerRunning(); }, 60000));
    ended = look(hwnd);
  });
  // Let go, whatever the window saw, so that the worker ends.
  const INT_PTR result = dialog.DoModal();
  library.GoOn();
  CDiscDriveLibrary::Set(nullptr);
  EXPECT_EQ(std::get<0>(underWay), u"Blanking the disc...");
  EXPECT_EQ(std::get<1>(underWay), u"") << "no share";
  EXPECT_EQ(std::get<0>(ended), u"Blanking the disc...");
  EXPECT_EQ(std::get<1>(ended), u"") << "no share";
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(Shown.empty());
}

// Closing asks first, whether or not a unit is shared: No keeps the
// console open, Yes closes it.
TEST_F(TapeDeviceConsoleTest, ClosingAsksFirstWithNothingShared) {
  bool stayed = false;
  RunConsole([&](CTapeDeviceConsoleDlg& console) {
    EXPECT_FALSE(console.GetSharingServer().IsRunning());
    Shown.clear();
    YesNo = IDNO;
    ui::test::Click(console.m_hWnd, IDCANCEL);
    stayed = console.IsWindowVisible();
    EXPECT_EQ(std::vector<std::u16string>{Text(IDS_DEVICE_CONSOLE_CLOSE)}, Shown);
    YesNo = IDYES;
  });
  EXPECT_TRUE(stayed);
}

// The share dialog's checks: a port between 1 and 64000, a password of
// more than 5 characters.
TEST_F(TapeDeviceConsoleTest, TheShareDialogChecksPortAndPassword) {
  const struct {
    const char16_t* port;
    const char16_t* password;
    bool taken;
    bool passwordMessage;
  } rows[] = {
      {u"17250", u"12345", false, true}, {u"17250", u"123456", true, false}, {u"0", u"123456", false, false},
      {u"64001", u"123456", false, false}, {u"64000", u"123456", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.port) + " " + ov::test::ToUtf8(row.password));
    Clear();
    CShareTapeUnitDlg dialog;
    dialog.m_nPort = 17250;
    bool stayed = false;
    Drive([&](CWnd* window) {
      if (window != &dialog) return;
      ui::test::TypeText(dialog.m_hWnd, IDC_SHARETAPE_PORT, row.port);
      ui::test::TypeText(dialog.m_hWnd, IDC_SHARETAPE_PASSWORD, row.password);
      ui::test::Click(dialog.m_hWnd, IDOK);
      stayed = ::IsWindow(dialog.m_hWnd) && dialog.m_hWnd && ::IsWindowVisible(dialog.m_hWnd);
      if (stayed) ui::test::Click(dialog.m_hWnd, IDCANCEL);
    });
    EXPECT_EQ(row.taken ? IDOK : IDCANCEL, dialog.DoModal());
    EXPECT_EQ(!row.taken, stayed);
    const bool passwordMessage = std::find(Shown.begin(), Shown.end(), Text(IDS_TAPE_SHARE_PASSWORD_SHORT)) != Shown.end();
    EXPECT_EQ(row.passwordMessage, passwordMessage);
  }
}

// A unit shared from the console is reached from another computer's
// tape-sharing pages: the computer lists it, a wrong password is refused
// there and then, the right one is taken, and a set writes through it.
TEST_F(TapeDeviceConsoleTest, ASharedUnitIsReachedWithItsPasswordOnly) {
  CTapeDeviceInfo device;
  unsigned port = 0;
  // The console shares the unit and, while it is open, the other computer's
  // wizard runs (as in another program).
  RunConsole(
      [&](CTapeDeviceConsoleDlg& console) {
        ASSERT_NE(0u, ShareOnFreePort(console, m_strUnit, port));
        EXPECT_EQ(u"Stop &sharing", ItemText(console.m_hWnd, IDC_TAPECON_SHARE));
        KString password;
        EXPECT_TRUE(CSharedTapeUnitsDatabase::FindUnit(m_strUnit, password));
        EXPECT_EQ("secret-7", Narrow(password));

        Clear();
        int refused = 0;
        std::vector<std::string> listed;
        Drive([&](CWnd* window) {
          auto* sheet = dynamic_cast<CPropertySheet*>(window);
          if (!sheet) return;
          // A logo sheet whose band holds no logo text.
          auto* logo = dynamic_cast<CLogoPropertySheet*>(sheet);
          ASSERT_NE(logo, nullptr);
          EXPECT_TRUE(logo->GetLogoText().IsEmpty());
          ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_SERVER, u"127.0.0.1");
          ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_PORT,
                             U16(std::to_string(port)));
          sheet->PressButton(PSBTN_NEXT);
          auto* login = dynamic_cast<CMapTapeUnitLoginProp*>(sheet->GetActivePage());
          ASSERT_NE(login, nullptr) << "the computer answered";
          for (int i = 0; i < login->GetUnitList().GetCount(); ++i) {
            CString unit;
            login->GetUnitList().GetText(i, unit);
            listed.push_back(Narrow(unit));
          }
          EXPECT_EQ(0, login->GetUnitList().GetCurSel()) << "the one unit is chosen";
          ui::test::TypeText(login->m_hWnd, IDC_MAPTAPE_PASSWORD, u"wrong-1");
          sheet->PressButton(PSBTN_FINISH);
          refused = static_cast<int>(Shown.size());
          ASSERT_TRUE(::IsWindow(sheet->m_hWnd)) << "a refused password keeps the wizard open";
          ui::test::TypeText(login->m_hWnd, IDC_MAPTAPE_PASSWORD, u"secret-7");
          sheet->PressButton(PSBTN_FINISH);
        });
        EXPECT_TRUE(RunMapTapeUnitWizard(device, &console));
        // The unit as the computer names it, with the model it tells.
        EXPECT_EQ(std::vector<std::string>{Narrow(m_strUnit) + " \u2014 Tape image"}, listed);
        ASSERT_EQ(1, refused);
        EXPECT_NE(std::u16string::npos, Shown[0].find(u"refused")) << ov::test::ToUtf8(Shown[0].c_str());
        Drive(nullptr);
      },
      [&](CWnd* window) {
        if (auto* share = dynamic_cast<CShareTapeUnitDlg*>(window)) {
          ui::test::TypeText(share->m_hWnd, IDC_SHARETAPE_PORT, U16(std::to_string(port)));
          ui::test::TypeText(share->m_hWnd, IDC_SHARETAPE_PASSWORD, u"secret-7");
          ui::test::Click(share->m_hWnd, IDOK);
        }
      });
  EXPECT_EQ(Narrow(m_strUnit), Narrow(device.m_strUnitName));
  EXPECT_EQ("127.0.0.1", Narrow(device.m_strServer));
  EXPECT_EQ(static_cast<int>(port), device.m_nPort);
  EXPECT_EQ("secret-7", Narrow(device.m_strPassword));
  KString fingerprint;
  EXPECT_TRUE(CTapeSharingTrust::Find(_T("127.0.0.1"), port, fingerprint)) << "the computer is remembered";
}

// The login page lists the lines the computer's LIST gives, as it gives
// them, each with its model beside it where the computer tells one. A
// computer that does not know the models' request (one of an older
// version or another program, whatever it does with it) has its units
// listed all the same, and the unit taken is the line chosen.
TEST_F(TapeDeviceConsoleTest, TheLoginPageListsTheUnitsAsTheComputerNamesThem) {
  std::string pem;
  ASSERT_TRUE(tapetest::CTapeSharingTestServer::MakePem(m_folder.MakeFolder("computer"), pem));
  typedef tapetest::CTapeSharingTestServer::Units Units;
  const struct {
    const char* name;
    Units units;
    std::u16string row;
  } rows[] = {
      {"knows the models", Units::Knows, u"unit-0 \u2014 TERNWAY LTO-6"},
      {"an older version", Units::RefusesAsOlder, u"unit-0"},
      {"refuses otherwise", Units::RefusesOtherwise, u"unit-0"},
      {"hangs up", Units::HangsUp, u"unit-0"},
      {"answers garbage", Units::Garbles, u"unit-0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    tapetest::CTapeSharingTestServer computer(pem, 1, row.units);
    CTapeDeviceInfo device;
    std::vector<std::u16string> listed;
    int selected = -2;
    Drive([&](CWnd* window) {
      auto* sheet = dynamic_cast<CPropertySheet*>(window);
      if (!sheet) return;
      ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_SERVER, u"127.0.0.1");
      ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_PORT, U16(std::to_string(computer.Port())));
      sheet->PressButton(PSBTN_NEXT);
      auto* login = dynamic_cast<CMapTapeUnitLoginProp*>(sheet->GetActivePage());
      if (!login) {
        sheet->PressButton(PSBTN_CANCEL);
        return;
      }
      for (int i = 0; i < login->GetUnitList().GetCount(); ++i) {
        CString unit;
        login->GetUnitList().GetText(i, unit);
        listed.push_back(unit.GetString());
      }
      selected = login->GetUnitList().GetCurSel();
      ui::test::TypeText(login->m_hWnd, IDC_MAPTAPE_PASSWORD, u"secret-7");
      sheet->PressButton(PSBTN_FINISH);
    });
    EXPECT_TRUE(RunMapTapeUnitWizard(device, nullptr));
    Drive(nullptr);
    EXPECT_EQ(std::vector<std::u16string>{row.row}, listed);
    EXPECT_EQ(0, selected) << "the one unit is chosen";
    EXPECT_EQ(std::vector<std::u16string>{}, Shown);
    EXPECT_EQ("unit-0", Narrow(device.m_strUnitName));
    const std::vector<std::string> requests = computer.Requests(1);
    EXPECT_EQ("LIST", requests.empty() ? "" : requests[0]) << "asked first";
  }
}

// A computer that cannot be reached keeps the wizard on the computer's
// page with information message 1284; below it stand the computer, the
// port and why, for the user to correct them there. Cancel then ends the
// wizard with the record as it was.
TEST_F(TapeDeviceConsoleTest, AComputerNotReachedKeepsTheComputersPage) {
  // Bound but not listening: a connection to the port is refused, and no
  // other program takes the port meanwhile.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size));
  const std::string port = std::to_string(ntohs(address.sin_port));

  CTapeDeviceInfo device;
  device.m_strUnitName = _T("/dev/nst0");
  bool stayed = false;
  Drive([&](CWnd* window) {
    auto* sheet = dynamic_cast<CPropertySheet*>(window);
    if (!sheet) return;
    ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_SERVER, u"127.0.0.1");
    ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_PORT, U16(port));
    sheet->PressButton(PSBTN_NEXT);
    stayed = dynamic_cast<CMapTapeUnitServerProp*>(sheet->GetActivePage()) != nullptr;
    sheet->PressButton(PSBTN_CANCEL);
  });
  EXPECT_FALSE(RunMapTapeUnitWizard(device, nullptr));
  Drive(nullptr);
  close(holder);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(1u, Shown.size());
  const std::u16string header = Text(1284);
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(header, Shown[0].substr(0, header.size())) << ov::test::ToUtf8(Shown[0].c_str());
  EXPECT_NE(std::u16string::npos, Shown[0].find(U16(port)));
  EXPECT_NE(std::u16string::npos, Shown[0].find(u"refused")) << "why it was not reached";
  EXPECT_EQ("/dev/nst0", Narrow(device.m_strUnitName));
}

// A second unit shared on the same port leaves the server as it runs;
// unsharing a unit keeps it running until the console closes.
TEST_F(TapeDeviceConsoleTest, SharingMoreUnitsAndUnsharingKeepTheServer) {
  const KString second = m_Units.Make(tapetest::UnitKind::File, m_folder.Native("unit1.tape"));
  unsigned port = 0;
  unsigned offered = CTapeDeviceInfo::DEFAULT_SHARING_PORT;
  int shareDialogs = 0;
  RunConsole(
      [&](CTapeDeviceConsoleDlg& console) {
        ASSERT_NE(0u, ShareOnFreePort(console, m_strUnit, port));
        shareDialogs = 1;
        Press(console, second, IDC_TAPECON_SHARE);
        EXPECT_TRUE(console.GetSharingServer().IsRunning());
        EXPECT_EQ(port, console.GetSharingServer().GetPort());
        KStringArray names, passwords;
        int stored = -1;
        ASSERT_TRUE(CSharedTapeUnitsDatabase::Read(names, passwords, stored));
        EXPECT_EQ(2, names.GetSize());
        EXPECT_EQ(static_cast<int>(port), stored);
        // Unshared (the question answered Yes), the unit goes; the server stays.
        Press(console, m_strUnit, IDC_TAPECON_SHARE);
        EXPECT_EQ(u"&Share...", ItemText(console.m_hWnd, IDC_TAPECON_SHARE));
        EXPECT_TRUE(console.GetSharingServer().IsRunning());
        ASSERT_TRUE(CSharedTapeUnitsDatabase::Read(names, passwords, stored));
        ASSERT_EQ(1, names.GetSize());
        EXPECT_EQ(Narrow(second), Narrow(names[0]));
        // Closing ends the sharing of the unit left: that is asked, and No
        // keeps the window open.
        Shown.clear();
        YesNo = IDNO;
        ui::test::Click(console.m_hWnd, IDCANCEL);
        EXPECT_TRUE(console.IsWindowVisible());
        EXPECT_EQ(std::vector<std::u16string>{Text(IDS_DEVICE_CONSOLE_CLOSE)}, Shown);
        YesNo = IDYES;
      },
      [&](CWnd* window) {
        if (auto* share = dynamic_cast<CShareTapeUnitDlg*>(window)) {
          ++shareDialogs;
          // The port offered is the stored one once there is one.
          EXPECT_EQ(offered, share->m_nPort);
          offered = port;
          ui::test::TypeText(share->m_hWnd, IDC_SHARETAPE_PORT, U16(std::to_string(port)));
          ui::test::TypeText(share->m_hWnd, IDC_SHARETAPE_PASSWORD, u"secret-7");
          ui::test::Click(share->m_hWnd, IDOK);
        }
      });
  EXPECT_EQ(2, shareDialogs);
}

// With the sharing computer's console open again, a set of the other
// computer writes through the record the pages filled.
TEST_F(TapeDeviceConsoleTest, ASetWritesThroughTheSharedUnitThePagesChose) {
  unsigned port = 0;
  CTapeSharingServer server;
  KStringArray names, passwords;
  names.Add(m_strUnit);
  passwords.Add(_T("secret-7"));
  port = ov::test::StartOnFreePort([&server](unsigned free) { return server.Start(free) != FALSE; });
  ASSERT_TRUE(server.IsRunning()) << Narrow(server.GetErrorText());
  ASSERT_TRUE(CSharedTapeUnitsDatabase::Write(names, passwords, static_cast<int>(port)));

  CTapeDeviceInfo device;
  Drive([&](CWnd* window) {
    auto* sheet = dynamic_cast<CPropertySheet*>(window);
    if (!sheet) return;
    ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_SERVER, u"127.0.0.1");
    ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_PORT,
                       U16(std::to_string(port)));
    sheet->PressButton(PSBTN_NEXT);
    ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_PASSWORD, u"secret-7");
    sheet->PressButton(PSBTN_FINISH);
  });
  ASSERT_TRUE(RunMapTapeUnitWizard(device, nullptr));

  CDirInfo set;
  set.m_strName = _T("docs");
  m_folder.Write("src/a.txt", "alpha");
  set.m_IncludeList.Add(TRUE, m_folder.Path("src/"), _T(""), _T(""));
  set.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
  set.m_TapeDevice = device;
  EXPECT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  server.Stop();
  // The tape holds the archive the other computer wrote.
  CDirInfo console;
  console.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
  console.m_strStoragePath = m_strUnit;
  console.m_nDeviceGuard = CBackupStorageInfo::DEVICE_GUARD;
  KStringArray errors;
  auto* tape = dynamic_cast<CBaseBackupStorageTape*>(console.OpenStorage(errors));
  ASSERT_NE(tape, nullptr);
  CFilesToBackupArray files;
  EXPECT_EQ(0, tape->ReadTapeContent(CBaseBackupStorageTape::CONTENT_FILES, &files));
  console.CloseStorage();
  bool archive = false;
  for (int i = 0; i < files.GetSize(); ++i)
    archive = archive || Narrow(KString(files.GetAt(i)->GetFileName())).find(".zip") != std::string::npos;
  EXPECT_TRUE(archive);
}

// The error list alone: every line beside the program's icon, the eject
// button only with a medium.
TEST_F(TapeDeviceConsoleTest, TheErrorListEjectsTheTapeOfItsPath) {
  KStringArray errors;
  errors.Add(_T("The tape in the unit is full."));
  errors.Add(KString(_T("A long line ")) + KString(std::u16string(300, u'x').c_str()));
  const struct {
    const char* name;
    bool medium;
  } rows[] = {{"no medium", false}, {"the unit", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(0u, CFileTapeDevice::Insert(m_folder.Native("unit0.tape")));
    CShowTapeErrorsDlg dialog(&errors, row.medium ? static_cast<const TCHAR*>(m_strUnit) : nullptr);
    int lines = 0;
    bool eject = false;
    HICON sign = nullptr;
    Drive([&](CWnd* window) {
      if (window != &dialog) return;
      sign = reinterpret_cast<HICON>(dialog.GetDlgItem(IDC_TAPEERR_ICON)->SendMessage(STM_GETICON));
      lines = static_cast<CListBox*>(dialog.GetDlgItem(IDC_TAPEERR_LIST))->GetCount();
      eject = dialog.GetDlgItem(IDC_TAPEERR_EJECT)->IsWindowVisible() != FALSE;
      if (eject) ui::test::Click(dialog.m_hWnd, IDC_TAPEERR_EJECT);
      ui::test::Click(dialog.m_hWnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(sign, GetMainIcon());
    EXPECT_NE(sign, nullptr);
    EXPECT_EQ(2, lines);
    EXPECT_EQ(row.medium, eject);
    EXPECT_EQ(!row.medium, TapeLoaded());
  }
}

}  // namespace
