// The looks' colours, and switching looks: the palette a look gives the
// application, and a repaint of every window.

#include "platform/ui/VisualManager.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QStyle>
#include <memory>

#include "platform/ui/Core.h"
#include "platform/ui/WinApi.h"

namespace {

std::unique_ptr<CMFCVisualManager>& Active() {
  static std::unique_ptr<CMFCVisualManager> active = std::make_unique<CMFCVisualManager>();
  return active;
}

CMFCVisualManagerOffice2007::Style g_office2007Style = CMFCVisualManagerOffice2007::Office2007_LunaBlue;

COLORREF Mix(COLORREF a, COLORREF b, int percentOfB) {
  auto mix = [&](int x, int y) { return static_cast<BYTE>((x * (100 - percentOfB) + y * percentOfB) / 100); };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

QColor Q(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF Ref(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

bool IsDark(const QPalette& p) { return p.color(QPalette::Active, QPalette::Window).lightness() < 128; }

// The desktop's palette: the application's at start, and whatever palette
// the desktop sets later (a theme switched to dark), as opposed to the ones
// the looks set. A look of its own is re-derived from it when it changes.
class DesktopWatcher : public QObject {
 public:
  DesktopWatcher() : m_palette(QApplication::palette()) { QCoreApplication::instance()->installEventFilter(this); }
  const QPalette& Palette() const { return m_palette; }
  // Sets a look's palette on the application without taking it for the
  // desktop's.
  void SetOwn(const QPalette& palette) {
    const bool was = m_setting;
    m_setting = true;
    QApplication::setPalette(palette);
    m_setting = was;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != QCoreApplication::instance() || e->type() != QEvent::ApplicationPaletteChange || m_setting) return false;
    m_palette = QApplication::palette();
    CMFCVisualManager* look = CMFCVisualManager::GetInstance();
    if (look->HasOwnPalette()) SetOwn(PaletteOf(look->GetTints()));
    return false;
  }

  // The palette of a look of its own: the desktop's, its faces, bevels,
  // item backgrounds and highlight in the look's colours.
  QPalette PaletteOf(const CMFCVisualManager::Tints& t) const {
    QPalette p = m_palette;
    const QColor face = Q(t.face);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      p.setColor(g, QPalette::Window, face);
      p.setColor(g, QPalette::Button, face);
      p.setColor(g, QPalette::Base, Q(t.light));
      p.setColor(g, QPalette::AlternateBase, Q(Mix(t.light, t.face, 50)));
      p.setColor(g, QPalette::Light, face.lighter(150));
      p.setColor(g, QPalette::Midlight, face.lighter(125));
      p.setColor(g, QPalette::Mid, Q(Mix(t.face, t.border, 50)));
      p.setColor(g, QPalette::Dark, Q(t.border));
      p.setColor(g, QPalette::Shadow, Q(t.border).darker(150));
      p.setColor(g, QPalette::Highlight, Q(t.accent));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, face);
    p.setColor(QPalette::Disabled, QPalette::Button, face);
    p.setColor(QPalette::Disabled, QPalette::Base, face);
    return p;
  }

 private:
  QPalette m_palette;
  bool m_setting = false;
};

DesktopWatcher& Desktop() {
  ui::EnsureApplication();
  static DesktopWatcher* watcher = new DesktopWatcher();  // lives with the application
  return *watcher;
}

// A colour at another lightness; its saturation scaled, as dark faces in
// full colour glare.
COLORREF AtLightness(COLORREF c, double lightness, double saturation = 1.0) {
  QColor q = Q(c).toHsl();
  return Ref(QColor::fromHslF(q.hslHueF() < 0 ? 0 : q.hslHueF(), q.hslSaturationF() * saturation, lightness));
}

double Lightness(COLORREF c) { return Q(c).toHsl().lightnessF(); }

// A light face turned dark (a dark one stays); the lighter it was, the
// darker it turns, so that the look's faces keep their order.
COLORREF DarkFace(COLORREF c) {
  const double l = Lightness(c);
  return l < 0.5 ? c : AtLightness(c, 0.12 + (1.0 - l) * 0.9, 0.6);
}

// Dark text turned light (light text stays).
COLORREF LightText(COLORREF c) {
  const double l = Lightness(c);
  return l >= 0.5 ? c : AtLightness(c, 1.0 - l * 0.5);
}

}  // namespace

// On a dark desktop a look's colours turn to their dark shades, with light
// text, so that its windows stand with the desktop's others.
CMFCVisualManager::Tints CMFCVisualManager::ForDesktop(const Tints& light) {
  if (!IsDesktopDark()) return light;
  const double border = Lightness(light.border);
  return Tints{DarkFace(light.frame),
               DarkFace(light.face),
               DarkFace(light.caption),
               border > 0.5 ? AtLightness(light.border, 1.0 - border, 0.6) : light.border,
               LightText(light.text),
               DarkFace(light.light),
               light.accent,
               LightText(light.tabRowText)};
}

QPalette ui::detail::DesktopPalette() {
  QPalette palette;
  ui::RunOnGuiThread([&] { palette = Desktop().Palette(); });
  return palette;
}

BOOL CMFCVisualManager::IsDesktopDark() {
  BOOL dark = FALSE;
  ui::RunOnGuiThread([&] { dark = IsDark(Desktop().Palette()); });
  return dark;
}

BOOL CMFCVisualManagerWindows::m_b3DTabsXPTheme = FALSE;

CMFCVisualManager* CMFCVisualManager::GetInstance() { return Active().get(); }

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* cls) {
  std::unique_ptr<CMFCVisualManager> next;
  if (!cls) next = std::make_unique<CMFCVisualManager>();
  else {
    std::unique_ptr<CObject> made(cls->CreateObject());
    auto* look = dynamic_cast<CMFCVisualManager*>(made.get());
    if (!look) return;
    made.release();
    next.reset(look);
  }
  ui::RunOnGuiThread([&] {
    Active() = std::move(next);
    CMFCVisualManager* look = Active().get();
    DesktopWatcher& desktop = Desktop();
    desktop.SetOwn(look->HasOwnPalette() ? desktop.PaletteOf(look->GetTints()) : desktop.Palette());
    // The palette may not have changed while the look did.
    for (HWND h : ui::detail::AllWindows())
      if (IsWindow(h)) InvalidateRect(h, nullptr, TRUE);
  });
}

COLORREF CMFCVisualManager::GetColor(LookColor part) const {
  Tints t = GetTints();
  switch (part) {
    case LookColor::FrameBack: return t.frame;
    case LookColor::PaneCaption: return t.caption;
    case LookColor::PaneCaptionText: return t.text;
    case LookColor::PaneBorder: return t.border;
    case LookColor::TabRow: return t.face;
    case LookColor::TabActive: return t.light;
    case LookColor::TabInactive: return t.face;
    case LookColor::TabText: return t.text;
    case LookColor::StripTab: return t.light;
    case LookColor::BarBack: return t.face;
    case LookColor::BarEdge: return t.border;
    case LookColor::RibbonTabRow: return t.frame;
    case LookColor::RibbonTabText: return t.tabRowText;
    case LookColor::RibbonPanel: return t.face;
    case LookColor::RibbonPanelCaption: return t.caption;
    case LookColor::RibbonBorder: return t.border;
    case LookColor::RibbonText: return t.text;
    case LookColor::AppButton: return t.accent;
  }
  return t.face;
}

// The plain look: the system colours as they are.
CMFCVisualManager::Tints CMFCVisualManager::GetTints() const {
  return Tints{GetSysColor(COLOR_APPWORKSPACE), GetSysColor(COLOR_BTNFACE),     GetSysColor(COLOR_BTNFACE),
               GetSysColor(COLOR_BTNSHADOW),    GetSysColor(COLOR_BTNTEXT),     GetSysColor(COLOR_WINDOW),
               GetSysColor(COLOR_HIGHLIGHT),    GetSysColor(COLOR_BTNTEXT)};
}

CMFCVisualManager::Tints CMFCVisualManagerOfficeXP::GetTints() const {
  COLORREF face = GetSysColor(COLOR_BTNFACE), window = GetSysColor(COLOR_WINDOW);
  return Tints{face,
               Mix(face, window, 50),
               Mix(face, window, 20),
               GetSysColor(COLOR_BTNSHADOW),
               GetSysColor(COLOR_BTNTEXT),
               window,
               GetSysColor(COLOR_HIGHLIGHT),
               GetSysColor(COLOR_BTNTEXT)};
}

CMFCVisualManager::Tints CMFCVisualManagerWindows::GetTints() const {
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  return Tints{face,
               face,
               GetSysColor(COLOR_3DLIGHT),
               GetSysColor(COLOR_BTNSHADOW),
               GetSysColor(COLOR_BTNTEXT),
               GetSysColor(COLOR_WINDOW),
               GetSysColor(COLOR_HIGHLIGHT),
               GetSysColor(COLOR_BTNTEXT)};
}

CMFCVisualManager::Tints CMFCVisualManagerOffice2003::GetTints() const {
  return ForDesktop(Tints{RGB(0xC3, 0xDA, 0xF9), RGB(0xE3, 0xEF, 0xFF), RGB(0xB4, 0xCE, 0xF3), RGB(0x6F, 0x8F, 0xC8),
               RGB(0x10, 0x2E, 0x6B), RGB(0xF6, 0xFA, 0xFF), RGB(0x2A, 0x5C, 0xAA), RGB(0x10, 0x2E, 0x6B)});
}

CMFCVisualManager::Tints CMFCVisualManagerVS2005::GetTints() const {
  return ForDesktop(Tints{RGB(0xD4, 0xD0, 0xC8), RGB(0xEE, 0xEB, 0xE1), RGB(0xC1, 0xD2, 0xEE), RGB(0x8C, 0x8A, 0x82),
               RGB(0x1E, 0x1E, 0x1E), RGB(0xFC, 0xFC, 0xF9), RGB(0x31, 0x6A, 0xC5), RGB(0x1E, 0x1E, 0x1E)});
}

BOOL CMFCVisualManagerOffice2007::SetStyle(Style style) {
  if (style < Office2007_LunaBlue || style > Office2007_Silver) return FALSE;
  g_office2007Style = style;
  return TRUE;
}

CMFCVisualManagerOffice2007::Style CMFCVisualManagerOffice2007::GetStyle() { return g_office2007Style; }

// The black scheme darkens the frame it draws; its bars, panels and
// dialogs stay light on a light desktop.
CMFCVisualManager::Tints CMFCVisualManagerOffice2007::GetTints() const { return ForDesktop(LightTints()); }

CMFCVisualManager::Tints CMFCVisualManagerOffice2007::LightTints() {
  switch (g_office2007Style) {
    case Office2007_ObsidianBlack:
      return Tints{RGB(0x53, 0x53, 0x53), RGB(0xE1, 0xE1, 0xE1), RGB(0xC9, 0xC9, 0xC9), RGB(0x8C, 0x8C, 0x8C),
                   RGB(0x1A, 0x1A, 0x1A), RGB(0xF2, 0xF2, 0xF2), RGB(0xE0, 0x8A, 0x1E), RGB(0xF4, 0xF4, 0xF4)};
    case Office2007_Aqua:
      return Tints{RGB(0xB9, 0xD8, 0xDE), RGB(0xE4, 0xF0, 0xF2), RGB(0xCC, 0xE2, 0xE7), RGB(0x7C, 0xA6, 0xB0),
                   RGB(0x17, 0x3B, 0x45), RGB(0xF5, 0xFA, 0xFB), RGB(0x2B, 0x7A, 0x8C), RGB(0x17, 0x3B, 0x45)};
    case Office2007_Silver:
      return Tints{RGB(0xD0, 0xD4, 0xDD), RGB(0xEB, 0xED, 0xF1), RGB(0xDD, 0xE0, 0xE6), RGB(0x9B, 0xA1, 0xAD),
                   RGB(0x2C, 0x2F, 0x38), RGB(0xF8, 0xF9, 0xFA), RGB(0x5B, 0x67, 0x7E), RGB(0x2C, 0x2F, 0x38)};
    case Office2007_LunaBlue:
    default:
      return Tints{RGB(0xBF, 0xDB, 0xFF), RGB(0xE3, 0xEA, 0xF4), RGB(0xD5, 0xDF, 0xEE), RGB(0x8D, 0xA2, 0xC2),
                   RGB(0x15, 0x42, 0x8B), RGB(0xFF, 0xFF, 0xFF), RGB(0x2A, 0x5C, 0xAA), RGB(0x15, 0x42, 0x8B)};
  }
}
