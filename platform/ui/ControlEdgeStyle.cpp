#include "platform/ui/ControlEdgeStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>
#include <functional>

namespace ui::detail {

namespace {

// Above the least contrast: the styles smooth their outlines (a radio
// button's circle loses a quarter of its contrast to the blend with the
// face) and shade them, which takes off part of what they were given.
constexpr double kAimedContrast = 4.2;
// How much lighter the styles draw the face than the outline they derive
// from it (QColor::darker's factor): the face handed to them is the edge
// colour lightened by as much.
constexpr int kOutlineFactor = 140;

double Luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor Mix(const QColor& a, const QColor& b, double ofB) {
  auto mix = [&](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * ofB)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// The face a control stands on: a list's or tree's own items lie on its
// field colour, everything else on the window's face.
QColor BackgroundOf(const QStyleOption* option, const QWidget* widget) {
  const bool inView = qobject_cast<const QAbstractItemView*>(widget) ||
                      (widget && qobject_cast<const QAbstractItemView*>(widget->parentWidget()) &&
                       widget == static_cast<const QAbstractItemView*>(widget->parentWidget())->viewport());
  return option->palette.color(QPalette::Active, inView ? QPalette::Base : QPalette::Window);
}

// The outline a style draws around a focused field or the default button:
// the accent a quarter darker, no lighter than a fixed lightness.
QColor FocusOutlineOf(const QColor& accent) {
  QColor outline = accent.darker(125);
  if (outline.value() > 160) outline.setHsl(outline.hue(), outline.saturation(), 160);
  return outline;
}

// The accent, or the nearest mix of it and the ink, whose focus outline
// stands out from the background.
QColor AccentOn(const QColor& background, const QColor& accent, const QColor& ink) {
  for (int step = 0; step <= 100; step += 5) {
    const QColor mixed = Mix(accent, ink, step / 100.0);
    if (ControlEdgeStyle::Contrast(FocusOutlineOf(mixed), background) >= kAimedContrast) return mixed;
  }
  return accent;
}

// Draws the part with a face from which the base style's outline comes out
// as the edge colour for that background: the styles paint no face of these
// parts in the window colour, they only derive the outline from it. The
// option is the caller's, lent for the call and given back as it was; a part
// drawn inside another (a combo box's frame) keeps the edge already chosen.
thread_local bool t_edged = false;

void DrawEdged(const QStyleOption* option, const QColor& background, const std::function<void()>& draw) {
  if (t_edged) {
    draw();
    return;
  }
  auto* lent = const_cast<QStyleOption*>(option);
  const QPalette own = lent->palette;
  const QColor ink = own.color(QPalette::Active, QPalette::WindowText);
  const QColor face = ControlEdgeStyle::EdgeOn(background, ink).lighter(kOutlineFactor);
  const QColor accent = AccentOn(background, own.color(QPalette::Active, QPalette::Highlight), ink);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    lent->palette.setColor(group, QPalette::Window, face);
    lent->palette.setColor(group, QPalette::Highlight, accent);
  }
  t_edged = true;
  draw();
  t_edged = false;
  lent->palette = own;
}

}  // namespace

ControlEdgeStyle::ControlEdgeStyle(QStyle* base) : QProxyStyle(base) {}

double ControlEdgeStyle::Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ControlEdgeStyle::EdgeOn(const QColor& background, const QColor& ink) {
  // From a faint line toward the ink, in small steps, until it stands out.
  for (int step = 25; step <= 100; step += 5) {
    const QColor edge = Mix(background, ink, step / 100.0);
    if (Contrast(edge, background) >= kAimedContrast) return edge;
  }
  return ink;
}

void ControlEdgeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
  auto draw = [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); };
  switch (element) {
    case PE_FrameLineEdit:
    case PE_PanelLineEdit:
    case PE_Frame:
    case PE_FrameButtonBevel:
    case PE_PanelButtonCommand:
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
    case PE_IndicatorItemViewItemCheck:
      if (option) {
        DrawEdged(option, BackgroundOf(option, widget), draw);
        return;
      }
      break;
    default:
      break;
  }
  draw();
}

void ControlEdgeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
  auto draw = [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); };
  if (option && (control == CC_ComboBox || control == CC_SpinBox))
    DrawEdged(option, BackgroundOf(option, widget), draw);
  else
    draw();
}

void ControlEdgeStyle::Install() {
  QStyle* current = QApplication::style();
  if (!current || dynamic_cast<ControlEdgeStyle*>(current)) return;
  QStyle* base = QStyleFactory::create(current->name());
  if (!base) return;
  QApplication::setStyle(new ControlEdgeStyle(base));
}

}  // namespace ui::detail
