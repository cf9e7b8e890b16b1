/*
 * Opens a file extracted from a backup for viewing, without letting the desktop run it.
 * OpenWithDesktop sends launcher kinds to OpenAsText, which makes a ".txt" copy; other files have
 * their execute bits cleared and go out under their own name. Both paths end in one replaceable
 * opener shared by the whole process, and a failed step returns FALSE before it is called.
 */
#include "runs/ExtractedFileOpener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/LinkCtrl.h"
#include "util/NativeText.h"

namespace {

// Name endings the desktop starts through an interpreter, an emulator or a
// launcher without looking at execute bits.
constexpr const char16_t* kLauncherEndings[] = {
    u".EXE", u".COM", u".BAT", u".CMD", u".LNK", u".MSI", u".SCR", u".PIF", u".VBS", u".VBE", u".JS",
    u".JSE", u".WSF", u".PS1", u".JAR", u".DESKTOP", u".SH", u".BASH", u".CSH", u".ZSH", u".RUN",
    u".APPIMAGE", u".PY", u".PYW", u".PL", u".RB", u".PHP", u".BIN", u".DESKTOP-ENTRY", u".FLATPAKREF"};

// The ending must be given in upper case, because only the path's tail is converted:
// "/tmp/Setup.Exe" yields ".EXE" and matches. A path no longer than the ending never matches.
BOOL EndsWithNoCase(const KString& path, const char16_t* ending) {
  const int length = static_cast<int>(std::char_traits<char16_t>::length(ending));
  if (path.GetLength() <= length) return FALSE;
  KString tail = path.Right(length);
  tail.MakeUpper();
  return tail == KString(ending);
}

// The first bytes of the file say it is a program or a script.
BOOL StartsAsProgram(const std::string& path) {
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof(head));
  // A file that is empty or can't be opened gives 0 bytes here and so counts as no program.
  const std::streamsize got = in.gcount();
  if (got >= 2 && head[0] == '#' && head[1] == '!') return TRUE;
  if (got >= 2 && head[0] == 'M' && head[1] == 'Z') return TRUE;
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7F
  // escape.
  return got >= 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0;
}

BOOL OpenThroughDesktop(const KString& path) { return KLinkCtrl::OpenLinkTarget(CString(static_cast<const TCHAR*>(path))); }

CExtractedFileOpener::Opener& CurrentOpener() {
  static CExtractedFileOpener::Opener opener = &OpenThroughDesktop;
  return opener;
}

}  // namespace

void CExtractedFileOpener::SetOpener(Opener opener) {
  CurrentOpener() = opener ? std::move(opener) : Opener(&OpenThroughDesktop);
}

BOOL CExtractedFileOpener::IsLauncherKind(const KString& path) {
  for (const char16_t* ending : kLauncherEndings)
    if (EndsWithNoCase(path, ending)) return TRUE;
  return FALSE;
}

// Goes from the cheapest test to the dearest; the file's contents are read only when the mode, the
// name and the bits on disk have all said no.
BOOL CExtractedFileOpener::CanExecute(const KString& path, uint32_t mode) {
  if (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return TRUE;
  if (IsLauncherKind(path)) return TRUE;
  const std::string native = NativeText(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return TRUE;
  return StartsAsProgram(native);
}

BOOL CExtractedFileOpener::ClearExecuteBits(const KString& path) {
  const std::string native = NativeText(path);
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is refused here; chmod would follow it and
  // change the file it points to.
  if (::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  // Only the user reads the extracted copy; nobody runs it.
  return ::chmod(native.c_str(), S_IRUSR | S_IWUSR) == 0;
}

KString CExtractedFileOpener::GetTextCopyName(const KString& path) { return path + _T(".txt"); }

BOOL CExtractedFileOpener::OpenWithDesktop(const KString& path) {
  // Decided first, since clearing the bits doesn't stop the desktop from starting these kinds.
  if (IsLauncherKind(path)) return OpenAsText(path);
  if (!ClearExecuteBits(path)) return FALSE;
  return CurrentOpener()(path);
}

BOOL CExtractedFileOpener::OpenAsText(const KString& path) {
  if (!ClearExecuteBits(path)) return FALSE;
  const KString copy = GetTextCopyName(path);
  const std::string target = NativeText(copy);
  std::error_code error;
  // A copy left from an earlier opening has to go, because O_EXCL fails on an existing name. The
  // error is ignored: if the removal fails, the open below does too.
  std::filesystem::remove(target, error);
  // Made new with the user's bits only, never through a link someone put
  // there.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return FALSE;
  std::ifstream in(NativeText(path), std::ios::binary);
  char buffer[65536];
  // An empty source still counts as written and gives an empty copy; one that can't be opened ends
  // in FALSE.
  BOOL written = in.good();
  while (written && in) {
    in.read(buffer, sizeof(buffer));
    const std::streamsize got = in.gcount();
    // write may take fewer bytes than asked: if 40000 of 65536 go out, the next call starts at
    // 40000 with 25536 left.
    for (std::streamsize done = 0; done < got;) {
      const ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(got - done));
      if (n <= 0) {
        written = FALSE;
        break;
      }
      done += n;
    }
  }
  ::close(fd);
  // An incomplete copy is removed, so it is neither shown nor left behind.
  if (!written) {
    std::filesystem::remove(target, error);
    return FALSE;
  }
  return CurrentOpener()(copy);
}
