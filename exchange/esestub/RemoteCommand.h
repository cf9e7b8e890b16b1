#pragma once
// One forwarded call: the request being built and the reply being read.
// Records handed to the caller are built here in the interface's layout.

#include <cstdint>

#include "exchange/ESEBackupTypes.h"
#include "exchange/esestub/RemoteCommandServer.h"
#include "util/DynamicMemoryBlock.h"

class CRemoteCommand {
 public:
  explicit CRemoteCommand(int command);
  virtual ~CRemoteCommand() = default;

  // Writers; each appends one record. AddRecord appends nothing (0) for
  // absent data or a length of 0.
  int AddRecord(uint32_t type, const void* data, uint32_t length);
  int AddString(const WCHAR* text);
  int AddMultiString(const WCHAR* text);
  int AddContextHandle(HCCX handle);
  int AddFileHandle(void* handle);
  int AddInt64(uint64_t value);
  int AddDword(DWORD value);
  int AddGuid(const GUID& guid);
  int AddRaw(const void* data, DWORD length);

  // Runs the exchange on `server` (the library's connection by default).
  // A read may name where its bytes go (see CRemoteCommandServer).
  DWORD Execute(CRemoteCommandServer* server = nullptr, CRemoteCommandServer::CReadTarget* target = nullptr);

  // Readers over the reply; each advances the cursor.
  const unsigned char* TakeReplyBytes(uint32_t n);
  uint32_t RemainingBytes() const;
  DWORD ReadDword();
  uint64_t ReadInt64();
  GUID ReadGuid();
  bool ReadBytes(void* target, uint32_t n);
  // A new handle block holding the next n bytes (null when fewer remain).
  void* ReadHandle(uint32_t n);
  // A calloc'd copy of the text at the cursor; null when it has no
  // terminator inside the reply.
  WCHAR* ReadString();
  // The rest of the reply as a calloc'd multi-string; null when 5 bytes or
  // fewer remain.
  WCHAR* ReadMultiString();

  ESE_NODE* ReadNode();
  ESE_NODE* ReadNodeTree();
  ESE_INSTANCE* ReadInstances(DWORD* count);
  bool ReadInstance(ESE_INSTANCE& instance);
  bool ReadDatabase(ESE_DATABASE& database);

  CDynamicMemoryBlock& Request() { return m_request; }
  CDynamicMemoryBlock& Reply() { return m_reply; }

 private:
  // The length of the text at the cursor in units, with its terminator; 0
  // when none lies inside the reply.
  uint32_t TextUnits() const;

  CDynamicMemoryBlock m_request;
  CDynamicMemoryBlock m_reply;
  uint32_t m_nCursor = 0;
};

void FreeNodeTree(ESE_NODE* tree);
void FreeInstances(ESE_INSTANCE* instances, DWORD count);

// Handle blocks: 8 bytes holding a 64-bit handle of esehost's side; their
// address is the 32-bit caller's handle. They stay valid until the library
// is unloaded, since callers may pass a handle again after ending it.
void* NewHandleBlock(const void* bytes);
