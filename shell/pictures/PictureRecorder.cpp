#include "shell/pictures/PictureRecorder.h"

#include <sys/mount.h>

#include <cstdlib>

#include "platform/ui/WinApi.h"
#include "testing/ui/TestHelper.h"

namespace fs = std::filesystem;

namespace pictures {

namespace {

// The bytes of a sector, in which drives count what they wrote.
constexpr uint64_t kSector = 2048;
// The sample's discs: single-layer DVD+RW.
constexpr uint64_t kDiscCapacity = 2295104 * kSector;
constexpr const TCHAR* kDiscKind = _T("DVD+RW");

// The share of a write the windows are drawn at, as a drive tells it on
// its way: the file recorder writes the sample's few megabytes at once.
uint64_t PartOf(uint64_t total) { return total / kSector * 41 / 100 * kSector; }

// A drive of the process's library under the sample's device name, with
// the sample's disc in it.
class RenamedDrive : public CDiscDrive {
 public:
  RenamedDrive(std::unique_ptr<CDiscDrive> inner, const KString& address, const fs::path& image, Gate* gate,
               std::function<void()> starting)
      : m_inner(std::move(inner)),
        m_strAddress(address),
        m_image(image),
        m_gate(gate),
        m_starting(std::move(starting)) {}

  const KString& GetAddress() const override { return m_strAddress; }
  Medium GetMedium() override { return m_inner->GetMedium(); }
  CDeviceMedium DescribeMedium() override {
    // A disc, not a file on a disk: its kind, and its room what is left of
    // it beside the sessions written.
    CDeviceMedium medium = m_inner->DescribeMedium();
    if (medium.m_State == CDeviceMedium::NONE) return medium;
    medium.m_strKind = kDiscKind;
    medium.m_bRoomKnown = medium.m_State == CDeviceMedium::BLANK || medium.m_State == CDeviceMedium::APPENDABLE;
    std::error_code ignored;
    const uint64_t used = fs::file_size(m_image, ignored);
    medium.m_nRoom = medium.m_bRoomKnown && used < kDiscCapacity ? kDiscCapacity - used : 0;
    return medium;
  }
  bool IsErasable() override { return m_inner->IsErasable(); }
  bool IsOverwriteable() override { return m_inner->IsOverwriteable(); }
  DWORD Blank(bool fast, const std::function<void(unsigned percent)>& progress, KString& reason) override {
    // The window is drawn with a part of the disc told blanked: a file
    // recorder is blanked at once and tells no part of its way.
    if (progress) progress(37);
    if (m_gate) m_gate->Wait();
    return m_inner->Blank(fast, progress, reason);
  }
  DWORD ReadVolumeId(KString& volumeId, KString& reason) override { return m_inner->ReadVolumeId(volumeId, reason); }
  DWORD ListFiles(std::vector<CDiscFile>& files, KString& reason) override { return m_inner->ListFiles(files, reason); }
  DWORD ReadFile(const KString& path, const CSink& sink, KString& reason) override {
    return m_inner->ReadFile(path, sink, reason);
  }
  DWORD WriteSession(const std::vector<CDiscWrite>& files, const KString& volumeId, bool closeDisc,
                     const CWriteProgress& progress, KString& reason) override {
    // Held, with a part of the session told written, at the gate.
    return m_inner->WriteSession(files, volumeId, closeDisc, HeldAtPart(progress, [this] {
                                   if (m_gate) m_gate->Wait();
                                 }), reason);
  }
  DWORD WriteImage(const KString& imagePath, const CWriteProgress& progress, KString& reason) override {
    // Drawn, with a part of the image told written, on the GUI thread.
    return m_inner->WriteImage(imagePath, HeldAtPart(progress, [this] {
                                 if (m_starting) ui::RunOnGuiThread(m_starting);
                               }), reason);
  }
  void Release(bool eject) override { m_inner->Release(eject); }

 private:
  // The drive's own progress, with the part the windows are drawn at told
  // after its first word, and `hold` done then.
  CWriteProgress HeldAtPart(const CWriteProgress& progress, std::function<void()> hold) {
    return [progress, hold, held = false](uint64_t done, uint64_t total) mutable {
      if (progress) progress(done, total);
      if (held || !total) return;
      held = true;
      if (progress) progress(PartOf(total), total);
      hold();
    };
  }

  std::unique_ptr<CDiscDrive> m_inner;
  KString m_strAddress;
  fs::path m_image;
  Gate* m_gate;
  std::function<void()> m_starting;
};

}  // namespace

PictureRecorder::PictureRecorder() : m_image("/home/var/lib/recorder/sr0.iso"), m_pInner(&CDiscDriveLibrary::Get()) {
  fs::create_directories(m_image.parent_path());
  Write(m_image, "");
  m_strInner = KString(_T("stdio:")) + ov::test::FromUtf8(m_image.string());
  if (const char* old = getenv(FILE_RECORDERS_VARIABLE)) {
    m_hadFiles = true;
    m_oldFiles = old;
  }
  setenv(FILE_RECORDERS_VARIABLE, m_image.c_str(), 1);
  CDiscDriveLibrary::Set(this);
}

PictureRecorder::~PictureRecorder() {
  if (!m_mount.empty()) {
    umount2(m_mount.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove("/dev/disk/by-label/" + m_label, ignored);
  }
  CDiscDriveLibrary::Set(m_pInner);
  if (m_hadFiles)
    setenv(FILE_RECORDERS_VARIABLE, m_oldFiles.c_str(), 1);
  else
    unsetenv(FILE_RECORDERS_VARIABLE);
  std::error_code ignored;
  fs::remove(m_image, ignored);
}

bool PictureRecorder::MountDisc(const std::string& label) {
  // Where a desktop mounts a disc; the console learns the disc's label from
  // the mount's device, as udev names it in /dev/disk/by-label.
  const fs::path folder = "/home/var/lib/recorder/disc";
  const std::string device = ov::test::ToUtf8(KString(kDevice));
  std::error_code error;
  fs::create_directories(folder, error);
  fs::create_directories("/dev/disk/by-label", error);
  if (!fs::exists(device)) Write(device, "");
  fs::create_symlink("../../" + fs::path(device).filename().string(), "/dev/disk/by-label/" + label, error);
  if (error || ::mount(device.c_str(), folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) return false;
  m_mount = folder.string();
  m_label = label;
  return true;
}

KString PictureRecorder::Inner(const KString& address) const { return address == kDevice ? m_strInner : address; }

BOOL PictureRecorder::Scan(std::vector<CUnitInfo>& units, KString& reason) {
  if (!m_pInner->Scan(units, reason)) return FALSE;
  for (CUnitInfo& unit : units) {
    if (unit.Address != m_strInner) continue;
    unit.Address = kDevice;
    unit.Vendor = kVendor;
    unit.Product = kProduct;
  }
  return TRUE;
}

std::unique_ptr<CDiscDrive> PictureRecorder::Open(const KString& address, bool load, DWORD& error, KString& reason) {
  std::unique_ptr<CDiscDrive> drive = m_pInner->Open(Inner(address), load, error, reason);
  if (address != kDevice) return drive;
  reason.Replace(m_strInner, kDevice);
  if (!drive) return drive;
  return std::make_unique<RenamedDrive>(std::move(drive), address, m_image, m_gate, m_starting);
}

}  // namespace pictures
