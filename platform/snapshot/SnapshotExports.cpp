// The snapshot helper library (libovsnapshot.so): the call interface of
// platform/win32/SnapshotLibrary.h over the volume snapshots of
// platform/win32/SnapshotVolume.h.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/SnapshotLibrary.h"
#include "platform/win32/SnapshotVolume.h"

namespace {

// Makes volume snapshots for a '|'-separated list of drives and keeps their names under a numeric
// context until the caller frees them. CreateSnapshotForDrives adds to the map and FreeSnapshots
// takes one context out of it. Both touch the map under g_lock, but make and free the snapshots
// themselves without holding it.
std::mutex g_lock;
std::map<DWORD, std::vector<std::string>> g_contexts;
DWORD g_nextContext = 1;

}  // namespace

extern "C" __attribute__((visibility("default"))) int CreateSnapshotForDrives(DWORD* context, const WCHAR* drives,
                                                                             WCHAR* output) {
  if (!context || !drives || !output) return 0;
  std::u16string list(drives);
  std::vector<std::string> made;
  std::u16string entries;
  size_t start = 0;
  while (start <= list.size()) {
    size_t bar = list.find(u'|', start);
    if (bar == std::u16string::npos) bar = list.size();
    std::u16string root = list.substr(start, bar - start);
    start = bar + 1;
    // Empty pieces are skipped, so "C:|" gives the root "C:" and then nothing.
    if (root.empty()) continue;
    std::string snapshot;
    if (!CreateVolumeSnapshot(Utf16ToUtf8(root), snapshot)) continue;
    std::u16string entry = root + u"=" + Utf8ToUtf16(snapshot);
    // The entries, their terminators and the final empty entry must fit.
    if ((entries.size() + entry.size() + 2) * sizeof(WCHAR) > SNAPSHOT_OUTPUT_SIZE) {
      // This snapshot is not in made yet, so it is freed here. Those made before it are kept and
      // still reported.
      FreeVolumeSnapshot(snapshot);
      break;
    }
    entries += entry;
    entries += u'\0';
    made.push_back(snapshot);
  }
  if (made.empty()) return 0;
  std::copy(entries.begin(), entries.end(), output);
  // The entries already end in a terminator, so this second one marks the end of the list.
  output[entries.size()] = 0;
  std::lock_guard lock(g_lock);
  // A nonzero context gains the new snapshots, and one FreeSnapshots call then frees them all.
  if (*context) {
    auto& held = g_contexts[*context];
    held.insert(held.end(), made.begin(), made.end());
  } else {
    *context = g_nextContext++;
    g_contexts[*context] = std::move(made);
  }
  return 1;
}

extern "C" __attribute__((visibility("default"))) int FreeSnapshots(DWORD* context) {
  if (!context || !*context) return 1;
  std::vector<std::string> held;
  {
    std::lock_guard lock(g_lock);
    auto found = g_contexts.find(*context);
    if (found != g_contexts.end()) {
      held = std::move(found->second);
      g_contexts.erase(found);
    }
    *context = 0;
  }
  int ok = 1;
  for (const std::string& snapshot : held)
    if (!FreeVolumeSnapshot(snapshot)) ok = 0;
  return ok;
}
