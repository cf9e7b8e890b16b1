// The animation control: the frames of an AVI clip (uncompressed or RLE8
// pictures, as silent clips are made) or of an animated picture file,
// played on a timer into a Qt label.

#include "platform/ui/AnimateCtrl.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QTimer>
#include <array>
#include <cstring>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// ---- AVI clips ----
uint32_t U32(const QByteArray& b, qsizetype at) {
  if (at < 0 || at + 4 > b.size()) return 0;
  uint32_t v;
  std::memcpy(&v, b.constData() + at, 4);
  return v;
}

// The RLE8 picture of a clip into an 8-bit bottom-up frame.
bool DecodeRle8(const uint8_t* p, size_t n, int w, int h, std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(w) * h, 0);
  int x = 0, y = 0;
  size_t i = 0;
  while (i + 1 < n) {
    uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count) {
      for (int k = 0; k < count && x < w && y < h; ++k) out[static_cast<size_t>(y) * w + x++] = value;
    } else if (value == 0) {
      x = 0, ++y;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (i + 1 >= n) return false;
      x += p[i], y += p[i + 1];
      i += 2;
    } else {
      for (int k = 0; k < value; ++k) {
        if (i >= n) return false;
        if (x < w && y < h) out[static_cast<size_t>(y) * w + x++] = p[i];
        ++i;
      }
      if (value & 1) ++i;
    }
  }
  return true;
}

// The frames of a clip are all decoded when it is opened: together they may
// hold this many pixels (64 MiB, as the file itself). The file's size alone
// does not bound them, since an RLE8 frame of two bytes stands for a whole
// picture of up to 4096 x 4096.
constexpr qsizetype kMaxClipPixels = qsizetype(16) << 20;

bool ReadAvi(const QString& path, std::vector<QImage>* frames, int* frameMs) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() > (64 << 20)) return false;
  QByteArray b = f.readAll();
  if (b.size() < 12 || b.left(4) != "RIFF" || b.mid(8, 4) != "AVI ") return false;
  BITMAPINFOHEADER bih{};
  // Colours of the 8-bit frames by index; those the clip does not give are black.
  std::array<QRgb, 256> palette;
  palette.fill(0xFF000000);
  bool hasPalette = false;
  qsizetype pixels = 0;
  *frameMs = 100;
  // Walks the chunks; lists are entered, everything else skipped.
  std::vector<std::pair<qsizetype, qsizetype>> stack{{12, b.size()}};
  while (!stack.empty()) {
    auto& [at, end] = stack.back();
    if (at + 8 > end) {
      stack.pop_back();
      continue;
    }
    QByteArray id = b.mid(at, 4);
    qsizetype size = U32(b, at + 4), data = at + 8;
    if (size > end - data) return false;
    at = data + size + (size & 1);
    if (id == "LIST") {
      stack.emplace_back(data + 4, data + size);
    } else if (id == "avih" && size >= 4) {
      *frameMs = std::max<int>(10, static_cast<int>(U32(b, data) / 1000));
    } else if (id == "strf" && size >= 40 && bih.biSize == 0) {
      std::memcpy(&bih, b.constData() + data, 40);
      int colours = bih.biBitCount <= 8 ? (bih.biClrUsed ? static_cast<int>(bih.biClrUsed) : 1 << bih.biBitCount) : 0;
      for (int c = 0; c < colours && c < 256 && 40 + 4 * c + 4 <= size; ++c)
        palette[static_cast<size_t>(c)] = 0xFF000000 | (U32(b, data + 40 + 4 * c) & 0xFFFFFF);
      hasPalette = colours > 0 && size >= 44;
    } else if ((id.endsWith("db") || id.endsWith("dc")) && bih.biSize) {
      int w = bih.biWidth, h = std::abs(bih.biHeight);
      if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
      pixels += static_cast<qsizetype>(w) * h;
      if (pixels > kMaxClipPixels) return false;
      const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + data);
      QImage img(w, h, QImage::Format_RGB32);
      if (bih.biCompression == BI_RLE8) {
        std::vector<uint8_t> idx;
        if (!hasPalette || !DecodeRle8(p, static_cast<size_t>(size), w, h, idx)) return false;
        for (int y = 0; y < h; ++y) {
          auto* line = reinterpret_cast<QRgb*>(img.scanLine(h - 1 - y));
          const uint8_t* row = idx.data() + static_cast<size_t>(y) * w;
          for (int x = 0; x < w; ++x) line[x] = palette[row[x]];
        }
      } else if (bih.biCompression == BI_RGB && (bih.biBitCount == 8 || bih.biBitCount == 24 || bih.biBitCount == 32)) {
        qsizetype stride = ((static_cast<qsizetype>(w) * bih.biBitCount + 31) / 32) * 4;
        if (stride * h > size) return false;
        for (int y = 0; y < h; ++y) {
          const uint8_t* row = p + stride * (bih.biHeight > 0 ? h - 1 - y : y);
          auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
          for (int x = 0; x < w; ++x) {
            if (bih.biBitCount == 8) {
              line[x] = palette[row[x]];
            } else {
              const uint8_t* px = row + x * (bih.biBitCount / 8);
              line[x] = qRgb(px[2], px[1], px[0]);
            }
          }
        }
      } else {
        return false;
      }
      frames->push_back(img);
    }
  }
  return !frames->empty();
}

// ---- animation ----
struct AnimState {
  std::vector<QImage> frames;
  int frameMs = 100;
  int from = 0, to = 0, current = 0, repeat = 0;
  std::unique_ptr<QTimer> timer;
};

// A clip drawn on its parent: the colour of the first frame's upper-left
// pixel is the clip's background, which lets the parent's face show through
// in every frame (so that the clip follows the palette, a dark one too).
void ClearBackground(std::vector<QImage>& frames) {
  if (frames.empty() || frames.front().isNull()) return;
  const QRgb background = frames.front().pixel(0, 0) | 0xFF000000;
  for (QImage& frame : frames) {
    frame = frame.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < frame.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
      for (int x = 0; x < frame.width(); ++x)
        if ((line[x] | 0xFF000000) == background && qAlpha(line[x]) == 255) line[x] = 0;
    }
  }
}

void ShowFrame(HWND h, AnimState* s) {
  WindowRecord* rec = Lookup(h);
  auto* l = rec ? qobject_cast<QLabel*>(rec->widget.data()) : nullptr;
  if (!l) return;
  if (s->current >= 0 && static_cast<size_t>(s->current) < s->frames.size()) {
    const QImage& frame = s->frames[static_cast<size_t>(s->current)];
    // A clip larger than the control (a markup item or a template gives
    // the size) is shown whole, made smaller, never cut at its edges.
    const QSize room = l->size();
    if (room.width() > 0 && room.height() > 0 && (frame.width() > room.width() || frame.height() > room.height()))
      l->setPixmap(QPixmap::fromImage(frame.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    else
      l->setPixmap(QPixmap::fromImage(frame));
  } else {
    l->clear();
  }
}

QWidget* MakeAnimation(WindowRecord& rec, QWidget* parent) {
  rec.controlState = std::make_shared<AnimState>();
  auto* l = new QLabel(parent);
  l->setAlignment((rec.style & ACS_CENTER) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
  return l;
}

LRESULT CALLBACK AnimationProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec || !rec->controlState) return DefWindowProcW(h, msg, wp, lp);
  auto* s = static_cast<AnimState*>(rec->controlState.get());
  auto stop = [&] {
    bool was = s->timer && s->timer->isActive();
    if (s->timer) s->timer->stop();
    if (was) CommandParent(h, ACN_STOP);
  };
  switch (msg) {
    case ACM_OPENW: {
      stop();
      s->frames.clear();
      auto name = reinterpret_cast<LPCWSTR>(lp);
      if (!name) return ShowFrame(h, s), TRUE;
      // A number or a name of the resources ("IDA_SEARCH"), else a file.
      std::u16string path = ui::FindResourceFile(u"AVI", name);
      if (path.empty() && !IS_INTRESOURCE(name)) path = TextOf(name);
      if (!ReadAvi(ToQ(path), &s->frames, &s->frameMs)) {
        s->frames.clear();
        QImageReader reader(ToQ(path));
        for (QImage img = reader.read(); !img.isNull(); img = reader.read()) s->frames.push_back(img);
        if (reader.nextImageDelay() > 0) s->frameMs = reader.nextImageDelay();
      }
      if (s->frames.empty()) return SetLastError(ERROR_FILE_NOT_FOUND), FALSE;
      if (rec->style & ACS_TRANSPARENT) ClearBackground(s->frames);
      s->current = 0;
      ShowFrame(h, s);
      if (rec->style & ACS_AUTOPLAY) AnimationProc(h, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
      return TRUE;
    }
    case ACM_PLAY: {
      if (s->frames.empty()) return FALSE;
      int last = static_cast<int>(s->frames.size()) - 1;
      s->from = std::min<int>(LOWORD(lp), last);
      s->to = HIWORD(lp) == 0xFFFF ? last : std::min<int>(HIWORD(lp), last);
      s->repeat = static_cast<int>(wp);
      s->current = s->from;
      ShowFrame(h, s);
      if (s->from == s->to && s->repeat == 1) return TRUE;  // a seek
      if (!s->timer) {
        s->timer = std::make_unique<QTimer>();
        QObject::connect(s->timer.get(), &QTimer::timeout, [h] {
          WindowRecord* r = Lookup(h);
          if (!r) return;
          auto* st = static_cast<AnimState*>(r->controlState.get());
          if (++st->current > st->to) {
            st->current = st->from;
            if (st->repeat > 0 && --st->repeat == 0) {
              st->current = st->to;
              st->timer->stop();
              CommandParent(h, ACN_STOP);
            }
          }
          ShowFrame(h, st);
        });
      }
      s->timer->start(s->frameMs);
      CommandParent(h, ACN_START);
      return TRUE;
    }
    case ACM_STOP: stop(); return TRUE;
    case ACM_ISPLAYING: return s->timer && s->timer->isActive();
    case WM_SIZE:
      // A control made small and sized afterwards (as a markup item is)
      // fits its frame to the new size at once, played or not.
      ShowFrame(h, s);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_DESTROY: stop(); return DefWindowProcW(h, msg, wp, lp);
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
void RegisterAnimateCtrl() {
  RegisterBuiltin(ANIMATE_CLASSW, AnimationProc, MakeAnimation);
  RegisterWrapper(ANIMATE_CLASSW, MakeWrapperOf<CAnimateCtrl>);
}
}  // namespace ui::detail
