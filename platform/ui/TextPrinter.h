#pragma once
// Printing of plain text with Qt's print support, in the program's own
// process: nothing waits for another program, and the text is in the
// printer's queue (or the PDF file written) when the call returns.
#include "platform/ui/String.h"
#include "platform/win32/WinTypes.h"

namespace ui {
// Prints `text` as a document titled `title`: into the PDF file `pdfPath`
// when one is given, else to the system's default printer. FALSE when there
// is no printer or the output cannot be written.
BOOL PrintPlainText(const CString& title, const CString& text, const CString& pdfPath);
}  // namespace ui
