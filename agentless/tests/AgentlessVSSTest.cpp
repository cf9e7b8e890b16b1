/*
 * Checks how snapshot entries are parsed, how local paths are redirected into snapshots, and how a
 * helper makes and frees them. The first test feeds entries by hand; the helper tests call
 * SetHelper before CreateSnapshots, which is what gives the session its entries. Log lines
 * collected through a callback show what the session reported. The folder to copy is named by an
 * environment variable, so unsetting it makes the helper fail.
 */
#include "agentless/AgentlessVSS.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AgentlessTestSupport.h"

using namespace agenttest;

namespace {

struct CLogLines {
  std::vector<std::string> lines;
  // Static, so that it fits a plain function pointer; the collecting object comes back through the
  // data pointer given to SetLog.
  static void Add(void* data, int, const TCHAR* text) {
    static_cast<CLogLines*>(data)->lines.push_back(Utf16ToUtf8(text));
  }
};

TEST(CAgentlessVSS, EntriesBecomeRecordsAndPathsMapByTheLongestRoot) {
  CAgentlessVSS vss;
  CLogLines log;
  vss.SetLog(CLogLines::Add, &log);
  struct Row {
    const char* entry;
    bool added;
  } rows[] = {
      {"/=/snap/root", true},   {"/home/=/snap/home/", true}, {"no equals sign", false},
      {"=/snap/x/", false},     {"/data=/snap/data", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(vss.AddEntry(Text(row.entry)), row.added);
  }
  EXPECT_EQ(vss.GetSnapshotCount(), 3);
  // The entry came without a closing slash, but the link is expected with one, so that
  // "etc/passwd" can be appended directly.
  EXPECT_EQ(log.lines.front(), "VSS Link: / = /snap/root/");

  struct Map {
    const char* local;
    const char* snapshot;  // null: not in a snapshot
  } maps[] = {
      {"/etc/passwd", "/snap/root/etc/passwd"},
      {"/home/user/a b", "/snap/home/user/a b"},
      {"/data/x", "/snap/data/x"},
      {"/database/x", "/snap/root/database/x"},
      {"relative/x", nullptr},
  };
  // "/home/user/a b" lies under both "/" and "/home/", and the longer root wins. "/database/x"
  // only shares letters with "/data", so it must fall back to "/". A relative path lies under no
  // root.
  for (const Map& map : maps) {
    SCOPED_TRACE(map.local);
    KString snapshot;
    EXPECT_EQ(vss.MapToSnapshot(Text(map.local), snapshot), map.snapshot != nullptr);
    if (map.snapshot) {
      EXPECT_EQ(Utf8(snapshot), map.snapshot);
    }
  }
  vss.FreeSnapshots();
  EXPECT_EQ(vss.GetSnapshotCount(), 0);
}

class CSnapshotHelperTest : public CAgentHome {
 protected:
  void SetUp() override {
    CAgentHome::SetUp();
    setenv("XDG_RUNTIME_DIR", m_home.c_str(), 1);
    WriteFile("tree/a.txt", "first");
    // The closing slash matters: the helper library copies this text unchanged into its entry as
    // the local root, giving "<tree>/=<copy>".
    setenv("OV_TEST_SNAPSHOT_SOURCE", Data("tree/").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("OV_TEST_SNAPSHOT_SOURCE");
    CAgentHome::TearDown();
  }
  // The snapshot folder of the test tree, as the session sees it.
  static std::string SnapshotOf(CAgentlessVSS& vss, const std::string& local) {
    KString snapshot;
    // An empty result means that the path is in no snapshot.
    return vss.MapToSnapshot(Text(local), snapshot) ? Utf8(snapshot) : std::string();
  }
};

TEST_F(CSnapshotHelperTest, TheLibraryHelperSnapshotsOnceAndFreesOnClose) {
  CAgentlessVSS vss;
  CLogLines log;
  vss.SetLog(CLogLines::Add, &log);
  vss.SetHelper(Text(OV_COPY_SNAPSHOT_LIBRARY), KString(), false);
  vss.CreateSnapshots();
  std::string copy = SnapshotOf(vss, Data("tree/a.txt"));
  // Stops here on an empty path, which would otherwise satisfy the later check that the copy no
  // longer exists.
  ASSERT_FALSE(copy.empty());
  EXPECT_NE(copy, Data("tree/a.txt"));
  std::ifstream in(copy);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first");
  vss.CreateSnapshots();  // made once per session
  EXPECT_EQ(vss.GetSnapshotCount(), 1);
  vss.FreeSnapshots();
  vss.FreeSnapshots();
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(SnapshotOf(vss, Data("tree/a.txt")), "");
  // Two calls, two lines: the second is expected to log even though the snapshot is already gone.
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "VSS Free"), 2);
}

TEST_F(CSnapshotHelperTest, AFailingHelperLeavesTheLiveFilesAndSaysSo) {
  // The library reads the variable at each call, so unsetting it after SetUp is enough to make it
  // return 0.
  unsetenv("OV_TEST_SNAPSHOT_SOURCE");
  CAgentlessVSS vss;
  CLogLines log;
  vss.SetLog(CLogLines::Add, &log);
  vss.SetHelper(Text(OV_COPY_SNAPSHOT_LIBRARY), KString(), false);
  vss.CreateSnapshots();
  EXPECT_EQ(vss.GetSnapshotCount(), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed to create Shadow Volume snapshots"}));

  // A missing library is silent.
  CAgentlessVSS missing;
  CLogLines quiet;
  missing.SetLog(CLogLines::Add, &quiet);
  missing.SetHelper(Text(m_home + "/no-such-library.so"), KString(), false);
  missing.CreateSnapshots();
  EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(CSnapshotHelperTest, TheHelperProgramKeepsItsSnapshotsUntilFreed) {
  CAgentlessVSS vss;
  vss.SetHelper(Text(OV_COPY_SNAPSHOT_LIBRARY), Text(OV_SNAPSHOT_PROGRAM), true);
  vss.CreateSnapshots();
  std::string copy = SnapshotOf(vss, Data("tree/a.txt"));
  ASSERT_FALSE(copy.empty());
  EXPECT_TRUE(std::filesystem::exists(copy));
  vss.FreeSnapshots();  // returns once the helper freed them and ended
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(vss.GetSnapshotCount(), 0);
}

TEST_F(CSnapshotHelperTest, AHelperProgramThatFailsEndsWithoutSnapshots) {
  unsetenv("OV_TEST_SNAPSHOT_SOURCE");
  CAgentlessVSS vss;
  CLogLines log;
  vss.SetLog(CLogLines::Add, &log);
  vss.SetHelper(Text(OV_COPY_SNAPSHOT_LIBRARY), Text(OV_SNAPSHOT_PROGRAM), true);
  vss.CreateSnapshots();
  EXPECT_EQ(vss.GetSnapshotCount(), 0);
  // A failing helper program is expected to be reported by the same single line as a failing
  // library.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed to create Shadow Volume snapshots"}));
  vss.FreeSnapshots();
}

}  // namespace
