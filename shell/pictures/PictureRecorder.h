#pragma once
// The sample's disc recorder: a recorder that writes a disc image in the
// staged home, shown as the computer's first optical drive would be named
// ("/dev/sr0"), as the picture run shows its servers under their real-looking
// names. The disc library in use is replaced, for the recorder's life, by
// one that passes everything on to the process's own library and only
// renames the image recorder; the device layer itself is left as it is.
// Optionally a blank or a session written waits at a gate, and the writing
// of an image waits while the GUI thread runs a call, so that the window
// that shows the work can be drawn while the drive is at it.
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/devices/DiscDrive.h"
#include "shell/pictures/PictureHome.h"

namespace pictures {

class PictureRecorder : public CDiscDriveLibrary {
 public:
  // The name and maker the sample's drive shows.
  static constexpr const TCHAR* kDevice = _T("/dev/sr0");
  static constexpr const TCHAR* kVendor = _T("KESTREL");
  static constexpr const TCHAR* kProduct = _T("DVD-RW KD24S");

  PictureRecorder();
  ~PictureRecorder() override;

  // Where the disc lives.
  const std::filesystem::path& Image() const { return m_image; }
  // From now on a blank or a session written waits at `gate` (null: none)
  // until it is let go.
  void StopAt(Gate* gate) { m_gate = gate; }
  // From now on the writing of an image runs `starting` on the GUI thread
  // with a part of the image told written, before the drive writes it, so
  // that the window is drawn in the middle of its work.
  void AsWritingStarts(std::function<void()> starting) { m_starting = std::move(starting); }

  // Shows the disc as mounted under its label, as a desktop mounts a disc
  // put into the drive. False when it cannot be (no staged /dev).
  bool MountDisc(const std::string& label);

  BOOL Scan(std::vector<CUnitInfo>& units, KString& reason) override;
  std::unique_ptr<CDiscDrive> Open(const KString& address, bool load, DWORD& error, KString& reason) override;

 private:
  KString Inner(const KString& address) const;

  std::filesystem::path m_image;
  KString m_strInner;
  CDiscDriveLibrary* m_pInner;
  Gate* m_gate = nullptr;
  std::function<void()> m_starting;
  std::string m_mount, m_label;
  std::string m_oldFiles;
  bool m_hadFiles = false;
};

}  // namespace pictures
