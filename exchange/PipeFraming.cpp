/*
 * Moves exact byte counts over a pipe and formats the log line for an exchange. Reads and framed
 * writes first ask whether the handle is a connected named pipe: if so, the platform helper takes
 * both parts in one call, otherwise plain ReadFile and WriteFile are used. Failure is a false
 * result, and bytes already transferred are not put back.
 */
#include "exchange/PipeFraming.h"

#include <cstdio>
#include <vector>

#include "exchange/RemoteCommandArguments.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/NamedPipe.h"
#include "util/DynamicMemoryBlock.h"

bool ReadPipe(HANDLE pipe, void* buffer, DWORD n) {
  auto* at = static_cast<unsigned char*>(buffer);
  if (n == 0) return true;
  // Straight on the pipe: the kernel gathers the whole count in one call,
  // where ReadFile returns after each piece.
  if (IsConnectedNamedPipe(pipe)) return ReadNamedPipeParts(pipe, at, n, nullptr, 0);
  DWORD done = 0;
  while (done < n) {
    DWORD read = 0;
    // ERROR_MORE_DATA means a message larger than the space asked for. The bytes delivered still
    // count, and the loop fetches the rest.
    if (!ReadFile(pipe, at + done, n - done, &read, nullptr) && GetLastError() != ERROR_MORE_DATA) return false;
    if (read == 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return false;
    }
    done += read;
  }
  return true;
}

bool ReadPipeParts(HANDLE pipe, void* head, DWORD headSize, void* body, DWORD bodySize) {
  if (IsConnectedNamedPipe(pipe)) return ReadNamedPipeParts(pipe, head, headSize, body, bodySize);
  // The body is not read once the header has failed.
  return ReadPipe(pipe, head, headSize) && ReadPipe(pipe, body, bodySize);
}

bool WritePipe(HANDLE pipe, const void* buffer, DWORD n) {
  if (n == 0) return true;
  DWORD written = 0;
  // A short write counts as failure; the remainder is not sent.
  return WriteFile(pipe, buffer, n, &written, nullptr) && written == n;
}

bool WritePipeFrame(HANDLE pipe, const void* head, DWORD headSize, const void* body, DWORD bodySize) {
  const auto* headBytes = static_cast<const unsigned char*>(head);
  const auto* bodyBytes = static_cast<const unsigned char*>(body);
  // Handled first so that body may be null when bodySize is 0.
  if (bodySize == 0) return WritePipe(pipe, head, headSize);
  if (IsConnectedNamedPipe(pipe)) return WriteNamedPipeParts(pipe, head, headSize, body, bodySize);
  // Any other handle gets the frame joined, still in one write.
  std::vector<unsigned char> frame(headBytes, headBytes + headSize);
  frame.insert(frame.end(), bodyBytes, bodyBytes + bodySize);
  return WritePipe(pipe, frame.data(), static_cast<DWORD>(frame.size()));
}

// Shifting rather than copying memory fixes the byte order on any host: 0x43211234 is stored as 34
// 12 21 43.
void PutU32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetU32(const unsigned char* at) {
  // Each byte is widened before shifting, since a byte promoted to signed int could overflow at 24
  // bits.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

std::string ExchangeLogLine(DWORD status, const CDynamicMemoryBlock& request, const CDynamicMemoryBlock& reply) {
  return ExchangeLogLine(status, request, reply.GetSize());
}

std::string ExchangeLogLine(DWORD status, const CDynamicMemoryBlock& request, DWORD replySize) {
  // The longest line takes 46 characters, 8 for the status, 30 for three ten-digit numbers and 8
  // for separators and line end, so 64 leaves room.
  char line[64];
  snprintf(line, sizeof line, "%08X: %5u, %10u, %10u\r\n", static_cast<unsigned>(status),
           static_cast<unsigned>(RemoteRequestCommand(request)), request.GetSize(), static_cast<unsigned>(replySize));
  return line;
}
