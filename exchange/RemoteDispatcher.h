#pragma once
// esehost's side of the pipe protocol: reading requests, answering them by
// calling the bound ESE library, writing replies and the exchange log.

#include "platform/win32/WinTypes.h"

class CDynamicMemoryBlock;
class CESEBackupAPI;
class CFileHandle;

// Reads one request frame. False when the read fails or the announced
// length is above the limit (serving then ends).
bool ReadRemoteRequest(HANDLE pipe, CDynamicMemoryBlock& request);
// Writes the reply frame; failures are left for the next read to find.
bool WriteRemoteReply(HANDLE pipe, DWORD status, const CDynamicMemoryBlock& reply);
// Answers one request; the status, with the reply body in `reply`.
DWORD DispatchRemoteCommand(const CDynamicMemoryBlock& request, CDynamicMemoryBlock& reply, CESEBackupAPI* api);
