/*
 * Checks tape units at several levels: behaviour common to file-backed and kernel units, edge
 * cases of the unit file, the requests sent to the kernel driver, and the list that names and
 * opens units. The parameterised fixture makes a unit of the wanted kind, opens it by name and
 * runs the same records, filemarks and faults on both. The file tests open CFileTapeDevice
 * directly and look at what is left in the file. The driver tests feed scripted answers and
 * compare the recorded calls, so the order of a script has to match the order of requests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mtio.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/devices/TapeUnitList.h"
#include "testing/TapeTestSupport.h"
#include "platform/win32/FileTapeDevice.h"
#include "platform/win32/ScsiTapeDevice.h"
#include "testing/TestHome.h"

using tapetest::UnitKind;

namespace {

// The pattern repeats after 13 bytes: seed 'a' gives "abcdefghijklm" and starts over. As 13
// divides no power of two, data shifted by a block of such a size would not compare equal.
std::string TapeTestBytes(size_t n, char seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i % 13));
  return bytes;
}

// The same cases on a file-backed unit and on a kernel unit (its driver
// played by the stand-in).
class TapeDeviceTest : public ov::test::TestHome, public ::testing::WithParamInterface<UnitKind> {
 protected:
  // The capacity is read here, so a derived fixture has to change it before it calls this.
  void SetUp() override {
    TestHome::SetUp();
    m_strName = m_Units.Make(GetParam(), Home("unit0.tape"), m_nCapacity);
  }
  // A failed open is recorded but does not end the test, and the pointer may be null; callers
  // assert it before use.
  std::unique_ptr<CTapeDevice> Open() {
    DWORD error = 0;
    std::unique_ptr<CTapeDevice> device = CTapeUnitList::OpenUnit(m_strName, error);
    EXPECT_EQ(0u, error);
    return device;
  }
  // A fatal failure in here leaves only this helper, not the test that called it; the test is
  // marked failed but goes on.
  void WriteRecord(CTapeDevice& device, const std::string& bytes) {
    ASSERT_EQ(0u, device.Write(bytes.data(), static_cast<DWORD>(bytes.size())));
  }
  // What the next read gives: the record, or "#<code>".
  std::string ReadNext(CTapeDevice& device) {
    // Large enough for the longest record read back through this helper, 70000 bytes, so that no
    // read ends in ERROR_MORE_DATA.
    std::vector<char> buffer(1 << 20);
    DWORD got = 0;
    const DWORD result = device.Read(buffer.data(), static_cast<DWORD>(buffer.size()), got);
    // Codes become text so that data and errors fit in one list of expected reads; test records
    // therefore must not look like "#" and a number.
    if (result) return "#" + std::to_string(result);
    return std::string(buffer.data(), got);
  }
  static std::string Code(DWORD code) { return "#" + std::to_string(code); }

  tapetest::CTapeUnitFixture m_Units;
  KString m_strName;
  uint64_t m_nCapacity = CFileTapeDevice::DEFAULT_CAPACITY;
};

TEST_P(TapeDeviceTest, RecordsAndFilemarksReadBackInOrder) {
  auto device = Open();
  ASSERT_TRUE(device);
  // Sizes below, above and exactly at 64 KiB, with different seeds, so that a record cut, joined
  // or swapped shows.
  const std::string first = TapeTestBytes(100, 'a'), second = TapeTestBytes(70000, 'b'), third = TapeTestBytes(65536, 'c');
  WriteRecord(*device, first);
  WriteRecord(*device, second);
  ASSERT_EQ(0u, device->WriteFilemarks(1));
  WriteRecord(*device, third);
  ASSERT_EQ(0u, device->WriteFilemarks(1));
  ASSERT_EQ(0u, device->Rewind());
  CTapeStatus status;
  ASSERT_EQ(0u, device->GetStatus(status));
  EXPECT_TRUE(status.MediumPresent);
  EXPECT_TRUE(status.BeginningOfTape);
  EXPECT_EQ(0, status.FileNumber);
  // Reading over a filemark reports it once and goes on behind it: two records, mark, one record,
  // mark, then the end of data.
  const std::string expected[] = {first, second, Code(ERROR_FILEMARK_DETECTED), third, Code(ERROR_FILEMARK_DETECTED),
                                  Code(ERROR_NO_DATA_DETECTED)};
  for (const std::string& want : expected) EXPECT_EQ(want, ReadNext(*device)) << want.size();
  // Kept in the unit between programs.
  device.reset();
  device = Open();
  ASSERT_TRUE(device);
  // The reads above had come to the end of data, so getting the first record shows that the opened
  // unit stands at the beginning.
  EXPECT_EQ(first, ReadNext(*device));
}

TEST_P(TapeDeviceTest, SpacingOverFilemarksBothWays) {
  auto device = Open();
  ASSERT_TRUE(device);
  // Lays out 1a 1b | 2a 2b | 3a 3b |, where | is a filemark. The record names tell which file a
  // later read landed in.
  for (char file : {'1', '2', '3'}) {
    WriteRecord(*device, std::string(1, file) + "a");
    WriteRecord(*device, std::string(1, file) + "b");
    ASSERT_EQ(0u, device->WriteFilemarks(1));
  }
  struct Step {
    // Positive counts go forward and stop behind the last filemark crossed; negative counts go
    // back and stop before it.
    int Count;
    DWORD Result;
    const char* NextRead;  // null: not read
  };
  // The steps run on from one another. After "3a" is read, -1 stops before the second mark, 0
  // stays, and -1 stops before the first; +1 crosses that one again and "2a" is read. Two marks
  // are then left ahead, so 5 runs into the end of data.
  const Step steps[] = {
      {2, 0, "3a"},                       // to the third file
      {-1, 0, nullptr},                   // back before the second filemark...
      {0, 0, nullptr},
      {-1, 0, nullptr},                   // ...and the first
      {1, 0, "2a"},                       // over it again: the second file
      {5, ERROR_NO_DATA_DETECTED, nullptr},
  };
  ASSERT_EQ(0u, device->Rewind());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Count);
    EXPECT_EQ(step.Result, device->SpaceFilemarks(step.Count));
    if (step.NextRead) EXPECT_EQ(step.NextRead, ReadNext(*device));
  }
  // Before a filemark, a read meets it.
  ASSERT_EQ(0u, device->Rewind());
  ASSERT_EQ(0u, device->SpaceFilemarks(2));
  ASSERT_EQ(0u, device->SpaceFilemarks(-1));
  EXPECT_EQ(Code(ERROR_FILEMARK_DETECTED), ReadNext(*device));
  EXPECT_EQ("3a", ReadNext(*device));
  // Back past the beginning.
  EXPECT_EQ(ERROR_BEGINNING_OF_MEDIA, device->SpaceFilemarks(-9));
  // The end of data is where appending goes on.
  ASSERT_EQ(0u, device->SpaceToEndOfData());
  // Three filemarks precede the appended record, so a rewind and a space of 3 must lead to it. Had
  // the append started anywhere earlier, the count would not fit.
  WriteRecord(*device, "4a");
  ASSERT_EQ(0u, device->WriteFilemarks(1));
  ASSERT_EQ(0u, device->Rewind());
  ASSERT_EQ(0u, device->SpaceFilemarks(3));
  EXPECT_EQ("4a", ReadNext(*device));
}

TEST_P(TapeDeviceTest, WritingInTheMiddleEndsTheData) {
  // The tape holds one | two | three | before the rewrite. Spacing over one mark puts "new" where
  // "two" was, and from then on neither "two" nor "three" may be reached.
  auto device = Open();
  ASSERT_TRUE(device);
  for (const char* record : {"one", "two", "three"}) {
    WriteRecord(*device, record);
    ASSERT_EQ(0u, device->WriteFilemarks(1));
  }
  ASSERT_EQ(0u, device->Rewind());
  ASSERT_EQ(0u, device->SpaceFilemarks(1));
  WriteRecord(*device, "new");
  ASSERT_EQ(0u, device->WriteFilemarks(1));
  ASSERT_EQ(0u, device->Rewind());
  // The end of data must follow directly on the new filemark; a leftover "three" would appear in
  // its place.
  const std::string expected[] = {"one", Code(ERROR_FILEMARK_DETECTED), "new", Code(ERROR_FILEMARK_DETECTED),
                                  Code(ERROR_NO_DATA_DETECTED)};
  for (const std::string& want : expected) EXPECT_EQ(want, ReadNext(*device));
  ASSERT_EQ(0u, device->SpaceToEndOfData());
  CTapeStatus status;
  ASSERT_EQ(0u, device->GetStatus(status));
  EXPECT_TRUE(status.EndOfData);
}

class SmallTapeDeviceTest : public TapeDeviceTest {
 protected:
  void SetUp() override {
    // Room for five records of 65536 bytes with their heads, and 100 bytes over: the sixth does
    // not fit. It is set before the base SetUp, which makes the unit with it.
    m_nCapacity = 5 * (CFileTapeDevice::BLOCK_HEAD + 65536) + 100;
    TapeDeviceTest::SetUp();
  }
};

TEST_P(SmallTapeDeviceTest, FullTapeStillTakesWhatClosesAFile) {
  auto device = Open();
  ASSERT_TRUE(device);
  // Has to keep the 65536 bytes that the capacity was worked out for, or the count of five below
  // no longer holds.
  const std::string record = TapeTestBytes(65536, 'r');
  int written = 0;
  DWORD result = 0;
  while ((result = device->Write(record.data(), 65536)) == 0) ++written;
  EXPECT_EQ(ERROR_END_OF_MEDIA, result);
  EXPECT_EQ(5, written);
  // Past the early warning: a filemark and a short record still go on.
  EXPECT_EQ(0u, device->WriteFilemarks(1));
  EXPECT_EQ(0u, device->Write("trailer", 7));
  EXPECT_EQ(0u, device->WriteFilemarks(1));
  ASSERT_EQ(0u, device->Rewind());
  // The five records and the mark after them make up the first file, so one space leads to the
  // trailer.
  ASSERT_EQ(0u, device->SpaceFilemarks(1));
  EXPECT_EQ("trailer", ReadNext(*device));
}

TEST_P(TapeDeviceTest, ProtectedTapeIsReadButNotWritten) {
  {
    // The block around this handle closes the unit before its file is changed and the unit opened
    // again.
    auto device = Open();
    ASSERT_TRUE(device);
    WriteRecord(*device, "kept");
    ASSERT_EQ(0u, device->WriteFilemarks(1));
  }
  ASSERT_EQ(0u, CFileTapeDevice::SetWriteProtected(m_Units.File(), true));
  auto device = Open();
  ASSERT_TRUE(device);
  CTapeStatus status;
  ASSERT_EQ(0u, device->GetStatus(status));
  EXPECT_TRUE(status.WriteProtected);
  EXPECT_EQ("kept", ReadNext(*device));
  EXPECT_EQ(ERROR_WRITE_PROTECT, device->Write("x", 1));
  EXPECT_EQ(ERROR_WRITE_PROTECT, device->WriteFilemarks(1));
  // The refused writes must leave both the unit usable and the record in place.
  ASSERT_EQ(0u, device->Rewind());
  EXPECT_EQ("kept", ReadNext(*device));
}

TEST_P(TapeDeviceTest, UnloadedUnitHasNoTapeUntilLoaded) {
  auto device = Open();
  ASSERT_TRUE(device);
  WriteRecord(*device, "data");
  ASSERT_EQ(0u, device->WriteFilemarks(1));
  ASSERT_EQ(0u, device->Unload());
  CTapeStatus status;
  // A missing tape is an answer, not a failure: the status call succeeds and says so, while the
  // read below fails.
  ASSERT_EQ(0u, device->GetStatus(status));
  EXPECT_FALSE(status.MediumPresent);
  EXPECT_EQ(Code(ERROR_NO_MEDIA_IN_DRIVE), ReadNext(*device));
  device.reset();
  // Still a unit to open, and to load the tape in its slot.
  device = Open();
  ASSERT_TRUE(device);
  // The unloaded state outlasts the closing of the unit; opening alone does not load the tape.
  ASSERT_EQ(0u, device->GetStatus(status));
  EXPECT_FALSE(status.MediumPresent);
  ASSERT_EQ(0u, device->Load());
  ASSERT_EQ(0u, device->GetStatus(status));
  EXPECT_TRUE(status.MediumPresent);
  // Loading puts the tape at its beginning, so the first record comes without a rewind.
  EXPECT_EQ("data", ReadNext(*device));
  // Loaded, it can be written.
  ASSERT_EQ(0u, device->SpaceToEndOfData());
  WriteRecord(*device, "more");
}

TEST_P(TapeDeviceTest, UnitServesOneUserAtATime) {
  auto first = Open();
  ASSERT_TRUE(first);
  DWORD error = 0;
  // Called directly because Open() expects the error to be 0.
  EXPECT_FALSE(CTapeUnitList::OpenUnit(m_strName, error));
  EXPECT_EQ(ERROR_BUSY, error);
  first.reset();
  // The device is a temporary, closed again at the end of this line.
  EXPECT_TRUE(Open());
}

TEST_P(TapeDeviceTest, InjectedFaultFailsItsOperationsThenGoes) {
  // After = 2 lets two writes pass, then Times = 2 makes the next two fail with Error. So writes 1
  // and 2 succeed, 3 and 4 fail, and the fifth succeeds.
  CFileTapeDevice::CFault fault;
  fault.What = CFileTapeDevice::CFault::WRITE;
  fault.After = 2;
  fault.Error = ERROR_IO_DEVICE;
  fault.Times = 2;
  ASSERT_EQ(0u, CFileTapeDevice::SetFault(m_Units.File(), fault));
  auto device = Open();
  ASSERT_TRUE(device);
  WriteRecord(*device, "1");
  WriteRecord(*device, "2");
  EXPECT_EQ(ERROR_IO_DEVICE, device->Write("3", 1));
  EXPECT_EQ(ERROR_IO_DEVICE, device->Write("3", 1));
  EXPECT_EQ(0u, device->Write("3", 1));
  device.reset();
  // Used up: the next program finds a working unit.
  device = Open();
  ASSERT_TRUE(device);
  ASSERT_EQ(0u, device->SpaceToEndOfData());
  // Five writes are more than the two the fault let pass, so a fault that began counting anew with
  // the opening would show up here.
  for (int i = 0; i < 5; ++i) WriteRecord(*device, "more");
}

TEST_P(TapeDeviceTest, EraseEndsTheDataWhereItStarts) {
  auto device = Open();
  ASSERT_TRUE(device);
  for (int i = 0; i < 4; ++i) {
    WriteRecord(*device, TapeTestBytes(65536, 'e'));
    ASSERT_EQ(0u, device->WriteFilemarks(1));
  }
  ASSERT_EQ(0u, device->Rewind());
  ASSERT_EQ(0u, device->SpaceFilemarks(1));
  // An empty callback is allowed: the erase then tells nobody how far it is and cannot be
  // cancelled.
  ASSERT_EQ(0u, device->Erase({}));
  ASSERT_EQ(0u, device->Rewind());
  EXPECT_EQ(TapeTestBytes(65536, 'e'), ReadNext(*device));
  // The filemark in front of the starting position belongs to what is kept; only what lies behind
  // it goes.
  EXPECT_EQ(Code(ERROR_FILEMARK_DETECTED), ReadNext(*device));
  EXPECT_EQ(Code(ERROR_NO_DATA_DETECTED), ReadNext(*device));
}

// A file-backed unit tells its erase's way, from none of the bytes after
// the position to all of them; the kernel's erase, one request to the end
// of the tape, tells nothing but that it starts.
TEST_P(TapeDeviceTest, EraseTellsHowFarItIsWhereTheUnitCan) {
  auto device = Open();
  ASSERT_TRUE(device);
  const std::string record = TapeTestBytes(1 << 20, 'w');
  for (int i = 0; i < 9; ++i) WriteRecord(*device, record);
  ASSERT_EQ(0u, device->Rewind());
  std::vector<std::pair<uint64_t, uint64_t>> told;
  // The callback's answer decides whether to stop: false goes on, true cancels.
  ASSERT_EQ(0u, device->Erase([&](uint64_t done, uint64_t total) {
    told.emplace_back(done, total);
    return false;
  }));
  ASSERT_FALSE(told.empty());
  // The kernel kind ends here with its single call of 0 of 0; the checks below need real byte
  // counts.
  if (GetParam() == UnitKind::Kernel) {
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}), told);
    return;
  }
  const uint64_t total = told.front().second;
  // Nine records of 1 MiB are 9437184 bytes; the total is larger by what the unit stores around
  // them.
  EXPECT_GE(total, 9u << 20) << "the nine records and their heads";
  EXPECT_EQ(0u, told.front().first);
  EXPECT_EQ(std::make_pair(total, total), told.back());
  for (size_t i = 1; i < told.size(); ++i) {
    EXPECT_EQ(total, told[i].second);
    // Strictly greater: no step may be told twice, and the total stays the same from call to call.
    EXPECT_GT(told[i].first, told[i - 1].first);
  }
}

INSTANTIATE_TEST_SUITE_P(Units, TapeDeviceTest, ::testing::Values(UnitKind::File, UnitKind::Kernel), tapetest::KindName);
// A derived fixture is a suite of its own in GoogleTest and needs its own instantiation. It runs
// just the cases written for it, not those of TapeDeviceTest.
INSTANTIATE_TEST_SUITE_P(Units, SmallTapeDeviceTest, ::testing::Values(UnitKind::File, UnitKind::Kernel),
                         tapetest::KindName);

// A file-backed unit's erase can be cut short between its steps.
TEST(FileTapeDeviceTest, CancelledEraseLeavesNoDataAfterItsStart) {
  ov::test::TempFolder folder;
  const std::string file = folder.Native("unit.tape");
  CFileTapeDevice device;
  ASSERT_EQ(0u, device.Open(file));
  // Twelve records of 1 MiB give the erase enough work to ask more than once before it is done.
  const std::string record = TapeTestBytes(1 << 20, 'z');
  for (int i = 0; i < 12; ++i) ASSERT_EQ(0u, device.Write(record.data(), static_cast<DWORD>(record.size())));
  ASSERT_EQ(0u, device.WriteFilemarks(1));
  ASSERT_EQ(0u, device.Rewind());
  int asked = 0;
  // The first question is answered with false and the second with true, so the erase stops at the
  // second.
  EXPECT_EQ(ERROR_CANCELLED, device.Erase([&asked](uint64_t, uint64_t) { return ++asked == 2; }));
  // Exactly two: once told to stop, the erase must not ask again.
  EXPECT_EQ(2, asked);
  std::vector<char> buffer(1 << 20);
  DWORD got = 0;
  // Even when cut short the erase has given up the records; none of them may become readable
  // again.
  EXPECT_EQ(ERROR_NO_DATA_DETECTED, device.Read(buffer.data(), static_cast<DWORD>(buffer.size()), got));
}

// A unit file without a tape in it, empty or another program's, is a tape
// all the same: a blank one, or one this program cannot read. Opened,
// read, spaced and set, it stays as it is; written from its beginning (as
// a format writes a label), it becomes a tape of this program.
TEST(FileTapeDeviceTest, FileThatIsNoTapeStaysAsItIsUntilWrittenFromItsBeginning) {
  const struct {
    const char* name;
    const char* content;
    DWORD read;       // what reading and spacing forward tell
    DWORD toEnd;      // what spacing to the end of data tells
    // What ejecting tells; where it is 0, the test loads the tape again before writing.
    DWORD unload;
    // Whether the status at the beginning already reports the end of data: so for a blank tape,
    // not for content that cannot be read.
    bool endOfData;
  } rows[] = {
      {"empty", "", ERROR_NO_DATA_DETECTED, 0, 0, true},
      {"another program's", "my own notes, not a tape", ERROR_UNRECOGNIZED_MEDIA, ERROR_UNRECOGNIZED_MEDIA,
       ERROR_UNRECOGNIZED_MEDIA, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ov::test::TempFolder folder;
    const std::string file = folder.Write("unit.tape", row.content);
    {
      CFileTapeDevice device;
      ASSERT_EQ(0u, device.Open(file));
      CTapeStatus status;
      ASSERT_EQ(0u, device.GetStatus(status));
      EXPECT_TRUE(status.MediumPresent);
      EXPECT_FALSE(status.WriteProtected);
      EXPECT_TRUE(status.BeginningOfTape);
      EXPECT_EQ(row.endOfData, status.EndOfData);
      std::vector<char> buffer(64);
      DWORD got = 0;
      EXPECT_EQ(row.read, device.Read(buffer.data(), 64, got));
      EXPECT_EQ(row.read, device.SpaceFilemarks(1));
      EXPECT_EQ(row.toEnd, device.SpaceToEndOfData());
      // Setting, rewinding and retensioning succeed even on unreadable content, as they need none
      // of it. That they write nothing into the file is checked further down.
      EXPECT_EQ(0u, device.SetCompression(true));
      EXPECT_EQ(0u, device.Rewind());
      EXPECT_EQ(0u, device.Retension());
      // A second program waits for the unit as for any other.
      CFileTapeDevice second;
      // The unit is held by its opening, whatever the file contains.
      EXPECT_EQ(ERROR_BUSY, second.Open(file));
      EXPECT_EQ(0u, device.Close());
    }
    CFileTapeDevice::CFault fault;
    fault.What = CFileTapeDevice::CFault::WRITE;
    // These three calls refuse the empty file as well, although as a device it passes for a blank
    // tape: they work on an existing tape image and do not make one.
    EXPECT_EQ(ERROR_UNRECOGNIZED_MEDIA, CFileTapeDevice::SetWriteProtected(file, true));
    EXPECT_EQ(ERROR_UNRECOGNIZED_MEDIA, CFileTapeDevice::SetFault(file, fault));
    EXPECT_EQ(ERROR_UNRECOGNIZED_MEDIA, CFileTapeDevice::Insert(file));
    // Compares the whole content after the reads, settings and refused calls above, so any byte
    // written on the way shows.
    EXPECT_EQ(row.content, folder.Read("unit.tape"));
    {
      // Ejecting keeps the unit's state in its file: an empty one becomes a
      // blank tape, another program's data is not given up for it.
      CFileTapeDevice device;
      ASSERT_EQ(0u, device.Open(file));
      EXPECT_EQ(row.unload, device.Unload());
      // Without loading again the writes below would find no tape. In the other row the eject was
      // refused, so the tape is still in.
      if (row.unload == 0) EXPECT_EQ(0u, device.Load());
      // Writing has to start at the beginning to turn foreign content into a tape.
      EXPECT_EQ(0u, device.Rewind());
      ASSERT_EQ(0u, device.Write("label", 5));
      ASSERT_EQ(0u, device.WriteFilemarks(1));
      ASSERT_EQ(0u, device.Write("data", 4));
      EXPECT_EQ(0u, device.Close());
    }
    CFileTapeDevice device;
    ASSERT_EQ(0u, device.Open(file));
    std::vector<char> buffer(64);
    DWORD got = 0;
    ASSERT_EQ(0u, device.Read(buffer.data(), 64, got));
    EXPECT_EQ("label", std::string(buffer.data(), got));
    EXPECT_EQ(ERROR_FILEMARK_DETECTED, device.Read(buffer.data(), 64, got));
    ASSERT_EQ(0u, device.Read(buffer.data(), 64, got));
    EXPECT_EQ("data", std::string(buffer.data(), got));
    EXPECT_EQ(ERROR_NO_DATA_DETECTED, device.Read(buffer.data(), 64, got));
    // Matters for the second row, whose content starts with these words; the empty row passes in
    // any case.
    EXPECT_EQ(std::string::npos, folder.Read("unit.tape").find("my own notes")) << "written over from its beginning";
    EXPECT_EQ(0u, device.Close());
    // Now a tape image, its settings are its own.
    EXPECT_EQ(0u, CFileTapeDevice::SetWriteProtected(file, true));
  }
}

// Erasing writes the tape from where it stands: a file of another program
// becomes a blank tape, also when the erase is the first thing done.
TEST(FileTapeDeviceTest, EraseMakesATapeOfAFileOfAnotherProgram) {
  ov::test::TempFolder folder;
  const std::string file = folder.Write("unit.tape", std::string(100000, 'n'));
  {
    CFileTapeDevice device;
    ASSERT_EQ(0u, device.Open(file));
    EXPECT_EQ(0u, device.Erase({}));
    EXPECT_EQ(0u, device.Close());
  }
  // Of the 100000 foreign bytes nothing remains behind the header: the erase cuts the file off as
  // well as marking its data as ended.
  EXPECT_EQ(CFileTapeDevice::HEADER_SIZE, folder.Read("unit.tape").size());
  CFileTapeDevice device;
  ASSERT_EQ(0u, device.Open(file));
  std::vector<char> buffer(64);
  DWORD got = 0;
  EXPECT_EQ(ERROR_NO_DATA_DETECTED, device.Read(buffer.data(), 64, got));
}

TEST(FileTapeDeviceTest, DamagedBlockIsReportedNotFollowed) {
  ov::test::TempFolder folder;
  const std::string file = folder.Native("unit.tape");
  {
    CFileTapeDevice device;
    ASSERT_EQ(0u, device.Open(file));
    // The length of this record, 5 bytes, goes into the offset worked out below; changing the text
    // means changing both.
    ASSERT_EQ(0u, device.Write("first", 5));
    ASSERT_EQ(0u, device.Write("second", 6));
    ASSERT_EQ(0u, device.WriteFilemarks(1));
  }
  // The second block's head is overwritten.
  {
    // "r+b" changes the file in place; a mode starting with "w" would empty it.
    FILE* raw = fopen(file.c_str(), "r+b");
    ASSERT_TRUE(raw);
    // Past the file's header, the first block's head and its 5 bytes lies the second block's head;
    // the write lands 8 bytes into that.
    fseek(raw, CFileTapeDevice::HEADER_SIZE + CFileTapeDevice::BLOCK_HEAD + 5 + 8, SEEK_SET);
    const uint32_t huge = 0x7FFFFFFF;
    fwrite(&huge, 4, 1, raw);
    fclose(raw);
  }
  CFileTapeDevice device;
  ASSERT_EQ(0u, device.Open(file));
  std::vector<char> buffer(64);
  DWORD got = 0;
  EXPECT_EQ(0u, device.Read(buffer.data(), 64, got));
  // The first block still reads, and the second is refused because of its head, not read as far as
  // the number in it might lead.
  EXPECT_EQ(ERROR_CRC, device.Read(buffer.data(), 64, got));
  // The way to the filemark leads over the damaged block, so spacing has to report it too and not
  // jump to somewhere beyond.
  EXPECT_EQ(ERROR_CRC, device.SpaceFilemarks(1));
}

// ---- The kernel path, call by call ----

// A driver that answers from a script and records the requests.
class CScriptedTapeDriver : public CDeviceDriver {
 public:
  // Answers are taken in the order of the requests, one for each open, control, read and write.
  // Closing and unmounting take none.
  struct CAnswer {
    long Result = 0;    // open: fd or -errno; ioctl: errno; read/write: count or -errno
    long Status = 0;    // MTIOCGET: mt_gstat
  };
  std::deque<CAnswer> Script;
  // Requests in order, as text such as "open /dev/nst0 ro nonblock" or "MTFSF 3", with the opening
  // of the device included.
  std::vector<std::string> Calls;

  int Open(const char* path, int flags) override {
    // The access mode is masked out first, because it is a small number within the flags and not a
    // bit of its own.
    Calls.push_back(std::string("open ") + path + ((flags & O_ACCMODE) == O_RDWR ? " rw" : " ro") +
                    ((flags & O_NONBLOCK) ? " nonblock" : ""));
    return static_cast<int>(Next().Result);
  }
  int Control(int, unsigned long request, void* argument) override {
    // The status request hands over a struct mtget to be filled; the other requests are taken to
    // carry a struct mtop.
    if (request == MTIOCGET) {
      Calls.push_back("MTIOCGET");
      const CAnswer answer = Next();
      auto* get = static_cast<struct mtget*>(argument);
      // Just two fields are set; the rest keeps what the caller had put there.
      get->mt_gstat = answer.Status;
      get->mt_dsreg = 65536;
      return static_cast<int>(answer.Result);
    }
    const auto* op = static_cast<const struct mtop*>(argument);
    Calls.push_back(tapetest::CEmulatedTapeDriver::OperationName(op->mt_op) + " " + std::to_string(op->mt_count));
    return static_cast<int>(Next().Result);
  }
  long Read(int, void*, size_t size) override {
    Calls.push_back("read " + std::to_string(size));
    // The count is all the caller gets: the buffer is not filled, so these tests compare results
    // and not data.
    return Next().Result;
  }
  long Write(int, const void*, size_t size) override {
    Calls.push_back("write " + std::to_string(size));
    return Next().Result;
  }
  void Close(int) override { Calls.push_back("close"); }
  int Unmount(const char*) override { return EINVAL; }

 private:
  // A script that has run out answers with zeros. That is success for a control request,
  // descriptor 0 for an open, and for a read the same as a filemark, so rows must script whatever
  // they depend on.
  CAnswer Next() {
    if (Script.empty()) return CAnswer();
    CAnswer answer = Script.front();
    Script.pop_front();
    return answer;
  }
};

struct CTapeKernelCase {
  const char* Name;
  std::vector<CScriptedTapeDriver::CAnswer> Script;  // after the open
  // Gets a device that is already open, with the row's script next in line.
  std::function<DWORD(CScsiTapeDevice&)> Call;
  DWORD Expected;
  std::vector<std::string> Calls;  // after the open
};

TEST(ScsiTapeDeviceTest, RequestsAndTheirAnswers) {
  char buffer[16];
  DWORD got = 0;
  // The GMT macros mask a status word with their bit; given all ones, they yield the bit itself.
  const long online = GMT_ONLINE(0xFFFFFFFFL);
  // A failed read or space gives EIO both at the end of data and on damage, so the device asks for
  // the status: with the end-of-data bit it is ERROR_NO_DATA_DETECTED, without it a read is
  // ERROR_IO_DEVICE. Other answers need no second request: ENOMEM means a record longer than the
  // buffer, and 2 of 3 bytes written counts as the end of the medium. A negative space count
  // becomes MTBSF with the positive number. The cancelled erase expects no call, so the callback
  // is asked before the driver.
  const CTapeKernelCase cases[] = {
      {"read of a record", {{9}}, [&](CScsiTapeDevice& d) { return d.Read(buffer, 16, got); }, 0, {"read 16"}},
      {"read of a filemark", {{0}}, [&](CScsiTapeDevice& d) { return d.Read(buffer, 16, got); },
       ERROR_FILEMARK_DETECTED, {"read 16"}},
      {"read at the end of data", {{-EIO}, {0, online | GMT_EOD(0xFFFFFFFFL)}},
       [&](CScsiTapeDevice& d) { return d.Read(buffer, 16, got); }, ERROR_NO_DATA_DETECTED, {"read 16", "MTIOCGET"}},
      {"read failing on a damaged tape", {{-EIO}, {0, online}},
       [&](CScsiTapeDevice& d) { return d.Read(buffer, 16, got); }, ERROR_IO_DEVICE, {"read 16", "MTIOCGET"}},
      {"record longer than the buffer", {{-ENOMEM}}, [&](CScsiTapeDevice& d) { return d.Read(buffer, 16, got); },
       ERROR_MORE_DATA, {"read 16"}},
      {"write past the early warning", {{-ENOSPC}}, [](CScsiTapeDevice& d) { return d.Write("abc", 3); },
       ERROR_END_OF_MEDIA, {"write 3"}},
      {"write cut short", {{2}}, [](CScsiTapeDevice& d) { return d.Write("abc", 3); }, ERROR_END_OF_MEDIA, {"write 3"}},
      {"space forward", {{0}}, [](CScsiTapeDevice& d) { return d.SpaceFilemarks(3); }, 0, {"MTFSF 3"}},
      {"space back", {{0}}, [](CScsiTapeDevice& d) { return d.SpaceFilemarks(-2); }, 0, {"MTBSF 2"}},
      {"space past the end", {{EIO}, {0, online | GMT_EOD(0xFFFFFFFFL)}},
       [](CScsiTapeDevice& d) { return d.SpaceFilemarks(1); }, ERROR_NO_DATA_DETECTED, {"MTFSF 1", "MTIOCGET"}},
      {"to the end of data", {{0}}, [](CScsiTapeDevice& d) { return d.SpaceToEndOfData(); }, 0, {"MTEOM 1"}},
      {"filemarks", {{0}}, [](CScsiTapeDevice& d) { return d.WriteFilemarks(2); }, 0, {"MTWEOF 2"}},
      {"variable records", {{0}}, [](CScsiTapeDevice& d) { return d.SetBlockSize(0); }, 0, {"MTSETBLK 0"}},
      {"compression the unit lacks", {{EINVAL}}, [](CScsiTapeDevice& d) { return d.SetCompression(true); },
       ERROR_NOT_SUPPORTED, {"MTCOMPRESSION 1"}},
      {"long erase", {{0}}, [](CScsiTapeDevice& d) { return d.Erase({}); }, 0, {"MTERASE 1"}},
      {"erase cancelled before it starts", {}, [](CScsiTapeDevice& d) { return d.Erase([](uint64_t, uint64_t) { return true; }); },
       ERROR_CANCELLED, {}},
      {"retension", {{0}}, [](CScsiTapeDevice& d) { return d.Retension(); }, 0, {"MTRETEN 1"}},
      {"unload", {{0}}, [](CScsiTapeDevice& d) { return d.Unload(); }, 0, {"MTOFFL 1"}},
      {"unload without a tape", {{ENOMEDIUM}}, [](CScsiTapeDevice& d) { return d.Unload(); },
       ERROR_NO_MEDIA_IN_DRIVE, {"MTOFFL 1"}},
  };
  for (const CTapeKernelCase& row : cases) {
    SCOPED_TRACE(row.Name);
    CScriptedTapeDriver driver;
    // Answers the opening with descriptor 7; the row's answers follow.
    driver.Script.push_back({7});
    for (const auto& answer : row.Script) driver.Script.push_back(answer);
    // Built on the driver, which is declared first and so outlives it.
    CScsiTapeDevice device(driver);
    ASSERT_EQ(0u, device.Open("/dev/nst0"));
    EXPECT_EQ(row.Expected, row.Call(device));
    // Leaves out the opening, recorded first. The copy is taken while the device is still open, so
    // a closing at its end is not in it.
    std::vector<std::string> calls(driver.Calls.begin() + 1, driver.Calls.end());
    EXPECT_EQ(row.Calls, calls);
  }
}

TEST(ScsiTapeDeviceTest, OpeningFollowsTheStateOfTheUnit) {
  struct COpenCase {
    const char* Name;
    // Here the answers to the opening itself, unlike in CTapeKernelCase.
    std::vector<CScriptedTapeDriver::CAnswer> Script;
    DWORD Expected;
    std::vector<std::string> Calls;
  };
  // A read-only error leads to a second try for reading, a missing tape to one that also does not
  // wait for the medium. Busy and unknown units are given up after the first try.
  const COpenCase cases[] = {
      {"ready", {{5}}, 0, {"open /dev/nst0 rw"}},
      {"protected tape", {{-EROFS}, {5}}, 0, {"open /dev/nst0 rw", "open /dev/nst0 ro"}},
      {"no tape", {{-ENOMEDIUM}, {5}}, 0, {"open /dev/nst0 rw", "open /dev/nst0 ro nonblock"}},
      {"used by another program", {{-EBUSY}}, ERROR_BUSY, {"open /dev/nst0 rw"}},
      {"no such unit", {{-ENOENT}}, ERROR_DEV_NOT_EXIST, {"open /dev/nst0 rw"}},
  };
  for (const COpenCase& row : cases) {
    SCOPED_TRACE(row.Name);
    CScriptedTapeDriver driver;
    for (const auto& answer : row.Script) driver.Script.push_back(answer);
    CScsiTapeDevice device(driver);
    EXPECT_EQ(row.Expected, device.Open("/dev/nst0"));
    EXPECT_EQ(row.Calls, driver.Calls);
  }
  // A protected tape refuses writes without asking the driver.
  CScriptedTapeDriver driver;
  // The third answer serves the status request and has no write-protect bit, so the protection
  // reported must come from the opening having fallen back to reading.
  driver.Script = {{-EROFS}, {5}, {0, GMT_ONLINE(0xFFFFFFFFL)}};
  CScsiTapeDevice device(driver);
  ASSERT_EQ(0u, device.Open("/dev/nst0"));
  CTapeStatus status;
  ASSERT_EQ(0u, device.GetStatus(status));
  EXPECT_TRUE(status.WriteProtected);
  EXPECT_EQ(ERROR_WRITE_PROTECT, device.Write("x", 1));
  EXPECT_EQ(ERROR_WRITE_PROTECT, device.WriteFilemarks(1));
}

TEST(ScsiTapeDeviceTest, LoadingOpensTheUnitAgainForWriting) {
  CScriptedTapeDriver driver;
  // In turn: no medium on the first open, descriptor 5 for the non-blocking one, success for
  // MTLOAD, and descriptor 6 for the open after it. The close in between takes no answer.
  driver.Script = {{-ENOMEDIUM}, {5}, {0}, {6}};
  CScsiTapeDevice device(driver);
  ASSERT_EQ(0u, device.Open("/dev/nst1"));
  ASSERT_EQ(0u, device.Load());
  // The non-blocking descriptor was opened for reading, so it must be closed and replaced before
  // the loaded tape can be written.
  const std::vector<std::string> expected = {"open /dev/nst1 rw", "open /dev/nst1 ro nonblock", "MTLOAD 1", "close",
                                             "open /dev/nst1 rw"};
  EXPECT_EQ(expected, driver.Calls);
}

}  // namespace

class TapeUnitListTest : public ov::test::TestHome {};

TEST_F(TapeUnitListTest, ListsOnlyConfiguredFilesAndKernelDevices) {
  ov::test::TempFolder folder;
  struct CNameCase {
    const char* Name;
    bool Device;
  };
  // A name needs the full path, the non-rewinding "nst" and a number with nothing after it. The
  // last row shows that digits alone do not suffice: a run of zeros is refused.
  const CNameCase names[] = {{"/dev/nst0", true},  {"/dev/nst12", true}, {"/dev/nst0l", false},
                             {"/dev/st0", false},  {"/dev/nst", false},  {"nst0", false},
                             {"/dev/nst00000", false}};
  for (const CNameCase& row : names) {
    SCOPED_TRACE(row.Name);
    // The function returns a BOOL, an integer; the comparison makes it a bool like the expected
    // value.
    EXPECT_EQ(row.Device, CTapeUnitList::IsDeviceUnit(KString::GetStringFromANSI(row.Name, CP_UTF8)) != 0);
  }
  // A path that nobody listed is never opened as a unit, whatever it is.
  const std::string stray = folder.Write("stray.tape", "data");
  DWORD error = 0;
  EXPECT_FALSE(CTapeUnitList::OpenUnit(KString::GetStringFromANSI(stray.c_str(), CP_UTF8), error));
  EXPECT_EQ(ERROR_DEV_NOT_EXIST, error);
  // The refusal must also leave the file as it was.
  EXPECT_EQ("data", folder.Read("stray.tape"));
}

// What the windows show of a unit: the make the kernel reports for a unit
// of its driver (none when it reports none), what a file-backed unit is,
// and the tape in it as the unit's status tells, or that another program
// has it.
TEST_F(TapeUnitListTest, AUnitsModelAndMediumAreWhatItsDriverTells) {
  tapetest::CTapeUnitFixture units;
  const KString reported = units.Make(UnitKind::Kernel, Home("nst0.tape"));
  const KString unreported = units.Make(UnitKind::Kernel, Home("nst1.tape"), CFileTapeDevice::DEFAULT_CAPACITY, "");
  const KString file = units.Make(UnitKind::File, Home("file.tape"));
  // Changes the file behind the second kernel unit; its row below expects the protection.
  ASSERT_EQ(0u, CFileTapeDevice::SetWriteProtected(Home("nst1.tape"), true));
  {
    // Ejects the tape and closes the unit, so that the rows find it free but empty.
    CFileTapeDevice unit;
    ASSERT_EQ(0u, unit.Open(Home("file.tape")));
    ASSERT_EQ(0u, unit.Unload());
  }
  // NONE and UNKNOWN differ: the first is a unit that answered and has no tape, the second a name
  // that could not be asked, be it a device that is not there or a file outside the configuration.
  const struct {
    const char* name;
    KString unit;
    const char* model;
    CDeviceMedium::State state;
    bool protect;
  } rows[] = {
      {"a kernel unit that reports its make", reported, tapetest::kUnitModel, CDeviceMedium::TAPE, false},
      {"a kernel unit that reports none", unreported, "", CDeviceMedium::TAPE, true},
      {"a file-backed unit without its tape", file, "Tape image", CDeviceMedium::NONE, false},
      {"no unit at all", _T("/dev/nst9"), "", CDeviceMedium::UNKNOWN, false},
      {"a file nobody listed", KString::GetStringFromANSI(Home("stray.tape").c_str(), CP_UTF8), "",
       CDeviceMedium::UNKNOWN, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(KString::GetStringFromANSI(row.model, CP_UTF8), CTapeUnitList::GetUnitModel(row.unit));
    // The query has to close the unit again, or opening the first one below would find it busy.
    const CDeviceMedium medium = CTapeUnitList::GetUnitMedium(row.unit);
    EXPECT_EQ(row.state, medium.m_State);
    EXPECT_EQ(row.protect, medium.m_bWriteProtected);
  }
  // A unit another program has open is busy, not empty.
  DWORD error = 0;
  std::unique_ptr<CTapeDevice> held = CTapeUnitList::OpenUnit(reported, error);
  ASSERT_TRUE(held);
  EXPECT_EQ(CDeviceMedium::BUSY, CTapeUnitList::GetUnitMedium(reported).m_State);
}

TEST_F(TapeUnitListTest, FileUnitsComeFromTheEnvironmentAndTheSetting) {
  const std::string a = Home("a.tape"), b = Home("b.tape");
  // The environment lists a, a relative path and a again; the setting lists b and a. The expected
  // result is a, b: relative paths are dropped, repeated ones kept once, and the environment comes
  // before the setting.
  setenv(CTapeUnitList::FILE_UNITS_VARIABLE, (a + ":relative.tape:" + a).c_str(), 1);
  CReserveConfDB().SetValue(CTapeUnitList::FILE_UNITS_SETTING, KString::GetStringFromANSI((b + ":" + a).c_str(), CP_UTF8));
  CTapeUnitList list;
  list.Get();
  KStringArray files;
  // The list may hold kernel devices too, so only file-backed units are collected.
  for (CTapeUnitList::CUnit* unit = list.GetFirst(); unit; unit = list.GetNext())
    if (unit->m_bFileBacked) files.Add(unit->m_strName);
  // Removed before the first assertion that can end the test, so that later tests do not inherit
  // it.
  unsetenv(CTapeUnitList::FILE_UNITS_VARIABLE);
  ASSERT_EQ(2, files.GetSize());
  EXPECT_EQ(KString::GetStringFromANSI(a.c_str(), CP_UTF8), files[0]);
  EXPECT_EQ(KString::GetStringFromANSI(b.c_str(), CP_UTF8), files[1]);
  // A listed file that is not there yet becomes an empty tape.
  DWORD error = 0;
  // This is b, which the setting lists, so it is still a unit although the variable is gone.
  auto device = CTapeUnitList::OpenUnit(files[1], error);
  ASSERT_TRUE(device) << error;
  std::vector<char> buffer(16);
  DWORD got = 0;
  EXPECT_EQ(ERROR_NO_DATA_DETECTED, device->Read(buffer.data(), 16, got));
}
