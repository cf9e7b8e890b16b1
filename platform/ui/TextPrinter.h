#pragma once
// Printing a plain text (a key dump, a list) in a fixed-pitch font, over
// Qt's print support: on the default printer, or into a PDF file.
#include <string>

namespace ui {

// A printer is installed on this machine (or SetPrintToPdf named a file).
bool HasPrinter();
// Prints the text, page after page (empty lines at its end left out);
// into the PDF file `pdfPath` when it is
// given (or when SetPrintToPdf named one), else on the default printer. The
// job is handed to the print system, which spools it: nothing waits for
// the printer. False when nothing could be printed.
bool PrintPlainText(const std::u16string& title, const std::u16string& text, const std::u16string& pdfPath = u"");
// Sends every later print into this PDF file instead of a printer (tests);
// an empty path ends that.
void SetPrintToPdf(const std::u16string& path);

}  // namespace ui
