#pragma once
// The MAPI entry points: the subsystem's start and end, logon, profile
// administration, MAPI buffers, table and property helpers, and message
// files on structured storage.
//
// MAPI buffers: MAPIAllocateBuffer starts a chain, MAPIAllocateMore hangs
// further blocks on it, and MAPIFreeBuffer of the first block frees the
// whole chain.

#include "platform/mapi/MAPIInterfaces.h"

HRESULT MAPIInitialize(void* init);
void MAPIUninitialize();
// Logs on to a profile kept in the registry (see ProfileRegistry.h). The
// password is not used: the mail store's folders are reached with the rights
// of the process.
HRESULT MAPILogonEx(ULONG_PTR uiParam, const char* profileName, const char* password, ULONG flags,
                    IMAPISession** session);
HRESULT MAPIAdminProfiles(ULONG flags, IProfAdmin** admin);

typedef HRESULT (*LPALLOCATEBUFFER)(ULONG size, void** buffer);
typedef HRESULT (*LPALLOCATEMORE)(ULONG size, void* first, void** buffer);
typedef ULONG (*LPFREEBUFFER)(void* buffer);

HRESULT MAPIAllocateBuffer(ULONG size, void** buffer);
HRESULT MAPIAllocateMore(ULONG size, void* first, void** buffer);
ULONG MAPIFreeBuffer(void* buffer);
IMalloc* MAPIGetDefaultMalloc();

// Every row of the table (from its start) in one row set, optionally with
// columns, a restriction and at most `maxRows` rows (0: no limit).
HRESULT HrQueryAllRows(IMAPITable* table, SPropTagArray* columns, SRestriction* restriction, void* sortOrder,
                       LONG maxRows, SRowSet** rows);
// One property of an object in a buffer of its own; MAPI_E_NOT_FOUND when the
// object has none.
HRESULT HrGetOneProp(IMAPIProp* object, ULONG tag, SPropValue** value);
SPropValue* PpropFindProp(SPropValue* values, ULONG count, ULONG tag);
void FreeProws(SRowSet* rows);
void FreePadrlist(ADRLIST* list);
// Copies `count` values (strings and binaries with them) into one new buffer.
HRESULT ScDupPropset(int count, const SPropValue* values, LPALLOCATEBUFFER allocate, SPropValue** copy);
ULONG UlRelease(void* object);

// Message files.
typedef void* LPMSGSESS;
HRESULT OpenIMsgSession(IMalloc* malloc, ULONG flags, LPMSGSESS* session);
void CloseIMsgSession(LPMSGSESS session);
// A message kept in `storage` in the message-file form; SaveChanges writes
// its properties, recipients and attachments into the storage's streams.
HRESULT OpenIMsgOnIStg(LPMSGSESS session, LPALLOCATEBUFFER allocate, LPALLOCATEMORE more, LPFREEBUFFER free,
                       IMalloc* malloc, void* support, IStorage* storage, void* callRelease, ULONG callerData,
                       ULONG flags, IMessage** message);

// Structured storage in memory.
typedef void* HGLOBAL;
// A growable byte array; with `deleteOnRelease` its memory goes with the last
// reference (the global block is always ours here).
HRESULT CreateILockBytesOnHGlobal(HGLOBAL global, BOOL deleteOnRelease, ILockBytes** lockBytes);
// A new, empty compound file on the lock bytes; its contents are written
// into them on each Commit of the root storage.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD reserved, IStorage** storage);
HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid);
