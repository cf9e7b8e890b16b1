#pragma once
// CFileTapeDevice: a tape unit whose tape is one file, for computers
// without a unit (and for the tests): it keeps records, filemarks and the
// end of data as a real unit does, has a capacity (its end of medium),
// can be write-protected and unloaded, and can be told to fail an
// operation, all in the same file, so that everything about the unit
// survives between programs.
//
// File layout (all numbers little-endian):
//   0   "OVTAPE01"                     magic
//   8   uint32 flags                   1 write-protected, 2 unloaded
//   12  uint32 compression             last SetCompression (0 or 1)
//   16  uint64 capacity                bytes of blocks (headers included)
//   24  uint32 fault operation         CFault::Operation, 0 none
//   28  uint32 fault after             operations of that kind that succeed first
//   32  uint32 fault error             the Win32 code it fails with
//   36  uint32 fault times             failures left before the fault is gone
//   40  uint64 filemarks               filemarks before the end of data
//   48  uint32 last block              bytes of the block before the end of data
//   ... zero up to HEADER_SIZE
//   HEADER_SIZE: the blocks, each a 16-byte head, then its data:
//       uint32 BLOCK_MAGIC, uint32 kind (1 record, 2 filemark),
//       uint32 data length, uint32 bytes of the block before it (0 at the
//       beginning), so that the tape can be spaced backwards.
//   The end of the file is the end of data.
//
// A file without that magic holds no tape image yet: empty, it is a blank
// tape; holding anything else, it is a tape that another program wrote,
// which reads as ERROR_UNRECOGNIZED_MEDIA. Either is left as it is until
// the tape is written from its beginning (a label, a filemark, an erase),
// which makes the file a tape image; the settings' functions below do not
// touch it.
//
// The capacity is the early warning: the first record that would pass it
// fails with ERROR_END_OF_MEDIA and writes nothing; after that, as on a
// unit of the kernel's driver, filemarks and records are taken into a
// reserve beyond it (TRAILER_RESERVE), so that a file can be closed. A fault fires on the (after+1)th operation of its
// kind since the unit was opened and fails `times` operations (each one
// counted down in the file), so that a retry after it succeeds.
//
// Long records are written as they come, head and data in one call; short
// blocks (headers, filemarks) are gathered in memory and written together
// before any other operation (and at Close), whose result then reports a
// failure to write them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/TapeDevice.h"

class CFileTapeDevice : public CTapeDevice {
 public:
  static constexpr uint32_t HEADER_SIZE = 512;
  static constexpr uint32_t BLOCK_HEAD = 16;
  static constexpr uint32_t BLOCK_MAGIC = 0x4B4C4256;  // "VBLK"
  static constexpr uint64_t DEFAULT_CAPACITY = 64ull << 30;
  // Room past the capacity (the early warning) for what closes a file.
  static constexpr uint32_t TRAILER_RESERVE = 1u << 20;
  // Largest record taken.
  static constexpr uint32_t MAX_RECORD = 16u << 20;

  struct CFault {
    enum Operation : uint32_t {
      NONE = 0,
      WRITE = 1,     // records written
      READ = 2,      // records read
      FILEMARK = 3,  // filemarks written
      POSITION = 4,  // rewind and spacing
      ERASE = 5,
      RETENSION = 6,
      UNLOAD = 7,
      LOAD = 8,
      OPEN = 9,
    };
    uint32_t What = NONE;
    uint32_t After = 0;
    DWORD Error = 0;
    uint32_t Times = 1;
  };

  CFileTapeDevice() = default;
  ~CFileTapeDevice() override;

  // Makes a unit file holding an empty tape of `capacity` bytes; an
  // existing file is replaced. 0 or the error.
  static DWORD Create(const std::string& path, uint64_t capacity = DEFAULT_CAPACITY);
  // Changes the unit's settings in its file (the unit may be open
  // elsewhere: it reads them when it opens). 0 or the error.
  static DWORD SetWriteProtected(const std::string& path, bool on);
  static DWORD SetFault(const std::string& path, const CFault& fault);
  // Puts the tape back into the unit after Unload.
  static DWORD Insert(const std::string& path);

  // Opens the unit of the file (made with an empty tape when it does not
  // exist yet; a file without a tape image is opened as it is). A unit is
  // used by one program at a time: ERROR_BUSY while another has it open.
  // 0 or the error.
  DWORD Open(const std::string& path);
  // Writes out what is gathered; the first failure of that is returned.
  DWORD Close();

  const std::string& GetName() const override { return m_strPath; }
  DWORD GetStatus(CTapeStatus& status) override;
  DWORD Rewind() override;
  DWORD SpaceFilemarks(int count) override;
  DWORD SpaceToEndOfData() override;
  DWORD WriteFilemarks(int count) override;
  DWORD SetBlockSize(uint32_t size) override;
  DWORD SetCompression(bool on) override;
  DWORD Read(void* buffer, DWORD size, DWORD& got) override;
  DWORD Write(const void* data, DWORD size) override;
  // Overwrites the old data from here on, piece by piece (telling
  // `progress` the bytes overwritten of all before each piece, and once all
  // are), and ends the data here.
  DWORD Erase(const CEraseProgress& progress) override;
  DWORD Retension() override;
  DWORD Load() override;
  DWORD Unload() override;

 private:
  struct CBlockHead {
    uint32_t Magic = 0;
    uint32_t Kind = 0;
    uint32_t Length = 0;
    uint32_t Previous = 0;
  };
  enum : uint32_t { KIND_RECORD = 1, KIND_FILEMARK = 2 };
  enum : uint32_t { FLAG_PROTECTED = 1, FLAG_UNLOADED = 2 };

  // The fault of this operation, when it fires now (and counts it down in
  // the file); 0 otherwise.
  DWORD Fault(uint32_t operation);
  DWORD Ready() const;
  // Makes a file without a tape image one holding a blank tape.
  DWORD MakeImage();
  // Writes the gathered blocks, then the header's note of the end.
  DWORD Flush();
  DWORD WritePending();
  DWORD ReadHead(uint64_t at, CBlockHead& head);
  // Appends one block at the position, cutting off what followed it.
  DWORD Append(uint32_t kind, const void* data, uint32_t length);
  DWORD Truncate(uint64_t at);
  DWORD SaveTail();
  DWORD SaveFlags();

  std::string m_strPath;
  int m_nFd = -1;
  uint32_t m_nFlags = 0;
  uint64_t m_nCapacity = 0;
  CFault m_Fault;
  uint32_t m_nCounts[10] = {};
  uint32_t m_nBlockSize = 0;
  bool m_bCompression = false;
  bool m_bWarned = false;     // the early warning was reported
  bool m_bTailDirty = false;  // the header's end of data is behind
  bool m_bImage = true;       // the file holds a tape image
  bool m_bOtherData = false;  // no image, but another program's data

  uint64_t m_nEnd = 0;        // end of data (offset in the block area)
  uint64_t m_nFilemarks = 0;  // filemarks before m_nEnd
  uint32_t m_nLastBlock = 0;  // bytes of the block before m_nEnd
  uint64_t m_nPosition = 0;
  uint32_t m_nPrevious = 0;  // bytes of the block before m_nPosition
  long m_nFile = 0;          // filemarks before m_nPosition, -1 unknown
  long m_nBlock = 0;         // records since the last filemark, -1 unknown

  std::vector<unsigned char> m_Pending;  // blocks not written yet, ending at m_nEnd
  uint64_t m_nPendingAt = 0;
};
