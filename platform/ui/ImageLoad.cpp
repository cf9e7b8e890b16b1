// Pictures from the resources or from files: bitmaps, icons and cursors.
// Resource pictures are files named in the resource scripts; the system's
// own icons come from the widget style.

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QRegularExpression>
#include <QStyle>
#include <cstring>
#include <map>
#include <utility>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

QImage ReadImage(const std::u16string& path) {
  if (path.empty()) return QImage();
  QImageReader reader(ToQ(path));
  reader.setDecideFormatFromContent(true);
  return reader.read();
}

std::u16string PathOf(const char16_t* type, LPCWSTR name, UINT flags) {
  if (flags & LR_LOADFROMFILE) return IS_INTRESOURCE(name) ? std::u16string() : TextOf(name);
  return ui::FindResourceFile(type, name);
}

HBITMAP BitmapFromImage(const QImage& source, bool dibSection) {
  QImage image = source.convertToFormat(QImage::Format_RGB32);
  int w = image.width(), h = image.height();
  if (dibSection) {
    // A bottom-up 32-bit section, as the pictures of the resources are read.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!b) return nullptr;
    auto* out = static_cast<uint8_t*>(bits);
    for (int y = 0; y < h; ++y)
      std::memcpy(out + static_cast<size_t>(h - 1 - y) * w * 4, image.constScanLine(y), static_cast<size_t>(w) * 4);
    BitmapImage(b);  // refreshes the section's image from its pixels
    return b;
  }
  HBITMAP b = CreateBitmap(w, h, 1, 32, nullptr);
  if (b) BitmapImage(b) = image;
  return b;
}

// The icon theme the program's resources draw their pictures from, at its
// largest drawing of the icon, scaled to `size`; null when it lacks it.
QImage ProgramThemeIcon(const QString& name, int size) {
  static const char* const kFolders[] = {"status/64", "status/48", "devices/64", "devices/48", "status/32", "status/22"};
  for (const char* folder : kFolders) {
    QImageReader reader(QStringLiteral("/usr/share/icons/breeze/%1/%2.svg").arg(QLatin1String(folder), name));
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (!image.isNull()) return image;
  }
  return QImage();
}

QImage SystemIconImage(WORD id, int size) {
  ui::EnsureApplication();
  QStyle::StandardPixmap kind;
  const char* themed = nullptr;  // the icon's name in a desktop icon theme
  switch (id) {
    case 32513: kind = QStyle::SP_MessageBoxCritical, themed = "dialog-error"; break;
    case 32514: kind = QStyle::SP_MessageBoxQuestion, themed = "dialog-question"; break;
    case 32515: kind = QStyle::SP_MessageBoxWarning, themed = "dialog-warning"; break;
    case 32516: kind = QStyle::SP_MessageBoxInformation, themed = "dialog-information"; break;
    case 32512: kind = QStyle::SP_ComputerIcon, themed = "computer"; break;
    default: return QImage();
  }
  // The desktop's icon theme where it has the icon, so that the boxes look
  // as the desktop's other programs do; else the icon theme the program's
  // own pictures come from, so that its message boxes, adviser and status
  // pages speak in one style; the style's own picture only when neither
  // has it.
  const QString name = QString::fromLatin1(themed);
  QImage image;
  if (!QIcon::themeName().isEmpty() && QIcon::hasThemeIcon(name))
    image = QIcon::fromTheme(name).pixmap(size, size).toImage();
  if (image.isNull()) image = ProgramThemeIcon(name, size);
  if (image.isNull()) image = QApplication::style()->standardIcon(kind).pixmap(size, size).toImage();
  if (image.isNull()) {
    // A style without that picture: a plain square keeps callers working.
    image = QImage(size, size, QImage::Format_ARGB32);
    image.fill(QColor(0, 90, 170));
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

// A picture of an icon theme's folders (.../icons/<theme>/<context>/<size>/
// <name>.svg or .png) stands for the icon of that name: the desktop's icon
// theme gives it when it has one, so that the standard actions look as in
// the desktop's other programs (light ones on a dark theme). Null when the
// path is no such picture or the theme lacks the icon.
QImage ThemeIcon(const std::u16string& path, int cx, int cy) {
  static const QRegularExpression themed(QStringLiteral(R"(/icons/[^/]+/[^/]+/[^/]+/([^/]+)\.(svg|png)$)"));
  const QRegularExpressionMatch match = themed.match(ToQ(path));
  if (!match.hasMatch() || QIcon::themeName().isEmpty()) return QImage();
  const QString name = match.captured(1);
  if (!QIcon::hasThemeIcon(name)) return QImage();
  const QSize size(cx > 0 ? cx : 32, cy > 0 ? cy : 32);
  QImage image = QIcon::fromTheme(name).pixmap(size).toImage();
  if (!image.isNull() && image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

HICON IconFromPath(const std::u16string& path, int cx, int cy, bool cursor) {
  QImage image = cursor ? QImage() : ThemeIcon(path, cx, cy);
  if (image.isNull()) image = ReadImage(path);
  if (image.isNull()) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
  if (cx > 0 && cy > 0 && image.size() != QSize(cx, cy))
    image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return MakeIconFromImage(image, cursor);
}

}  // namespace

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR name) {
  return static_cast<HBITMAP>(LoadImageW(nullptr, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!instance && IS_INTRESOURCE(name)) {
    // The system's icons are shared and never destroyed; one set for each
    // icon theme the desktop has chosen.
    static std::map<std::pair<WORD, QString>, HICON> icons;
    WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    const std::pair<WORD, QString> key(id, QIcon::themeName());
    auto it = icons.find(key);
    if (it != icons.end()) return it->second;
    QImage image = SystemIconImage(id, 32);
    if (!image.isNull()) return icons[key] = MakeSystemIcon(image, false, -1);
  }
  return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
}

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  if (!ui::IsGuiThread()) {
    HANDLE r = nullptr;
    ui::RunOnGuiThread([&] { r = LoadImageW(nullptr, name, type, cx, cy, flags); });
    return r;
  }
  ui::EnsureApplication();
  switch (type) {
    case IMAGE_BITMAP: {
      QImage image = ReadImage(PathOf(u"BITMAP", name, flags));
      if (image.isNull()) image = ReadImage(PathOf(u"PNG", name, flags));
      if (image.isNull()) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
      if (cx > 0 && cy > 0 && image.size() != QSize(cx, cy)) image = image.scaled(cx, cy);
      return BitmapFromImage(image, flags & LR_CREATEDIBSECTION);
    }
    case IMAGE_ICON:
    case IMAGE_CURSOR: {
      bool cursor = type == IMAGE_CURSOR;
      if (flags & LR_DEFAULTSIZE) cx = cy = 32;
      return IconFromPath(PathOf(cursor ? u"CURSOR" : u"ICON", name, flags), cx, cy, cursor);
    }
    default: return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  }
}
