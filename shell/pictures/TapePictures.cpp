// The tape device console and its windows, on two tape units the kernel's
// tape driver would name /dev/nst0 and /dev/nst1 (file-backed here): the
// list with the tapes' labels, an erase under way, the error list of a
// failed format, and a unit shared from the console reached from another
// computer's pages under its host name.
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
#include "storage/MapTapeUnitLoginProp.h"
#include "storage/MapTapeUnitWizard.h"
#include "storage/ShareTapeUnitDlg.h"
#include "storage/ShowTapeErrorsDlg.h"
#include "storage/TapeDeviceConsoleDlg.h"
#include "storage/TapeOperationStatusDlg.h"
#include "testing/TapeTestSupport.h"
#include "testing/ui/TestHelper.h"

namespace {

class TapePictures : public pictures::PictureHome {
 protected:
  void SetUp() override {
    PictureHome::SetUp();
    // Never outside the staged run: the units would go into this machine's
    // /home.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(kUnits);
    m_first = m_units.Make(tapetest::UnitKind::Kernel, kUnits + "/nst0");
    m_second = m_units.Make(tapetest::UnitKind::Kernel, kUnits + "/nst1");
    ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT type) {
      const UINT buttons = type & MB_TYPEMASK;
      return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    });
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
    for (int row = 0; row < console.m_List.GetItemCount(); ++row)
      if (console.m_List.GetItemText(row, 0) == CString(unit)) console.m_List.SetCurSel(row);
    console.UpdateButtons();
    if (button) ui::test::Click(console.m_hWnd, button);
  }

  const std::string kUnits = "/home/var/lib/tape-units";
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

TEST_F(TapePictures, AnEraseUnderWay) {
  {
    CFileTapeDevice device;
    ASSERT_EQ(0u, device.Open(kUnits + "/nst0"));
    std::vector<unsigned char> record(1u << 20, 0x5a);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(0u, device.Write(record.data(), static_cast<DWORD>(record.size())));
    ASSERT_EQ(0u, device.Close());
  }
  bool drawn = false;
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, m_first, IDC_TAPECON_ERASE); },
             [&](CWnd* window) {
               auto* operation = dynamic_cast<CTapeOperationStatusDlg*>(window);
               if (!operation) return false;
               ui::test::Flush();
               if (::IsWindow(operation->m_hWnd)) {
                 Picture(operation->m_hWnd, "tape-operation.png");
                 drawn = true;
                 ui::test::Click(operation->m_hWnd, IDCANCEL);
               }
               return true;
             },
             u"Spare");
  EXPECT_TRUE(drawn);
}

TEST_F(TapePictures, AFailedFormatListsItsErrors) {
  CFileTapeDevice::CFault fault;
  fault.What = CFileTapeDevice::CFault::FILEMARK;
  fault.Error = ERROR_CRC;
  ASSERT_EQ(0u, CFileTapeDevice::SetFault(kUnits + "/nst0", fault));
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
  CFileTapeDevice::SetFault(kUnits + "/nst0", CFileTapeDevice::CFault());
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
    std::vector<CDiscWrite> files;
    for (const char* name : {"Pictures/Holiday 2026/IMG_0412.jpg", "Pictures/Holiday 2026/IMG_0431.jpg",
                             "Pictures/Holiday 2026/IMG_0457.jpg", "Pictures/Garden/roses.png",
                             "Pictures/Garden/tulips.png"}) {
      if (!std::filesystem::exists(Home(name))) pictures::Write(Home(name), pictures::Noise(90000, 131));
      files.push_back({ov::test::FromUtf8(Home(name).string()), ov::test::FromUtf8(name)});
    }
    ASSERT_EQ(0u, drive->WriteSession(files, _T("PHOTOS_2026"), false, reason)) << ov::test::ToUtf8(reason);
    drive->Release(false);
    ASSERT_TRUE(m_recorder->MountDisc("PHOTOS_2026"));
  }
  void TearDown() override {
    m_recorder.reset();
    TapePictures::TearDown();
  }
  std::unique_ptr<pictures::PictureRecorder> m_recorder;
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
               drawn = list->m_List.GetItemCount() == 5;
               Picture(list->m_hWnd, "recorder-files.png");
               ui::test::Click(list->m_hWnd, IDCANCEL);
               return true;
             });
  EXPECT_TRUE(drawn) << "the disc's five photographs were listed";
}

TEST_F(RecorderPictures, AFullBlankUnderWay) {
  pictures::Gate gate;
  m_recorder->StopAt(&gate);
  bool drawn = false;
  RunConsole([&](CTapeDeviceConsoleDlg& console) { Press(console, pictures::PictureRecorder::kDevice, IDC_TAPECON_ERASE); },
             [&](CWnd* window) {
               auto* operation = dynamic_cast<CTapeOperationStatusDlg*>(window);
               if (!operation) return false;
               if (ui::PumpMessagesUntil([&] { return gate.Waiting(); }, 60000)) {
                 ui::test::Flush();
                 Picture(operation->m_hWnd, "recorder-blank.png");
                 drawn = true;
               }
               gate.LetGo();
               return true;
             });
  gate.LetGo();
  EXPECT_TRUE(drawn) << "the blank reached the drive";
}

}  // namespace
