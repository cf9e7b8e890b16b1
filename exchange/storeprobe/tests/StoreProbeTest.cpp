// storeprobe run as a program against the ESE stand-in server and the test
// mail server: its options, output lines, answers and exit codes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <set>
#include <sstream>

#include "exchange/ESEBackupAPI.h"
#include "exchange/storeprobe/DatabaseProbe.h"
#include "exchange/tests/FileBytes.h"
#include "platform/mapi/tests/MailServerFixture.h"
#include "util/NetworkSocket.h"
#include "util/PathUtil.h"
#include "util/RegUtil.h"
#include "util/CharEscapeText.h"

namespace {

namespace fs = std::filesystem;
using esetest::ReadAll;
using esetest::WriteAll;

// What one run of the program left behind. The exit code stays at -1 unless the shell that ran it
// exited normally.
struct CRun {
  int exitCode = -1;
  std::vector<std::string> lines;   // every line
  std::vector<std::string> output;  // the lines that are not step reports
  bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  bool HasPrefix(const std::string& prefix) const {
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

class StoreProbeTest : public mailtest::CMailServerFixture {
 protected:
  // Lays out two instances below the server folder. SRV1 has two databases whose files are both
  // called priv1.edb, so that a clash of names in the backup would show; EXTEST is the one the
  // restore test looks for. The fixture's own SetUp runs first.
  void SetUp() override {
    CMailServerFixture::SetUp();
    server_ = fs::path(Home()) / "exchange";
    WriteAll(server_ / "SRV1/First Storage Group/Mailbox Database/priv1.edb", "mailbox database");
    WriteAll(server_ / "SRV1/First Storage Group/Other Database/priv1.edb", "other database");
    WriteAll(server_ / "SRV1/First Storage Group/E0000001.log", "log one");
    WriteAll(server_ / "EXTEST/Second Storage Group/Public Folder Database/pub1.edb", "public folder database");
    WriteAll(server_ / "EXTEST/Second Storage Group/E0000001.log", "public log");
    // Ends in a separator: file names are appended to it directly.
    bin_ = GetProgramFolder().operator const char*();
    HKEY key = nullptr;
    ASSERT_TRUE(ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 0, KEY_ALL_ACCESS));
    // The probe's restore test reads this value too, to build the paths it restores to, so both
    // sides work on the same tree.
    ASSERT_TRUE(ruSetValue(key, "SimulatedServerRoot", server_.c_str()));
    ASSERT_TRUE(ruSetValue(key, "ImagePath", ("\"" + bin_ + "store\"").c_str()));
    RegCloseKey(key);
    // Handed to the program as TMPDIR. It starts out empty, so anything found in it after a run
    // was left by that run.
    tmp_ = fs::path(Home()) / "tmp";
    fs::create_directories(tmp_);
  }

  void UseStandInLibrary() {
    HKEY key = nullptr;
    ASSERT_TRUE(ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 0, KEY_ALL_ACCESS));
    ASSERT_TRUE(ruSetValue(key, "CustomBackupApiDll", (bin_ + "esebcli2.so").c_str()));
    RegCloseKey(key);
  }

  CRun Run(const std::string& arguments, const std::string& input = "", const std::string& shellPrefix = "") {
    fs::path in = fs::path(Home()) / "stdin.txt", out = fs::path(Home()) / "stdout.txt";
    WriteAll(in, input);
    // The prefix runs in the same shell as the program, so limits and signal settings made there
    // are inherited by it; it has to end in a separator such as "; ". Error output is thrown away.
    std::string command = "cd '" + Home() + "' && " + shellPrefix + "TMPDIR='" + tmp_.string() + "' '" OV_STOREPROBE_PROGRAM "' " +
                          arguments + " < '" + in.string() + "' > '" + out.string() + "' 2>/dev/null";
    int status = system(command.c_str());
    CRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream text(ReadAll(out));
    for (std::string line; std::getline(text, line);) {
      run.lines.push_back(line);
      // The prefixes must match ProbeReport to the space, or step reports would end up in output
      // and upset the exact comparisons.
      if (line.rfind("SUCCESS on ", 0) != 0 && line.rfind("ERROR   on ", 0) != 0) run.output.push_back(line);
    }
    return run;
  }

  // Builds the path as SaveBackupFile does: the source folder, without a trailing separator,
  // becomes one encoded name. The file's own name is not encoded here, which holds for names the
  // codec leaves unchanged, such as "priv1.edb".
  fs::path Backup(const std::string& instance, const fs::path& file) {
    fs::path folder = fs::path(Home()) / "var/lib/ovindo/exch_backups" / EncodeSpecialCharFileName(instance.c_str());
    return folder / EncodeSpecialCharFileName(file.parent_path().c_str()) / file.filename();
  }

  fs::path server_, tmp_;
  std::string bin_;
};

TEST_F(StoreProbeTest, WithoutArgumentsItPrintsUsageThenRunsBothTests) {
  UseStandInLibrary();
  MakeProfile("alice-profile", "alice");
  // One answer for each instance, in the order listed: EXTEST first, then SRV1. The other tests
  // rely on the same order.
  CRun run = Run("", "n\nn\n");
  EXPECT_EQ(run.exitCode, 0);
  std::string root = Home() + "/var/lib/ovindo/exch_backups";
  std::vector<std::string> expected = {
      "storeprobe VERSION 21U",
      "\tstoreprobe --database = do exchange (database level) backup test",
      "\tstoreprobe --mapi = do quick exchange (brick level) backup test",
      "\tstoreprobe --all = do both exchange backup tests",
      "\tstoreprobe --full = do both exchange backup tests (with full MAPI backup)",
      "\tstoreprobe --create = create MAPI profile with default settings",
      "\tdatabase backups are written to " + root + "/<instance>",
      "instance - EXTEST.Second Storage Group",
      "    database - Public Folder Database",
      "Try to backup EXTEST.Second Storage Group? : ",
      "instance - SRV1.First Storage Group",
      "    database - Mailbox Database",
      "    database - Other Database",
      "Try to backup SRV1.First Storage Group? : ",
      "-> MAPI profile alice-profile",
  };
  // Guards the indexing below: 15 fixed lines and at least one for each of the four mailboxes, so
  // 19 or more.
  ASSERT_GE(run.output.size(), expected.size() + 4);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(run.output[i], expected[i]);
  // The workers add the names in the order they finish.
  std::set<std::string> mailboxes(run.output.begin() + expected.size(), run.output.end());
  // Everything after the fixed lines lands in the set, so an unexpected extra line fails the
  // comparison as well.
  EXPECT_EQ(mailboxes, (std::set<std::string>{"    -> Mailbox - Alice Archer", "    -> Mailbox - ../Bob/..",
                                              "    -> Mailbox - j\xC3\xBCrgen gro\xC3\x9F",
                                              "    -> Mailbox - Public Folders"}));
  // Looked up among all lines, since step reports are kept out of output.
  EXPECT_TRUE(run.Has("SUCCESS on LogStatusTable::STATUS: 00000000: > Message store provider, operational, PRIMARY ENTRY"));
  // A file is checked and not the instance's folder, because the folder is made even when the
  // answer is no.
  EXPECT_FALSE(fs::exists(Backup("SRV1.First Storage Group", server_ / "SRV1/First Storage Group/E0000001.log")));
}

TEST_F(StoreProbeTest, OnlyAnUpperCaseYBacksAnInstanceUp) {
  UseStandInLibrary();
  struct {
    const char* answer;
    // The line end is removed before the comparison, so "Y\r\n" counts as "Y", while the blank in
    // "Y \n" stays and spoils the match.
    bool backedUp;
  } cases[] = {{"y\n", false}, {"Y \n", false}, {"\n", false}, {"Y\r\n", true}, {"Y\n", true}};
  fs::path log = server_ / "EXTEST/Second Storage Group/E0000001.log";
  for (const auto& row : cases) {
    SCOPED_TRACE(row.answer);
    // Without this, a backup made for one row could pass for the result of the next.
    fs::remove_all(fs::path(Home()) / "var/lib/ovindo/exch_backups");
    // The row's answer goes to EXTEST, the first instance asked about; the added "n" refuses SRV1.
    CRun run = Run("-btest", std::string(row.answer) + "n\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(fs::exists(Backup("EXTEST.Second Storage Group", log)), row.backedUp);
  }
}

TEST_F(StoreProbeTest, FilesOfOneNameInTwoFoldersAreBothKept) {
  UseStandInLibrary();
  CRun run = Run("--database", "n\nY\n");
  EXPECT_EQ(run.exitCode, 0);
  const char* group = "SRV1.First Storage Group";
  // The two databases differ in content, so if one had overwritten the other, one of these
  // comparisons would fail.
  EXPECT_EQ(ReadAll(Backup(group, server_ / "SRV1/First Storage Group/Mailbox Database/priv1.edb")), "mailbox database");
  EXPECT_EQ(ReadAll(Backup(group, server_ / "SRV1/First Storage Group/Other Database/priv1.edb")), "other database");
  EXPECT_EQ(ReadAll(Backup(group, server_ / "SRV1/First Storage Group/E0000001.log")), "log one");
}

TEST_F(StoreProbeTest, AFailedWriteIsReportedAndLeavesNoFile) {
  UseStandInLibrary();
  fs::path source = server_ / "SRV1/First Storage Group/Mailbox Database/priv1.edb";
  // At 512 or 1024 bytes a block, the limit of 100 blocks is 51200 or 102400 bytes, well below
  // 400000. The shell ignores XFSZ and the program inherits that, so the write returns an error
  // where the signal would otherwise end the process.
  WriteAll(source, std::string(400000, 'x'));
  fs::path target = Backup("SRV1.First Storage Group", source);
  // Files of this run may not grow past 100 blocks: the database's write fails.
  CRun run = Run("--database", "n\nY\n", "trap '' XFSZ; ulimit -f 100; ");
  EXPECT_EQ(run.exitCode, 0);
  std::string line;
  // If no such line was printed, line stays empty and the search below fails.
  for (const std::string& l : run.lines)
    if (l.rfind("ERROR   on WriteFile: ", 0) == 0) line = l;
  EXPECT_NE(line.find(": " + target.string() + ".partial"), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(target));
  // The partial file was begun before the write failed, so its absence shows that it was cleaned
  // up.
  EXPECT_FALSE(fs::exists(target.string() + ".partial"));
  // The rest of the instance was not backed up after the failure.
  EXPECT_FALSE(fs::exists(Backup("SRV1.First Storage Group", server_ / "SRV1/First Storage Group/E0000001.log")));
}

TEST_F(StoreProbeTest, TheRestoreTestPutsTheBackedUpDatabaseBack) {
  UseStandInLibrary();
  // "Y" goes to EXTEST, whose backup is the one the restore test reads.
  ASSERT_EQ(Run("-btest", "Y\nn\n").exitCode, 1);
  fs::path database = server_ / "EXTEST/Second Storage Group/Public Folder Database/pub1.edb";
  // Overwritten after the backup, so that the original text can only come back through the
  // restore.
  WriteAll(database, "damaged");
  CRun run = Run("-rtest");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadAll(database), "public folder database");
  EXPECT_TRUE(run.Has("SUCCESS on HrESERestoreComplete: 00000000: execute"));
}

TEST_F(StoreProbeTest, TestSwitchesWithMoreArgumentsDoNothing) {
  UseStandInLibrary();
  // The first two fail on the argument count, the last one lacks its dashes.
  for (const char* arguments : {"-btest extra", "-rtest extra", "--unknown", "database"}) {
    SCOPED_TRACE(arguments);
    // The answers would start backups if a question were asked. The comparison covers step reports
    // too, so it shows that no test was begun.
    CRun run = Run(arguments, "Y\nY\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{"storeprobe VERSION 21U"});
  }
}

TEST_F(StoreProbeTest, ProfilesAreCreatedAndTheMailboxTestUsesThem) {
  CRun first = Run("--create alice");
  EXPECT_EQ(first.output, (std::vector<std::string>{"storeprobe VERSION 21U", "MAPI profile was created"}));
  // The same name again: the profile is found, deleted and made anew, which adds one line to the
  // output.
  CRun again = Run("--create alice");
  EXPECT_EQ(again.output, (std::vector<std::string>{"storeprobe VERSION 21U", "Deleted MAPI profile",
                                                    "MAPI profile was created"}));
  // The profile names this computer as its server, which has no record yet.
  CRun unknown = Run("--mapi");
  EXPECT_TRUE(unknown.Has("-> MAPI profile alice"));
  EXPECT_TRUE(unknown.Has("    Cannot open MAPI profile alice - 80040111"));
  std::string server = std::string(MAPI_SERVERS_KEY) + "\\" + GetHostName().operator const char*();
  // Gives the server its record, after which the profile made earlier can be opened without being
  // created again.
  mailtest::SetText(HKEY_LOCAL_MACHINE, server, "MailboxRoot", root_.string());
  CRun mapi = Run("--mapi");
  EXPECT_TRUE(mapi.Has("-> MAPI profile alice"));
  EXPECT_TRUE(mapi.Has("    -> Mailbox - alice"));
  EXPECT_TRUE(mapi.Has("    -> Mailbox - bob"));
}

TEST_F(StoreProbeTest, TheFullTestDumpsIntoATemporaryFolderAndRemovesIt) {
  MakeProfile("alice-profile", "alice");
  CRun run = Run("--full", "n\nn\n");
  EXPECT_EQ(run.exitCode, 0);
  // The do-nothing storage refuses each mailbox's first folder.
  EXPECT_TRUE(run.Has("**> ERROR 5, 00000000"));
  EXPECT_TRUE(run.Has("ERROR   on CallbackInfo->SaveFolder: 0000001D: \\Entw\xC3\xBCrfe"));
  EXPECT_TRUE(run.Has("ERROR   on HrMailboxLogoff: 0000001D: "));
  // Covers both things made there, the dump folder and the file that reserved its name.
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(StoreProbeTest, Fix64WritesTheBridgeValuesOnce) {
  CRun run = Run("--fix64");
  EXPECT_EQ(run.output, (std::vector<std::string>{
                            "storeprobe VERSION 21U",
                            "CustomBackupApiDll = " + bin_ + "esestub.so",
                            "64bitApiDll = " + bin_ + "esebcli2.so",
                            "Nothing else is needed here: storeprobe and esehost are 64-bit programs.",
                        }));
  HKEY key = nullptr;
  // Reads the registry itself, so the test does not rest on what the program printed.
  ASSERT_TRUE(ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 2, KEY_READ));
  char value[4096];
  ASSERT_TRUE(ruGetValue(key, "CustomBackupApiDll", value, sizeof value));
  EXPECT_EQ(std::string(value), bin_ + "esestub.so");
  RegCloseKey(key);
  CRun second = Run("--fix64");
  // Index 0 is the version line, so the outcome of the second run is at index 1.
  EXPECT_EQ(second.output[1], "64bitApiDll is set already: nothing was changed");
  // The database test now goes through esestub and esehost.
  CRun database = Run("--database", "n\nY\n");
  EXPECT_TRUE(database.Has("    database - Other Database"));
}

}  // namespace
