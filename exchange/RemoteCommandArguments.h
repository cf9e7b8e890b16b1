#pragma once
// A request of the esestub-esehost pipe protocol, parsed.
//
// Request body: records packed without padding, each {u32 type, u32 length,
// length bytes}, little-endian. Record 0 is the marker (type 5, 0x43211234),
// record 1 the command code (type 5), record n+2 argument n. Types: 1 UTF-16
// text with its terminator(s), 2 context handle (8 bytes), 3 file handle (8),
// 4 64-bit integer, 5 32-bit integer, 6 GUID (16), 7 raw bytes.
//
// Reply: {u32 body length, u32 status, body}; the body holds plain fields in
// a fixed order per command. Request frame: {u32 body length, body}.

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/ESEBackupTypes.h"

class CDynamicMemoryBlock;

enum : uint32_t {
  REMOTE_RECORD_TEXT = 1,
  REMOTE_RECORD_CONTEXT = 2,
  REMOTE_RECORD_FILE = 3,
  REMOTE_RECORD_INT64 = 4,
  REMOTE_RECORD_DWORD = 5,
  REMOTE_RECORD_GUID = 6,
  REMOTE_RECORD_RAW = 7,
  REMOTE_RECORD_MAX_TYPE = 100,
};

constexpr uint32_t REMOTE_REQUEST_MARKER = 0x43211234;
constexpr uint32_t REMOTE_MAX_REQUEST = 10000000;

// Command codes, one per forwarded interface function.
enum : int {
  REMOTE_GET_NODES = 1,
  REMOTE_BACKUP_PREPARE,
  REMOTE_BACKUP_END,
  REMOTE_GET_LOG_AND_PATCH_FILES,
  REMOTE_GET_TRUNCATE_LOG_FILES,
  REMOTE_TRUNCATE_LOGS,
  REMOTE_BACKUP_SETUP,
  REMOTE_BACKUP_INSTANCE_END,
  REMOTE_BACKUP_OPEN_FILE,
  REMOTE_BACKUP_READ_FILE,
  REMOTE_BACKUP_CLOSE_FILE,
  REMOTE_RESTORE_OPEN,
  REMOTE_RESTORE_REOPEN,
  REMOTE_RESTORE_COMPLETE,
  REMOTE_RESTORE_CLOSE,
  REMOTE_RESTORE_SAVE_ENVIRONMENT,
  REMOTE_RESTORE_ADD_DATABASE,
  REMOTE_RESTORE_ADD_DATABASE_NS,
  REMOTE_RESTORE_OPEN_FILE,
  REMOTE_RESTORE_WRITE_FILE,
  REMOTE_RESTORE_CLOSE_FILE,
};

// Exchange statuses of the bridge itself (beside the interface's results).
enum : DWORD {
  REMOTE_STATUS_BAD_REQUEST = 1,
  REMOTE_STATUS_NO_SERVER_FILE = 2,
  REMOTE_STATUS_NO_PIPE = 5,
  REMOTE_STATUS_NOT_STARTED = 6,
  REMOTE_STATUS_NO_MEMORY = 8,
  REMOTE_STATUS_READ_FAILED = 21,
  REMOTE_STATUS_BUFFER_TOO_SMALL = 28,
  REMOTE_STATUS_WRITE_FAILED = 29,
};

class CRemoteCommandArguments {
 public:
  struct CInfo {
    uint32_t type;
    uint32_t length;
    const unsigned char* data;  // inside the request body
  };

  // Parses `body`, which must outlive this object. Every record, header and
  // data, lies wholly inside the body, or the request is malformed.
  explicit CRemoteCommandArguments(const CDynamicMemoryBlock* body);
  virtual ~CRemoteCommandArguments() = default;

  // The command code, -1 for a malformed request.
  int GetCommand() const { return m_nCommand; }

  // The data of argument n when it exists with that type, else null with
  // *length 0. Fixed-width types must have their width (8, 8, 8, 4, 16);
  // a text must be a whole number of UTF-16 units. The data may lie at any
  // address: read it with memcpy.
  const unsigned char* GetArgument(int n, uint32_t type, uint32_t* length) const;

  // Typed readers over GetArgument; false when the argument is missing or
  // of another type.
  bool GetDword(int n, DWORD& value) const;
  bool GetInt64(int n, uint64_t& value) const;
  bool GetHandle(int n, uint32_t type, uint64_t& value) const;
  bool GetGuid(int n, GUID& value) const;
  // A text or multi-string argument as an aligned copy that always ends in
  // two terminators, whatever the sender put in the record.
  bool GetText(int n, std::u16string& text) const;

 private:
  const CDynamicMemoryBlock* m_pBody;
  int m_nCommand = -1;
  std::vector<CInfo> m_records;
};

// The command code a request body carries (its value at byte 20), 0 when
// the body is too short to hold one.
uint32_t RemoteRequestCommand(const CDynamicMemoryBlock& request);
