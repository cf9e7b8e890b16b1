#include "testing/ui/ControlEdges.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <optional>

#include "platform/ui/ControlEdgeStyle.h"
#include "platform/ui/Core.h"
#include "platform/ui/WinApi.h"
#include "testing/ui/TestHelper.h"

namespace ui::test {

namespace {

using ui::detail::ControlEdgeStyle;

QColor ColourOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The part of the control whose edge a person looks for, in the control's
// own coordinates, and its kind; nothing for a control without an edge.
std::optional<std::pair<QRect, std::u16string>> EdgedPart(QWidget* w) {
  auto indicator = [&](QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(w);
    return w->style()->subElementRect(element, &option, w);
  };
  if (qobject_cast<QCheckBox*>(w)) return std::make_pair(indicator(QStyle::SE_CheckBoxIndicator), u"check box");
  if (qobject_cast<QRadioButton*>(w)) return std::make_pair(indicator(QStyle::SE_RadioButtonIndicator), u"radio button");
  if (auto* button = qobject_cast<QPushButton*>(w))
    return button->isFlat() ? std::nullopt : std::make_optional(std::make_pair(w->rect(), std::u16string(u"button")));
  if (auto* edit = qobject_cast<QLineEdit*>(w))
    return edit->hasFrame() ? std::make_optional(std::make_pair(w->rect(), std::u16string(u"field"))) : std::nullopt;
  if (auto* combo = qobject_cast<QComboBox*>(w))
    return combo->hasFrame() ? std::make_optional(std::make_pair(w->rect(), std::u16string(u"combo box"))) : std::nullopt;
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
    return spin->hasFrame() ? std::make_optional(std::make_pair(w->rect(), std::u16string(u"spin box"))) : std::nullopt;
  // A view that fills its pane from side to side is the pane's content, not
  // a control placed on a face.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
    return area->frameShape() != QFrame::NoFrame && area->frameWidth() > 0 &&
                   !(area->parentWidget() && area->width() >= area->parentWidget()->width() - 8)
               ? std::make_optional(std::make_pair(w->rect(), std::u16string(u"framed list")))
               : std::nullopt;
  return std::nullopt;
}

// The widget's rectangle in the top widget's coordinates when all of it
// shows there (inside every parent), else nothing.
std::optional<QRect> Shown(QWidget* w, QWidget* top, const QRect& part) {
  QRect shown(w->mapTo(top, part.topLeft()), part.size());
  for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
    const QRect area(p->mapTo(top, QPoint(0, 0)), p->size());
    if (!area.contains(shown)) return std::nullopt;
  }
  if (!top->rect().contains(shown)) return std::nullopt;
  return shown;
}

}  // namespace

std::vector<ControlEdge> ControlEdges(HWND window) {
  std::vector<ControlEdge> out;
  ui::detail::WindowRecord* rec = ui::detail::Lookup(window);
  if (!rec || !rec->widget) return out;
  QWidget* top = rec->widget;
  const Image picture = Render(window);
  if (picture.width == 0) return out;
  auto pixel = [&](int x, int y) { return ColourOf(picture.Pixel(x, y)); };
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top) || !w->isEnabled()) continue;
    const auto part = EdgedPart(w);
    if (!part || part->first.width() < 6 || part->first.height() < 6) continue;
    const auto shown = Shown(w, top, part->first);
    if (!shown) continue;
    // A side's edge: the strongest of its three outer pixels against the
    // face two pixels outside, at the middle of the side, where no
    // corner's rounding reaches.
    const int y = shown->center().y();
    // A side that touches another control (a field's spin buttons) has that
    // control's edge beside it, not the face.
    std::vector<QRect> neighbours;
    if (QWidget* parent = w->parentWidget())
      for (QObject* o : parent->children())
        if (auto* sibling = qobject_cast<QWidget*>(o); sibling && sibling != w && sibling->isVisibleTo(top))
          neighbours.emplace_back(sibling->mapTo(top, QPoint(0, 0)), sibling->size());
    std::vector<double> sides;
    auto side = [&](int edge, int inward, int outside) {
      if (outside < 0 || outside >= picture.width) return;
      for (const QRect& n : neighbours)
        if (n.contains(outside, y)) return;
      double best = 1.0;
      for (int i = 0; i < 3; ++i)
        best = std::max(best, ControlEdgeStyle::Contrast(pixel(edge + i * inward, y), pixel(outside, y)));
      sides.push_back(best);
    };
    side(shown->left(), 1, shown->left() - 2);
    side(shown->right(), -1, shown->right() + 2);
    if (sides.empty()) continue;
    ControlEdge edge;
    edge.control = ui::detail::HandleOf(w);
    edge.what = part->second;
    if (edge.control) {
      WCHAR text[128] = {};
      GetWindowTextW(edge.control, text, 128);
      if (text[0]) edge.what += u" \"" + std::u16string(text) + u"\"";
    }
    edge.contrast = *std::min_element(sides.begin(), sides.end());
    out.push_back(std::move(edge));
  }
  return out;
}

}  // namespace ui::test
