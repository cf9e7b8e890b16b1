/*
 * Burns a small ISO image to a disc that is really a file, then checks what was reported and what
 * was written. The fixture packs a two-file folder into the image with xorriso and registers the
 * disc's path as a recorder, but does not create the disc file. That absence stands for a blank
 * disc in the first test, and in the second it proves that a refused burn wrote nothing. The first
 * test's steps depend on their order, since its second burn needs the disc the first one filled.
 */
#include "engine/rescue/RecoveryImageBurn.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/base/ChildProgram.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/rescue/RecoveryTexts.h"
#include "testing/RecoverySampleTree.h"
#include "testing/TestHome.h"

namespace {

using ov::test::ReadWhole;

// Burns through libburn's recorder of a file ("stdio:"), configured as the
// program's recorder.
class RecoveryImageBurnTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    m_Disc = Home("disc.iso");
    // The setting takes the bare path, while the writer is found and addressed with the "stdio:"
    // prefix.
    CReserveConfDB().SetValue(CDiscDriveLibrary::FILE_RECORDERS_SETTING, RecoveryText(m_Disc));
    m_Writer = RecoveryText("stdio:" + m_Disc);
    HomeFolder().Write("medium/rdisk_1.img", std::string(100000, 'x'));
    HomeFolder().Write("medium/readme.txt", "read me\n");
    m_Image = Home("recovery.iso");
    std::string out;
    ASSERT_EQ(0, CChildProgram::Run({RecoveryTool("xorriso"), "-as", "mkisofs", "-R", "-V", "RECOVERY-CD", "-o",
                                     m_Image, Home("medium")},
                                    nullptr, [&](const char* d, size_t n) { out.append(d, n); }))
        << out;
  }
  std::string m_Disc, m_Image;
  KString m_Writer;
};

TEST_F(RecoveryImageBurnTest, ImageIsWrittenToABlankDiscAndReadsBackAsTheImage) {
  CCDRecorder recorder;
  std::vector<KString> writers = CRecoveryImageBurn::FindWriters(recorder);
  ASSERT_NE(writers.end(), std::find(writers.begin(), writers.end(), m_Writer));
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  // textId starts at -1 so that the 0 expected after success must have been set by Burn.
  int asked = 0, textId = -1;
  KString status;
  // The question callback counts its calls and answers false, which means give up; a blank disc
  // must not lead to a question at all.
  EXPECT_EQ(0, CRecoveryImageBurn::Burn(recorder, m_Writer, RecoveryText(m_Image),
                                        [&](uint64_t done, uint64_t total) { progress.emplace_back(done, total); },
                                        [&] { return ++asked, false; }, textId, status))
      << RecoveryUtf8(status);
  EXPECT_EQ(0, asked);
  EXPECT_EQ(0, textId);
  // The progress counts the image's bytes, as the drive writes its sectors,
  // from none to all of them.
  const uint64_t size = ReadWhole(m_Image).size();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(0u, progress.front().first);
  EXPECT_EQ(progress.back().second, progress.back().first);
  EXPECT_GE(progress.back().second, size);
  for (size_t i = 0; i < progress.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(progress[i].second, progress.back().second) << "one total throughout";
    EXPECT_LE(progress[i].first, progress[i].second);
    if (i) EXPECT_GE(progress[i].first, progress[i - 1].first);
  }

  // The disc holds the image byte for byte (libburn may pad the track with
  // zeros behind it).
  std::string image = ReadWhole(m_Image), disc = ReadWhole(m_Disc);
  // This has to stop the test on a short disc, or the size subtraction below would wrap around.
  ASSERT_GE(disc.size(), image.size());
  EXPECT_TRUE(disc.compare(0, image.size(), image) == 0);
  EXPECT_EQ(std::string(disc.size() - image.size(), '\0'), disc.substr(image.size()));
  std::string listing;
  CChildProgram::Run({RecoveryTool("xorriso"), "-indev", m_Disc, "-find", "/", "-type", "f"},
                     [&](const char* d, size_t n) { listing.append(d, n); }, nullptr);
  EXPECT_NE(std::string::npos, listing.find("'/rdisk_1.img'")) << listing;
  EXPECT_NE(std::string::npos, listing.find("'/readme.txt'")) << listing;

  // The written disc is not blank: the user is asked, and giving up leaves
  // it as it is.
  EXPECT_EQ(-1, CRecoveryImageBurn::Burn(recorder, m_Writer, RecoveryText(m_Image), nullptr,
                                         [&] { return ++asked < 2; }, textId, status));
  EXPECT_EQ(2, asked);
  EXPECT_EQ(3311, textId);
  EXPECT_EQ(disc, ReadWhole(m_Disc));
}

TEST_F(RecoveryImageBurnTest, FailuresNameTheirTextsAndLeaveTheDiscAlone) {
  // 2049 bytes is one 2048-byte CD sector and one byte more, so not a whole number of sectors.
  std::string odd = HomeFolder().Write("odd.iso", std::string(2049, 'a'));
  // Each row has one thing wrong, the writer or the image, so the text number can only come from
  // that.
  struct {
    KString Writer;
    std::string Image;
    int Text;
  } rows[] = {
      {KString(), m_Image, 3318},
      {RecoveryText("stdio:" + Home("other.iso")), m_Image, 3319},
      {m_Writer, Home("missing.iso"), 3310},
      {m_Writer, Home("medium"), 3310},
      {m_Writer, odd, 3314},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.Text);
    CCDRecorder recorder;
    int textId = 0, asked = 0;
    KString status;
    EXPECT_EQ(-1, CRecoveryImageBurn::Burn(recorder, row.Writer, RecoveryText(row.Image), nullptr,
                                           [&] { return ++asked, false; }, textId, status));
    EXPECT_EQ(row.Text, textId);
    EXPECT_EQ(0, asked);
    EXPECT_NE(0, access(m_Disc.c_str(), F_OK));
  }
}

}  // namespace
