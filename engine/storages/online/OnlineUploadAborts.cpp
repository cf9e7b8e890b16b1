/*
 * Keeps a small list of uploads in a text file that outlives the process. Add, Of and Remove each
 * take the named lock and load the whole list; Add and Remove then save it again if it changed.
 * Load and Save take no lock themselves, so their caller must hold CAbortsLock across both, or a
 * change made in between by another process would be lost.
 */
#include "engine/storages/online/OnlineUploadAborts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/base/BackupFileNames.h"
#include "engine/base/TabFieldText.h"
#include "util/LockSemaphore.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"

namespace {

// One process or thread at a time reads, changes and writes the list.
struct CAbortsLock {
  // Members are built in this order and destroyed in reverse, so the guard lets go before its
  // semaphore is destroyed.
  CLockSemaphore Lock{_T("OvindoOnlineAborts"), 0};
  CLockGuard<CLockSemaphore> Guard{Lock};
};

KString AbortsFile() { return GetFNFromSessionBackupHome(_T("online-aborts.txt"), 0); }

}  // namespace

std::vector<COnlineUploadAborts::CUpload> COnlineUploadAborts::Load() {
  std::vector<CUpload> uploads;
  std::ifstream in(NativeText(AbortsFile()));
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find('\t');
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    // A line with fewer than two tabs is skipped. In "a\tb\tc" the tabs are at 1 and 3, so the
    // fields are the ranges 0-1, 2-3 and 4-5; each is unescaped after the split.
    if (second == std::string::npos) continue;
    auto field = [&](size_t from, size_t to) {
      return NativeText(UnescapeTabField(FromNativeText(line.substr(from, to - from))));
    };
    uploads.push_back({field(0, first), field(first + 1, second), field(second + 1, line.size())});
  }
  return uploads;
}

void COnlineUploadAborts::Save(const std::vector<CUpload>& uploads) {
  const KString file = AbortsFile();
  // An empty list is stored as no file, which Load reads back as an empty list.
  if (uploads.empty()) {
    std::error_code ignored;
    std::filesystem::remove(NativeText(file), ignored);
    return;
  }
  std::string text;
  for (const CUpload& upload : uploads)
    for (const std::string* field : {&upload.Container, &upload.Key, &upload.UploadId})
      text += NativeText(EscapeTabField(FromNativeText(*field))) + (field == &upload.UploadId ? "\n" : "\t");
  CSafeFileWriter writer;
  writer.SetPrivate(true);
  if (writer.Open(file)) {
    writer.Write(text.data(), text.size());
    writer.Commit();
  }
}

void COnlineUploadAborts::Add(const CUpload& upload) {
  CAbortsLock lock;
  std::vector<CUpload> uploads = Load();
  if (std::find(uploads.begin(), uploads.end(), upload) != uploads.end()) return;
  uploads.push_back(upload);
  Save(uploads);
}

std::vector<COnlineUploadAborts::CUpload> COnlineUploadAborts::Of(const std::string& container) {
  CAbortsLock lock;
  std::vector<CUpload> uploads = Load();
  std::erase_if(uploads, [&](const CUpload& upload) { return upload.Container != container; });
  return uploads;
}

void COnlineUploadAborts::Remove(const CUpload& upload) {
  CAbortsLock lock;
  std::vector<CUpload> uploads = Load();
  const size_t before = uploads.size();
  std::erase(uploads, upload);
  if (uploads.size() != before) Save(uploads);
}
