#pragma once
// CTapeDevice: one tape unit, driven record by record, the way the
// kernel's SCSI tape driver drives one through its non-rewinding device:
// records are written and read one per call, filemarks separate the files
// of a tape, the end of data follows the last thing written, and writing
// anywhere makes everything after that point unreadable.
//
// Two implementations run the same engine code: CScsiTapeDevice (the
// kernel's driver, /dev/nst*) and CFileTapeDevice (a tape kept in one file,
// for computers without a unit and for the tests). Open one by its unit
// name with CTapeUnitList::OpenUnit (engine).
//
// Every operation answers 0 or a Win32 error code: ERROR_FILEMARK_DETECTED
// (a read met a filemark and stands after it), ERROR_NO_DATA_DETECTED (the
// end of data), ERROR_END_OF_MEDIA (the tape is full), ERROR_WRITE_PROTECT,
// ERROR_NO_MEDIA_IN_DRIVE, ERROR_BUSY (another program uses the unit),
// ERROR_MORE_DATA (a record longer than the buffer: it is skipped),
// ERROR_CANCELLED, ERROR_IO_DEVICE and the others of the system.
//
// A unit is used by one thread at a time.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/WinTypes.h"

struct CTapeStatus {
  bool MediumPresent = false;
  bool WriteProtected = false;
  bool BeginningOfTape = false;
  bool EndOfData = false;
  bool EndOfMedium = false;  // past the early warning: little room is left
  // Files and records from the beginning of the tape; -1 when the unit
  // lost count (after an error).
  long FileNumber = -1;
  long BlockNumber = -1;
  uint32_t BlockSize = 0;  // 0: variable (each record as long as written)
};

class CTapeDevice {
 public:
  // Asked between the steps of an erase, told how far it is: the bytes
  // erased of all, `total` 0 where the unit tells nothing of its way (the
  // kernel's long erase, one request to the end of the tape). True stops it.
  typedef std::function<bool(uint64_t done, uint64_t total)> CEraseProgress;

  virtual ~CTapeDevice() = default;

  // The unit's name (its device or file path, UTF-8).
  virtual const std::string& GetName() const = 0;
  virtual DWORD GetStatus(CTapeStatus& status) = 0;

  virtual DWORD Rewind() = 0;
  // count > 0: forward past that many filemarks (to the start of the file
  // after them); count < 0: back over them (to just before the filemark).
  virtual DWORD SpaceFilemarks(int count) = 0;
  // To the end of data, where the next write appends.
  virtual DWORD SpaceToEndOfData() = 0;
  virtual DWORD WriteFilemarks(int count) = 0;
  // 0: variable records; otherwise the fixed record length.
  virtual DWORD SetBlockSize(uint32_t size) = 0;
  // The unit's own data compression on or off; ERROR_NOT_SUPPORTED where it
  // has none.
  virtual DWORD SetCompression(bool on) = 0;

  // One record into `buffer` (`got` its length).
  virtual DWORD Read(void* buffer, DWORD size, DWORD& got) = 0;
  // One record. A unit that reports ERROR_END_OF_MEDIA may still take a
  // filemark and a short record (the room past the early warning).
  virtual DWORD Write(const void* data, DWORD size) = 0;

  // Erases the tape from the current position to its end; asks `progress`
  // (may be empty) between steps where the unit lets the erase be cut
  // short (ERROR_CANCELLED then).
  virtual DWORD Erase(const CEraseProgress& progress) = 0;
  virtual DWORD Retension() = 0;
  // Brings a tape that sits in the unit to the heads.
  virtual DWORD Load() = 0;
  // Rewinds the tape and ejects it.
  virtual DWORD Unload() = 0;
};
