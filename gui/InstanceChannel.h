#pragma once
// CInstanceChannel: how other processes of the same user reach a running
// OVShell. The first OVShell of a user serves the named pipe "OVShell"
// (a socket in the user's private pipe folder whose peers are checked with
// SO_PEERCRED, platform/win32/NamedPipe.h); a later one finds the name taken
// and serves nothing. A sender writes the name of one registered message,
// ended by a line feed ("QVRX\n"), and closes. Only the names of
// kAcceptedMessages are handed on, on the GUI thread; anything else is
// written to the start-up log and dropped.
#include <atomic>
#include <functional>
#include <thread>

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class CInstanceChannel {
 public:
  // The handler of an accepted message, called on the GUI thread.
  using Handler = std::function<void(const KString& message)>;

  // The messages another process may send: "QVRX" (close now),
  // "CDPSHOW" (the continuous-protection tool: read your file again and
  // show your window), "CDPRELOAD" (read your file again) and "NASHOW"
  // (the network administration console: come to the front).
  static const TCHAR* const kAcceptedMessages[];
  static constexpr int kMaxMessageLength = 64;

  CInstanceChannel() = default;
  CInstanceChannel(const CInstanceChannel&) = delete;
  CInstanceChannel& operator=(const CInstanceChannel&) = delete;
  ~CInstanceChannel() { Stop(); }

  // Serves the pipe of that name. FALSE when another process of the user
  // serves it already (or no pipe folder can be had).
  BOOL Start(const TCHAR* pipeName, Handler handler);
  // Ends the serving thread; delivers the GUI-thread calls it waits for
  // meanwhile, so it may be called from the GUI thread at any time.
  void Stop();
  BOOL IsServing() const { return m_hPipe != nullptr; }
  // The number of messages dropped (not accepted).
  int GetDroppedCount() const { return m_nDropped.load(); }

  // Sends one message to the process of this user that serves the pipe,
  // waiting up to `waitMs` for it to be free. FALSE when nobody serves it.
  static BOOL Send(const TCHAR* pipeName, const TCHAR* message, DWORD waitMs = 2000);
  static BOOL IsAccepted(const KString& message);
  // "\\.\pipe\<name>".
  static KString MakePipePath(const TCHAR* pipeName);

 private:
  void Serve();
  KString ReadMessage();

  KString m_strPath;
  HANDLE m_hPipe = nullptr;
  Handler m_Handler;
  std::thread m_Thread;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bFinished{false};
  std::atomic<int> m_nDropped{0};
};

// The pipe name of OVShell.
constexpr const TCHAR* kOVShellPipeName = _T("OVShell");
