#include "platform/ui/RibbonImagesReadAhead.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "platform/ui/Core.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

CMFCRibbonImagesReadAhead* g_pInstalledRibbonImages = nullptr;

// Read as the layer reads a bitmap resource: the format from the content.
QImage ReadStripImage(const std::u16string& path) {
  if (path.empty()) return QImage();
  QImageReader reader(ToQ(path));
  reader.setDecideFormatFromContent(true);
  return reader.read();
}

}  // namespace

struct CMFCRibbonImagesReadAhead::Impl {
  struct Strip {
    UINT id = 0;
    // Resolved on the GUI thread: the resource tables are its own.
    std::u16string bitmapFile, pngFile;
    // Written by the thread, read only after it was joined.
    QImage image;
  };
  std::vector<Strip> strips;
  // The ribbon's font, as text: a font of the thread's own is made from
  // it (a font's data is no thing to share between threads).
  QString font;
  std::thread thread;
  bool started = false;
  // Each strip cut once for each picture width; the categories get copies.
  std::map<std::pair<UINT, int>, HIMAGELIST> cut;
  int taken = 0;

  void Join() {
    if (thread.joinable()) thread.join();
  }
};

CMFCRibbonImagesReadAhead::CMFCRibbonImagesReadAhead() : m_pImpl(std::make_unique<Impl>()) {}

CMFCRibbonImagesReadAhead::~CMFCRibbonImagesReadAhead() {
  if (g_pInstalledRibbonImages == this) g_pInstalledRibbonImages = nullptr;
  m_pImpl->Join();
  for (const auto& [key, list] : m_pImpl->cut)
    if (list) ImageList_Destroy(list);
}

void CMFCRibbonImagesReadAhead::Start(const std::vector<UINT>& ids) {
  if (m_pImpl->started) return;
  m_pImpl->started = true;
  // The image formats' plugins are found through the application.
  ui::EnsureApplication();
  for (UINT id : ids) {
    Impl::Strip strip;
    strip.id = id;
    strip.bitmapFile = ui::FindResourceFile(u"BITMAP", MAKEINTRESOURCEW(id));
    strip.pngFile = ui::FindResourceFile(u"PNG", MAKEINTRESOURCEW(id));
    m_pImpl->strips.push_back(std::move(strip));
  }
  LOGFONTW lf{};
  if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf)) m_pImpl->font = MakeQFont(lf).toString();
  m_pImpl->thread = std::thread([impl = m_pImpl.get()]() {
    for (Impl::Strip& strip : impl->strips) {
      try {
        QImage image = ReadStripImage(strip.bitmapFile);
        if (image.isNull()) image = ReadStripImage(strip.pngFile);
        // The pixels a bitmap of the layer holds.
        if (!image.isNull()) strip.image = image.convertToFormat(QImage::Format_RGB32);
      } catch (...) {
        // Out of memory, say: the strip is then what an unreadable file
        // gives, as loading it directly would give.
        strip.image = QImage();
      }
    }
    // The first text the ribbon measures would otherwise find the
    // desktop's fonts and read their configuration on the GUI thread; the
    // font database is the process's own and serves every thread.
    if (!impl->font.isEmpty()) {
      QFont font;
      if (font.fromString(impl->font)) QFontMetrics(font).horizontalAdvance(QStringLiteral("Backup set"));
    }
  });
}

BOOL CMFCRibbonImagesReadAhead::IsStarted() const { return m_pImpl->started; }

void CMFCRibbonImagesReadAhead::Install(CMFCRibbonImagesReadAhead* readAhead) { g_pInstalledRibbonImages = readAhead; }

CMFCRibbonImagesReadAhead* CMFCRibbonImagesReadAhead::Installed() { return g_pInstalledRibbonImages; }

HIMAGELIST CMFCRibbonImagesReadAhead::Cut(UINT id, CSize size, BOOL* found) {
  *found = FALSE;
  m_pImpl->Join();
  const Impl::Strip* strip = nullptr;
  for (const Impl::Strip& s : m_pImpl->strips)
    if (s.id == id) strip = &s;
  if (!strip) return nullptr;
  *found = TRUE;
  const auto key = std::make_pair(id, static_cast<int>(size.cx));
  auto it = m_pImpl->cut.find(key);
  if (it == m_pImpl->cut.end()) {
    HIMAGELIST cut = nullptr;
    if (!strip->image.isNull() && size.cx > 0) {
      HBITMAP bitmap = CreateBitmap(strip->image.width(), strip->image.height(), 1, 32, nullptr);
      if (bitmap) {
        BitmapImage(bitmap) = strip->image;
        cut = ImageList_Create(size.cx, strip->image.height(), ILC_COLOR32 | ILC_MASK, 0, 0);
        if (cut && ImageList_AddMasked(cut, bitmap, RGB(0xFF, 0, 0xFF)) < 0) {
          ImageList_Destroy(cut);
          cut = nullptr;
        }
        DeleteObject(bitmap);
      }
    }
    it = m_pImpl->cut.emplace(key, cut).first;
  }
  return it->second;
}

void CMFCRibbonImagesReadAhead::CutAhead(UINT id, CSize size) {
  BOOL found = FALSE;
  Cut(id, size, &found);
}

BOOL CMFCRibbonImagesReadAhead::TakeStrip(UINT id, CSize size, HIMAGELIST* list) {
  *list = nullptr;
  BOOL found = FALSE;
  HIMAGELIST cut = Cut(id, size, &found);
  if (!found) return FALSE;
  ++m_pImpl->taken;
  if (cut) *list = ImageList_Duplicate(cut);
  return TRUE;
}

int CMFCRibbonImagesReadAhead::GetTakenCount() const { return m_pImpl->taken; }
