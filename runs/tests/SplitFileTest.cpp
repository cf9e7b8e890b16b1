// Splitting a file into parts: the parts joined back with `cat` give the
// file byte for byte (an archive enciphered for a key with its wrapped
// password beside them), and a split that fails or is stopped keeps no part.
#include "runs/SplitFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/keys/SecurityProvider.h"
#include "resources/runs.h"
#include "testing/TestHome.h"
#include "testing/TempFolder.h"

namespace {

// The same size gives the same bytes, so a test can call this again for the expected content. The
// i / 7 keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is 36, so parts
// joined in the wrong order show up.
std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) % 256);
  return bytes;
}

class SplitFileTest : public ::testing::Test {
 protected:
  // Either size or parts is given and the other is 0: a length for the parts, or how many of them
  // to make.
  SplitFileRequest Request(const std::string& source, uint64_t size, uint64_t parts) {
    SplitFileRequest request;
    request.strSource = ov::test::FromUtf8(source);
    request.strTarget = m_folder.Path("parts");
    request.nPartSize = size;
    request.nParts = parts;
    return request;
  }
  // The parts joined by the shell's `cat` in the order of its glob.
  std::string Joined(const std::string& name) {
    // The glob sorts by name, so this also checks that the parts' numbers sort in their order. The
    // result goes beside the parts folder, where it is not taken for a part.
    const std::string command = "cd '" + m_folder.Native("parts") + "' && cat " + name + ".* > ../joined";
    EXPECT_EQ(0, std::system(command.c_str()));
    return m_folder.Read("joined");
  }
  ov::test::TempFolder m_folder;
};

TEST_F(SplitFileTest, PartsJoinBackIdentically) {
  const struct {
    const char* name;
    size_t length;
    uint64_t size, parts;
    // The length divided by the part size, rounded up, but at least 1: 10 by 3 gives parts of 3,
    // 3, 3 and 1 bytes, and 9 by 3 gives three with no empty one after them. In the last row two
    // parts of 1,048,586 bytes leave 1,048,573 for the third.
    size_t expectedParts;
    const char* lastPart;
  } rows[] = {
      {"parts of a size, the last one shorter", 10, 3, 0, 4, "data.bin.004"},
      {"parts of a size that divides the file", 9, 3, 0, 3, "data.bin.003"},
      {"a number of parts", 10, 0, 4, 4, "data.bin.004"},
      {"a part larger than the file", 10, 100, 0, 1, "data.bin.001"},
      {"an empty file gives one empty part", 0, 5, 0, 1, "data.bin.001"},
      // Past 999 parts the numbers get a digit more, so the names still
      // sort in the parts' order.
      {"more parts than three digits count", 1001, 1, 0, 1001, "data.bin.1001"},
      {"several blocks per part", 3 * 1024 * 1024 + 17, 1024 * 1024 + 10, 0, 3, "data.bin.003"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Parts of the row before would be counted and joined with the new ones.
    std::filesystem::remove_all(m_folder.Native("parts"));
    m_folder.MakeFolder("parts");
    const std::string file = m_folder.Write("data.bin", Bytes(row.length));
    SplitFileRequest request = Request(file, row.size, row.parts);
    KStringArray produced;
    ASSERT_EQ(0, SplitFile(&request, 0, &produced, nullptr));
    // Must hold before the next check, which takes the last entry of the list.
    ASSERT_EQ(row.expectedParts, static_cast<size_t>(produced.GetSize()));
    EXPECT_EQ(m_folder.Path(std::string("parts/") + row.lastPart), produced[produced.GetSize() - 1]);
    EXPECT_EQ(row.expectedParts, m_folder.Names("parts").size());
    EXPECT_EQ(Bytes(row.length), Joined("data.bin"));
  }
}

// The callback is a plain function and can capture nothing, so the tests steer it and read from it
// through these globals. They outlive a test, so a test sets the ones it depends on first. No test
// stops at part 0, so 0 stands for no stop.
int g_stopAtPart = 0;
int g_overwrite = 0;
std::vector<int> g_progress;
int Answer(SplitFileRequest*, int code, int value) {
  if (code == SplitFileRequest::CODE_PROGRESS) g_progress.push_back(value);
  // A nonzero answer here stops the split before that part; for an overwrite, nonzero allows it.
  if (code == SplitFileRequest::CODE_NEXT_PART) return value == g_stopAtPart;
  if (code == SplitFileRequest::CODE_OVERWRITE) return g_overwrite;
  return 0;
}

// The 50 bytes in parts of 10 would give five parts. Stopping before the third means that two are
// already written and have to be removed again.
TEST_F(SplitFileTest, AFailedOrStoppedSplitKeepsNoPart) {
  const struct {
    const char* name;
    bool source;          // the file to split is there
    bool target;          // the target folder is there
    int stopAtPart;       // the callback stops before this part
    bool cancelled;       // the cancel flag is set
    // The first part is written before the second is refused, so the split has to take back its
    // own part and leave the other file with its content.
    bool partInTheWay;    // "data.bin.002" is there, and is not to be overwritten
    int result;
  } rows[] = {
      {"no file to split", false, true, 0, false, false, IDS_SPLIT_SOURCE_UNREADABLE},
      {"no target folder", true, false, 0, false, false, IDS_SPLIT_PART_UNWRITABLE},
      {"stopped before the third part", true, true, 3, false, false, -1},
      {"cancelled", true, true, 0, true, false, -1},
      {"a part in the way is kept", true, true, 0, false, true, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(m_folder.Native("parts"));
    // The row without a source needs the file of an earlier row gone.
    std::filesystem::remove(m_folder.Native("data.bin"));
    if (row.target) m_folder.MakeFolder("parts");
    if (row.source) m_folder.Write("data.bin", Bytes(50));
    if (row.partInTheWay) m_folder.Write("parts/data.bin.002", "someone else's");
    SplitFileRequest request = Request(m_folder.Native("data.bin"), 10, 0);
    request.pfnCallback = &Answer;
    g_stopAtPart = row.stopAtPart;
    g_overwrite = 0;
    std::atomic<int> cancel{row.cancelled ? 1 : 0};
    KStringArray produced;
    EXPECT_EQ(row.result, SplitFile(&request, 0, &produced, &cancel));
    EXPECT_EQ(0, produced.GetSize());
    // The folder is listed just where the row made one.
    const std::vector<std::string> left = row.target ? m_folder.Names("parts") : std::vector<std::string>{};
    EXPECT_EQ(row.partInTheWay ? std::vector<std::string>{"data.bin.002"} : std::vector<std::string>{}, left);
    if (row.partInTheWay) EXPECT_EQ("someone else's", m_folder.Read("parts/data.bin.002"));
  }
}

TEST_F(SplitFileTest, ReportsProgressAndOverwritesWhenAllowed) {
  m_folder.MakeFolder("parts");
  // Has the name of the second part; its old content must not show up in the joined file.
  m_folder.Write("parts/data.bin.002", "old part");
  const std::string file = m_folder.Write("data.bin", Bytes(40));
  SplitFileRequest request = Request(file, 10, 0);
  request.pfnCallback = &Answer;
  g_stopAtPart = 0;
  g_overwrite = 1;
  // Answer adds to this list in other tests too, so it is emptied before the run that is checked.
  g_progress.clear();
  KStringArray produced;
  ASSERT_EQ(0, SplitFile(&request, 0, &produced, nullptr));
  // Percent of the file done after each part: 10 of 40 bytes is 25.
  EXPECT_EQ((std::vector<int>{25, 50, 75, 100}), g_progress);
  EXPECT_EQ(Bytes(40), Joined("data.bin"));
}

// An archive enciphered for a key is split with its wrapped password: the
// parts, joined somewhere else, are read with the key and its password
// alone. A split that does not finish leaves neither.
class SplitKeyArchiveTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    CSecurityProvider provider;
    // The key must exist before the backup, which refers to it by name through m_strKeyName.
    ASSERT_TRUE(provider.GenerateKey(u"Split Key", u"key password", 2048, 0))
        << ov::test::ToUtf8(provider.GetLastErrorText());
    m_folder.Write("src/a.txt", "alpha text");
    m_folder.Write("src/b.bin", Bytes(300000));
    CDirInfo set;
    set.m_strName = u"split";
    set.m_strKeyName = u"Split Key";
    set.m_strStoragePath = m_folder.Path("store/");
    set.m_IncludeList.Add(TRUE, m_folder.Path("src/"), u"", u"");
    CBackupExecutor executor(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, executor.Run(CReserveSet::BACKUP_FULL, 1700000000));
    m_archive = executor.GetArchivePath();
    // Stops here if the archive has no wrapped password, since the tests would then have nothing
    // to check beyond a plain split.
    ASSERT_TRUE(CArchiveKeyProtection::IsKeyProtected(m_archive));
    const std::string path = ov::test::ToUtf8(m_archive);
    // The bare file name, from which the names of the parts and of the key file are built.
    m_name = path.substr(path.find_last_of('/') + 1);
  }
  ov::test::TempFolder m_folder;
  KString m_archive;
  std::string m_name;
};

TEST_F(SplitKeyArchiveTest, ThePartsTakeTheWrappedPasswordAlongAndAreReadElsewhere) {
  m_folder.MakeFolder("parts");
  SplitFileRequest request;
  request.strSource = m_archive;
  request.strTarget = m_folder.Path("parts");
  request.nParts = 3;
  KStringArray produced;
  ASSERT_EQ(0, SplitFile(&request, 0, &produced, nullptr));
  ASSERT_EQ(4, produced.GetSize()) << "three parts and the wrapped password";
  // The key file comes last in the list, after the three parts, though it was not asked for as a
  // part.
  EXPECT_EQ(m_folder.Path("parts/" + m_name + ".key"), produced[3]);
  EXPECT_EQ(m_folder.Names("parts"),
            (std::vector<std::string>{m_name + ".001", m_name + ".002", m_name + ".003", m_name + ".key"}));

  // Elsewhere: the parts joined as the advice says, and the key's file
  // beside them; nothing of the set or its storage.
  m_folder.MakeFolder("elsewhere");
  // The pattern takes just suffixes that start with a digit. A plain .* would also match the .key
  // file and append it to the archive.
  const std::string command = "cd '" + m_folder.Native("parts") + "' && cat '" + m_name + "'.[0-9]* > '../elsewhere/" +
                              m_name + "' && cp '" + m_name + ".key' ../elsewhere/";
  ASSERT_EQ(0, std::system(command.c_str()));
  // The original archive goes away before the extraction, so that the joined copy and the key file
  // beside it have to be enough.
  std::filesystem::remove_all(m_folder.Native("store"));
  KString error;
  ASSERT_TRUE(CArchiveKeyProtection::ExtractArchive(m_folder.Path("elsewhere/" + m_name), u"Split Key", u"key password",
                                                     m_folder.Path("restored"), error))
      << ov::test::ToUtf8(error);
  // A file is restored under the target by its whole source path, so that path is appended to the
  // folder's name.
  EXPECT_EQ("alpha text", m_folder.Read("restored" + m_folder.Native("src/a.txt")));
  // Compared inside EXPECT_TRUE so that a failure does not print 300,000 bytes.
  EXPECT_TRUE(m_folder.Read("restored" + m_folder.Native("src/b.bin")) == Bytes(300000));
}

TEST_F(SplitKeyArchiveTest, AStoppedSplitLeavesNoPartAndNoKeyFile) {
  // One case stops before part 2, with one part written; the other lets the parts go through but
  // refuses to overwrite the key file.
  for (const bool keyInTheWay : {false, true}) {
    SCOPED_TRACE(keyInTheWay ? "the key's file is in the way and kept" : "stopped before the second part");
    std::filesystem::remove_all(m_folder.Native("parts"));
    m_folder.MakeFolder("parts");
    if (keyInTheWay) m_folder.Write("parts/" + m_name + ".key", "someone else's");
    SplitFileRequest request;
    request.strSource = m_archive;
    request.strTarget = m_folder.Path("parts");
    request.nParts = 3;
    request.pfnCallback = &Answer;
    g_stopAtPart = keyInTheWay ? 0 : 2;
    g_overwrite = 0;
    KStringArray produced;
    EXPECT_EQ(-1, SplitFile(&request, 0, &produced, nullptr));
    EXPECT_EQ(0, produced.GetSize());
    // The split's own parts are gone in both cases; a key file that was there before stays, with
    // its content unchanged.
    EXPECT_EQ(m_folder.Names("parts"), keyInTheWay ? std::vector<std::string>{m_name + ".key"} : std::vector<std::string>{});
    if (keyInTheWay) EXPECT_EQ("someone else's", m_folder.Read("parts/" + m_name + ".key"));
  }
}

}  // namespace
