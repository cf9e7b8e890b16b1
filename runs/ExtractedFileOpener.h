#pragma once
// CExtractedFileOpener: hands a file taken out of a backup to the desktop
// for viewing. Such a file is never started as a program: its execute bits
// are cleared before anything sees it, and kinds that the desktop would hand
// to an interpreter or a launcher whatever their bits say go to the text
// editor instead (as a ".txt" copy beside the file).
#include <cstdint>
#include <functional>

#include "util/KString.h"

class CExtractedFileOpener {
 public:
  // Hands one absolute path to the desktop; TRUE when handed over.
  using Opener = std::function<BOOL(const KString& path)>;

  // The file could run as a program: an execute bit in `mode` (as backed
  // up) or on the file, a name of a kind that runs, or contents that begin
  // as a program or script does.
  static BOOL CanExecute(const KString& path, uint32_t mode);
  // A kind the desktop starts through an interpreter or launcher even
  // without execute bits (Windows programs, launchers, scripts, archives of
  // a virtual machine).
  static BOOL IsLauncherKind(const KString& path);

  // Opens the file with the desktop's application for its kind; a launcher
  // kind is opened as text. FALSE when nothing was handed over.
  static BOOL OpenWithDesktop(const KString& path);
  // Opens a private copy "<path>.txt" (read and write for the user only)
  // in the desktop's text editor. FALSE when nothing was handed over.
  static BOOL OpenAsText(const KString& path);
  // The ".txt" copy OpenAsText makes of `path`.
  static KString GetTextCopyName(const KString& path);

  // Replaces the desktop's opener (tests); null restores it.
  static void SetOpener(Opener opener);

 private:
  static BOOL ClearExecuteBits(const KString& path);
};
