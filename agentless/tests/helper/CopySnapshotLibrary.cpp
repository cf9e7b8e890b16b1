// A snapshot helper library for the tests: it "snapshots" the one folder
// named by OV_TEST_SNAPSHOT_SOURCE (ending with '/') by copying it, whatever
// volumes it is asked for, and deletes the copy when freed. Without the
// variable it fails, like the real helper on a volume without snapshots.

#include <stdlib.h>

#include <filesystem>
#include <chrono>
#include <map>
#include <thread>
#include <mutex>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/SnapshotLibrary.h"

namespace {

std::mutex g_lock;
std::map<DWORD, std::string> g_copies;
DWORD g_next = 1;

}  // namespace

extern "C" __attribute__((visibility("default"))) int CreateSnapshotForDrives(DWORD* context, const WCHAR*,
                                                                             WCHAR* output) {
  const char* source = getenv("OV_TEST_SNAPSHOT_SOURCE");
  if (!context || !source || !*source) return 0;
  // A snapshot that takes its time, as one of a large volume does.
  if (const char* delay = getenv("OV_TEST_SNAPSHOT_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(atoi(delay)));
  char name[] = "/tmp/ovsnapshot-copy-XXXXXX";
  if (!mkdtemp(name)) return 0;
  std::error_code error;
  std::filesystem::copy(source, name, std::filesystem::copy_options::recursive, error);
  if (error) return 0;
  std::u16string entry = Utf8ToUtf16(std::string(source) + "=" + name);
  std::copy(entry.begin(), entry.end(), output);
  output[entry.size()] = 0;
  output[entry.size() + 1] = 0;
  std::lock_guard lock(g_lock);
  *context = g_next++;
  g_copies[*context] = name;
  return 1;
}

extern "C" __attribute__((visibility("default"))) int FreeSnapshots(DWORD* context) {
  if (!context || !*context) return 1;
  std::lock_guard lock(g_lock);
  auto found = g_copies.find(*context);
  if (found != g_copies.end()) {
    std::error_code error;
    std::filesystem::remove_all(found->second, error);
    g_copies.erase(found);
  }
  *context = 0;
  return 1;
}
