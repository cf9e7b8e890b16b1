// Icons of an icon theme's folders come from the desktop's icon theme when
// it has an icon of that name; the program's own file otherwise, and always
// for pictures that are no theme's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include "platform/ui/Core.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/WinApi.h"
#include "testing/TempFolder.h"

namespace {

// A 16 x 16 picture of one colour written into the folder.
void WritePng(const ov::test::TempFolder& folder, const std::string& name, QColor colour) {
  folder.Write(name, "");  // makes the folders
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(folder.Native(name)), "PNG"));
}

class IconThemeTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    m_paths = QIcon::themeSearchPaths();
    m_theme = QIcon::themeName();
    m_folder.Write("themes/desk/index.theme",
                   "[Icon Theme]\nName=desk\nDirectories=actions/16\n\n[actions/16]\nSize=16\nContext=Actions\n"
                   "Type=Fixed\n");
    WritePng(m_folder, "themes/desk/actions/16/document-save.png", Qt::red);
    for (const char* ours : {"icons/breeze/actions/16/document-save.png", "icons/breeze/actions/16/edit-delete.png",
                             "pictures/document-save.png"})
      WritePng(m_folder, ours, Qt::blue);
  }
  void TearDown() override {
    QIcon::setThemeSearchPaths(m_paths);
    QIcon::setThemeName(m_theme);
  }
  // The colour in the middle of the icon loaded from that file.
  QColor Loaded(const char* name) {
    HICON icon = static_cast<HICON>(
        LoadImageW(nullptr, m_folder.Wide(name).c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
    if (!icon) return QColor();
    CImageList list;
    list.Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    list.Add(icon);
    DestroyIcon(icon);
    return QColor(ui::detail::ImageListPicture(list.GetSafeHandle(), 0).pixel(8, 8));
  }
  ov::test::TempFolder m_folder;
  QStringList m_paths;
  QString m_theme;
};

TEST_F(IconThemeTest, TheDesktopsThemeGivesTheIconsItHas) {
  QIcon::setThemeSearchPaths({QString::fromStdString(m_folder.Native("themes"))});
  QIcon::setThemeName(QStringLiteral("desk"));
  const struct {
    const char* file;
    QColor shown;
  } rows[] = {
      {"icons/breeze/actions/16/document-save.png", Qt::red},  // the theme has it
      {"icons/breeze/actions/16/edit-delete.png", Qt::blue},   // the theme lacks it: ours
      {"pictures/document-save.png", Qt::blue},                // a picture of our own, no theme's icon
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    EXPECT_EQ(Loaded(r.file), r.shown);
  }
}

TEST_F(IconThemeTest, WithoutADesktopThemeTheProgramsOwnFilesShow) {
  QIcon::setThemeSearchPaths({QString::fromStdString(m_folder.Native("themes"))});
  QIcon::setThemeName(QString());
  EXPECT_EQ(Loaded("icons/breeze/actions/16/document-save.png"), QColor(Qt::blue));
}

// The message boxes' icons too come from the desktop's theme where it has
// them, and from the program's own theme where it has not; each theme keeps
// its own.
TEST_F(IconThemeTest, TheBoxesIconsFollowTheDesktopsTheme) {
  m_folder.Write("themes/boxes/index.theme",
                 "[Icon Theme]\nName=boxes\nDirectories=status/32\n\n[status/32]\nSize=32\nContext=Status\n"
                 "Type=Fixed\n");
  m_folder.Write("themes/boxes/status/32/dialog-question.png", "");
  QImage red(32, 32, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(m_folder.Native("themes/boxes/status/32/dialog-question.png")), "PNG"));
  QIcon::setThemeSearchPaths({QString::fromStdString(m_folder.Native("themes"))});
  auto middle = [](LPCWSTR which) {
    CImageList list;
    list.Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1);
    list.Add(LoadIconW(nullptr, which));
    return QColor(ui::detail::ImageListPicture(list.GetSafeHandle(), 0).pixel(16, 16));
  };
  QIcon::setThemeName(QString());
  const QColor styles = middle(IDI_QUESTION);
  EXPECT_NE(styles, QColor(Qt::red));
  QIcon::setThemeName(QStringLiteral("boxes"));
  EXPECT_EQ(middle(IDI_QUESTION), QColor(Qt::red)) << "the theme has it";
  EXPECT_NE(middle(IDI_WARNING), QColor(Qt::red)) << "the theme lacks it: the program's";
  QIcon::setThemeName(QString());
  EXPECT_EQ(middle(IDI_QUESTION), styles) << "back without a theme";
}

// Without a desktop theme the boxes' icons are the ones of the program's
// own icon theme, the theme its other pictures (the adviser, the status
// pages, the toolbars) are drawn from: one style, not the widget style's.
TEST_F(IconThemeTest, WithoutADesktopThemeTheBoxesIconsAreTheProgramsTheme) {
  QIcon::setThemeSearchPaths({QString::fromStdString(m_folder.Native("themes"))});
  QIcon::setThemeName(QString());
  const struct {
    LPCWSTR icon;
    const char* file;
  } rows[] = {
      {IDI_INFORMATION, "/usr/share/icons/breeze/status/64/dialog-information.svg"},
      {IDI_QUESTION, "/usr/share/icons/breeze/status/64/dialog-question.svg"},
      {IDI_WARNING, "/usr/share/icons/breeze/status/64/dialog-warning.svg"},
      {IDI_ERROR, "/usr/share/icons/breeze/status/64/dialog-error.svg"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    QImageReader reader(QString::fromLatin1(r.file));
    reader.setScaledSize(QSize(32, 32));
    const QImage theme = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(theme.isNull());
    CImageList list;
    list.Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1);
    list.Add(LoadIconW(nullptr, r.icon));
    const QImage shown = ui::detail::ImageListPicture(list.GetSafeHandle(), 0).convertToFormat(QImage::Format_ARGB32);
    // The middle and a point on the way to the edge, where each theme
    // draws its sign and its rim in its own colours.
    for (const QPoint at : {QPoint(16, 16), QPoint(16, 6), QPoint(6, 16)})
      EXPECT_EQ(QColor(shown.pixel(at)), QColor(theme.pixel(at))) << at.x() << "," << at.y();
  }
}

// A plain message box shows the same sign as the program's own boxes, not
// the widget style's picture of it.
TEST_F(IconThemeTest, APlainMessageBoxShowsTheProgramsSign) {
  QIcon::setThemeName(QString());
  QImage shown;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
      box->reject();
    }
  });
  MessageBoxW(nullptr, u"Go on?", u"Ovindo", MB_YESNO | MB_ICONQUESTION);
  CImageList list;
  list.Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1);
  list.Add(LoadIconW(nullptr, IDI_QUESTION));
  const QImage sign = ui::detail::ImageListPicture(list.GetSafeHandle(), 0).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(shown.isNull());
  ASSERT_EQ(shown.size(), sign.size());
  for (const QPoint at : {QPoint(16, 16), QPoint(16, 6), QPoint(6, 16)})
    EXPECT_EQ(QColor(shown.pixel(at)), QColor(sign.pixel(at))) << at.x() << "," << at.y();
}

}  // namespace
