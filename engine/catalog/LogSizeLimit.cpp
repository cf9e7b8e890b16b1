/*
 * Shortens a log by writing its newer part to a temporary file and renaming that over the log.
 * Trim loads the whole log, lists the offsets where sections begin, and looks from the newest back
 * for a good backup that saved files. It then picks the oldest section from which the rest fits
 * the limit, counting that backup's summary when its section would go. The returned shift lets the
 * caller correct offsets it holds, as CProcessLogger::CloseLog does with its section start.
 */
#include "engine/catalog/LogSizeLimit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/BackupSettingNames.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/catalog/LogSessionInformation.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"
#include "util/NativeText.h"

namespace {

constexpr char kSectionStart[] = "BEGIN\t";

bool ReadWhole(int fd, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

bool WriteWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t put = write(fd, data, size);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

uint64_t CLogSizeLimit::GetConfiguredBytes() {
  const int kilobytes = CReserveConfDB().GetIntValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, 0);
  // Widened before multiplying: 3000000 KB are 3072000000 bytes, more than an int holds.
  return kilobytes > 0 ? static_cast<uint64_t>(kilobytes) * 1024 : 0;
}

int64_t CLogSizeLimit::Trim(const KString& path, uint64_t limit, int64_t keepFrom) {
  if (limit == 0 || path.IsEmpty()) return 0;
  const std::string native = NativeText(path);
  struct stat status {};
  if (stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  if (static_cast<uint64_t>(status.st_size) <= limit) return 0;
  const int in = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  std::string log;
  const bool read = ReadWhole(in, log);
  close(in);
  if (!read) return -1;
  const size_t size = log.size();
  // An offset outside the log protects nothing: the kept part is then the empty end of the log.
  const size_t keep = keepFrom >= 0 && static_cast<uint64_t>(keepFrom) < size ? static_cast<size_t>(keepFrom) : size;
  std::vector<size_t> sections;
  for (size_t at = 0; at < size; at = log.find('\n', at) + 1) {
    if (log.compare(at, sizeof kSectionStart - 1, kSectionStart) == 0) sections.push_back(at);
    // After the last line end, find gives npos, and npos + 1 is 0: without this break the scan
    // would start over for ever.
    if (log.find('\n', at) == std::string::npos) break;
  }
  // The newest section that the status page takes for the last good backup,
  // and its summary, which goes in front of what is kept when it goes.
  size_t good = std::string::npos;
  std::string summary;
  {
    CAutoCloseFileHandle file(CFileAPI::open_rb(path));
    for (auto it = sections.rbegin(); file.IsOK() && it != sections.rend(); ++it) {
      CLogSessionInformation session;
      if (file.seek(static_cast<int64_t>(*it), SEEK_SET) != static_cast<int64_t>(*it) ||
          !session.ParseLogFile(file, {}) || !session.Result || session.FileCount == 0)
        continue;
      good = *it;
      break;
    }
  }
  if (good != std::string::npos) {
    const size_t next = log.find(std::string("\n") + kSectionStart, good);
    // One past the line end found, so the section keeps its last line end and the next begins at
    // its BEGIN.
    const size_t end = next == std::string::npos ? size : next + 1;
    for (size_t at = good; at < end; at = log.find('\n', at) + 1) {
      const size_t line = log.find('\n', at);
      if (line == std::string::npos || line >= end) break;
      if (at == good || log.compare(at, 8, "SESSION\t") == 0 || log.compare(at, 7, "RESULT\t") == 0)
        summary.append(log, at, line + 1 - at);
    }
  }
  // The first section, oldest first, from which on the log fits with the
  // summary it then needs; the kept part's start when none before it does.
  const auto kept = [&](size_t cut) { return size - cut + (good < cut ? summary.size() : 0); };
  size_t cut = keep;
  for (size_t at : sections) {
    if (at >= keep) break;
    if (kept(at) <= limit) {
      cut = at;
      break;
    }
  }
  // The part to keep starts at the front, so there is nothing older to drop.
  if (cut == 0) return 0;
  const std::string front = good < cut ? summary : std::string();
  const std::string temporary = native + ".trim";
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  // Flushed to disk before the rename, so that the log's name does not come to stand for data not
  // yet written.
  const bool written = WriteWhole(out, front.data(), front.size()) && WriteWhole(out, log.data() + cut, size - cut) &&
                       fsync(out) == 0;
  if (close(out) != 0 || !written || rename(temporary.c_str(), native.c_str()) != 0) {
    unlink(temporary.c_str());
    return -1;
  }
  // In the example above 500 - 50 = 450: the byte once at 500 now stands at 50, behind the
  // summary.
  return static_cast<int64_t>(cut - front.size());
}
