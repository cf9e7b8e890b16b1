#include "runs/SetLogNotes.h"

#include "engine/core/DirInfo.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "runs/AnswerProcessMessage.h"

void WriteSetLogNote(CDirInfo* set, const TCHAR* text, int kind) {
  if (!set) return;
  const bool own = !set->IsLogOpen();
  if (own) set->OpenLog(KString(_T("Note: ")) + set->GetDisplayDescription());
  const TCHAR* block = kind == CProcessLogger::LOG_ERROR     ? _T("ERROR")
                       : kind == CProcessLogger::LOG_WARNING ? _T("WARNING")
                                                             : _T("INFO");
  set->WriteToLog(block, text);
  if (own) set->CloseLog();
}

void ReportWindowNotAvailable(CDirInfo* set, int textNumber) {
  WriteSetLogNote(set, GetLangText(textNumber), CProcessLogger::LOG_WARNING);
  if (!IsSilentRun()) ShowMessage(textNumber, MB_ICONINFORMATION);
}
