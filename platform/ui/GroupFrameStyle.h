#pragma once
// The group box's frame as dialog templates are laid out for it: the top
// line runs through the middle of the title. Styles that give the title a
// line of its own above the frame put that line about half a title lower,
// onto the first row of controls a template places inside. Everything but
// the group box is the desktop's style.

#include <QProxyStyle>

namespace ui::detail {

class GroupFrameStyle : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;

  // The one instance every group box of the layer uses; it lives as long
  // as the application.
  static GroupFrameStyle* Get();
};

}  // namespace ui::detail
