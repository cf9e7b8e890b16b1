// The tape device console and its windows, on the office's two tape units
// (PictureTapes.h): the list with the units' models, tapes and labels, an
// erase and a read of a whole tape under way, the error list of a failed
// format, and a unit shared from the console reached from another
// computer's pages under its host name.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/devices/TapeUnitList.h"
#include "gui/InputDialog.h"
#include "gui/ListBoxDlg.h"
#include "platform/ui/PropertySheet.h"
#include "platform/win32/FileTapeDevice.h"
#include "resources/gui.h"
#include "resources/storage.h"
#include "shell/pictures/PictureHome.h"
#include "shell/pictures/PictureRecorder.h"
#include "shell/pictures/PictureTapes.h"
#include "storage/MapTapeUnitLoginProp.h"
#include "storage/MapTapeUnitWizard.h"
#include "storage/ShareTapeUnitDlg.h"
#include "storage/ShowTapeErrorsDlg.h"
#include "storage/TapeDeviceConsoleDlg.h"
#include "storage/TapeOperationStatusDlg.h"
#include "testing/TapeTestSupport.h"
#include "testing/ui/TestHelper.h"

namespace {

// The operation window's clock: the minutes a long tape operation takes
// on the office's units.
std::atomic<int64_t> g_operationClock{0};
int64_t OperationClock() { return g_operationClock.load(); }

class TapePictures : public pictures::PictureHome {
 protected:
  void SetUp() override {
    PictureHome::SetUp();
    // Never outside the staged run: the units would go into this machine's
    // /home.
    if (HasFatalFailure()) return;
    const pictures::OfficeTapeUnits units = pictures::MakeOfficeTapeUnits(m_units);
    m_first = units.First;
    m_second = units.Second;
    g_operationClock = time(nullptr);
    CTapeOperationStatusDlg::SetClock(&OperationClock);
    ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT type) {
      const UINT buttons = type & MB_TYPEMASK;
      return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    });
  }
  void TearDown() override {
    CTapeOperationStatusDlg::SetClock(nullptr);
    m_units.Driver().BeforeEachCall(nullptr);
    PictureHome::TearDown();
  }

  // Opens the console, lets `work` act on it, then closes it; every other
  // window goes to `others`, and the operation's own ones are answered as
  // a user who names a new tape `label` would answer them.
  void RunConsole(const std::function<void(CTapeDeviceConsoleDlg&)>& work,
                  const std::function<bool(CWnd*)>& others = nullptr, const char16_t* label = u"Monday") {
    CTapeDeviceConsoleDlg console;
    Drive([&](CWnd* window) {
      if (window == &console) {
        work(console);
        ui::test::Click(console.m_hWnd, IDCANCEL);
        return;
      }
      if (others && others(window)) return;
      if (auto* input = dynamic_cast<CInputDialog*>(window)) {
        ui::test::TypeText(input->m_hWnd, IDC_INPUT_VALUE, label);
        ui::test::Click(input->m_hWnd, IDOK);
      } else if (auto* list = dynamic_cast<CListBoxDlg*>(window)) {
        ui::test::Click(list->m_hWnd, IDCANCEL);
      } else if (auto* errors = dynamic_cast<CShowTapeErrorsDlg*>(window)) {
        ui::test::Click(errors->m_hWnd, IDCANCEL);
      }
    });
    console.DoModal();
    Drive(nullptr);
  }
  static void Press(CTapeDeviceConsoleDlg& console, const KString& unit, int button) {
    if (const int row = console.FindDevice(unit); row >= 0) console.m_List.SetCurSel(row);
    console.UpdateButtons();
    if (button) ui::test::Click(console.m_hWnd, button);
  }
  // The operation window drawn as `name` once the unit is held at work,
  // `taken` seconds after the operation started; then let go.
  std::function<bool(CWnd*)> DrawOperation(pictures::Gate& gate, int taken, const char* name, bool& drawn) {
    return [&gate, taken, name, &drawn, this](CWnd* window) {
      auto* operation = dynamic_cast<CTapeOperationStatusDlg*>(window);
      if (!operation) return false;
      if (ui::PumpMessagesUntil([&] { return gate.Waiting(); }, 60000)) {
        g_operationClock += taken;
        operation->UpdateProgress();
        // A bar that measures nothing shows its block on its way.
        for (int tick = 0; tick < 17; ++tick)
          ui::test::FireTimer(::GetDlgItem(operation->m_hWnd, IDC_TAPEOP_PROGRESS), CProgressCtrl::MARQUEE_TIMER);
        Picture(operation->m_hWnd, name);
        drawn = true;
      }
      gate.LetGo();
      return true;
    };
  }

  tapetest::CTapeUnitFixture m_units;
  KString m_first, m_second;
};

TEST_F(TapePictures, TheConsoleListsTheUnitsWithTheirTapes) {
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_first, IDC_TAPECON_FORMAT); });
  RunConsole([&](CTapeDeviceConsoleDlg& console) {
    Press(console, m_first, 0);
    Picture(console.m_hWnd, "tape-device-console.png");
  });
}

// The kernel's erase runs to the end of the tape in one request and tells
// nothing of its way: the window says how long it has been at it.
TEST_F(TapePictures, AnEraseUnderWay) {
  {
    CFileTapeDevice device;
    ASSERT_EQ(0u, device.Open("/home/var/lib/tape-units/nst0"));
    std::vector<unsigned char> record(1u << 20, 0x5a);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(0u, device.Write(record.data(), static_cast<DWORD>(record.size())));
    ASSERT_EQ(0u, device.Close());
  }
  pictures::Gate gate;
  m_units.Driver().BeforeEachCall([&](const std::string& call) {
    if (call.find("MTERASE") != std::string::npos) gate.Wait();
  });
  bool drawn = false;
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_first, IDC_TAPECON_ERASE); },
             DrawOperation(gate, 4 * 60 + 12, "tape-operation.png", drawn), u"Spare");
  gate.LetGo();
  EXPECT_TRUE(drawn);
}

// Reading a whole tape, every file checked: the bytes read of all the tape
// holds, a while into the second of the week's three archives.
TEST_F(TapePictures, AWholeTapeReadUnderWay) {
  ASSERT_TRUE(pictures::WriteTapeArchives("/home/var/lib/tape-units/nst0", _T("Monday"),
                                           {_T("Office archive/Monday/Office archive.zip"),
                                            _T("Office archive/Tuesday/Office archive.zip"),
                                            _T("Office archive/Wednesday/Office archive.zip")},
                                           pictures::Noise(40u << 20, 7)));
  // Held well into the second archive, as its bytes are read.
  pictures::Gate gate;
  int reads = 0;
  m_units.Driver().BeforeEachCall([&](const std::string& call) {
    if (call == "read 65536" && ++reads == 860) gate.Wait();
  });
  bool drawn = false;
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_first, IDC_TAPECON_READ_TAPE); },
             DrawOperation(gate, 2 * 60 + 37, "tape-reading.png", drawn));
  gate.LetGo();
  EXPECT_TRUE(drawn);
}

TEST_F(TapePictures, AFailedFormatListsItsErrors) {
  CFileTapeDevice::CFault fault;
  fault.What = CFileTapeDevice::CFault::FILEMARK;
  fault.Error = ERROR_CRC;
  ASSERT_EQ(0u, CFileTapeDevice::SetFault("/home/var/lib/tape-units/nst0", fault));
  bool drawn = false;
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_first, IDC_TAPECON_FORMAT); },
             [&](CWnd* window) {
               auto* errors = dynamic_cast<CShowTapeErrorsDlg*>(window);
               if (!errors) return false;
               Picture(errors->m_hWnd, "tape-errors.png");
               drawn = true;
               ui::test::Click(errors->m_hWnd, IDCANCEL);
               return true;
             },
             u"Friday");
  EXPECT_TRUE(drawn);
  CFileTapeDevice::SetFault("/home/var/lib/tape-units/nst0", CFileTapeDevice::CFault());
}

// The office computer (this one, under the host name the staged run gives
// it) shares its first unit on the sharing's own port.
TEST_F(TapePictures, ASharedUnitReachedFromAnotherComputer) {
  int pages = 0;
  RunConsole(
      [&](CTapeDeviceConsoleDlg& console) {
        Press(console, m_first, IDC_TAPECON_SHARE);
        ASSERT_TRUE(console.GetSharingServer().IsRunning());
        Drive([&](CWnd* window) {
          auto* sheet = dynamic_cast<CPropertySheet*>(window);
          if (!sheet) {
            ui::test::Click(window->m_hWnd, IDOK);
            return;
          }
          ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_SERVER, u"office-pc");
          ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_PORT, u"17250");
          Picture(sheet->m_hWnd, "tape-sharing-computer.png");
          ++pages;
          sheet->PressButton(PSBTN_NEXT);
          auto* login = dynamic_cast<CMapTapeUnitLoginProp*>(sheet->GetActivePage());
          ASSERT_NE(login, nullptr) << "the office computer answered";
          ui::test::TypeText(login->m_hWnd, IDC_MAPTAPE_PASSWORD, u"Tuesday-tapes");
          Picture(sheet->m_hWnd, "tape-sharing-unit.png");
          ++pages;
          sheet->PressButton(PSBTN_CANCEL);
        });
        CTapeDeviceInfo device;
        RunMapTapeUnitWizard(device, &console);
      },
      [&](CWnd* window) {
        auto* share = dynamic_cast<CShareTapeUnitDlg*>(window);
        if (!share) return false;
        ui::test::TypeText(share->m_hWnd, IDC_SHARETAPE_PORT, u"17250");
        ui::test::TypeText(share->m_hWnd, IDC_SHARETAPE_PASSWORD, u"Tuesday-tapes");
        Picture(share->m_hWnd, "tape-share.png");
        ui::test::Click(share->m_hWnd, IDOK);
        return true;
      });
  EXPECT_EQ(pages, 2);
}

// The recorder beside the tape units, a DVD of the photographs in it: the
// console with the recorder chosen (its blank buttons in place of format and
// erase), the disc's files, and a full blank under way.
class RecorderPictures : public TapePictures {
 protected:
  void SetUp() override {
    TapePictures::SetUp();
    // Never outside the staged run: the disc is mounted in its /dev.
    if (HasFatalFailure()) return;
    m_recorder = std::make_unique<pictures::PictureRecorder>();
    DWORD error = 0;
    KString reason;
    std::unique_ptr<CDiscDrive> drive =
        CDiscDriveLibrary::Get().Open(pictures::PictureRecorder::kDevice, true, error, reason);
    ASSERT_NE(drive, nullptr) << ov::test::ToUtf8(reason);
    // Her photographs as the story has them: the disc holds no other.
    std::vector<CDiscWrite> files;
    for (const char* name : kPhotographs) {
      ASSERT_TRUE(std::filesystem::exists(Home(name))) << name;
      files.push_back({ov::test::FromUtf8(Home(name).string()), ov::test::FromUtf8(name)});
    }
    ASSERT_EQ(0u, drive->WriteSession(files, _T("PHOTOS_2026"), false, {}, reason)) << ov::test::ToUtf8(reason);
    drive->Release(false);
    ASSERT_TRUE(m_recorder->MountDisc("PHOTOS_2026"));
  }
  void TearDown() override {
    m_recorder.reset();
    TapePictures::TearDown();
  }
  std::unique_ptr<pictures::PictureRecorder> m_recorder;
  static constexpr const char* kPhotographs[] = {"Pictures/Garden/tulips.png", "Pictures/Holiday 2026/IMG_0412.jpg",
                                                 "Pictures/Holiday 2026/IMG_0413.jpg",
                                                 "Pictures/Holiday 2026/IMG_0431.jpg"};
};

TEST_F(RecorderPictures, TheConsoleWithTheRecorderChosen) {
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_first, IDC_TAPECON_FORMAT); });
  RunConsole([&](CTapeDeviceConsoleDlg& console) {
    Press(console, pictures::PictureRecorder::kDevice, 0);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(console.m_hWnd, IDC_TAPECON_RETENSION)));
    Picture(console.m_hWnd, "recorder-console.png");
  });
}

TEST_F(RecorderPictures, TheFilesOfTheDisc) {
  bool drawn = false;
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, pictures::PictureRecorder::kDevice, IDC_TAPECON_CONTENTS); },
             [&](CWnd* window) {
               auto* list = dynamic_cast<CListBoxDlg*>(window);
               if (!list) return false;
               drawn = list->m_List.GetItemCount() == static_cast<int>(std::size(kPhotographs));
               Picture(list->m_hWnd, "recorder-files.png");
               ui::test::Click(list->m_hWnd, IDCANCEL);
               return true;
             });
  EXPECT_TRUE(drawn) << "the disc's photographs were listed";
}

TEST_F(RecorderPictures, AFullBlankUnderWay) {
  pictures::Gate gate;
  m_recorder->StopAt(&gate);
  bool drawn = false;
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, pictures::PictureRecorder::kDevice, IDC_TAPECON_ERASE); },
             DrawOperation(gate, 5 * 60 + 33, "recorder-blank.png", drawn));
  gate.LetGo();
  EXPECT_TRUE(drawn) << "the blank reached the drive";
}

}  // namespace
