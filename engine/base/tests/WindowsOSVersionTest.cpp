// The one-line name of the operating system, from os-release and the kernel.
#include "engine/base/WindowsOSVersion.h"

#include <gtest/gtest.h>

// Both sources are passed in as text, so the rows do not depend on the machine. PRETTY_NAME wins
// over NAME and VERSION, which are joined when it is absent; with none of them the name is Linux.
// An empty or null kernel leaves out the kernel part.
TEST(WindowsOSVersionTest, TheLineComesFromOsReleaseAndTheKernel) {
  const struct {
    const char* osRelease;
    const char* kernel;
    const TCHAR* line;
  } rows[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12 (bookworm)\"\n",
       "6.1.0-18-amd64", _T("Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64")},
      {"NAME=Fedora\nVERSION='39 (Workstation)'\n", "6.5.6", _T("Fedora 39 (Workstation), kernel 6.5.6")},
      {"PRETTY_NAME=\"Quoted \\\"one\\\"\"\n", "", _T("Quoted \"one\"")},
      {"PRETTY_NAME=\"two\nlines\n", "", _T("two")},
      {"", "5.10", _T("Linux, kernel 5.10")},
      {nullptr, nullptr, _T("Linux")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.osRelease ? row.osRelease : "null");
    EXPECT_EQ(KString(row.line), CWindowsOSVersion::FormatString(row.osRelease, row.kernel));
  }
  // The real text differs between machines, so only its presence is checked.
  EXPECT_FALSE(CWindowsOSVersion::GetString().IsEmpty());
}
