#pragma once
// Folders by a path of display names below a store's root, the parts split
// at a separator character. A path may begin with a token naming one of the
// store's well-known folders ("@PR_IPM_SUBTREE_ENTRYID\Projects"). Entry
// identifiers handed out are MAPI buffers that the caller frees. A folder
// that does not exist gives DUMP_E_NOT_FOUND.

#include "platform/mapi/MAPIFunctions.h"

HRESULT OpenFolderByPath(IMsgStore* store, char separator, const char* path, IMAPIFolder** folder);
HRESULT GetFolderEntryIDByPath(IMsgStore* store, char separator, const char* path, ULONG* entryIdSize,
                               ENTRYID** entryId);
HRESULT GetWellKnownFolderEntryID(IMsgStore* store, const char* token, ULONG* entryIdSize, ENTRYID** entryId);
// The subfolder of that display name: the one whose name matches exactly,
// else the first that matches ignoring case.
HRESULT FindSubfolderEntryID(IMAPIFolder* folder, const char* name, ULONG* entryIdSize, ENTRYID** entryId);
