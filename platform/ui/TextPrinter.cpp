/*
 * Lays out plain text line by line on a printer or in a PDF file. PrintPlainText picks the target,
 * then steps a baseline down the page and opens a new page when the next line would not fit. The
 * path set by SetPrintToPdf is shared by the whole process and is also read by HasPrinter.
 */
#include "platform/ui/TextPrinter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>

namespace ui {

namespace {

// Returned by reference, so the same function serves for reading and for setting the path.
std::u16string& PdfOverride() {
  static std::u16string path;
  return path;
}

QString ToQString(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// A test's PDF file stands in for the printer: then there is one.
bool HasPrinter() { return !PdfOverride().empty() || !QPrinterInfo::availablePrinters().isEmpty(); }

void SetPrintToPdf(const std::u16string& path) { PdfOverride() = path; }

bool PrintPlainText(const std::u16string& title, const std::u16string& text, const std::u16string& pdfPath) {
  // A path given by the caller wins over the shared one.
  const std::u16string& file = pdfPath.empty() ? PdfOverride() : pdfPath;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(ToQString(title));
  if (!file.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(ToQString(file));
  } else if (QPrinterInfo::availablePrinters().isEmpty()) {
    return false;
  }
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(10);
  painter.setFont(font);
  // Measured for the printer, since screen metrics would be far too small at its resolution.
  const QFontMetrics metrics(font, &printer);
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const int lineHeight = metrics.lineSpacing();
  int y = metrics.ascent();
  QString all = ToQString(text);
  all.remove(QLatin1Char('\r'));
  QStringList lines = all.split(QLatin1Char('\n'));
  // Empty lines at the end print nothing but may start a page of their own.
  while (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
  for (const QString& line : lines) {
    // With ascent 80, line height 100 and page height 1050, baselines run from 80 to 880, and the
    // tenth line opens a page.
    if (y + lineHeight > page.height()) {
      if (!printer.newPage()) return false;
      y = metrics.ascent();
    }
    painter.drawText(0, y, line);
    y += lineHeight;
  }
  return painter.end();
}

}  // namespace ui
