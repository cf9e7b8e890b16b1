// esehost: serves one esestub connection on a pipe, calling the 64-bit ESE
// backup client library for it. Command line: the pipe name, one blank, the
// library path (which may hold blanks). Exit codes: 0 served and ended,
// 1 bad command line, 2 no such library, 3 the pipe cannot be created.

#include <memory>
#include <string>

#include "exchange/ESEBackupAPI.h"
#include "exchange/PipeFraming.h"
#include "exchange/RemoteDispatcher.h"
#include "platform/win32/NamedPipe.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileHandle.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "platform/win32/PendingMoves.h"

namespace {

// The command line as one string, as the process was started with it.
std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace

int main(int argc, char** argv) {
  // Moves and deletions left for the next start (files that were in use).
  ExecutePendingFileOperations();
  std::string line = CommandTail(argc, argv);
  size_t blank = line.find(' ');
  if (blank == std::string::npos || blank == 0) return 1;
  std::string pipeName = "\\\\.\\pipe\\" + line.substr(0, blank);
  std::string library = line.substr(blank + 1);
  if (!IsFileExist(library.c_str())) return 2;

  CDynamicMemoryBlock request(10240), reply(10240);
  HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_WRITE_THROUGH,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0x20000,
                                 0x20000, 1000000, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 3;
  auto api = std::make_unique<CESEBackupAPI>(nullptr, nullptr, library.c_str());

  KString logPath = GetProgramFolderFileName("esehost.log");
  CAutoCloseFileHandle log;
  if (IsFileExist(logPath)) {
    log = CFileAPI::open(logPath, _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYWR, 0);
    if (log.IsOK()) log.seek(0, SEEK_END);
  }

  if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
    while (ReadRemoteRequest(pipe, request)) {
      reply.SetSize(0);
      DWORD status = DispatchRemoteCommand(request, reply, api.get());
      if (log.IsOK()) {
        std::string entry = ExchangeLogLine(status, request, reply);
        log.write(entry.data(), static_cast<unsigned>(entry.size()));
      }
      WriteRemoteReply(pipe, status, reply);
    }
  }
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
  api.reset();
  return 0;
}
