/*
 * Implements the handle calls on top of KernelObject. A HANDLE is the object's own address, so
 * each call turns it back into a pointer, refuses null and INVALID_HANDLE_VALUE with
 * ERROR_INVALID_HANDLE, and passes the work to the object.
 */
#include "platform/win32/Handle.h"

// Reached by objects whose class does not override Wait: waiting on them fails at once.
DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

KernelObject* ObjectFromHandle(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<KernelObject*>(handle);
}

BOOL CloseHandle(HANDLE handle) {
  KernelObject* object = ObjectFromHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Release();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  KernelObject* object = ObjectFromHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}

BOOL DuplicateHandle(HANDLE source, HANDLE* target) {
  KernelObject* object = ObjectFromHandle(source);
  if (!object || !target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Both handles are the same pointer value, so the count is what keeps them apart: after one
  // duplication it takes two CloseHandle calls to delete a new object.
  object->AddRef();
  *target = source;
  return TRUE;
}
