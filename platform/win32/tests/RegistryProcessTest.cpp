// Several processes on one store: real child processes, started from this
// test program itself.

#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/Registry.h"
#include "testing/TestHome.h"

// Spawn copies this environment for its children.
extern char** environ;

namespace {

// Shared by the writers and by the test that counts their results, so both sides agree on the
// totals.
constexpr int kWrites = 300;
// Serves as both user and group id when MachineReader gives up root.
constexpr uid_t kNobody = 65534;

// Widens byte by byte without decoding, so it suits ASCII names only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

LONG SetDword(HKEY key, const std::u16string& name, DWORD value) {
  return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

LONG GetDword(HKEY key, const std::u16string& name, DWORD& value) {
  // On the way in, size is the room in the buffer. The type is not asked for, so a value of
  // another type that fits would not be noticed.
  DWORD size = 4;
  return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
}

// Writer n: its own values, shared subkeys, and increments of one shared
// counter, each read and written back inside a batch. Returns the number of
// the step that failed, 0 when all went well.
int Writer(int n) {
  // Waits for one byte on the inherited pipe, so that writers started one after the other begin
  // their work together. End of file or an error counts as failed step 1.
  if (const char* gate = std::getenv("OV_REGISTRY_GATE")) {
    char go;
    if (read(std::atoi(gate), &go, 1) != 1) return 1;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Race", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) return 2;
  for (int i = 0; i < kWrites; ++i) {
    std::string name = "w" + std::to_string(n) + "_" + std::to_string(i);
    if (SetDword(key, Wide(name), i)) return 3;
    HKEY sub = nullptr;
    // The names run from shared0 to shared9 in both writers, so each keeps creating keys that it
    // or the other has already made.
    std::u16string subName = Wide("shared" + std::to_string(i % 10));
    if (RegCreateKeyExW(key, subName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr)) return 4;
    RegCloseKey(sub);
    // The batch has to open before the counter is read. Otherwise both writers could read 41 and
    // both store 42, and one increment would be lost.
    if (RegBeginWriteBatch(key)) return 5;
    DWORD counter = 0;
    LONG err = GetDword(key, u"Counter", counter);
    // The first increment finds no counter yet and starts from the 0 set above.
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return 6;
    if (SetDword(key, u"Counter", counter + 1)) return 7;
    if (RegEndWriteBatch(key, TRUE)) return 8;
  }
  RegCloseKey(key);
  return 0;
}

// Commits one value, then dies in the middle of a batch of writes.
int DyingWriter() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Dying", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) return 2;
  if (SetDword(key, u"Committed", 1)) return 3;
  if (RegBeginWriteBatch(key)) return 4;
  // These values and the key below are written inside the open batch, so none of them may be found
  // afterwards.
  for (int i = 0; i < 100; ++i)
    if (SetDword(key, Wide("lost" + std::to_string(i)), i)) return 5;
  HKEY sub = nullptr;
  if (RegCreateKeyExW(key, u"LostKey", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr)) return 6;
  // _exit runs no exit handlers or static destructors, so nothing gets the chance to end the batch
  // in an orderly way. Code 0 tells the parent that every step before the death worked.
  _exit(0);
}

// A process without the right to write the machine's stores may read them.
int MachineReader() {
  // The order matters: once the user id is given up, the process may no longer change its groups.
  // A child that was never root skips this and relies on the file modes set by the parent.
  if (geteuid() == 0 && (setgroups(0, nullptr) || setgid(kNobody) || setuid(kNobody))) return 2;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vorlish", 0, KEY_READ, &key)) return 3;
  DWORD value = 0;
  // The parent stored 7 before it started this child.
  if (GetDword(key, u"Shared", value) || value != 7) return 4;
  RegCloseKey(key);
  // The refusal must come when the key is opened for writing, not only at the first write.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vorlish", 0, KEY_SET_VALUE, &key) != ERROR_ACCESS_DENIED) return 5;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_ACCESS_DENIED)
    return 6;
  if (SetDword(HKEY_LOCAL_MACHINE, u"Direct", 1) != ERROR_ACCESS_DENIED) return 7;
  // A root whose store does not exist yet cannot be made either.
  if (RegCreateKeyExW(HKEY_USERS, u"S-1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_ACCESS_DENIED)
    return 8;
  // Comes after the refused creation, to show that the attempt left no key behind.
  if (RegOpenKeyExW(HKEY_USERS, u"S-1", 0, KEY_READ, &key) != ERROR_FILE_NOT_FOUND) return 9;
  return 0;
}

// The test program doubles as the child: started with OV_REGISTRY_CHILD set,
// it does the child's part and exits before any test runs.
const int g_childRole = [] {
  // Runs while globals are initialized, before main. Without the variable it yields 0 and the
  // tests run as usual.
  const char* role = std::getenv("OV_REGISTRY_CHILD");
  if (!role) return 0;
  // The digits after "writer" give the number, so "writer1" runs Writer(1).
  if (std::strncmp(role, "writer", 6) == 0) std::exit(Writer(std::atoi(role + 6)));
  if (std::strcmp(role, "dying") == 0) std::exit(DyingWriter());
  if (std::strcmp(role, "machine") == 0) std::exit(MachineReader());
  // An unknown role must end here too, or the child would run the whole test suite itself.
  std::exit(99);
}();

pid_t Spawn(const std::string& role, int gate = -1) {
  std::vector<std::string> vars;
  // Our own variables are left out of the copy, so a child sees only the role and gate given to
  // this call.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "OV_REGISTRY_", 12) != 0) vars.push_back(*e);
  vars.push_back("OV_REGISTRY_CHILD=" + role);
  if (gate >= 0) vars.push_back("OV_REGISTRY_GATE=" + std::to_string(gate));
  std::vector<char*> envp;
  // The pointers lead into the strings in vars, so they are taken only once vars is complete; a
  // later push_back could move the strings.
  for (std::string& var : vars) envp.push_back(var.data());
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()), 0);
  return pid;
}

// The child's exit code, or 128 plus the signal that ended it.
int Wait(pid_t pid) {
  int status = 0;
  // -1 stands for a failed wait, which no exit code or signal can give.
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using RegistryProcessTest = ov::test::TestHome;

TEST_F(RegistryProcessTest, TwoWritersAtOnceLoseNothing) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  pid_t first = Spawn("writer1", gate[0]);
  pid_t second = Spawn("writer2", gate[0]);
  // Each child has its own copy of the read end by now.
  close(gate[0]);
  // Two bytes for two children: each takes one and goes on.
  ASSERT_EQ(write(gate[1], "go", 2), 2);  // both start together
  close(gate[1]);
  EXPECT_EQ(Wait(first), 0);
  EXPECT_EQ(Wait(second), 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Race", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (int n = 1; n <= 2; ++n) {
    for (int i = 0; i < kWrites; ++i) {
      DWORD value = 0;
      std::string name = "w" + std::to_string(n) + "_" + std::to_string(i);
      ASSERT_EQ(GetDword(key, Wide(name), value), ERROR_SUCCESS) << name;
      EXPECT_EQ(value, static_cast<DWORD>(i));
    }
  }
  DWORD counter = 0;
  ASSERT_EQ(GetDword(key, u"Counter", counter), ERROR_SUCCESS);
  // 300 increments from each writer make 600.
  EXPECT_EQ(counter, 2u * kWrites) << "no increment was lost between the processes";
  DWORD subKeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 600 creations of ten names leave ten keys. The values are 300 from each writer and the one
  // counter, 601 in all.
  EXPECT_EQ(subKeys, 10u);
  EXPECT_EQ(values, 2u * kWrites + 1);
  RegCloseKey(key);
}

TEST_F(RegistryProcessTest, AWriterThatDiesLosesOnlyItsUnfinishedWrite) {
  // Code 0 means that the child got as far as its sudden end; any other code names the step that
  // failed.
  EXPECT_EQ(Wait(Spawn("dying")), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Dying", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_EQ(GetDword(key, u"Committed", value), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, u"lost0", value), ERROR_FILE_NOT_FOUND);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key, u"LostKey", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetDword(key, u"After", 2), ERROR_SUCCESS) << "the store takes writes again";
  RegCloseKey(key);

  // Looks at the database file directly, past the registry functions. SQLite answers the check
  // with the single row "ok" when it finds no damage.
  sqlite3* db = nullptr;
  std::string file = Home() + "/home/.config/ovindo/registry/HKEY_CURRENT_USER.db";
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(RegistryProcessTest, MachineRootsNeedTheRightToWrite) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vorlish", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"Shared", 7), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string folder = Home() + "/var/lib/ovindo/registry";
  // File modes do not hold back root, so a root run relies on the child's change of user, which in
  // turn needs a home folder that others may enter.
  if (geteuid() == 0) {
    // The child drops to an ordinary account, which may look but not write.
    ASSERT_EQ(chmod(Home().c_str(), 0755), 0);
  } else {
    // Here the child runs as the same user, so the write bits are taken from the store, and from
    // its folder so that no new file can be made there.
    ASSERT_EQ(chmod((folder + "/HKEY_LOCAL_MACHINE.db").c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
  EXPECT_EQ(Wait(Spawn("machine")), 0) << "see MachineReader for the step that failed";
  // A folder without write permission would keep an ordinary user from deleting the files in it.
  chmod(folder.c_str(), 0755);
}

}  // namespace
