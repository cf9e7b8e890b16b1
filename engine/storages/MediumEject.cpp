/*
 * Takes the medium out of a recorder, a tape unit or a removable drive. Eject picks the way by the
 * form of the path, and what is neither a recorder path nor a tape unit is treated as a folder on
 * a mounted medium. For such a folder the mount table gives the device, every file system of the
 * same drive is unmounted, and only then is the drive asked to eject. Both steps ask udisks first
 * and use the device driver when that answers ERROR_NOT_SUPPORTED. The mount table, the removable
 * test and the drive lookup are replaceable members, so the sequence can run without real
 * hardware.
 */
#include "engine/storages/MediumEject.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "engine/storages/BackupStorageInfo.h"
#include "engine/devices/CDRecorder.h"
#include "engine/devices/CDRecorderPath.h"
#include "engine/storages/StorageKind.h"
#include "engine/devices/TapeUnitList.h"
#include "engine/devices/UDisksClient.h"
#include "platform/win32/DeviceDriver.h"
#include "util/CaseTables.h"
#include "util/NativeText.h"
#include "util/SystemUtil.h"

namespace {


// Walks the recorder's units for a recordable drive whose title equals `name`, ignoring case. The
// first match decides: its failure to unload is reported and no further unit is tried.
BOOL EjectRecorder(const KString& name, KString& reason) {
  CCDRecorder recorder;
  if (recorder.Init() == -1) {
    reason = recorder.GetErrorText();
    return FALSE;
  }
  for (CASPIManager::CUnit* unit = recorder.GetFirstUnit(); unit; unit = recorder.GetNextUnit()) {
    if (!recorder.IsRecordableCDDrive(unit) || CompareStringsNoCase(unit->GetTitle(), name) != 0) continue;
    recorder.SelectUnitByTitle(unit->GetTitle());
    if (recorder.UnLoadMedium()) return TRUE;
    reason = recorder.GetErrorText();
    return FALSE;
  }
  reason = name + _T(" is no recorder of this computer.");
  return FALSE;
}

// One error code serves both steps: OpenUnit sets it when no device comes back, and Unload
// replaces it when there is one.
BOOL EjectTape(const KString& name, CDeviceDriver* driver, KString& reason) {
  DWORD error = 0;
  std::unique_ptr<CTapeDevice> device = CTapeUnitList::OpenUnit(name, error, driver);
  if (device) error = device->Unload();
  if (error == 0) return TRUE;
  reason = name + _T(": ") + GetSystemErrorText(error);
  return FALSE;
}

}  // namespace

// Driver stays null here; CDeviceDriver::System() is looked up at each use instead, so a driver
// set after construction still takes effect.
CMediumEjector::CMediumEjector()
    : Driver(nullptr),
      Mounts([] { return ReadMountTable(); }),
      IsRemovable([](const MountEntry& mount) {
        const UINT type = DriveTypeOfMount(mount);
        return type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
      }),
      WholeDevice(&CMediumEjector::GetWholeDevice) {}

// Maps a partition to its disk and returns a whole disk unchanged. For "/dev/sdb1" the resolved
// sysfs path ends in "sdb/sdb1" and holds a "partition" entry, so the parent's name gives
// "/dev/sdb". For "/dev/sdb" there is no such entry and the device itself is the answer.
std::string CMediumEjector::GetWholeDevice(const std::string& device) {
  // The kernel knows a partition's disk: /sys/class/block/sdb1 lies in the
  // folder of sdb.
  const std::string name = device.substr(device.rfind('/') + 1);
  char real[PATH_MAX];
  if (!name.empty() && realpath(("/sys/class/block/" + name).c_str(), real)) {
    const std::string path(real);
    if (std::filesystem::exists(path + "/partition")) {
      const std::string parent = std::filesystem::path(path).parent_path().filename().string();
      if (!parent.empty()) return "/dev/" + parent;
    }
    return device;
  }
  // Not known to the kernel (yet): "sdb1" belongs to "sdb", "mmcblk0p1" to
  // "mmcblk0".
  std::string whole = device;
  while (!whole.empty() && whole.back() >= '0' && whole.back() <= '9') whole.pop_back();
  // With its digits stripped "mmcblk0p1" is "mmcblk0p"; a 'p' after a digit is the partition
  // separator and goes too, leaving "mmcblk0".
  if (whole.size() > 1 && whole.back() == 'p' && whole[whole.size() - 2] >= '0' && whole[whole.size() - 2] <= '9')
    return device.substr(0, whole.size() - 1);
  // A name made of digits alone would be stripped back to the slash, so the device is then
  // returned as given.
  return whole.size() < device.size() && whole.back() != '/' ? whole : device;
}

BOOL CMediumEjector::Eject(const KString& path, KString& reason) {
  reason.Empty();
  if (CCDRecorderPath::IsPath(path)) return EjectRecorder(CCDRecorderPath::GetName(path), reason);
  if (CTapeUnitList::IsDeviceUnit(path) || CTapeUnitList::IsFileUnit(path)) return EjectTape(path, Driver, reason);
  return EjectRemovable(path, reason);
}

BOOL CMediumEjector::EjectRemovable(const KString& root, KString& reason) {
  std::string native = NativeText(root);
  // A folder reached through a link is on the medium the link leads to.
  char real[PATH_MAX];
  // When the path cannot be resolved, the text as given is looked up in the mount table. The loop
  // below drops trailing slashes but leaves a lone "/" whole.
  if (realpath(native.c_str(), real)) native = real;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const std::vector<MountEntry> mounts = Mounts();
  MountEntry mount;
  // Only a source that is an absolute path can be a block device; mounts such as "tmpfs" or
  // "server:/share" have nothing to eject.
  if (!FindMountOfPath(mounts, native, mount) || mount.source.empty() || mount.source[0] != '/') {
    reason = root + _T(": no mounted medium holds it.");
    return FALSE;
  }
  if (!IsRemovable(mount)) {
    reason = root + _T(" is not on a removable medium.");
    return FALSE;
  }
  // Mounts are compared by drive, not by partition: with sdb1 and sdb2 both mounted, a folder on
  // sdb1 has both unmounted, since ejecting takes the whole medium away.
  const std::string whole = WholeDevice(mount.source);
  // Every file system of that drive goes first.
  for (const MountEntry& other : mounts) {
    if (other.source.empty() || other.source[0] != '/' || WholeDevice(other.source) != whole) continue;
    KString why;
    DWORD result = CUDisksClient::Get().Unmount(other.source, why);
    // Only ERROR_NOT_SUPPORTED leads to the direct unmount. Any other udisks error, such as a busy
    // file system, is final and keeps its own text in `why`.
    if (result == ERROR_NOT_SUPPORTED) {
      CDeviceDriver& driver = Driver ? *Driver : CDeviceDriver::System();
      const int failed = driver.Unmount(other.mountPoint.c_str());
      // The driver returns 0 or a positive errno value. The mount list was read once before the
      // loop, so a file system may have gone in the meantime, which counts as done.
      if (failed == 0 || failed == EINVAL) {  // EINVAL: not mounted (any more)
        result = 0;
      } else {
        why = failed == EBUSY ? KString(_T("a program still uses it"))
                              : failed == EPERM ? KString(_T("only the desktop or the administrator may unmount it"))
                                                : FromNativeText(strerror(failed));
        result = failed == EBUSY ? ERROR_BUSY : ERROR_ACCESS_DENIED;
      }
    }
    if (result) {
      // The first file system that stays mounted ends the attempt before the drive is asked to
      // eject; those already unmounted are not mounted again.
      reason = FromNativeText(other.mountPoint) + _T(" cannot be unmounted: ") + why;
      return FALSE;
    }
  }
  return EjectDevice(mount.source, reason);
}

// Expects the drive's file systems to be unmounted already. udisks is given the device as mounted,
// while the direct way opens the whole drive, because the eject requests concern the drive and not
// a partition.
BOOL CMediumEjector::EjectDevice(const std::string& device, KString& reason) {
  KString why;
  const DWORD asked = CUDisksClient::Get().Eject(device, why);
  if (asked == 0) return TRUE;
  if (asked != ERROR_NOT_SUPPORTED) {
    reason = FromNativeText(device) + _T(" cannot be ejected: ") + why;
    return FALSE;
  }
  CDeviceDriver& driver = Driver ? *Driver : CDeviceDriver::System();
  const std::string whole = WholeDevice(device);
  // O_NONBLOCK lets a disc drive be opened even with no readable disc in it. A negative result is
  // a negated errno value, hence strerror(-fd) below.
  const int fd = driver.Open(whole.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    reason = FromNativeText(whole) + _T(" cannot be opened: ") + FromNativeText(strerror(-fd));
    return FALSE;
  }
  // A disc drive ejects on its own request; other removable drives by the
  // SCSI command that eject(1) sends as well.
  int failed = driver.Control(fd, CDROMEJECT, nullptr);
  // These three codes mean that the drive does not know the CD request, so the SCSI command is
  // tried. Other errors, EBUSY for example, come from a drive that does know it and are reported
  // as they are.
  if (failed == ENOTTY || failed == EINVAL || failed == ENOSYS) {
    unsigned char command[6] = {0x1B, 0, 0, 0, 0x02, 0};  // START STOP UNIT: LoEj=1, Start=0
    unsigned char sense[32] = {};
    sg_io_hdr_t request;
    std::memset(&request, 0, sizeof request);
    request.interface_id = 'S';
    request.dxfer_direction = SG_DXFER_NONE;
    request.cmd_len = sizeof command;
    request.cmdp = command;
    request.mx_sb_len = sizeof sense;
    request.sbp = sense;
    // In milliseconds: ten seconds.
    request.timeout = 10000;
    failed = driver.Control(fd, SG_IO, &request);
    // SG_IO can succeed as a call while the command itself failed; the three status fields tell,
    // and a non-zero one becomes EIO so that it is not taken for an ejected medium.
    if (failed == 0 && (request.status != 0 || request.host_status != 0 || request.driver_status != 0)) failed = EIO;
  }
  driver.Close(fd);
  if (failed == 0) return TRUE;
  reason = FromNativeText(whole) + _T(" cannot be ejected: ") + FromNativeText(strerror(failed));
  return FALSE;
}

BOOL EjectMedium(const TCHAR* path, KString& reason) {
  CMediumEjector ejector;
  return ejector.Eject(path ? path : _T(""), reason);
}

BOOL EjectMedium(const TCHAR* path) {
  KString reason;
  return EjectMedium(path, reason);
}

// Goes straight to EjectRemovable, so `root` is never tried as a recorder path or a tape unit.
BOOL EjectDisk(const TCHAR* root, KString& reason) {
  CMediumEjector ejector;
  return ejector.EjectRemovable(root ? root : _T(""), reason);
}

// A non-empty result is in the form CMediumEjector::Eject takes; an empty one means there is
// nothing to eject here.
KString GetEjectableMedium(const CBackupStorageInfo& set) {
  switch (CStorageKind::Of(set).Form) {
    case CStorageKind::FORM_REMOVABLE:
    case CStorageKind::FORM_RECORDER:
      return set.m_strStoragePath;
    case CStorageKind::FORM_TAPE:
      if (!set.m_TapeDevice.m_strServer.IsEmpty()) return KString();
      // The device console names its unit by the storage path alone.
      return set.m_TapeDevice.m_strUnitName.IsEmpty() ? set.m_strStoragePath : set.m_TapeDevice.m_strUnitName;
    default:
      return KString();
  }
}
