#pragma once
// The message boxes of the program, by language text number: a text that
// begins with '<' is HTML and shows in the HTML message box, any other in
// the system box. The information message and the question are mirrored by
// the adviser with its sad or questioning picture while they are up.

#include "platform/ui/String.h"
#include "platform/win32/WinTypes.h"

// The button pressed (IDOK, IDYES, ...). The text is never used as a live
// format: conversions without arguments print empty.
int ShowMessageById(int textNumber, UINT style);
int ShowMessage(int textNumber, UINT style);
// Adds MB_ICONINFORMATION.
int ShowInfoMessage(int textNumber, UINT style);
// Adds MB_ICONQUESTION; the caller gives the buttons (MB_YESNO...).
int AskQuestion(int textNumber, UINT style);
// The same, naming what the question is about (a set's name...) in quotes on
// a line of its own below the question.
int AskQuestionAbout(int textNumber, const TCHAR* subject, UINT style);
// The default maker and product texts in `text` replaced by the branded ones.
void RebrandInPlace(CString& text);
