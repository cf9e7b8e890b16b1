// Plain text printed through QTextDocument onto a QPrinter.
#include "platform/ui/TextPrinter.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

#include "platform/ui/Core.h"

namespace ui {

BOOL PrintPlainText(const CString& title, const CString& text, const CString& pdfPath) {
  QPrinter printer(QPrinter::HighResolution);
  if (!pdfPath.IsEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(detail::ToQ(pdfPath.str()));
  } else {
    // Without a printer Qt would fall back to a PDF file of its choosing.
    if (QPrinterInfo::defaultPrinter().isNull()) return FALSE;
    printer.setOutputFormat(QPrinter::NativeFormat);
  }
  printer.setDocName(detail::ToQ(title.str()));
  if (!printer.isValid()) return FALSE;
  QTextDocument document;
  document.setPlainText(detail::ToQ(text.str()));
  document.print(&printer);
  return printer.printerState() != QPrinter::Error ? TRUE : FALSE;
}

}  // namespace ui
