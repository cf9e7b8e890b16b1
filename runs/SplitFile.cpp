/*
 * Reads the source once from front to back through one descriptor, so each part starts where the
 * one before ended. Each file made is noted in `written`; a failure or a stop goes through `undo`,
 * which removes those files before the result is returned. A key-protected archive then has its
 * wrapped password file copied with the same overwrite question and the same clean-up. `produced`
 * is filled only after all of it has succeeded.
 */
#include "runs/SplitFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/keys/ReserveCrypt.h"
#include "platform/win32/CodePage.h"
#include "resources/runs.h"

namespace {

constexpr size_t kBlock = 1 << 20;

// Closes the descriptor on every way out.
struct Descriptor {
  // -1 means nothing is held, so a failed open leaves nothing to close.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take fewer bytes than offered or be interrupted by a signal, so it goes on with the
// rest until nothing is left.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Pads with zeros so that name order is number order: number 7 with 3 digits gives "name.007".
std::string PartName(const std::string& base, uint64_t number, int digits) {
  std::string text = std::to_string(number);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
  return base + "." + text;
}

}  // namespace

int SplitFile(SplitFileRequest* request, int, KStringArray* produced, const std::atomic<int>* cancel) {
  // Without a callback an existing part is overwritten (1), and the other codes get 0, which means
  // go on.
  const auto ask = [&](int code, int value) {
    return request->pfnCallback ? request->pfnCallback(request, code, value) : (code == SplitFileRequest::CODE_OVERWRITE);
  };
  const auto stopped = [&] { return cancel && cancel->load() != 0; };

  const std::string source = Utf16ToUtf8(static_cast<const TCHAR*>(request->strSource));
  Descriptor in;
  in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (in.fd < 0 || ::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) return IDS_SPLIT_SOURCE_UNREADABLE;
  const uint64_t length = static_cast<uint64_t>(info.st_size);

  uint64_t partSize = request->nPartSize;
  if (partSize == 0) {
    if (request->nParts == 0) return IDS_SPLIT_NO_SIZE;
    // Rounded up, so there are never more parts than asked for, though there may be fewer: 10
    // bytes in 3 parts gives a size of 4 (4, 4, 2), but 4 bytes in 3 parts gives a size of 2 and
    // only 2 parts.
    partSize = (length + request->nParts - 1) / request->nParts;
    if (partSize == 0) partSize = 1;
  }
  // An empty file still gives one empty part. Otherwise it rounds up: 2500 bytes at 1000 make 3
  // parts, the last of 500.
  const uint64_t parts = length == 0 ? 1 : (length + partSize - 1) / partSize;
  const int digits = std::max<int>(3, static_cast<int>(std::to_string(parts).size()));

  // Only the file's name: the parts always land in the target folder.
  const size_t slash = source.find_last_of('/');
  const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  std::string folder = Utf16ToUtf8(static_cast<const TCHAR*>(request->strTarget));
  if (folder.empty()) return IDS_SPLIT_PART_UNWRITABLE;
  if (folder.back() != '/') folder += '/';

  std::vector<std::string> written;
  const auto undo = [&](int result) {
    for (const std::string& part : written) ::unlink(part.c_str());
    return result;
  };
  std::vector<char> buffer(kBlock);
  uint64_t done = 0;
  int lastPercent = -1;
  for (uint64_t number = 1; number <= parts; ++number) {
    if (number > 1 && ask(SplitFileRequest::CODE_NEXT_PART, static_cast<int>(number)) != 0) return undo(-1);
    const std::string part = PartName(folder + name, number, digits);
    struct stat existing {};
    // lstat looks at the name itself, so a link whose target is gone counts as existing too.
    if (::lstat(part.c_str(), &existing) == 0 && ask(SplitFileRequest::CODE_OVERWRITE, static_cast<int>(number)) == 0)
      return undo(-1);
    // A new file each time: an existing part is replaced, never written
    // through (it may be a link to elsewhere).
    ::unlink(part.c_str());
    Descriptor out;
    out.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0) return undo(IDS_SPLIT_PART_UNWRITABLE);
    // Noted only once this pass has created the file, so `undo` does not remove something it could
    // not replace.
    written.push_back(part);
    uint64_t left = std::min<uint64_t>(partSize, length - done);
    while (left > 0) {
      if (stopped()) return undo(-1);
      const ssize_t n = ::read(in.fd, buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())));
      if (n < 0 && errno == EINTR) continue;
      // Reaching the end here means the source became shorter than the length measured at the
      // start; the parts would not add up to it.
      if (n <= 0) return undo(IDS_SPLIT_SOURCE_UNREADABLE);
      if (!WriteAll(out.fd, buffer.data(), static_cast<size_t>(n))) return undo(IDS_SPLIT_PART_UNWRITABLE);
      left -= static_cast<uint64_t>(n);
      done += static_cast<uint64_t>(n);
      const int percent = length == 0 ? 100 : static_cast<int>(done * 100 / length);
      // Reported only when the whole percent changes, not for each block.
      if (percent != lastPercent) {
        lastPercent = percent;
        ask(SplitFileRequest::CODE_PROGRESS, percent);
      }
    }
    // Errors of delayed writing show up here, while the part can still be counted as failed.
    if (::fsync(out.fd) != 0) return undo(IDS_SPLIT_PART_UNWRITABLE);
  }
  // An archive enciphered for a key is read with the wrapped password
  // beside it: it goes with the parts, so that the joined archive can be
  // read elsewhere with the key and its password alone.
  if (CArchiveKeyProtection::IsKeyProtected(request->strSource)) {
    const std::string wrapped = Utf16ToUtf8(static_cast<const TCHAR*>(CReserveCrypt::GetWrappedPasswordFile(request->strSource)));
    const std::string target = folder + wrapped.substr(wrapped.find_last_of('/') + 1);
    // When the target is the source's own folder, the wrapped password is already in place. Going
    // on would unlink the very file to be copied.
    if (target != wrapped) {
      struct stat existing {};
      // Parts count from 1, so the value 0 tells the callback that this question is about the
      // wrapped password file.
      if (::lstat(target.c_str(), &existing) == 0 && ask(SplitFileRequest::CODE_OVERWRITE, 0) == 0) return undo(-1);
      ::unlink(target.c_str());
      Descriptor from, to;
      from.fd = ::open(wrapped.c_str(), O_RDONLY | O_CLOEXEC);
      if (from.fd < 0) return undo(IDS_SPLIT_SOURCE_UNREADABLE);
      to.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (to.fd < 0) return undo(IDS_SPLIT_PART_UNWRITABLE);
      written.push_back(target);
      for (;;) {
        const ssize_t n = ::read(from.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return undo(IDS_SPLIT_SOURCE_UNREADABLE);
        if (n == 0) break;
        if (!WriteAll(to.fd, buffer.data(), static_cast<size_t>(n))) return undo(IDS_SPLIT_PART_UNWRITABLE);
      }
      if (::fsync(to.fd) != 0) return undo(IDS_SPLIT_PART_UNWRITABLE);
    }
  }
  // The read loop never ran for an empty file, so its 100 percent is reported here.
  if (length == 0) ask(SplitFileRequest::CODE_PROGRESS, 100);
  if (produced)
    for (const std::string& part : written) produced->Add(KString(Utf8ToUtf16(part).c_str()));
  return 0;
}
