#include "engine/storages/MediumEject.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>

#include <map>

#include "engine/devices/CDRecorderPath.h"
#include "engine/devices/UDisksClient.h"
#include "testing/TapeTestSupport.h"
#include "testing/TestHome.h"

namespace {

std::string EjectTestText(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

// udisks as a test wants it, noting what it was asked.
class CRecordingUDisks : public CUDisksClient {
 public:
  // A single answer serves both calls: zero means success and leaves the reason untouched,
  // anything else is returned as the error with a reason.
  DWORD Unmount(const std::string& device, KString& reason) override {
    calls.push_back("udisks unmount " + device);
    if (answer) reason = _T("refused");
    return answer;
  }
  DWORD Eject(const std::string& device, KString& reason) override {
    calls.push_back("udisks eject " + device);
    if (answer) reason = _T("refused");
    return answer;
  }
  std::vector<std::string>& calls;
  DWORD answer = 0;
  explicit CRecordingUDisks(std::vector<std::string>& log) : calls(log) {}
};

// The system calls of a block device, noted, with the answers a test sets.
class CRecordingBlockDriver : public CDeviceDriver {
 public:
  explicit CRecordingBlockDriver(std::vector<std::string>& log) : calls(log) {}
  // The descriptor is a made-up number, so no real device is touched. The flag goes into the noted
  // text, so a row also fails when the device is opened without O_NONBLOCK.
  int Open(const char* path, int flags) override {
    calls.push_back(std::string("open ") + path + ((flags & O_NONBLOCK) ? " nonblock" : ""));
    return 9;
  }
  // The request's name is both what is noted and the key into the answers. A request without an
  // entry succeeds with 0; a failure is given as a positive errno value, such as ENOTTY.
  int Control(int, unsigned long request, void*) override {
    const std::string name = request == CDROMEJECT ? "CDROMEJECT" : request == SG_IO ? "SG_IO" : "ioctl";
    calls.push_back(name);
    auto answer = answers.find(name);
    return answer == answers.end() ? 0 : answer->second;
  }
  long Read(int, void*, size_t) override { return -EIO; }
  long Write(int, const void*, size_t) override { return -EIO; }
  void Close(int) override { calls.push_back("close"); }
  int Unmount(const char* mountPoint) override {
    calls.push_back(std::string("umount ") + mountPoint);
    return unmountAnswer;
  }
  std::vector<std::string>& calls;
  std::map<std::string, int> answers;
  int unmountAnswer = 0;
};

class MediumEjectTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    CUDisksClient::Set(&m_UDisks);
    m_Ejector.Driver = &m_Driver;
    const std::string stick = Home("media/STICK"), second = Home("media/STICK2");
    m_strStick = stick;
    // The root mount contains the stick's paths too, so the deeper mount point has to win, and
    // STICK is a prefix of STICK2, so comparing bare text could mix them up. The strings are
    // captured by copy because the locals are gone when the ejector calls this.
    m_Ejector.Mounts = [stick, second] {
      std::vector<MountEntry> mounts(3);
      mounts[0].mountPoint = "/";
      mounts[0].source = "/dev/sda1";
      mounts[1].mountPoint = stick;
      mounts[1].source = "/dev/sdx1";
      mounts[2].mountPoint = second;
      mounts[2].source = "/dev/sdx2";
      return mounts;
    };
    m_Ejector.IsRemovable = [](const MountEntry& mount) { return mount.source.rfind("/dev/sdx", 0) == 0; };
    // Both partitions lead to /dev/sdx, which makes them one medium: ejecting a path on the first
    // must unmount the second as well.
    m_Ejector.WholeDevice = [](const std::string& device) { return device.rfind("/dev/sdx", 0) == 0 ? std::string("/dev/sdx") : device; };
  }
  void TearDown() override {
    // The client set here is a member of the fixture, so it must be withdrawn before the fixture
    // is destroyed.
    CUDisksClient::Set(nullptr);
    TestHome::TearDown();
  }

  // Both recorders keep a reference to this list, so it has to live as long as they do.
  std::vector<std::string> m_Calls;
  CRecordingUDisks m_UDisks{m_Calls};
  CRecordingBlockDriver m_Driver{m_Calls};
  CMediumEjector m_Ejector;
  std::string m_strStick;
};

TEST_F(MediumEjectTest, RemovableMediumGoesTheDesktopsWayOrItsOwn) {
  struct CEjectCase {
    const char* Name;
    DWORD UDisks;
    int Unmount;
    std::map<std::string, int> Answers;
    bool Works;
    std::vector<std::string> Calls;
  };
  // Only ERROR_NOT_SUPPORTED from udisks leads to the ejector's own calls; with
  // ERROR_ACCESS_DENIED it stops after the first request. In the card reader row CDROMEJECT
  // answers ENOTTY, so SG_IO follows on the same open device. With EBUSY the first umount ends the
  // attempt, and neither the second partition nor the device is touched.
  const CEjectCase cases[] = {
      {"udisks", 0, 0, {}, true, {"udisks unmount /dev/sdx1", "udisks unmount /dev/sdx2", "udisks eject /dev/sdx1"}},
      {"no udisks: a disc drive", ERROR_NOT_SUPPORTED, 0, {}, true,
       {"udisks unmount /dev/sdx1", "umount STICK", "udisks unmount /dev/sdx2", "umount STICK2", "udisks eject /dev/sdx1",
        "open /dev/sdx nonblock", "CDROMEJECT", "close"}},
      {"no udisks: a card reader", ERROR_NOT_SUPPORTED, 0, {{"CDROMEJECT", ENOTTY}}, true,
       {"udisks unmount /dev/sdx1", "umount STICK", "udisks unmount /dev/sdx2", "umount STICK2", "udisks eject /dev/sdx1",
        "open /dev/sdx nonblock", "CDROMEJECT", "SG_IO", "close"}},
      {"no udisks: in use", ERROR_NOT_SUPPORTED, EBUSY, {}, false, {"udisks unmount /dev/sdx1", "umount STICK"}},
      {"udisks refuses", ERROR_ACCESS_DENIED, 0, {}, false, {"udisks unmount /dev/sdx1"}},
  };
  for (const CEjectCase& row : cases) {
    SCOPED_TRACE(row.Name);
    m_Calls.clear();
    m_UDisks.answer = row.UDisks;
    m_Driver.unmountAnswer = row.Unmount;
    m_Driver.answers = row.Answers;
    KString reason;
    EXPECT_EQ(row.Works, m_Ejector.Eject(KString::GetStringFromANSI((m_strStick + "/backups/docs/").c_str(), CP_UTF8), reason) != 0)
        << EjectTestText(reason);
    // Mount points lie below the test's home folder, so a umount line is cut to its last path
    // component before comparing. Lines starting with "udisks unmount" do not match the prefix and
    // stay whole.
    std::vector<std::string> calls = m_Calls;
    for (std::string& call : calls)
      if (call.rfind("umount ", 0) == 0) call = "umount " + call.substr(call.rfind('/') + 1);
    EXPECT_EQ(row.Calls, calls);
    if (!row.Works) EXPECT_FALSE(reason.IsEmpty());
  }
}

// The path falls under the root mount on /dev/sda1, which is not removable. The empty list shows
// that the refusal comes before anything is unmounted.
TEST_F(MediumEjectTest, FixedDiskIsNeverEjected) {
  KString reason;
  EXPECT_FALSE(m_Ejector.Eject(_T("/home/user/backups/"), reason));
  EXPECT_NE(std::string::npos, EjectTestText(reason).find("not on a removable medium"));
  EXPECT_TRUE(m_Calls.empty());
}

class TapeEjectTest : public ov::test::TestHome, public ::testing::WithParamInterface<tapetest::UnitKind> {};

TEST_P(TapeEjectTest, TapeUnitUnloadsItsTape) {
  tapetest::CTapeUnitFixture units;
  const KString unit = units.Make(GetParam(), Home("unit.tape"));
  KString reason;
  ASSERT_TRUE(EjectMedium(unit, reason)) << EjectTestText(reason);
  if (GetParam() == tapetest::UnitKind::Kernel) {
    const std::vector<std::string> calls = units.Driver().Calls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "ioctl MTIOCTOP MTOFFL 1"));
  }
  // The unit is opened anew, so the missing tape is read from the unit's own state and not from
  // the handle that ejected it. This holds for both kinds, while the noted ioctl is checked for
  // the kernel kind alone.
  DWORD error = 0;
  auto device = CTapeUnitList::OpenUnit(unit, error);
  ASSERT_TRUE(device);
  CTapeStatus status;
  ASSERT_EQ(0u, device->GetStatus(status));
  EXPECT_FALSE(status.MediumPresent);
}

INSTANTIATE_TEST_SUITE_P(Units, TapeEjectTest, ::testing::Values(tapetest::UnitKind::File, tapetest::UnitKind::Kernel),
                         tapetest::KindName);

}  // namespace

TEST(MediumEjectNamesTest, DevicesAndTheirUDisksObjects) {
  EXPECT_EQ("/org/freedesktop/UDisks2/block_devices/sr0", CUDisksClient::GetBlockObjectPath("/dev/sr0"));
  // D-Bus object paths allow no hyphen, so it is written as an underscore and its hexadecimal
  // character code, 2d.
  EXPECT_EQ("/org/freedesktop/UDisks2/block_devices/dm_2d0", CUDisksClient::GetBlockObjectPath("/dev/dm-0"));
  // Names the kernel does not know here: told by their form.
  struct CWholeCase {
    const char* Device;
    const char* Whole;
  };
  // For sdq7 the trailing digit goes. The disk name mmcblk9 itself ends in a digit, so there the
  // partition is "p1" and the 9 must stay. A name without a partition number comes back unchanged.
  const CWholeCase cases[] = {{"/dev/sdq7", "/dev/sdq"}, {"/dev/mmcblk9p1", "/dev/mmcblk9"}, {"/dev/srq", "/dev/srq"}};
  for (const CWholeCase& row : cases) {
    SCOPED_TRACE(row.Device);
    EXPECT_EQ(row.Whole, CMediumEjector::GetWholeDevice(row.Device));
  }
}
