/*
 * Writes a text under the block name its kind maps to, INFO by default.
 */
#include "runs/SetLogNotes.h"

#include "engine/core/DirInfo.h"

void WriteSetLogNote(CDirInfo* set, const TCHAR* text, int kind) {
  if (!set) return;
  // Read before OpenLog changes the answer, so only a section opened here is closed here.
  const bool own = !set->IsLogOpen();
  if (own) set->OpenLog(KString(_T("Note: ")) + set->GetDisplayDescription());
  const TCHAR* block = kind == CProcessLogger::LOG_ERROR     ? _T("ERROR")
                       : kind == CProcessLogger::LOG_WARNING ? _T("WARNING")
                                                             : _T("INFO");
  set->WriteToLog(block, text);
  if (own) set->CloseLog();
}
