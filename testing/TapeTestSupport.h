#pragma once
// Shared by the tape tests: the kernel's SCSI tape driver played by a
// stand-in (CEmulatedTapeDriver) that keeps each "/dev/nstN" in a unit file
// and answers the driver's requests with the driver's own errno and status
// flags, recording every call, and tells the unit's make as the kernel's
// sysfs does; and the two kinds of unit the tests run the same cases
// against.

#include <fcntl.h>
#include <sys/mtio.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/ReserveConfDB.h"
#include "engine/devices/TapeUnitList.h"
#include "platform/win32/DeviceDriver.h"
#include "platform/win32/FileTapeDevice.h"

namespace tapetest {

class CEmulatedTapeDriver : public CDeviceDriver {
 public:
  // The unit file that plays the device `device` ("/dev/nst0"), and the
  // make the kernel reports for it (vendor and model joined; empty: none).
  void AddUnit(const std::string& device, const std::string& file, const std::string& model = std::string()) {
    std::lock_guard lock(m_lock);
    m_units[device] = file;
    m_models[device] = model;
  }

  std::string ReadModel(const char* path) override {
    std::lock_guard lock(m_lock);
    auto model = m_models.find(path);
    return model == m_models.end() ? std::string() : model->second;
  }

  int Open(const char* path, int flags) override {
    std::lock_guard lock(m_lock);
    Record(std::string("open ") + path + ((flags & O_ACCMODE) == O_RDWR ? " rw" : " ro") +
           ((flags & O_NONBLOCK) ? " nonblock" : ""));
    auto unit = m_units.find(path);
    if (unit == m_units.end()) return -ENOENT;
    auto device = std::make_unique<CFileTapeDevice>();
    const DWORD error = device->Open(unit->second);
    if (error == ERROR_BUSY) return -EBUSY;
    if (error) return -EIO;
    CTapeStatus status;
    device->GetStatus(status);
    // The driver's rules: no tape, no open unless told not to wait; a
    // protected tape opens for reading only.
    if (!status.MediumPresent && !(flags & O_NONBLOCK)) return -ENOMEDIUM;
    if (status.WriteProtected && (flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = m_nNext++;
    m_open[fd] = COpen{std::move(device), false};
    return fd;
  }

  // Told each call before it is carried out ("ioctl MTIOCTOP MTERASE 1",
  // "read 65536"), outside the driver's lock: a test may hold the unit's
  // work there, as a slow unit would be in the middle of it.
  void BeforeEachCall(std::function<void(const std::string& call)> hook) {
    std::lock_guard lock(m_lock);
    m_before = std::move(hook);
  }

  int Control(int fd, unsigned long request, void* argument) override {
    if (request == MTIOCTOP)
      Before("ioctl MTIOCTOP " + OperationName(static_cast<const struct mtop*>(argument)->mt_op) + " " +
             std::to_string(static_cast<const struct mtop*>(argument)->mt_count));
    std::lock_guard lock(m_lock);
    auto open = m_open.find(fd);
    if (open == m_open.end()) return EBADF;
    CFileTapeDevice& device = *open->second.Device;
    if (request == MTIOCGET) {
      Record("ioctl MTIOCGET");
      auto* get = static_cast<struct mtget*>(argument);
      std::memset(get, 0, sizeof *get);
      CTapeStatus status;
      device.GetStatus(status);
      long flags = 0;
      if (status.MediumPresent) flags |= GMT_ONLINE(-1L);
      else flags |= GMT_DR_OPEN(-1L);
      if (status.WriteProtected) flags |= GMT_WR_PROT(-1L);
      if (status.BeginningOfTape) flags |= GMT_BOT(-1L);
      if (status.EndOfMedium) flags |= GMT_EOT(-1L);
      // The driver tells the end of data once a request ran into it.
      if (open->second.AtEndOfData) flags |= GMT_EOD(-1L);
      get->mt_gstat = flags;
      get->mt_fileno = status.FileNumber;
      get->mt_blkno = status.BlockNumber;
      get->mt_dsreg = static_cast<long>(status.BlockSize) << MT_ST_BLKSIZE_SHIFT;
      return 0;
    }
    if (request != MTIOCTOP) return ENOTTY;
    const auto* op = static_cast<const struct mtop*>(argument);
    Record("ioctl MTIOCTOP " + OperationName(op->mt_op) + " " + std::to_string(op->mt_count));
    open->second.AtEndOfData = false;
    DWORD result = ERROR_INVALID_FUNCTION;
    switch (op->mt_op) {
      case MTREW: result = device.Rewind(); break;
      case MTFSF: result = device.SpaceFilemarks(op->mt_count); break;
      case MTBSF: result = device.SpaceFilemarks(-op->mt_count); break;
      case MTEOM:
        result = device.SpaceToEndOfData();
        open->second.AtEndOfData = result == 0;
        break;
      case MTWEOF: result = device.WriteFilemarks(op->mt_count); break;
      case MTSETBLK: result = device.SetBlockSize(static_cast<uint32_t>(op->mt_count)); break;
      case MTCOMPRESSION: result = device.SetCompression(op->mt_count != 0); break;
      case MTERASE: result = device.Erase({}); break;
      case MTRETEN: result = device.Retension(); break;
      case MTLOAD: result = device.Load(); break;
      case MTOFFL: result = device.Unload(); break;
      default: return EINVAL;
    }
    return Errno(result, open->second);
  }

  long Read(int fd, void* buffer, size_t size) override {
    Before("read " + std::to_string(size));
    std::lock_guard lock(m_lock);
    Record("read " + std::to_string(size));
    auto open = m_open.find(fd);
    if (open == m_open.end()) return -EBADF;
    open->second.AtEndOfData = false;
    DWORD got = 0;
    const DWORD result = open->second.Device->Read(buffer, static_cast<DWORD>(size), got);
    if (result == 0) return static_cast<long>(got);
    if (result == ERROR_FILEMARK_DETECTED) return 0;
    return -Errno(result, open->second);
  }

  long Write(int fd, const void* data, size_t size) override {
    std::lock_guard lock(m_lock);
    Record("write " + std::to_string(size));
    auto open = m_open.find(fd);
    if (open == m_open.end()) return -EBADF;
    const DWORD result = open->second.Device->Write(data, static_cast<DWORD>(size));
    return result == 0 ? static_cast<long>(size) : -Errno(result, open->second);
  }

  void Close(int fd) override {
    std::lock_guard lock(m_lock);
    Record("close");
    m_open.erase(fd);
  }

  int Unmount(const char* mountPoint) override {
    std::lock_guard lock(m_lock);
    Record(std::string("umount ") + mountPoint);
    return EINVAL;
  }

  std::vector<std::string> Calls() {
    std::lock_guard lock(m_lock);
    return m_calls;
  }
  void ClearCalls() {
    std::lock_guard lock(m_lock);
    m_calls.clear();
  }

  static std::string OperationName(int op) {
    switch (op) {
      case MTREW: return "MTREW";
      case MTFSF: return "MTFSF";
      case MTBSF: return "MTBSF";
      case MTEOM: return "MTEOM";
      case MTWEOF: return "MTWEOF";
      case MTSETBLK: return "MTSETBLK";
      case MTCOMPRESSION: return "MTCOMPRESSION";
      case MTERASE: return "MTERASE";
      case MTRETEN: return "MTRETEN";
      case MTLOAD: return "MTLOAD";
      case MTOFFL: return "MTOFFL";
      default: return "op" + std::to_string(op);
    }
  }

 private:
  struct COpen {
    std::unique_ptr<CFileTapeDevice> Device;
    bool AtEndOfData = false;
  };

  // The errno the kernel's driver gives for a condition.
  static int Errno(DWORD result, COpen& open) {
    switch (result) {
      case 0: return 0;
      case ERROR_NO_DATA_DETECTED:
        open.AtEndOfData = true;  // an I/O error that the status explains
        return EIO;
      case ERROR_BEGINNING_OF_MEDIA: return EIO;  // the status says BOT
      case ERROR_END_OF_MEDIA: return ENOSPC;
      case ERROR_WRITE_PROTECT: return EROFS;
      case ERROR_NO_MEDIA_IN_DRIVE: return ENOMEDIUM;
      case ERROR_BUSY: return EBUSY;
      case ERROR_MORE_DATA: return ENOMEM;
      case ERROR_INVALID_PARAMETER: return EINVAL;
      default: return EIO;
    }
  }
  void Record(const std::string& call) { m_calls.push_back(call); }
  void Before(const std::string& call) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(m_lock);
      hook = m_before;
    }
    if (hook) hook(call);
  }

  std::mutex m_lock;
  std::map<std::string, std::string> m_units;
  std::map<std::string, std::string> m_models;
  std::map<int, COpen> m_open;
  int m_nNext = 100;
  std::vector<std::string> m_calls;
  std::function<void(const std::string&)> m_before;
};

// Whether a tape is in the unit of `file` (not ejected).
inline bool TapeLoaded(const std::string& file) {
  CFileTapeDevice device;
  if (device.Open(file) != 0) return false;
  CTapeStatus status;
  device.GetStatus(status);
  device.Close();
  return status.MediumPresent;
}

// The two kinds of unit the cases run on.
enum class UnitKind { File, Kernel };

inline std::string KindName(const ::testing::TestParamInfo<UnitKind>& info) {
  return info.param == UnitKind::File ? "FileUnit" : "KernelUnit";
}

// The make the stand-in driver reports for its units unless told another.
inline constexpr const char* kUnitModel = "TERNWAY LTO-6 TW6H";

// Makes a unit of the kind over `file` (with the given capacity) and
// returns its name: the file itself, listed in the program's setting, or a
// "/dev/nst" name the stand-in driver plays, with the make `model`.
class CTapeUnitFixture {
 public:
  ~CTapeUnitFixture() { CTapeUnitList::SetDeviceDriver(nullptr); }

  KString Make(UnitKind kind, const std::string& file, uint64_t capacity = CFileTapeDevice::DEFAULT_CAPACITY,
               const std::string& model = kUnitModel) {
    EXPECT_EQ(0u, CFileTapeDevice::Create(file, capacity));
    m_strFile = file;
    if (kind == UnitKind::File) {
      KString list = CReserveConfDB().GetValue(CTapeUnitList::FILE_UNITS_SETTING);
      if (!list.IsEmpty()) list += _T(":");
      CReserveConfDB().SetValue(CTapeUnitList::FILE_UNITS_SETTING, list + KString::GetStringFromANSI(file.c_str(), CP_UTF8));
      return KString::GetStringFromANSI(file.c_str(), CP_UTF8);
    }
    const std::string device = "/dev/nst" + std::to_string(m_nDevices++);
    m_Driver.AddUnit(device, file, model);
    CTapeUnitList::SetDeviceDriver(&m_Driver);
    return KString::GetStringFromANSI(device.c_str(), CP_UTF8);
  }
  const std::string& File() const { return m_strFile; }
  CEmulatedTapeDriver& Driver() { return m_Driver; }

 private:
  CEmulatedTapeDriver m_Driver;
  std::string m_strFile;
  int m_nDevices = 0;
};

}  // namespace tapetest
