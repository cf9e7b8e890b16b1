#include "exchange/esestub/RemoteCommandServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "exchange/ESEBackupAPI.h"
#include "exchange/PipeFraming.h"
#include "exchange/RemoteCommandArguments.h"
#include "exchange/esestub/DemoResponder.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/NamedPipe.h"
#include "platform/win32/Process.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "util/RegUtil.h"

CRemoteCommandServer& TheRemoteCommandServer() {
  // Never destroyed: the library's unload hook closes it, and at process
  // exit that hook runs after the destructors of static objects.
  static CRemoteCommandServer* server = new CRemoteCommandServer;
  return *server;
}

CRemoteCommandServer::CRemoteCommandServer(int attempts, DWORD retryDelay)
    : m_nAttempts(attempts), m_dwRetryDelay(retryDelay), m_hPipe(INVALID_HANDLE_VALUE) {}

CRemoteCommandServer::~CRemoteCommandServer() {
  Close();
  if (m_hServerProcess) CloseHandle(m_hServerProcess);
}

KString CRemoteCommandServer::ReadSetting(const TCHAR* name) {
  KString value;
  HKEY key = nullptr;
  if (ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 2, KEY_READ)) {
    TCHAR buffer[4096 / sizeof(TCHAR)];
    if (ruGetValue(key, name, buffer, sizeof buffer)) value = buffer;
    RegCloseKey(key);
  }
  return value;
}

KString CRemoteCommandServer::NewPipeName() {
  std::random_device random;
  KString name;
  name.Format(_T("esebcli2_pipe_%I64u_%08x%08x%08x%08x"), static_cast<uint64_t>(time(nullptr)),
              static_cast<unsigned>(random()), static_cast<unsigned>(random()), static_cast<unsigned>(random()),
              static_cast<unsigned>(random()));
  return name;
}

void CRemoteCommandServer::ClosePipe() {
  if (m_hPipe != INVALID_HANDLE_VALUE) CloseHandle(m_hPipe);
  m_hPipe = INVALID_HANDLE_VALUE;
}

void CRemoteCommandServer::Close() {
  ClosePipe();
  if (m_logState == LOG_OPEN) {
    m_log.write_string(KString(_T("----------------------\r\n")), CHARSET_UNICODE);
    m_log.close();
    m_logState = LOG_NONE;
  }
}

DWORD CRemoteCommandServer::Execute(const CDynamicMemoryBlock& request, CDynamicMemoryBlock& reply,
                                    CReadTarget* target) {
  std::call_once(m_demoOnce, [this] { m_bDemo = ruTextToInt(ReadSetting(_T("CustomBackupApiDemo"))) != 0; });
  CLockGuard<CLockSemaphore> guard(m_lock);
  if (target) target->received = false;
  DWORD status;
  if (m_bDemo) {
    status = ExecuteDemoCommand(request, reply);
  } else {
    status = Send(request);
    if (status == 0) status = Receive(reply, target);
  }
  DWORD replySize = reply.GetSize();
  if (target && target->received) replySize += GetU32(reply.GetData());
  WriteLog(status, request, replySize, m_bDemo);
  return status;
}

DWORD CRemoteCommandServer::LaunchServer(const KString& name) {
  KString exe = GetProgramFolderFileName(_T("esehost"));
  KString library = ReadSetting(_T("64bitApiDll"));
  if (!IsFileExist(exe) || library.IsEmpty() || !IsFileExist(library)) return REMOTE_STATUS_NO_SERVER_FILE;
  KString line;
  line.Format(_T("\"%s\" %s %s"), exe.operator const TCHAR*(), name.operator const TCHAR*(),
              library.operator const TCHAR*());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = 0;  // hidden
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.GetBuffer(0), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return REMOTE_STATUS_NOT_STARTED;
  line.ReleaseBuffer();
  if (process.hThread) CloseHandle(process.hThread);
  if (m_hServerProcess) CloseHandle(m_hServerProcess);
  m_hServerProcess = process.hProcess;
  return 0;
}

DWORD CRemoteCommandServer::Send(const CDynamicMemoryBlock& request) {
  if (m_hPipe == INVALID_HANDLE_VALUE) {
    KString name = ReadSetting(_T("CustomBackupApiPipeName"));
    bool started = false;
    if (name.IsEmpty()) {
      name = NewPipeName();
      DWORD rc = LaunchServer(name);
      if (rc) return rc;
      started = true;
    }
    KString path;
    path.Format(_T("\\\\.\\pipe\\%s"), name.operator const TCHAR*());
    for (int attempt = 0; attempt < m_nAttempts; ++attempt) {
      m_hPipe = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (m_hPipe != INVALID_HANDLE_VALUE) break;
      // An esehost of ours that ended will never offer its pipe.
      if (started && WaitForSingleObject(m_hServerProcess, 0) == WAIT_OBJECT_0) break;
      if (WaitNamedPipeW(path, m_dwRetryDelay))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_hPipe == INVALID_HANDLE_VALUE) return REMOTE_STATUS_NO_PIPE;
  }
  // Length and body in one write, so that esehost wakes once per request.
  unsigned char header[4];
  PutU32(header, request.GetSize());
  if (WritePipeFrame(m_hPipe, header, 4, request.GetData(), request.GetSize())) return 0;
  Close();
  return REMOTE_STATUS_WRITE_FAILED;
}

// A reply read only in part leaves unknown bytes in the pipe, so the pipe is
// closed: the next exchange connects anew instead of reading stale bytes.
DWORD CRemoteCommandServer::Receive(CDynamicMemoryBlock& reply, CReadTarget* target) {
  reply.SetSize(0);
  if (target) target->received = false;
  unsigned char header[8];
  if (!ReadPipe(m_hPipe, header, 8)) {
    ClosePipe();
    return REMOTE_STATUS_READ_FAILED;
  }
  uint32_t length = GetU32(header);
  DWORD status = GetU32(header + 4);
  // A reply is bounded as a request is, but for the bytes of a read, which
  // may fill the caller's buffer: a length beyond that is no reply of
  // esehost's, and nothing is reserved for it.
  const uint64_t bound = std::max<uint64_t>(MAX_REPLY, target ? uint64_t(target->size) + 4 : 0);
  if (length > bound) {
    ClosePipe();
    return REMOTE_STATUS_READ_FAILED;
  }
  // A read's bytes go to the caller's buffer as they arrive: no block of
  // the read's size per call, and no second copy. Only a reply whose count
  // disagrees with its length (never esehost's) is then taken over into the
  // reply block, to be judged as any other.
  if (target && status == 0 && length >= 4 && length - 4 <= target->size && (length == 4 || target->buffer)) {
    if (reply.GetAllocatedSize() < 4 && !reply.Alloc(4)) {
      ClosePipe();
      return REMOTE_STATUS_NO_MEMORY;
    }
    if (!ReadPipeParts(m_hPipe, reply.GetData(), 4, target->buffer, length - 4)) {
      ClosePipe();
      return REMOTE_STATUS_READ_FAILED;
    }
    if (GetU32(reply.GetData()) == length - 4) {
      reply.SetSize(4);
      target->received = true;
      return status;
    }
    reply.SetSize(4);
    if (reply.GetAllocatedSize() < length && !reply.Realloc(length)) {
      ClosePipe();
      return REMOTE_STATUS_NO_MEMORY;
    }
    if (length > 4) memcpy(reply.GetData() + 4, target->buffer, length - 4);
    reply.SetSize(length);
    return status;
  }
  if (reply.GetAllocatedSize() < length && !reply.Realloc(length)) {
    ClosePipe();
    return REMOTE_STATUS_NO_MEMORY;
  }
  if (length && !ReadPipe(m_hPipe, reply.GetData(), length)) {
    reply.SetSize(0);
    ClosePipe();
    return REMOTE_STATUS_READ_FAILED;
  }
  reply.SetSize(length);
  return status;
}

void CRemoteCommandServer::WriteLog(DWORD status, const CDynamicMemoryBlock& request,
                                    const CDynamicMemoryBlock& reply, bool demo) {
  WriteLog(status, request, reply.GetSize(), demo);
}

void CRemoteCommandServer::WriteLog(DWORD status, const CDynamicMemoryBlock& request, DWORD replySize, bool demo) {
  if (m_logState == LOG_UNTRIED) {
    m_logState = LOG_NONE;
    KString path = GetProgramFolderFileName(_T("esestub.log"));
    if (IsFileExist(path)) {
      m_log = CFileAPI::open(path, _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYWR, 0);
      if (m_log.IsOK()) {
        m_log.seek(0, SEEK_END);
        m_logState = LOG_OPEN;
      }
    }
  }
  if (m_logState != LOG_OPEN) return;
  // Demo answers are made up: every one of them says so.
  KString line = KString::GetStringFromANSI(((demo ? "DEMO " : "") + ExchangeLogLine(status, request, replySize)).c_str());
  m_log.write_string(line, CHARSET_UNICODE);
}
