// ovsnapshot: runs the snapshot helper library in a process of its own and
// keeps the snapshots while the caller holds the lock it names (the
// contract is in platform/win32/SnapshotLibrary.h).
//   ovsnapshot -s "<library>" "<drives>" "<result file>" "<lock name>"
// Exit codes: 0 snapshots were made and freed, 1 bad arguments, 2 the
// library could not be used, 3 no snapshot was made, 4 the result could not
// be written.

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Mutex.h"
#include "platform/win32/SnapshotLibrary.h"

namespace {

// Writes into the file the caller made, never through a link, in one write.
bool WriteResult(const char* path, const std::u16string& text) {
  int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || std::string(argv[1]) != "-s") return 1;
  CSnapshotLibrary library;
  if (!library.Load(argv[2]) || !library.GetCreate() || !library.GetFree()) return 2;
  std::u16string drives = Utf8ToUtf16(argv[3]);
  std::unique_ptr<WCHAR[]> output(new WCHAR[SNAPSHOT_OUTPUT_SIZE / sizeof(WCHAR)]());
  DWORD context = 0;
  if (!library.GetCreate()(&context, drives.c_str(), output.get())) return 3;

  std::u16string text;
  const size_t units = SNAPSHOT_OUTPUT_SIZE / sizeof(WCHAR);
  output[units - 1] = 0;
  for (size_t at = 0; at < units && output[at];) {
    std::u16string entry(output.get() + at);
    at += entry.size() + 1;
    text += entry;
    text += u'\n';
  }
  if (!WriteResult(argv[4], text)) {
    library.GetFree()(&context);
    return 4;
  }
  // The caller holds the lock until the snapshots may go; a caller that
  // dies lets it go as well.
  // The lock is the caller's local named mutex.
  const std::u16string name = u"Local\\" + Utf8ToUtf16(argv[5]);
  HANDLE lock = CreateMutexW(nullptr, FALSE, name.c_str());
  if (lock) WaitForSingleObject(lock, INFINITE);
  library.GetFree()(&context);
  if (lock) {
    ReleaseMutex(lock);
    CloseHandle(lock);
  }
  return 0;
}
