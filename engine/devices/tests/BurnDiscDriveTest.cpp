// libburn's recorder of a file: the volume name it reports for its disc
// (the name written with the first session, and none for a blank disc, a
// new empty file or a disc blanked, as a blank disc in a real recorder has
// no file system to carry one); what it tells of its medium; and how far a
// session's write is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "engine/devices/DiscDrive.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"

namespace {

std::string Text(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }
KString Wide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

// A recorder of a file of the test's own, listed in the configuration as
// the program requires of every file recorder.
class BurnDiscDriveTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    m_image = m_scratch.Native("disc.iso");
    std::ofstream(m_image).close();
    if (const char* saved = std::getenv(CDiscDriveLibrary::FILE_RECORDERS_VARIABLE)) m_saved = saved;
    setenv(CDiscDriveLibrary::FILE_RECORDERS_VARIABLE, m_image.c_str(), 1);
  }
  void TearDown() override {
    m_drive.reset();
    if (m_saved) setenv(CDiscDriveLibrary::FILE_RECORDERS_VARIABLE, m_saved->c_str(), 1);
    else unsetenv(CDiscDriveLibrary::FILE_RECORDERS_VARIABLE);
    TestHome::TearDown();
  }
  CDiscDrive& Drive() {
    if (!m_drive) {
      DWORD error = 0;
      KString reason;
      m_drive = CDiscDriveLibrary::Get().Open(Wide("stdio:" + m_image), true, error, reason);
      EXPECT_TRUE(m_drive) << Text(reason);
    }
    return *m_drive;
  }
  // The volume name the drive reports, or the reason it gave none.
  std::string VolumeId() {
    KString id, reason;
    const DWORD error = Drive().ReadVolumeId(id, reason);
    return error ? "error " + std::to_string(error) + ": " + Text(reason) : Text(id);
  }

  ov::test::TempFolder m_scratch;
  std::string m_image;
  std::optional<std::string> m_saved;
  std::unique_ptr<CDiscDrive> m_drive;
};

TEST_F(BurnDiscDriveTest, ABlankDiscHasNoVolumeNameAndAWrittenOneItsOwn) {
  ASSERT_NO_FATAL_FAILURE(Drive());
  ASSERT_EQ(CDiscDrive::Medium::Blank, Drive().GetMedium());
  EXPECT_EQ("", VolumeId()) << "an empty file is a blank disc";

  const std::string local = m_scratch.Write("letter.txt", "Dear Mr Kessler");
  KString reason;
  ASSERT_EQ(0u, Drive().WriteSession({{Wide(local), _T("docs/letter.txt")}}, _T("DOCS 2026-12-15"), false, {}, reason))
      << Text(reason);
  EXPECT_EQ("DOCS 2026-12-15", VolumeId());
  // The recorder taken anew reads the name from the disc.
  m_drive.reset();
  EXPECT_EQ("DOCS 2026-12-15", VolumeId());

  ASSERT_EQ(0u, Drive().Blank(true, nullptr, reason)) << Text(reason);
  ASSERT_EQ(CDiscDrive::Medium::Blank, Drive().GetMedium());
  EXPECT_EQ("", VolumeId()) << "a blanked disc";
}

// The medium as the windows show it: blank, then with data, with the room
// the drive tells; a recorder of a file names no kind of disc.
TEST_F(BurnDiscDriveTest, TheMediumIsBlankThenHoldsDataWithItsRoom) {
  ASSERT_NO_FATAL_FAILURE(Drive());
  const CDeviceMedium blank = Drive().DescribeMedium();
  EXPECT_EQ(CDeviceMedium::BLANK, blank.m_State);
  EXPECT_TRUE(blank.m_bRoomKnown);
  EXPECT_GT(blank.m_nRoom, 0u);
  EXPECT_EQ("", Text(blank.m_strKind));

  const std::string local = m_scratch.Write("letter.txt", "Dear Mr Kessler");
  KString reason;
  ASSERT_EQ(0u, Drive().WriteSession({{Wide(local), _T("docs/letter.txt")}}, _T("DOCS"), false, {}, reason))
      << Text(reason);
  const CDeviceMedium written = Drive().DescribeMedium();
  EXPECT_EQ(CDeviceMedium::APPENDABLE, written.m_State);
  EXPECT_TRUE(written.m_bRoomKnown);
}

// A session's write tells its bytes as the drive counts its sectors: from
// none of them to all, one total throughout, which is the session's size.
TEST_F(BurnDiscDriveTest, ASessionsWriteTellsItsSectorsWrittenOfAll) {
  ASSERT_NO_FATAL_FAILURE(Drive());
  const std::string local = m_scratch.Write("photo.jpg", std::string(3u << 20, 'p'));
  std::vector<std::pair<uint64_t, uint64_t>> told;
  KString reason;
  ASSERT_EQ(0u, Drive().WriteSession({{Wide(local), _T("photos/photo.jpg")}}, _T("PHOTOS"), false,
                                     [&](uint64_t done, uint64_t total) { told.emplace_back(done, total); }, reason))
      << Text(reason);
  ASSERT_GE(told.size(), 2u);
  const uint64_t total = told.front().second;
  EXPECT_EQ(0u, told.front().first);
  EXPECT_EQ(0u, total % 2048) << "whole sectors";
  EXPECT_GE(total, 3u << 20) << "the file and the file system around it";
  EXPECT_EQ(std::make_pair(total, total), told.back());
  for (size_t i = 1; i < told.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(total, told[i].second);
    EXPECT_GE(told[i].first, told[i - 1].first);
  }
  EXPECT_GE(std::filesystem::file_size(m_image), total) << "the disc holds the session";
}

}  // namespace
