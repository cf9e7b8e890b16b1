#pragma once
// Byte framing on a pipe handle, shared by esestub and esehost.

#include <string>

#include "platform/win32/WinTypes.h"

class CDynamicMemoryBlock;

// True when exactly n bytes were read. A peer that closed the pipe before
// they all arrived fails the read (never a loop on empty reads).
bool ReadPipe(HANDLE pipe, void* buffer, DWORD n);
// True when n is 0, or when all n bytes were written.
bool WritePipe(HANDLE pipe, const void* buffer, DWORD n);

// Little-endian u32 into a buffer and back.
void PutU32(unsigned char* at, uint32_t value);
uint32_t GetU32(const unsigned char* at);

// The exchange log line both sides write: status, command code, request body
// length and reply body length, "%08X: %5u, %10u, %10u\r\n".
std::string ExchangeLogLine(DWORD status, const CDynamicMemoryBlock& request, const CDynamicMemoryBlock& reply);
