#pragma once
// The answers to the questions an engine process asks while it runs. Every
// window that runs a process handles its own progress messages and passes
// every other message here, on the engine's worker thread.
//
// An unattended run (the branding's silent-run flag) never waits for a
// person: each question has an automatic answer, and the questions that an
// attended run always puts to the user (a list to confirm, a storage folder
// to move to, and the restore's questions) get the answer that changes
// nothing, which is written to the set's log.

#include "engine/base/ProcessObject.h"
#include "util/KString.h"

class CDirInfo;
class CSecurityInfo;

// The answer to message `type` with its `data`; `link` is the running
// process (null when the caller has none yet: then only questions that need
// no set may come). Types this handler does not know are answered 1.
int AnswerProcessMessage(int type, void* data, CProcessObject::CLinkInfo* link);

// The key of an enciphered archive, asked for a restore: nonzero when the
// user gave one (it is then in `security`), 0 when none was given.
int AskRestoreSecurityInfo(CDirInfo* set, CSecurityInfo* security, const KString& caption);

// The question of PM_FTP_REDIRECT (HTML) for the folder a server's
// redirection file names; the folder is shown as text.
KString GetFtpRedirectQuestion(const TCHAR* folder);

// Whether this process runs unattended (the branding's silent-run flag).
BOOL IsSilentRun();
