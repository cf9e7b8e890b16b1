#pragma once
// Byte framing on a pipe handle, shared by esestub and esehost.

#include <string>

#include "platform/win32/WinTypes.h"

class CDynamicMemoryBlock;

// True when exactly n bytes were read. A peer that closed the pipe before
// they all arrived fails the read (never a loop on empty reads).
bool ReadPipe(HANDLE pipe, void* buffer, DWORD n);
// Exactly headSize bytes into head, then bodySize into body, as ReadPipe
// reads them (one call on a named pipe).
bool ReadPipeParts(HANDLE pipe, void* head, DWORD headSize, void* body, DWORD bodySize);
// True when n is 0, or when all n bytes were written.
bool WritePipe(HANDLE pipe, const void* buffer, DWORD n);
// A frame's header and body as one write (a reader woken for the header
// alone would wait a second time for the body), without joining them first.
bool WritePipeFrame(HANDLE pipe, const void* head, DWORD headSize, const void* body, DWORD bodySize);

// Little-endian u32 into a buffer and back.
void PutU32(unsigned char* at, uint32_t value);
uint32_t GetU32(const unsigned char* at);

// The exchange log line both sides write: status, command code, request body
// length and reply body length, "%08X: %5u, %10u, %10u\r\n".
std::string ExchangeLogLine(DWORD status, const CDynamicMemoryBlock& request, const CDynamicMemoryBlock& reply);
std::string ExchangeLogLine(DWORD status, const CDynamicMemoryBlock& request, DWORD replySize);
