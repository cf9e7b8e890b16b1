/*
 * Gives the Windows-shaped calls their shared vocabulary: integer names of fixed width, opaque
 * handles, error codes, access rights and small plain records. A failing call hands back a
 * sentinel such as FALSE or WAIT_FAILED and leaves the reason in the thread's last error, which
 * SetLastError stores and GetLastError reads. Read that reason before making another call that may
 * replace it. Win32ErrorFromErrno brings POSIX failures into the same set of codes, and
 * HRESULT_FROM_WIN32 carries those codes on into the form that SUCCEEDED and FAILED test.
 */
#pragma once
// The basic Windows types, constants and the per-thread last error, as our
// Windows-shaped code expects them. Sizes follow the Windows data model
// (LONG and DWORD are 32 bits even where `long` is 64).

#include <cstddef>
#include <cstdint>

// An int, not a bool: any nonzero value counts as true, so test against FALSE or zero and never
// for equality with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Unsigned, so 0 - 1 wraps to 4294967295. It is not `unsigned long` here, so printing it with %lu
// needs a cast.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t __int64;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
// One UTF-16 code unit, where wchar_t on Linux is 32 bits wide. Literals therefore take the u
// prefix, the wcs* functions do not accept this type, and a character above U+FFFF fills two
// units.
typedef char16_t WCHAR;
typedef void* LPVOID;
typedef const void* LPCVOID;
// The handle types and LPVOID are all plain void*, so the compiler neither reports one passed for
// another nor allows overloads that differ only in them.
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HINSTANCE;
// The _PTR integers are as wide as a pointer, so a pointer survives the trip through them; a DWORD
// would cut it to 32 bits in a 64-bit build.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
// An integer of pointer width in spite of its name; the pointer to a DWORD is LPDWORD.
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

#ifdef UNICODE
// UNICODE must be set alike in all units that share a signature with TCHAR, or the caller and the
// definition disagree on the type and do not link.
typedef WCHAR TCHAR;
// Pastes u, not L, so that _T("a") becomes u"a" and matches WCHAR.
#define __OVT(x) u##x
#else
typedef char TCHAR;
#define __OVT(x) x
#endif
#ifndef _T
// The extra step through __OVT lets an argument that is itself a macro expand first; pasting here
// directly would turn NAME into uNAME.
#define _T(x) __OVT(x)
#endif
#ifndef TEXT
#define TEXT(x) __OVT(x)
#endif
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
// Counts the terminating NUL, so 259 characters fit. Linux paths can be longer.
#define MAX_PATH 260
#endif

// A macro because a reinterpret_cast cannot be used in a constexpr. It is not null, so a null test
// does not catch it, while CreateEventW reports failure with null.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// Has the same bits as WAIT_FAILED; this one is a timeout passed in, the other a result handed
// back.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
// The base of a range: a wait on several handles returns it plus the index, so index 2 gives 2.
// Abandoned mutexes count from 0x80 in the same way, so index 1 gives 0x81.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;

// Win32 error codes that our stand-ins report.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_PIPE_BUSY = 231;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_PARTIAL_COPY = 299;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_INVALID_PASSWORD = 86;
constexpr DWORD ERROR_LOGON_FAILURE = 1326;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD ERROR_TIMEOUT = 1460;

// The thread's last error, as GetLastError/SetLastError keep it.
DWORD GetLastError();
// Where a result of 0 can also mean success, set the error to 0 before the call and look at it
// afterwards.
void SetLastError(DWORD error);

// errno of a failed POSIX call as the nearest Win32 error code.
DWORD Win32ErrorFromErrno(int err);

// 16 bytes without padding (4 + 2 + 2 + 8). The first three fields are numbers in the machine's
// byte order, so on a little-endian machine their bytes in memory run opposite to the written
// form; Data4 is in written order.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// Months count from 1 and weekdays from 0 for Sunday. The weekday stands between month and day, so
// a positional initialiser must not leave it out.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
struct FILETIME {
  // Widen the high half before shifting it by 32: high 1 and low 2 make 4294967298. The struct is
  // aligned for 32-bit fields only, so join the halves rather than cast its address to a 64-bit
  // pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// A plain function pointer: a lambda converts to it only when it captures nothing, so state
// travels through `parameter`.
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

// Standard and generic access rights (registry keys, files, kernel objects).
typedef DWORD ACCESS_MASK;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD WRITE_OWNER = 0x00080000;
constexpr DWORD SYNCHRONIZE = 0x00100000;
// The four rights from DELETE to WRITE_OWNER together; adding SYNCHRONIZE gives the 0x001F0000 of
// STANDARD_RIGHTS_ALL.
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
// Read, write and execute share one bit, so a mask cannot tell by it which of them was asked for.
constexpr DWORD STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_EXECUTE = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_ALL = 0x001F0000;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
// The top bit, which turns negative in a LONG; test it with & and not by comparing with zero.
constexpr DWORD GENERIC_READ = 0x80000000;

// Security descriptors do not apply here; the record is accepted and its
// inheritance flag honoured where a handle can be inherited.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* PSECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// 64-bit values in two halves, as the file-position and disk-space calls take them.
union LARGE_INTEGER {
  // The unnamed struct lets callers write v.LowPart directly. Low before high matches QuadPart on
  // a little-endian machine: -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
};
typedef LARGE_INTEGER* PLARGE_INTEGER;
// Both halves are unsigned here: 5368709120 bytes (5 GiB) read as HighPart 1 and LowPart
// 1073741824.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  ULONGLONG QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;

// Further Win32 error codes of the file, volume and privilege calls.
constexpr DWORD ERROR_INVALID_BLOCK = 9;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_CURRENT_DIRECTORY = 16;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_DEV_NOT_EXIST = 55;
constexpr DWORD ERROR_CANNOT_MAKE = 82;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_EAS_NOT_SUPPORTED = 282;
constexpr DWORD ERROR_UNRECOGNIZED_VOLUME = 1005;
// Tape and removable-medium codes.
constexpr DWORD ERROR_CRC = 23;
constexpr DWORD ERROR_END_OF_MEDIA = 1100;
constexpr DWORD ERROR_FILEMARK_DETECTED = 1101;
constexpr DWORD ERROR_BEGINNING_OF_MEDIA = 1102;
constexpr DWORD ERROR_NO_DATA_DETECTED = 1104;
constexpr DWORD ERROR_INVALID_BLOCK_LENGTH = 1106;
constexpr DWORD ERROR_MEDIA_CHANGED = 1110;
constexpr DWORD ERROR_NO_MEDIA_IN_DRIVE = 1112;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_UNRECOGNIZED_MEDIA = 1785;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
constexpr DWORD ERROR_INVALID_ACL = 1336;
constexpr DWORD ERROR_INVALID_SID = 1337;
constexpr DWORD ERROR_INVALID_SECURITY_DESCR = 1338;

// Locale identifiers; only the defaults below are known here.
typedef DWORD LCID;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// COM-style results of the shell functions.
typedef LONG HRESULT;
constexpr HRESULT S_OK = 0;
// A success code although it is not zero: SUCCEEDED accepts it, while a comparison with S_OK does
// not.
constexpr HRESULT S_FALSE = 1;
// The value does not fit a LONG as a positive number; the cast keeps its bits, and the set top bit
// makes it negative, which is what FAILED looks for.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
// The same value that HRESULT_FROM_WIN32 makes of ERROR_OUTOFMEMORY (14 is 0x0E), as E_INVALIDARG
// is that of ERROR_INVALID_PARAMETER (87 is 0x57).
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Error 5 becomes 0x80070005. Zero stays S_OK, and a value with the top bit set is taken for an
// HRESULT and passes unchanged, so converting twice does no harm. Other codes keep only their low
// 16 bits.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return static_cast<LONG>(error) <= 0 ? static_cast<HRESULT>(error)
                                       : static_cast<HRESULT>((error & 0x0000FFFFu) | 0x80070000u);
}

// Error of a program file that cannot be run.
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;

// Errors of run-time bound libraries and of the service control manager.
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_SERVICE_NO_THREAD = 1054;
constexpr DWORD ERROR_INVALID_SERVICE_ACCOUNT = 1057;
constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
constexpr DWORD ERROR_SERVICE_LOGON_FAILED = 1069;
constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
