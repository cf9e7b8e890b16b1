/*
 * Checks version information that is built from a text record lying beside a program, at its path
 * plus ".version", and queried through the paths of the Windows version API. The tests write a
 * dummy program, with or without a record, into the fixture's temporary folder, load it by path
 * and then query. The second test reuses one object for many loads, so anything a failed load left
 * behind would show in the query after it.
 */
#include "util/FileVersion.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "util/KString.h"
#include "testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class FileVersionTest : public ::testing::Test {
 protected:
  // The program's path as the build's text; its record beside it.
  KString Program(const std::string& name, const std::string* record) {
    // Within a test each program needs its own name: a record written by an earlier call stays in
    // the folder, even when the later call passes null.
    std::string path = tempFolder_.Native() + "/" + name;
    std::ofstream(path) << "binary";
    if (record) std::ofstream(path + ".version") << *record;
    return KString::GetStringFromANSI(path.c_str(), CP_UTF8);
  }

  ov::test::TempFolder tempFolder_;
};

TEST_F(FileVersionTest, RecordGivesFixedInformationAndStrings) {
  const std::string record =
      "# Version record of OVShell, written by the build.\r\n"
      "FileVersion=2.5.17.3\r\n"
      "FileType=APP\r\n"
      "ProductName=Ovindo\r\n"
      "FileDescription=Größe und Zeit\r\n";
  CFileVersion version;
  ASSERT_EQ(version.Load(Program("OVShell", &record)), 1);
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_EQ(version.QueryValue(_T("\\"), &value, &length), 1);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // Two parts share a DWORD, the earlier one in the high word: 2.5 gives 0x00020005 and 17.3 gives
  // 0x00110003.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020005u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00110003u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020005u) << "the file version when none is given";
  EXPECT_EQ(fixed->dwFileType, VFT_APP);

  ASSERT_EQ(version.QueryValue(_T("\\VarFileInfo\\Translation"), &value, &length), 1);
  EXPECT_EQ(*static_cast<DWORD*>(value), 0x04B00409u);
  ASSERT_EQ(version.QueryValue(_T("\\StringFileInfo\\040904B0\\FileDescription"), &value, &length), 1);
  KString text(static_cast<const TCHAR*>(value));
  EXPECT_TRUE(text == KString::GetStringFromANSI("Größe und Zeit", CP_UTF8));
  // The length counts TCHARs and includes the terminating null.
  EXPECT_EQ(length, static_cast<UINT>(text.GetLength() + 1));
  // Names and the hexadecimal block are looked up without regard to case.
  EXPECT_EQ(version.QueryValue(_T("\\StringFileInfo\\040904b0\\productname"), &value, &length), 1);
  EXPECT_EQ(version.QueryValue(_T("\\StringFileInfo\\040904B0\\Comments"), &value, &length), 0);
  EXPECT_EQ(version.QueryValue(_T("\\Other"), &value, &length), 0);
}

TEST_F(FileVersionTest, FilesWithoutAUsableRecordHaveNoInformation) {
  const std::string good = "FileVersion=1\n";
  // A part has to fit 16 bits, so 70000 is past the limit of 65535, and "1.2." ends in an empty
  // part. Fewer than four parts are no fault in themselves, as the good record shows.
  const std::string cases[] = {
      "ProductName=Ovindo\n",      // no version
      "FileVersion=1.x.0.0\n",     // not numbers
      "FileVersion=1.2.3.4.5\n",   // five parts
      "FileVersion=70000.0.0.0\n", // past a word
      "FileVersion=1.2.\n",
  };
  CFileVersion version;
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_EQ(version.Load(Program("good", &good)), 1);
  EXPECT_EQ(version.Load(Program("without", nullptr)), 0);
  EXPECT_EQ(version.QueryValue(_T("\\"), &value, &length), 0) << "a failed load drops the earlier information";
  int n = 0;
  for (const std::string& record : cases) {
    SCOPED_TRACE(record);
    EXPECT_EQ(version.Load(Program("bad" + std::to_string(n++), &record)), 0);
    EXPECT_EQ(version.QueryValue(_T("\\"), &value, &length), 0);
  }
}

}  // namespace
