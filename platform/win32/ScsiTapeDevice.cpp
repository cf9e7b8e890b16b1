#include "platform/win32/ScsiTapeDevice.h"

#include <fcntl.h>
#include <sys/mtio.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/DeviceDriver.h"

CScsiTapeDevice::CScsiTapeDevice(CDeviceDriver& driver) : m_Driver(driver) {}

CScsiTapeDevice::~CScsiTapeDevice() { Close(); }

DWORD CScsiTapeDevice::Open(const std::string& path) {
  Close();
  m_strName = path;
  const std::string& native = path;
  int fd = m_Driver.Open(native.c_str(), O_RDWR);
  m_bReadOnly = m_bWithoutMedium = false;
  if (fd == -EROFS || fd == -EACCES) {
    // A protected tape opens for reading only; a device that the user may
    // not write at all fails the same way and then fails here as well.
    fd = m_Driver.Open(native.c_str(), O_RDONLY);
    m_bReadOnly = fd >= 0;
  }
  if (fd == -ENOMEDIUM || fd == -EIO) {
    // No tape (or one not at the heads yet): opened anyway, so that the
    // caller can load one and read the status.
    fd = m_Driver.Open(native.c_str(), O_RDONLY | O_NONBLOCK);
    m_bReadOnly = false;
    m_bWithoutMedium = fd >= 0;
  }
  if (fd < 0) {
    switch (-fd) {
      case ENOENT:
      case ENXIO:
      case ENODEV: return ERROR_DEV_NOT_EXIST;
      case EBUSY: return ERROR_BUSY;
      case EACCES:
      case EPERM: return ERROR_ACCESS_DENIED;
      default: return ERROR_IO_DEVICE;
    }
  }
  m_nFd = fd;
  return 0;
}

void CScsiTapeDevice::Close() {
  if (m_nFd >= 0) m_Driver.Close(m_nFd);
  m_nFd = -1;
}

DWORD CScsiTapeDevice::GetStatus(CTapeStatus& status) {
  status = CTapeStatus();
  if (m_nFd < 0) return ERROR_INVALID_HANDLE;
  struct mtget get;
  std::memset(&get, 0, sizeof get);
  if (int error = m_Driver.Control(m_nFd, MTIOCGET, &get)) return error == ENOMEDIUM ? ERROR_NO_MEDIA_IN_DRIVE : ERROR_IO_DEVICE;
  const long flags = get.mt_gstat;
  status.MediumPresent = GMT_ONLINE(flags) && !GMT_DR_OPEN(flags);
  status.WriteProtected = GMT_WR_PROT(flags) || m_bReadOnly;
  status.BeginningOfTape = GMT_BOT(flags);
  status.EndOfData = GMT_EOD(flags);
  status.EndOfMedium = GMT_EOT(flags);
  status.FileNumber = get.mt_fileno;
  status.BlockNumber = get.mt_blkno;
  status.BlockSize = static_cast<uint32_t>((get.mt_dsreg & MT_ST_BLKSIZE_MASK) >> MT_ST_BLKSIZE_SHIFT);
  return 0;
}

DWORD CScsiTapeDevice::Failure(int error, Context context) {
  switch (error) {
    case ENOMEDIUM: return ERROR_NO_MEDIA_IN_DRIVE;
    case EROFS:
    case EACCES: return ERROR_WRITE_PROTECT;
    case ENOSPC: return ERROR_END_OF_MEDIA;
    case EBUSY: return ERROR_BUSY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_MORE_DATA;
    case EINTR: return ERROR_CANCELLED;
    default: break;
  }
  // An I/O error means many things; the status tells which.
  CTapeStatus status;
  if (GetStatus(status) == 0) {
    if (!status.MediumPresent) return ERROR_NO_MEDIA_IN_DRIVE;
    // Reading or spacing ran into the end of data, or spacing back into
    // the beginning of the tape.
    if (context != Context::Writing && status.EndOfData) return ERROR_NO_DATA_DETECTED;
    if (context == Context::Positioning && status.BeginningOfTape) return ERROR_BEGINNING_OF_MEDIA;
    if (context == Context::Writing && status.EndOfMedium) return ERROR_END_OF_MEDIA;
  }
  return ERROR_IO_DEVICE;
}

DWORD CScsiTapeDevice::Operation(short op, int count, Context context) {
  if (m_nFd < 0) return ERROR_INVALID_HANDLE;
  struct mtop request;
  std::memset(&request, 0, sizeof request);
  request.mt_op = op;
  request.mt_count = count;
  const int error = m_Driver.Control(m_nFd, MTIOCTOP, &request);
  return error ? Failure(error, context) : 0;
}

DWORD CScsiTapeDevice::Rewind() { return Operation(MTREW, 1); }

DWORD CScsiTapeDevice::SpaceFilemarks(int count) {
  if (count == 0) return 0;
  return count > 0 ? Operation(MTFSF, count, Context::Positioning) : Operation(MTBSF, -count, Context::Positioning);
}

DWORD CScsiTapeDevice::SpaceToEndOfData() { return Operation(MTEOM, 1, Context::Positioning); }

DWORD CScsiTapeDevice::WriteFilemarks(int count) {
  if (m_bReadOnly) return ERROR_WRITE_PROTECT;
  return Operation(MTWEOF, count, Context::Writing);
}

DWORD CScsiTapeDevice::SetBlockSize(uint32_t size) { return Operation(MTSETBLK, static_cast<int>(size)); }

DWORD CScsiTapeDevice::SetCompression(bool on) {
  const DWORD result = Operation(MTCOMPRESSION, on ? 1 : 0);
  // Units without compression reject the request as invalid.
  return result == ERROR_INVALID_PARAMETER || result == ERROR_IO_DEVICE ? ERROR_NOT_SUPPORTED : result;
}

DWORD CScsiTapeDevice::Read(void* buffer, DWORD size, DWORD& got) {
  got = 0;
  if (m_nFd < 0) return ERROR_INVALID_HANDLE;
  const long n = m_Driver.Read(m_nFd, buffer, size);
  if (n > 0) {
    got = static_cast<DWORD>(n);
    return 0;
  }
  // A read of nothing is the filemark, which the driver has now passed.
  if (n == 0) return ERROR_FILEMARK_DETECTED;
  return Failure(static_cast<int>(-n), Context::Reading);
}

DWORD CScsiTapeDevice::Write(const void* data, DWORD size) {
  if (m_nFd < 0) return ERROR_INVALID_HANDLE;
  if (m_bReadOnly) return ERROR_WRITE_PROTECT;
  const long n = m_Driver.Write(m_nFd, data, size);
  if (n == static_cast<long>(size)) return 0;
  // Cut short: the early warning of a full tape.
  if (n >= 0) return ERROR_END_OF_MEDIA;
  return Failure(static_cast<int>(-n), Context::Writing);
}

DWORD CScsiTapeDevice::Erase(const CEraseProgress& progress) {
  if (progress && progress(0, 0)) return ERROR_CANCELLED;
  if (m_bReadOnly) return ERROR_WRITE_PROTECT;
  return Operation(MTERASE, 1, Context::Writing);
}

DWORD CScsiTapeDevice::Retension() { return Operation(MTRETEN, 1); }

DWORD CScsiTapeDevice::Load() {
  const DWORD result = Operation(MTLOAD, 1);
  // Opened while the unit had no tape: opened again now that it has one,
  // so that it can be written.
  if (result == 0 && m_bWithoutMedium) {
    const std::string path = m_strName;
    return Open(path);
  }
  return result;
}

DWORD CScsiTapeDevice::Unload() { return Operation(MTOFFL, 1); }
