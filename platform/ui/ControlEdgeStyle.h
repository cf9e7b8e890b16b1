#pragma once
// The application's style: the desktop's own, with the edges of the
// controls a person must find to work with them (fields, check boxes, radio
// buttons, combo boxes, spin boxes, buttons and the frames of lists and
// trees) drawn in a colour that stands out from the face behind them by a
// contrast of at least 3:1, in light and dark palettes alike. Styles derive
// their outlines from the face, a shade darker, which on a dark face all but
// vanishes and on a light one stays near 2:1.

#include <QProxyStyle>

namespace ui::detail {

class ControlEdgeStyle : public QProxyStyle {
 public:
  // Takes `base` over (the desktop's style).
  explicit ControlEdgeStyle(QStyle* base);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;

  // The least contrast an edge keeps against its background.
  static constexpr double kLeastContrast = 3.0;
  // The contrast of two colours as the accessibility guidelines measure it
  // (relative luminance, 1 to 21).
  static double Contrast(const QColor& a, const QColor& b);
  // The edge drawn on `background`: the nearest mix of it and `ink` (the
  // text drawn there) that keeps a little more than the least contrast, or
  // the ink itself when even that keeps less.
  static QColor EdgeOn(const QColor& background, const QColor& ink);

  // Makes the application's style one of these over its current style, once.
  static void Install();
};

}  // namespace ui::detail
