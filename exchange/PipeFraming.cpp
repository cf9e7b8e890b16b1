#include "exchange/PipeFraming.h"

#include <cstdio>

#include "exchange/RemoteCommandArguments.h"
#include "platform/win32/FileHandle.h"
#include "util/DynamicMemoryBlock.h"

bool ReadPipe(HANDLE pipe, void* buffer, DWORD n) {
  auto* at = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  while (done < n) {
    DWORD read = 0;
    if (!ReadFile(pipe, at + done, n - done, &read, nullptr) && GetLastError() != ERROR_MORE_DATA) return false;
    if (read == 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return false;
    }
    done += read;
  }
  return true;
}

bool WritePipe(HANDLE pipe, const void* buffer, DWORD n) {
  if (n == 0) return true;
  DWORD written = 0;
  return WriteFile(pipe, buffer, n, &written, nullptr) && written == n;
}

void PutU32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetU32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

std::string ExchangeLogLine(DWORD status, const CDynamicMemoryBlock& request, const CDynamicMemoryBlock& reply) {
  char line[64];
  snprintf(line, sizeof line, "%08X: %5u, %10u, %10u\r\n", static_cast<unsigned>(status),
           static_cast<unsigned>(RemoteRequestCommand(request)), request.GetSize(), reply.GetSize());
  return line;
}
