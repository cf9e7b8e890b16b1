#pragma once
// CScsiTapeDevice: a tape unit of the kernel's SCSI tape driver, reached
// through its non-rewinding character device (/dev/nst0 ...) with the
// driver's MTIOCTOP and MTIOCGET requests, as mt(1) does. The system calls
// go through a CDeviceDriver, so that tests can run this code against a
// stand-in that records them.
//
// The driver reports most conditions as errno plus status flags: a read at
// the end of data fails with EIO and sets GMT_EOD, a write past the early
// warning fails with ENOSPC, a protected tape refuses a read-write open
// with EROFS. They are turned into the codes CTapeDevice promises.
#include "platform/win32/TapeDevice.h"

class CDeviceDriver;

class CScsiTapeDevice : public CTapeDevice {
 public:
  explicit CScsiTapeDevice(CDeviceDriver& driver);
  ~CScsiTapeDevice() override;

  // Opens `path` (a character device): read-write, read-only when the tape
  // is protected, and without waiting for a medium when there is none (so
  // that Load and GetStatus still work; Load opens it again for writing).
  // 0 or the error.
  DWORD Open(const std::string& path);
  void Close();

  const std::string& GetName() const override { return m_strName; }
  DWORD GetStatus(CTapeStatus& status) override;
  DWORD Rewind() override;
  DWORD SpaceFilemarks(int count) override;
  DWORD SpaceToEndOfData() override;
  DWORD WriteFilemarks(int count) override;
  DWORD SetBlockSize(uint32_t size) override;
  DWORD SetCompression(bool on) override;
  DWORD Read(void* buffer, DWORD size, DWORD& got) override;
  DWORD Write(const void* data, DWORD size) override;
  // The driver's long erase: it runs to the end of the tape in one request
  // and cannot be cut short once started; `progress` is asked before, told
  // no total.
  DWORD Erase(const CEraseProgress& progress) override;
  DWORD Retension() override;
  DWORD Load() override;
  DWORD Unload() override;

 private:
  enum class Context { Reading, Writing, Positioning, Other };
  // One MTIOCTOP request.
  DWORD Operation(short op, int count, Context context = Context::Other);
  // The code for a failed request, from errno and the unit's status.
  DWORD Failure(int error, Context context);

  CDeviceDriver& m_Driver;
  std::string m_strName;
  int m_nFd = -1;
  bool m_bReadOnly = false;
  bool m_bWithoutMedium = false;  // opened without a tape, for loading one
};
