// The program's settings key: where it lands, how missing values read, and
// what a key that cannot be opened does.
#include "gui/ProgramRegistryKey.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/TestHome.h"

namespace {

class ProgramRegistryKeyTest : public ov::test::TestHome {};

TEST_F(ProgramRegistryKeyTest, OpensAndCreatesTheProgramKeyUnderTheRoot) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY probe = nullptr;
    // The key must be absent first, or the checks below would not show that the constructor
    // creates it. It runs for each root, so creating the key under one must not create it under
    // the other.
    ASSERT_NE(RegOpenKeyExW(root, u"SOFTWARE\\Vorlish\\OVShell", 0, KEY_READ, &probe), ERROR_SUCCESS);
    CProgramRegistryKey key(root);
    ASSERT_NE(key.GetHandle(), nullptr);
    EXPECT_TRUE(key.GetPath() == _T("SOFTWARE\\Vorlish\\OVShell"));
    EXPECT_TRUE(key.SetIntValue(_T("Written"), 1));
    // The plain Win32 call confirms the key without relying on the class under test.
    ASSERT_EQ(RegOpenKeyExW(root, u"SOFTWARE\\Vorlish\\OVShell", 0, KEY_READ, &probe), ERROR_SUCCESS);
    RegCloseKey(probe);
  }
}

TEST_F(ProgramRegistryKeyTest, UserAndMachineKeysAreIndependentAndMachineIsTheDefault) {
  {
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    CProgramRegistryKey machine;
    // Both objects end with this block, so the values below are read through newly opened keys.
    // The machine key is written with no root given and read back with HKEY_LOCAL_MACHINE named,
    // which pins the default.
    ASSERT_TRUE(user.SetIntValue(_T("CurrentSkin"), 212));
    ASSERT_TRUE(machine.SetIntValue(_T("CurrentSkin"), 215));
  }
  CProgramRegistryKey user(HKEY_CURRENT_USER);
  CProgramRegistryKey machine(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(user.GetIntOrDefault(_T("CurrentSkin"), 0), 212);
  EXPECT_EQ(machine.GetIntOrDefault(_T("CurrentSkin"), 0), 215);
}

TEST_F(ProgramRegistryKeyTest, MissingValuesAndAllBitsSetReadAsTheDefault) {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  struct Row {
    const TCHAR* name;
    bool stored;
    DWORD value;
    int expected;
  };
  // A stored 0 is a real value and must not turn into the default. 0xFFFFFFFF is -1 as an int and
  // counts as missing, while 0x7FFFFFFF, the largest int, is returned as it is.
  const Row rows[] = {
      {_T("Missing"), false, 0, 77},     {_T("Zero"), true, 0, 0},        {_T("Five"), true, 5, 5},
      {_T("AllBits"), true, 0xFFFFFFFF, 77}, {_T("Large"), true, 0x7FFFFFFF, 0x7FFFFFFF},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.value);
    if (r.stored) {
      ASSERT_TRUE(key.SetIntValue(r.name, r.value));
    }
    EXPECT_EQ(key.GetIntOrDefault(r.name, 77), r.expected);
  }
}

TEST_F(ProgramRegistryKeyTest, KeyThatCannotBeMadeStaysClosedAndReadsDefaults) {
  // The stores would live below a plain file: nothing can be created there.
  std::string blocker = Home() + "/blocker";
  std::ofstream(blocker) << "x";
  // A plain file cannot hold folders, so creating the store below it fails.
  setenv("OVINDO_HOME", blocker.c_str(), 1);
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  EXPECT_EQ(key.GetHandle(), nullptr);
  EXPECT_EQ(key.GetIntOrDefault(_T("CurrentSkin"), 215), 215);
  EXPECT_FALSE(key.SetIntValue(_T("CurrentSkin"), 1));
  // The variable belongs to the whole process, so it is set back before the fixture is torn down.
  setenv("OVINDO_HOME", Home().c_str(), 1);
}

}  // namespace
