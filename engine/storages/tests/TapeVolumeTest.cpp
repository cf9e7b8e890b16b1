/*
 * Checks how CTapeVolume lays labels, files and deletions on a tape, using a CFileTapeDevice that
 * keeps the tape in an ordinary file. A typical test writes a label, appends files, lists them
 * with ReadDirectory and hands a listed entry back to ReadFile. The volume and the test share one
 * device, so a test can also write raw records to stage a crash or foreign data. The last test
 * goes through CBackupStorage instead, and reopens the unit afterwards to see what is left on it.
 */
#include "engine/storages/media/TapeVolume.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storages/media/BackupStorageTape.h"
#include "engine/core/DirInfo.h"
#include "testing/TapeTestSupport.h"
#include "platform/win32/FileTapeDevice.h"
#include "testing/TestHome.h"

namespace {

KString VolumeText(const char* text) { return KString::GetStringFromANSI(text, CP_UTF8); }

class TapeVolumeTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    // The base set-up goes first because the device path below comes from Home().
    TestHome::SetUp();
    ASSERT_EQ(0u, m_Device.Open(Home("unit.tape")));
  }
  // Appends a file holding `bytes`.
  DWORD Append(CTapeVolume& volume, const char* name, const std::string& bytes) {
    // The callback keeps its place here between calls. With 10 bytes left and a capacity of 64 it
    // supplies 10, and the next call supplies 0.
    size_t at = 0;
    CTapeVolume::CEntry entry;
    return volume.AppendFile(VolumeText(name), bytes.size(), [&](void* buffer, DWORD capacity, DWORD& got) -> DWORD {
      got = static_cast<DWORD>(std::min<size_t>(capacity, bytes.size() - at));
      memcpy(buffer, bytes.data() + at, got);
      at += got;
      return 0;
    }, entry);
  }
  // The read's code goes to `result`, because bytes gathered before a failure are returned too.
  // Check both.
  std::string ReadBack(CTapeVolume& volume, const CTapeVolume::CEntry& entry, DWORD& result) {
    std::string bytes;
    result = volume.ReadFile(entry, [&bytes](const void* data, DWORD size) -> DWORD {
      bytes.append(static_cast<const char*>(data), size);
      return 0;
    });
    return bytes;
  }
  // Deletions and cut-off files get a suffix, so one comparison covers order, kind and
  // completeness.
  static std::vector<std::string> Names(const std::vector<CTapeVolume::CEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries)
      names.push_back(std::string(CImmutableANSIString(entry.Name, CP_UTF8)) + (entry.Deletion ? " (deleted)" : "") +
                      (entry.Complete ? "" : " (incomplete)"));
    return names;
  }

  CFileTapeDevice m_Device;
};

// The values hold the characters the record format itself uses: line ends, "=" and "%". "%0A as
// typed" must come back as those three characters and not as a line feed.
TEST(TapeRecordTest, FieldsKeepEveryCharacter) {
  const char* values[] = {"plain", "100%", "two\nlines", "carriage\rreturn", "%0A as typed", "", "=equals="};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const std::string record = CTapeVolume::MakeRecord("OVINDO TAPE FILE", {{"Name", value}, {"Size", "7"}});
    // A record is padded with zeros to fill its block, as the crash test below does by hand, so
    // the parser has to stop at the padding.
    std::string padded = record + std::string(100, '\0');
    std::string kind;
    std::vector<std::pair<std::string, std::string>> fields;
    ASSERT_TRUE(CTapeVolume::ParseRecord(padded, kind, fields));
    EXPECT_EQ("OVINDO TAPE FILE", kind);
    ASSERT_EQ(2u, fields.size());
    EXPECT_EQ(value, fields[0].second);
  }
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;
  // Malformed text is refused: a line without "=", an escape that is not hexadecimal, and an
  // escape cut after one digit.
  EXPECT_FALSE(CTapeVolume::ParseRecord("KIND\nno equals sign\n", kind, fields));
  EXPECT_FALSE(CTapeVolume::ParseRecord("KIND\nName=bad %G1 escape\n", kind, fields));
  EXPECT_FALSE(CTapeVolume::ParseRecord("KIND\nName=cut %4", kind, fields));
}

TEST_F(TapeVolumeTest, FilesReplacedAndDeletedOnlyCountOnce) {
  CTapeVolume volume(m_Device);
  ASSERT_EQ(0u, volume.WriteLabel(VolumeText("Backup 1")));
  const std::string big(200000, 'x');
  ASSERT_EQ(0u, Append(volume, "set/s1/a.zip", "first a"));
  ASSERT_EQ(0u, Append(volume, "set/s1/b.zip", big));
  ASSERT_EQ(0u, Append(volume, "set/s1/a.zip", "second a"));
  CTapeVolume::CEntry deletion;
  ASSERT_EQ(0u, volume.AppendDeletion(VolumeText("set/s1/b.zip"), deletion));
  ASSERT_EQ(0u, Append(volume, "set/s1/empty", ""));

  std::vector<CTapeVolume::CEntry> entries;
  ASSERT_EQ(0u, volume.ReadDirectory(entries));
  EXPECT_EQ((std::vector<std::string>{"set/s1/a.zip", "set/s1/b.zip", "set/s1/a.zip", "set/s1/b.zip (deleted)",
                                      "set/s1/empty"}),
            Names(entries));
  // The last entry for a name decides. Of the five entries, the second a.zip hides the first, the
  // deletion hides b.zip and is not listed itself, which leaves the third and the fifth.
  const std::vector<CTapeVolume::CEntry> live = CTapeVolume::GetLiveFiles(entries);
  EXPECT_EQ((std::vector<std::string>{"set/s1/a.zip", "set/s1/empty"}), Names(live));
  DWORD result = 0;
  EXPECT_EQ("second a", ReadBack(volume, live[0], result));
  EXPECT_EQ(0u, result);
  EXPECT_EQ("", ReadBack(volume, live[1], result));
  EXPECT_EQ(0u, result);
  // The replaced files are still on the tape, whole.
  EXPECT_EQ(big, ReadBack(volume, entries[1], result));
  EXPECT_EQ(0u, result);

  CTapeVolume::CLabel label;
  ASSERT_EQ(0u, volume.ReadLabel(label));
  EXPECT_EQ("Backup 1", std::string(CImmutableANSIString(label.Name, CP_UTF8)));
  // WriteLabel was given only a name; the identifier and the block size come from the volume.
  EXPECT_EQ(32, label.Id.GetLength());
  EXPECT_EQ(CTapeVolume::BLOCK_SIZE, label.BlockSize);
}

TEST_F(TapeVolumeTest, FileCutOffByACrashIsClosedBeforeTheNextOne) {
  CTapeVolume volume(m_Device);
  ASSERT_EQ(0u, volume.WriteLabel(VolumeText("Crash")));
  ASSERT_EQ(0u, Append(volume, "set/s/kept.zip", "kept"));
  // A header and one record, then the program died: no filemark.
  const std::string header = CTapeVolume::MakeRecord("OVINDO TAPE FILE", {{"Version", "1"}, {"Name", "set/s/cut.zip"},
                                                                          {"Size", "999999"}, {"Time", "1"}});
  std::string record(CTapeVolume::BLOCK_SIZE, '\0');
  memcpy(record.data(), header.data(), header.size());
  // Raw writes land wherever the tape stands, so it is moved behind kept.zip first.
  ASSERT_EQ(0u, m_Device.SpaceToEndOfData());
  ASSERT_EQ(0u, m_Device.Write(record.data(), CTapeVolume::BLOCK_SIZE));
  ASSERT_EQ(0u, m_Device.Write(std::string(CTapeVolume::BLOCK_SIZE, 'd').data(), CTapeVolume::BLOCK_SIZE));

  std::vector<CTapeVolume::CEntry> entries;
  ASSERT_EQ(0u, volume.ReadDirectory(entries));
  EXPECT_EQ((std::vector<std::string>{"set/s/kept.zip", "set/s/cut.zip (incomplete)"}), Names(entries));
  ASSERT_EQ(0u, Append(volume, "set/s/next.zip", "next"));
  // The vector still holds two entries from the first listing. Three are expected, so
  // ReadDirectory must replace the contents, not add to them.
  ASSERT_EQ(0u, volume.ReadDirectory(entries, true));
  EXPECT_EQ((std::vector<std::string>{"set/s/kept.zip", "set/s/cut.zip (incomplete)", "set/s/next.zip"}), Names(entries));
  // Found counts data without the header: two blocks were written, one of them the header, so one
  // block was found against the 999999 bytes announced.
  EXPECT_EQ(CTapeVolume::BLOCK_SIZE, entries[1].Found);
  // The incomplete file is not live, so next.zip moves from index 2 to index 1.
  const std::vector<CTapeVolume::CEntry> live = CTapeVolume::GetLiveFiles(entries);
  ASSERT_EQ(2u, live.size());
  DWORD result = 0;
  EXPECT_EQ("next", ReadBack(volume, live[1], result));
  EXPECT_EQ(0u, result);
}

TEST_F(TapeVolumeTest, TapesOfOthersAndBlankTapesAreToldApart) {
  CTapeVolume volume(m_Device);
  CTapeVolume::CLabel label;
  EXPECT_EQ(ERROR_NO_DATA_DETECTED, volume.ReadLabel(label));
  // Somebody else's data: a record that is no label.
  ASSERT_EQ(0u, m_Device.Write("tar header of another program", 29));
  ASSERT_EQ(0u, m_Device.WriteFilemarks(1));
  EXPECT_EQ(ERROR_UNRECOGNIZED_MEDIA, volume.ReadLabel(label));
  std::vector<CTapeVolume::CEntry> entries;
  EXPECT_EQ(ERROR_UNRECOGNIZED_MEDIA, volume.ReadDirectory(entries));
  // Without a label read nothing is appended.
  EXPECT_EQ(ERROR_UNRECOGNIZED_MEDIA, Append(volume, "set/s/x.zip", "x"));
}

TEST_F(TapeVolumeTest, BackupNeverWritesOverATapeOfAnotherProgram) {
  ASSERT_EQ(0u, m_Device.Write("tar header of another program", 29));
  ASSERT_EQ(0u, m_Device.WriteFilemarks(1));
  // The fixture's device lets go of the unit before the storage opens the same file.
  ASSERT_EQ(0u, m_Device.Close());
  tapetest::CTapeUnitFixture units;
  CReserveConfDB().SetValue(CTapeUnitList::FILE_UNITS_SETTING, KString::GetStringFromANSI(Home("unit.tape").c_str(), CP_UTF8));
  CDirInfo set;
  set.m_strName = _T("docs");
  set.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
  set.m_TapeDevice.m_strUnitName = KString::GetStringFromANSI(Home("unit.tape").c_str(), CP_UTF8);
  KStringArray errors;
  CBackupStorage* storage = set.OpenStorage(errors);
  ASSERT_TRUE(storage);
  const std::string local = Home("local.bin");
  FILE* file = fopen(local.c_str(), "wb");
  fputs("bytes", file);
  fclose(file);
  // Opening the storage succeeds on a foreign tape; the refusal comes when a file is sent.
  EXPECT_FALSE(storage->SendFile(KString::GetStringFromANSI(local.c_str(), CP_UTF8), _T("docs/s/a.zip"), _T(""), errors));
  ASSERT_GE(errors.GetSize(), 1);
  EXPECT_NE(std::string::npos, std::string(CImmutableANSIString(errors[0], CP_UTF8)).find("not written by this program"));
  set.CloseStorage();
  CFileTapeDevice device;
  ASSERT_EQ(0u, device.Open(Home("unit.tape")));
  std::vector<char> buffer(64);
  DWORD got = 0;
  ASSERT_EQ(0u, device.Read(buffer.data(), 64, got));
  // The record was written as 29 characters without a closing zero, so the text is built from
  // `got` and must match exactly. The 64-byte buffer leaves room for a longer record to show up as
  // a difference.
  EXPECT_EQ("tar header of another program", std::string(buffer.data(), got));
}

}  // namespace
