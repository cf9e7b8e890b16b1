/*
 * A single thread accepts one client at a time, reads its message, hangs up and passes an accepted
 * name to the GUI thread. Start sets up the pipe, handler and flags before that thread exists.
 * Stop must get the thread out of a blocking connect and, when called on the GUI thread, keep
 * pumping until it finishes: m_bStop carries the request, m_bFinished the answer. Send is the
 * client side and needs no object.
 */
#include "gui/InstanceChannel.h"

#include <cstring>
#include <string>

#include "gui/StartupLog.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/Handle.h"
#include "platform/win32/NamedPipe.h"

const TCHAR* const CInstanceChannel::kAcceptedMessages[] = {_T("QVRX"), _T("CDPSHOW"), _T("CDPRELOAD"), _T("NASHOW")};

KString CInstanceChannel::MakePipePath(const TCHAR* pipeName) {
  KString path = _T("\\\\.\\pipe\\");
  path += pipeName;
  return path;
}

BOOL CInstanceChannel::IsAccepted(const KString& message) {
  for (const TCHAR* accepted : kAcceptedMessages)
    if (message == accepted) return TRUE;
  return FALSE;
}

BOOL CInstanceChannel::Start(const TCHAR* pipeName, Handler handler) {
  Stop();
  m_strPath = MakePipePath(pipeName);
  HANDLE pipe = CreateNamedPipeW(m_strPath, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE || !pipe) return FALSE;
  m_hPipe = pipe;
  m_Handler = std::move(handler);
  m_bStop = false;
  m_bFinished = false;
  m_Thread = std::thread([this] { Serve(); });
  return TRUE;
}

void CInstanceChannel::Stop() {
  if (!m_hPipe) return;
  m_bStop = true;
  // The serving thread waits for a client: one more, with nothing to say,
  // lets it see the stop.
  if (!m_bFinished) {
    HANDLE wake = CreateFileW(m_strPath, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (wake != INVALID_HANDLE_VALUE) CloseHandle(wake);
  }
  // A message being handed to the GUI thread waits for that thread.
  if (ui::IsGuiThread()) ui::PumpMessagesUntil([this] { return m_bFinished.load(); });
  // The thread uses m_hPipe until it ends, so the handle is closed only after the join.
  if (m_Thread.joinable()) m_Thread.join();
  CloseHandle(m_hPipe);
  m_hPipe = nullptr;
}

KString CInstanceChannel::ReadMessage() {
  char text[kMaxMessageLength + 1];
  DWORD length = 0;
  // A byte pipe may deliver a message in pieces, so reading goes on until a line feed, 64 bytes,
  // or a failed or empty read. For "QVRX\n" length becomes 5 and the line feed at index 4 turns
  // into the terminator.
  while (length < static_cast<DWORD>(kMaxMessageLength)) {
    DWORD read = 0;
    if (!ReadFile(m_hPipe, text + length, static_cast<DWORD>(kMaxMessageLength) - length, &read, nullptr) ||
        read == 0)
      break;
    length += read;
    if (memchr(text, '\n', length)) break;
  }
  text[length] = 0;
  char* end = static_cast<char*>(memchr(text, '\n', length));
  if (end) *end = 0;
  KString message;
  for (const char* c = text; *c; ++c) message += static_cast<TCHAR>(static_cast<unsigned char>(*c));
  return message;
}

void CInstanceChannel::Serve() {
  while (!m_bStop) {
    // ERROR_PIPE_CONNECTED means a client arrived before this call, which counts as a connection.
    if (!ConnectNamedPipe(m_hPipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) break;
    if (m_bStop) break;
    const KString message = ReadMessage();
    DisconnectNamedPipe(m_hPipe);
    if (!IsAccepted(message)) {
      ++m_nDropped;
      KString note;
      note.Format(_T("A message that OVShell does not take from other programs was dropped (%d characters)"),
                  message.GetLength());
      WriteStartupLog(note);
      continue;
    }
    // The block refers to the local message, so it has to run before this iteration ends.
    if (m_Handler) ui::RunOnGuiThread([this, &message] { m_Handler(message); });
  }
  // Set before the wake-up, so that a GUI thread pumping in Stop finds it true when it checks
  // again.
  m_bFinished = true;
  ui::WakeGuiThread();
}

BOOL CInstanceChannel::Send(const TCHAR* pipeName, const TCHAR* message, DWORD waitMs) {
  const KString path = MakePipePath(pipeName);
  if (!WaitNamedPipeW(path, waitMs)) return FALSE;
  HANDLE pipe = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return FALSE;
  std::string bytes;
  for (const TCHAR* c = message; c && *c; ++c) bytes += static_cast<char>(*c & 0x7F);
  bytes += '\n';
  DWORD written = 0;
  const BOOL sent = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
  CloseHandle(pipe);
  return sent;
}
