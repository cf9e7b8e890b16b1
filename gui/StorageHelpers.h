#pragma once
// What set windows show of a storage: the storage icon of a set, the
// animation of a process status, and the FTP logons the sets already use.

#include "engine/storages/FTPclient.h"
#include "util/ClassLinkList2.h"
#include "util/KString.h"

class CDirInfo;
class CReserveSet;

// The icon of a set's storage kind in the drive image list, counted back
// from the list's end: the storage icons are its last seven pictures.
int GetStorageImageIndex(int storageKind, int imageCount);
// The animation resource of a process status text (a language text number),
// empty when the status has none.
KString GetProcessAnimationName(int statusText, CDirInfo* set);
// Whether a process status text is the step that writes a backup to a disc:
// the sending step of a set whose storage is a disc recorder.
BOOL IsDiscWriteStatus(int statusText, CDirInfo* set);
// Appends to `logons` the FTP logon of every set of the sets database that
// sends to an FTP server (not an online storage address) and is not in the
// list yet; the number appended. The copies belong to the list when it owns
// its items, else to the caller.
int CollectFTPLogons(ClassLinkList2<CFTPclient::CLogonInfo>& logons);

// Before a set with a folder of this computer as its storage is saved or
// run: a storage folder that is not there is made when the user agrees;
// one where a removable disk belongs while none is mounted is refused with
// a message. TRUE when the set may go on (the folder is there, or the
// storage is no folder of this computer). Safe from any thread. When it
// is FALSE for a failure (not for the user's No to making the folder),
// `refusal` (when given) receives one line that says why, for the set's log.
BOOL ConfirmStorageFolder(const CReserveSet& set, KString* refusal = nullptr);
