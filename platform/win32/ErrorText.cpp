/*
 * Turns Win32 and socket error codes into English text. Both FormatMessage functions take the same
 * path: Check validates the request and finds the text through SystemErrorText, then the caller
 * appends a line break, tests the buffer size and copies. A failure returns 0 with the reason in
 * the last error and leaves the buffer untouched. The only data is a constant table, so the
 * lookups here change no shared state apart from the last error that Check and its callers set.
 */
#include "platform/win32/ErrorText.h"

#include <cstring>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/Socket.h"

namespace {

// One row of the table. The texts are string literals without a line end, so SystemErrorText can
// hand out the pointer with nothing for the caller to free, and the FormatMessage functions add
// the line break themselves.
struct ErrorEntry {
  // Matched by equality alone, so rows may stand in any order; if a code appeared twice, the
  // earlier row would win.
  DWORD code;
  const char* text;
};

// In the words Windows uses, except where those name a mechanism of Windows
// that this system does not have (overlapped I/O, another process's memory):
// there the text says what happened here, as a user reads it beside a
// device or a file.
const ErrorEntry kErrors[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_BLOCK, "The storage control block address is invalid."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
    {ERROR_CURRENT_DIRECTORY, "The directory cannot be removed."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_DEV_NOT_EXIST, "The specified network resource or device is no longer available."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_CANNOT_MAKE, "The directory or file cannot be created."},
    {ERROR_INVALID_PASSWORD, "The specified network password is not correct."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_PIPE_BUSY, "All pipe instances are busy."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_PIPE_NOT_CONNECTED, "No process is on the other end of the pipe."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_EAS_NOT_SUPPORTED, "The file system does not support extended attributes."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_PARTIAL_COPY, "Only part of the data could be read or written."},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_OPERATION_ABORTED, "The input/output operation was stopped before it ended."},
    {ERROR_IO_PENDING, "An input/output operation is still under way."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_UNRECOGNIZED_VOLUME, "The volume does not contain a recognized file system."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT, "The registry is corrupted."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "The service did not respond to the start or control request in a timely fashion."},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
    {ERROR_SERVICE_DISABLED,
     "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages at this time."},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {ERROR_SERVICE_EXISTS, "The specified service already exists."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_CANCELLED, "The operation was cancelled by the user."},
    {ERROR_NOT_ALL_ASSIGNED, "Not all privileges or groups referenced are assigned to the caller."},
    {ERROR_NO_SUCH_PRIVILEGE, "A specified privilege does not exist."},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client."},
    {ERROR_LOGON_FAILURE, "The user name or password is incorrect."},
    {ERROR_INVALID_ACL, "The access control list (ACL) structure is invalid."},
    {ERROR_INVALID_SID, "The security ID structure is invalid."},
    {ERROR_INVALID_SECURITY_DESCR, "The security descriptor structure is invalid."},
    {ERROR_ALLOTTED_SPACE_EXCEEDED,
     "No more memory is available for security information updates."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_CRC, "Data error (cyclic redundancy check)."},
    {ERROR_END_OF_MEDIA, "The physical end of the tape has been reached."},
    {ERROR_FILEMARK_DETECTED, "A tape access reached a filemark."},
    {ERROR_BEGINNING_OF_MEDIA, "The beginning of the tape or a partition was encountered."},
    {ERROR_NO_DATA_DETECTED, "No more data is on the tape."},
    {ERROR_INVALID_BLOCK_LENGTH, "The current block size is incorrect for this tape."},
    {ERROR_MEDIA_CHANGED, "The media in the drive may have changed."},
    {ERROR_NO_MEDIA_IN_DRIVE, "No media in drive."},
    {ERROR_IO_DEVICE,
     "The device reported an input/output error: the medium may be damaged, or the drive or its connection faulty."},
    {ERROR_UNRECOGNIZED_MEDIA, "The disk media is not recognized. It may not be formatted."},
};

// Shared gate of both FormatMessage functions. It returns true only with text pointing at a
// message; on false the last error is already set and the caller just returns 0, without using
// text.
bool Check(DWORD flags, LPCVOID source, DWORD messageId, const char*& text) {
  // Only plain system messages are served. An allocating call would pass the address of a pointer
  // as its buffer, and a string or module source would need a lookup that does not exist here, so
  // these are refused before anything is written. Other flags, such as
  // FORMAT_MESSAGE_IGNORE_INSERTS, pass without effect.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING)) ||
      source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  text = SystemErrorText(messageId);
  if (!text) {
    // An unknown code is an error of its own here, so callers need their own fallback wording for
    // it, for instance one showing the number.
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

// Returns null for a code that neither the table nor the socket texts know, and sets no last error
// itself; Check does that. Callers using it directly must test for null.
const char* SystemErrorText(DWORD code) {
  // The table is searched from the start on every call and goes before the socket texts, so a code
  // found in both takes the table's wording.
  for (const ErrorEntry& entry : kErrors)
    if (entry.code == code) return entry.text;
  // The system's texts take in the codes of the sockets, as on Windows: a
  // connection that failed says why.
  const char* socket = WSAErrorText(static_cast<int>(code));
  // The socket lookup marks an unknown code with an empty string, which becomes null here so that
  // callers have a single test for "no text".
  return *socket ? socket : nullptr;
}

// The language and the argument list are accepted but ignored: texts are always the English ones,
// and inserts are not filled in. The text of ERROR_MR_MID_NOT_FOUND, for example, comes out with
// its %1 and %2 as they stand.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD, char* buffer, DWORD size, va_list*) {
  const char* text;
  if (!Check(flags, source, messageId, text)) return 0;
  std::string full = std::string(text) + "\r\n";
  // The terminator has to fit as well. "Access is denied." has 17 characters, 19 with the line
  // break, so size must be at least 20. A shorter buffer gets nothing at all rather than a cut
  // text.
  if (!buffer || full.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The extra byte copies the terminating zero along with the text.
  memcpy(buffer, full.c_str(), full.size() + 1);
  // The result counts the line break but not the terminator: 19 for "Access is denied.". A caller
  // that shows the text inside a sentence has to strip the last two characters.
  return static_cast<DWORD>(full.size());
}

// Wide twin of FormatMessageA with the same rules, except that size and the result count WCHAR
// units, not bytes. A change to the checks or the line end in one belongs in the other too.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD, WCHAR* buffer, DWORD size, va_list*) {
  const char* text;
  if (!Check(flags, source, messageId, text)) return 0;
  // Converted before the size test, because the length in UTF-16 units can differ from the length
  // in UTF-8 bytes once a text goes beyond ASCII.
  std::u16string full = Utf8ToUtf16(std::string(text) + "\r\n");
  // Passing the buffer's size in bytes would let this test accept texts that are too long for it.
  if (!buffer || full.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // memcpy counts bytes, hence the factor: for "Access is denied." it copies 20 units, the
  // terminator included.
  memcpy(buffer, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(full.size());
}
