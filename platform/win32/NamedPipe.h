#pragma once
// Named pipes: "\\.\pipe\NAME" is a Unix-domain stream socket NAME in the
// user's pipe folder ($XDG_RUNTIME_DIR/ovindo/pipes, or
// $OVINDO_HOME/run/user/ovindo/pipes, mode 0700). Only byte mode and
// blocking input and output are offered.
//
// How the Windows notions map here:
// - A pipe instance is one listening socket. While a client is connected to
//   it the name is taken off the folder, so a second client finds no pipe
//   (ERROR_FILE_NOT_FOUND, as when the server is gone) and waits with
//   WaitNamedPipeW; DisconnectNamedPipe puts the name back. One instance per
//   name: a name another server holds cannot be created (ERROR_ACCESS_DENIED).
// - The server accepts only peers of its own user (SO_PEERCRED); a client of
//   another user is dropped and the server keeps waiting. The client checks
//   the server's user the same way.
// - Handles are file handles: ReadFile returns what has arrived (at least one
//   byte, 0 bytes when the peer closed), WriteFile writes everything.
// - A write to a pipe whose peer went away fails (ERROR_BROKEN_PIPE) instead
//   of ending the process. No write raises SIGPIPE, so the process's own
//   handling of that signal is left as it is (a library that uses pipes
//   must not change it for the program that loaded it).
// - Names: one file name (no '/', not "." or ".."), at most 200 bytes.

#include <string>

#include "platform/win32/FileHandle.h"
#include "platform/win32/WinTypes.h"

constexpr DWORD PIPE_ACCESS_INBOUND = 0x1;
constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x2;
constexpr DWORD PIPE_ACCESS_DUPLEX = 0x3;
constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;

constexpr DWORD PIPE_TYPE_BYTE = 0x0;
constexpr DWORD PIPE_TYPE_MESSAGE = 0x4;
constexpr DWORD PIPE_READMODE_BYTE = 0x0;
constexpr DWORD PIPE_READMODE_MESSAGE = 0x2;
constexpr DWORD PIPE_WAIT = 0x0;
constexpr DWORD PIPE_NOWAIT = 0x1;
constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;

constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0x0;
constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFF;

constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_BAD_PIPE = 230;
constexpr DWORD ERROR_PIPE_CONNECTED = 535;

// The server end. Message mode, non-blocking mode and overlapped input and
// output fail with ERROR_NOT_SUPPORTED; a path that is not "\\.\pipe\NAME"
// with ERROR_INVALID_NAME. The sizes, the instance count and the time-out
// are accepted and not used.
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES security);
HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES security);

// Waits for a client of the server's own user (`overlapped` must be null).
// FALSE with ERROR_PIPE_CONNECTED when one is connected already.
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
// Drops the connected client and offers the name to the next one.
BOOL DisconnectNamedPipe(HANDLE pipe);

// Waits until the pipe exists and has no client, up to `timeOut` ms
// (NMPWAIT_USE_DEFAULT_WAIT: 50 ms); FALSE with ERROR_SEM_TIMEOUT after it.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut);
BOOL WaitNamedPipeA(LPCSTR name, DWORD timeOut);

// The client end, as CreateFile opens it: true when `path` is a pipe path
// ("\\.\pipe\" in either case), which CreateFile then hands to
// OpenNamedPipeClient. Errors: ERROR_FILE_NOT_FOUND (no such pipe, or it has
// a client), ERROR_PIPE_BUSY (a pipe file without a server), ERROR_ACCESS_DENIED
// (a server of another user).
bool IsNamedPipePath(const WCHAR* path);
bool IsNamedPipePath(const char* path);
HANDLE OpenNamedPipeClient(const WCHAR* path, DWORD access, DWORD disposition);
HANDLE OpenNamedPipeClient(const char* path, DWORD access, DWORD disposition);

// Whole transfers on a connected pipe end (a client, or a server with its
// client), where ReadFile returns after each piece that arrived and a frame
// in two buffers would take two writes:
// - IsConnectedNamedPipe: true for such a handle.
// - ReadNamedPipeParts: exactly headSize bytes into head, then bodySize into
//   body; FALSE with ERROR_BROKEN_PIPE when the peer closed before all came.
// - WriteNamedPipeParts: head and body in one write, all of both.
// Either fails with ERROR_INVALID_HANDLE on any other handle.
bool IsConnectedNamedPipe(HANDLE pipe);
BOOL ReadNamedPipeParts(HANDLE pipe, void* head, DWORD headSize, void* body, DWORD bodySize);
BOOL WriteNamedPipeParts(HANDLE pipe, const void* head, DWORD headSize, const void* body, DWORD bodySize);

// The folder of the pipes (made with mode 0700 when missing), "" when none
// can be had.
std::string NamedPipeFolder();
