// ovpictures: draws the program's own pictures (the splash, the adviser's
// faces, the balloon's close box, the viewers' round button, the tour
// pictures, the status page's outcomes) and renders the toolbar strips and the set menu's pictures
// from the free icon theme, as 24-bit BMP files, at build time.
//
// Usage: ovpictures PROGRAM_FOLDER PICTURE_FOLDER
//   The splash goes into the program folder (the program looks for it
//   there); everything else into the picture folder, which the resource
//   scripts name.
//
// Pictures with a key colour keep pure magenta where they are transparent:
// edges are drawn smooth on a transparent canvas and then made either fully
// opaque or fully magenta, so that no pinkish fringe remains.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kMagenta(255, 0, 255);
const QColor kToolbarGrey(192, 192, 192);

bool Save(const QImage& image, const QString& path) {
  if (!image.convertToFormat(QImage::Format_RGB32).save(path, "BMP")) {
    std::fprintf(stderr, "ovpictures: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// Draws on a transparent canvas and flattens it onto the key colour.
QImage Keyed(int w, int h, const std::function<void(QPainter&)>& draw) {
  QImage canvas(w, h, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
  }
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QColor c = canvas.pixelColor(x, y);
      out.setPixelColor(x, y, c.alpha() < 128 ? kMagenta : QColor(c.red(), c.green(), c.blue()));
    }
  return out;
}

// The folders of the icon theme's line icons, the ones toolbars and the
// ribbon show.
const QStringList kLineIcons = {"actions/22", "actions/24", "actions/32", "places/22", "places/32", "status/22",
                                "apps/22", "apps/48", "devices/22", "scalable/actions", "scalable/places"};
// The theme's large status pictures (the ones its message boxes show),
// before the line icons of the same name.
const QStringList kLargeStatus = QStringList{"status/64", "status/48"} + kLineIcons;

// The icon theme's file for a freedesktop icon name.
QString IconFile(const QString& name, const QStringList& folders) {
  const QStringList themes = {"/usr/share/icons/breeze", "/usr/share/icons/Adwaita"};
  for (const QString& theme : themes)
    for (const QString& folder : folders)
      for (const QString& suffix : {QString(".svg"), QString("-symbolic.svg")}) {
        const QString path = theme + "/" + folder + "/" + name + suffix;
        if (QFile::exists(path)) return path;
      }
  return QString();
}

bool RenderIcon(QPainter& p, const QString& name, const QRectF& target, const QStringList& folders = kLineIcons) {
  const QString file = IconFile(name, folders);
  QSvgRenderer svg(file);
  if (file.isEmpty() || !svg.isValid()) {
    std::fprintf(stderr, "ovpictures: no icon named %s in the icon theme\n", qPrintable(name));
    return false;
  }
  svg.render(&p, target);
  return true;
}

// The adviser: the icon theme's speech bubble of its mood, the same
// pictures the message boxes show, so that it speaks in the style of the
// program's other icons. `mood` 0 an advice, 1 a problem, 2 a question.
QImage Adviser(int mood, bool* ok) {
  static const char* const kMoods[] = {"dialog-information", "dialog-warning", "dialog-question"};
  return Keyed(100, 90, [mood, ok](QPainter& p) {
    if (!RenderIcon(p, kMoods[mood], QRectF(16, 9, 72, 72), kLargeStatus)) *ok = false;
  });
}

// The emblem: a disc with an arrow turning round it, centred on `c`; at
// scale 1 the arrow's circle is 148 pixels across.
void Emblem(QPainter& p, QPointF c, double scale) {
  auto s = [scale](double v) { return v * scale; };
  QRadialGradient disc(c - QPointF(s(15), s(15)), s(70));
  disc.setColorAt(0, QColor(250, 252, 255));
  disc.setColorAt(0.7, QColor(170, 200, 240));
  disc.setColorAt(1, QColor(90, 130, 200));
  p.setPen(Qt::NoPen);
  p.setBrush(disc);
  p.drawEllipse(c, s(58), s(58));
  p.setBrush(QColor(15, 40, 95));
  p.drawEllipse(c, s(12), s(12));
  QPen arrow(QColor(255, 190, 60), std::max(1.5, s(7)), Qt::SolidLine, Qt::RoundCap);
  p.setPen(arrow);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(c.x() - s(74), c.y() - s(74), s(148), s(148)), 110 * 16, 260 * 16);
  QPainterPath head;
  head.moveTo(c + QPointF(s(-33), s(-74)));
  head.lineTo(c + QPointF(s(-14), s(-88)));
  head.lineTo(c + QPointF(s(-12), s(-62)));
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 190, 60));
  p.drawPath(head);
}

QImage Splash() {
  QImage image(420, 260, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A light band on top carries the status line the program draws there.
  p.fillRect(0, 0, 420, 22, QColor(244, 247, 252));
  QLinearGradient sky(0, 22, 0, 260);
  sky.setColorAt(0, QColor(40, 90, 170));
  sky.setColorAt(1, QColor(15, 40, 95));
  p.fillRect(0, 22, 420, 238, sky);
  Emblem(p, QPointF(110, 140), 1.0);
  // The name.
  p.setPen(Qt::white);
  p.setFont(QFont("DejaVu Sans", 34, QFont::Bold));
  p.drawText(QRectF(200, 90, 210, 50), Qt::AlignLeft | Qt::AlignVCenter, "Ovindo");
  p.setPen(QColor(190, 210, 240));
  p.setFont(QFont("DejaVu Sans", 13));
  p.drawText(QRectF(202, 140, 210, 30), Qt::AlignLeft | Qt::AlignVCenter, "Backup for your files");
  p.setFont(QFont("DejaVu Sans", 8));
  p.drawText(QRectF(202, 225, 210, 20), Qt::AlignLeft | Qt::AlignVCenter, "Starting...");
  return image;
}

QImage CloseBox() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(QColor(255, 255, 225));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
  p.setPen(QPen(QColor(60, 60, 60), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(5, 5), QPointF(11, 11));
  p.drawLine(QPointF(11, 5), QPointF(5, 11));
  return image;
}

// The viewers' title band: a round, lit button, magenta around, on which
// the band may write a number (white with a shadow, 20 pixels high, from
// 10 pixels in), so its middle stays dark enough to read it on.
// The viewers' title picture: what they do (show what a set saved, logged
// or keeps) as the icon theme draws it, on a light disc as the tour's
// pictures carry their icons: an empty disc would stand for an icon and
// tell nothing.
QImage RoundButton(bool* ok) {
  return Keyed(40, 40, [ok](QPainter& p) {
    const QColor tint(120, 170, 230);
    p.setPen(QPen(tint, 1.5));
    p.setBrush(tint.lighter(150));
    p.drawEllipse(QPointF(20, 20), 18.5, 18.5);
    if (!RenderIcon(p, "document-preview", QRectF(9, 9, 22, 22))) *ok = false;
  });
}

// A tour picture: an icon of the theme on a flat disc, magenta around.
QImage TourPicture(const QString& icon, const QColor& tint, bool* ok) {
  return Keyed(64, 64, [&](QPainter& p) {
    // A flat light disc of the tint: the line icon stays dark on it.
    p.setPen(QPen(tint, 1.5));
    p.setBrush(tint.lighter(150));
    p.drawEllipse(QPointF(32, 32), 29, 29);
    if (!RenderIcon(p, icon, QRectF(14, 14, 36, 36))) *ok = false;
  });
}

// The status page's pictures: the outcome of a set's last backup at a
// glance, each in its own colour and shape, so that no one mistakes one for
// another even without colour: the icon theme's status pictures, as the
// message boxes show them: a tick (ended well), a cross (did not), an "i"
// (never ran: nothing to tell yet but how to start). `kind` 0, 1, 2.
QImage StatusPicture(int kind, bool* ok) {
  static const char* const kIcons[] = {"dialog-positive", "dialog-error", "dialog-information"};
  return Keyed(64, 64, [kind, ok](QPainter& p) {
    if (!RenderIcon(p, kIcons[kind], QRectF(0, 0, 64, 64), kLargeStatus)) *ok = false;
  });
}

// A toolbar strip: one 21 x 20 image per icon on the toolbar grey.
QImage Strip(const QStringList& icons, bool* ok) {
  QImage image(21 * icons.size(), 20, QImage::Format_RGB32);
  image.fill(kToolbarGrey);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < icons.size(); ++i)
    if (!RenderIcon(p, icons[i], QRectF(21 * i + 1.5, 1, 18, 18))) *ok = false;
  return image;
}

// A menu item's picture: a 16-pixel icon on the light grey the menu
// replaces by its own colour.
QImage MenuPicture(const QString& icon, bool* ok) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(kToolbarGrey);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (!RenderIcon(p, icon, QRectF(0, 0, 16, 16))) *ok = false;
  return image;
}

// The ribbon's strip: one `size` x `size` picture per image number on the
// key colour, in the order the ribbon's buttons number them.
QImage RibbonStrip(int size, bool* ok) {
  static const char* const kIcons[] = {
      "configure",          "view-calendar",      "tools",              "document-properties", "tools-wizard",
      "application-exit",   "document-new",       "edit-copy",          "document-edit",       "edit-delete",
      "view-list-details",  "media-playback-start", "media-seek-forward", "edit-paste",        "edit-copy",
      "edit-undo",          "edit-cut",           "folder-open",        "insert-link",         "document-properties",
      "drive-multidisk",    "server-database",    "document-properties", "network-server",     "chronometer",
      "computer",           "edit-cut",           "folder-new",         "document-decrypt",    "dialog-password",
      "documentinfo",       "help-contents",      "help-contents",      "help-contents",       "help-contents",
      "help-feedback",      "mail-message-new",   "go-home",            "help-about",          "network-connect"};
  const int count = static_cast<int>(sizeof kIcons / sizeof kIcons[0]);
  return Keyed(size * count, size, [&](QPainter& p) {
    for (int i = 0; i < count; ++i)
      if (!RenderIcon(p, kIcons[i], QRectF(size * i, 0, size, size))) *ok = false;
  });
}

}  // namespace

// The set-up pages' header: a band the width of a page (300 dialog units)
// and 22 units high, with the emblem of the splash at its left.
QImage SetupLogo() {
  QImage image(450, 36, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, 450, 0);
  band.setColorAt(0, QColor(40, 90, 170));
  band.setColorAt(1, QColor(15, 40, 95));
  p.fillRect(image.rect(), band);
  Emblem(p, QPointF(22, 19), 0.17);
  return image;
}

// The repair wizard's side picture, as tall as its pages: a deep blue band
// lighter at the top, the emblem above a disk that a rescue medium brings
// back, and a thin light edge towards the page.
QImage RepairWizardPicture(bool* ok) {
  QImage image(136, 296, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, 0, 296);
  band.setColorAt(0, QColor(60, 120, 200));
  band.setColorAt(1, QColor(15, 40, 95));
  p.fillRect(image.rect(), band);
  p.fillRect(QRectF(134, 0, 2, 296), QColor(200, 215, 235));
  Emblem(p, QPointF(68, 62), 0.4);
  p.setPen(Qt::NoPen);
  // A light disc behind the icons: the theme draws them dark.
  p.setBrush(QColor(226, 234, 245));
  p.drawEllipse(QPointF(68, 196), 46, 46);
  if (!RenderIcon(p, "drive-harddisk", QRectF(40, 168, 56, 56))) *ok = false;
  if (!RenderIcon(p, "media-optical", QRectF(76, 208, 32, 32))) *ok = false;
  return image;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: ovpictures PROGRAM_FOLDER PICTURE_FOLDER\n");
    return 2;
  }
  const QDir program(QString::fromLocal8Bit(argv[1]));
  QDir pictures(QString::fromLocal8Bit(argv[2]));
  if (!pictures.mkpath(".")) return 1;
  bool ok = true;
  ok &= Save(Splash(), program.filePath("splash.bmp"));
  ok &= Save(SetupLogo(), program.filePath("setup_logo.bmp"));
  ok &= Save(Adviser(0, &ok), pictures.filePath("think_adviser.bmp"));
  ok &= Save(Adviser(1, &ok), pictures.filePath("sad_adviser.bmp"));
  ok &= Save(Adviser(2, &ok), pictures.filePath("question_adviser.bmp"));
  ok &= Save(CloseBox(), pictures.filePath("adv_close.bmp"));
  ok &= Save(RoundButton(&ok), pictures.filePath("round_button.bmp"));

  struct Tour {
    const char* file;
    const char* icon;
    QColor tint;
  } tours[] = {
      {"tour_welcome.bmp", "help-about", QColor(120, 170, 230)},
      {"tour_set.bmp", "document-save", QColor(120, 190, 140)},
      {"tour_run.bmp", "media-playback-start", QColor(230, 180, 90)},
      {"tour_restore.bmp", "edit-undo", QColor(200, 140, 200)},
      {"tour_tools.bmp", "configure", QColor(160, 160, 200)},
      {"tour_keys.bmp", "dialog-password", QColor(220, 150, 120)},
      {"term_tour.bmp", "dialog-ok-apply", QColor(120, 190, 140)},
  };
  for (const Tour& t : tours) ok &= Save(TourPicture(t.icon, t.tint, &ok), pictures.filePath(t.file));
  ok &= Save(RepairWizardPicture(&ok), pictures.filePath("repair_wizard.bmp"));
  ok &= Save(StatusPicture(0, &ok), pictures.filePath("status_ok.bmp"));
  ok &= Save(StatusPicture(1, &ok), pictures.filePath("status_error.bmp"));
  ok &= Save(StatusPicture(2, &ok), pictures.filePath("status_never.bmp"));

  // Images in the order of each toolbar's buttons, separators left out.
  struct Toolbar {
    const char* file;
    QStringList icons;
  } toolbars[] = {
      {"backed_files_toolbar.bmp", {"view-refresh", "download", "edit-find", "go-next", "edit-undo", "window-close"}},
      {"ftp_storage_toolbar.bmp", {"view-refresh", "documentinfo", "edit-find", "edit-delete", "download", "window-close"}},
      {"log_toolbar.bmp", {"view-refresh", "document-print", "document-open", "document-save-as", "edit-delete", "window-close"}},
      {"manual_page_toolbar.bmp", {"help-contents", "help-about", "go-home", "globe", "mail-send"}},
      {"registry_restore_toolbar.bmp", {"view-refresh", "document-import", "edit-undo", "window-close"}},
  };
  for (const Toolbar& t : toolbars) ok &= Save(Strip(t.icons, &ok), pictures.filePath(t.file));
  ok &= Save(MenuPicture("edit-delete", &ok), pictures.filePath("menu_delete.bmp"));
  ok &= Save(MenuPicture("insert-link", &ok), pictures.filePath("menu_shortcut.bmp"));
  ok &= Save(RibbonStrip(16, &ok), pictures.filePath("ribbon_small.bmp"));
  ok &= Save(RibbonStrip(48, &ok), pictures.filePath("ribbon_large.bmp"));
  return ok ? 0 : 1;
}
