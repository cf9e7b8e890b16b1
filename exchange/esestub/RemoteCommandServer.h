#pragma once
// esestub's one connection to esehost. On the first forwarded call it
// connects to the pipe named by "CustomBackupApiPipeName", or starts its own
// esehost (in the program's folder) under a fresh random pipe name; then it
// runs every exchange under one lock and writes the optional exchange log
// "esestub.log" (only when that file exists in the program's folder).
// Settings are values of the information store's service key.

#include <mutex>

#include "exchange/RemoteCommandArguments.h"
#include "platform/win32/WinTypes.h"
#include "util/FileHandle.h"
#include "util/KString.h"
#include "util/LockSemaphore.h"

class CDynamicMemoryBlock;

class CRemoteCommandServer {
 public:
  // `attempts` tries to open the pipe, each followed by a wait of up to
  // `retryDelay` ms for it to appear.
  explicit CRemoteCommandServer(int attempts = 30, DWORD retryDelay = 1000);
  CRemoteCommandServer(const CRemoteCommandServer&) = delete;
  CRemoteCommandServer& operator=(const CRemoteCommandServer&) = delete;
  virtual ~CRemoteCommandServer();

  // Where the bytes of a read's reply ([count][bytes]) may go instead of the
  // reply: when the exchange succeeds and the count fits `size` and matches
  // the reply's length, the count alone stays in the reply and `received`
  // says that `buffer` holds the bytes. Any other reply is read whole.
  struct CReadTarget {
    void* buffer = nullptr;
    DWORD size = 0;
    bool received = false;
  };

  // The longest reply read into the reply block (a read's bytes may also
  // fill the caller's buffer): the bound of a request.
  static constexpr uint32_t MAX_REPLY = REMOTE_MAX_REQUEST;

  // One whole exchange; the status (the reply's, or the bridge's own). A
  // reply longer than it may be fails with REMOTE_STATUS_READ_FAILED, its
  // pipe closed.
  DWORD Execute(const CDynamicMemoryBlock& request, CDynamicMemoryBlock& reply, CReadTarget* target = nullptr);
  // Closes the pipe and the log (which gets its closing line of dashes).
  void Close();

  static KString ReadSetting(const TCHAR* name);
  DWORD Send(const CDynamicMemoryBlock& request);
  DWORD Receive(CDynamicMemoryBlock& reply, CReadTarget* target = nullptr);
  DWORD LaunchServer(const KString& name);
  void WriteLog(DWORD status, const CDynamicMemoryBlock& request, const CDynamicMemoryBlock& reply, bool demo);
  void WriteLog(DWORD status, const CDynamicMemoryBlock& request, DWORD replySize, bool demo);

  // A pipe name that cannot be guessed: time and 128 random bits.
  static KString NewPipeName();

 private:
  void ClosePipe();

  int m_nAttempts;
  DWORD m_dwRetryDelay;
  HANDLE m_hPipe;
  HANDLE m_hServerProcess = nullptr;  // the esehost this connection started
  CAutoCloseFileHandle m_log;
  enum { LOG_UNTRIED, LOG_OPEN, LOG_NONE } m_logState = LOG_UNTRIED;
  CLockSemaphore m_lock;
  std::once_flag m_demoOnce;
  bool m_bDemo = false;
};

// The library's connection; unloading the library closes it.
CRemoteCommandServer& TheRemoteCommandServer();
