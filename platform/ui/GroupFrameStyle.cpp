// The group box drawn with its title on the frame's top line.

#include "platform/ui/GroupFrameStyle.h"

#include <QPainter>
#include <algorithm>
#include <QStyleOptionGroupBox>

namespace ui::detail {
namespace {

// The space between the frame's lines and what lies inside, and between
// the line's ends and the title.
constexpr int kFrameMargin = 3;
constexpr int kTitlePad = 2;

bool IsOwnFrame(const QStyleOptionComplex* option) {
  // A checkable group box keeps the desktop's look, check box and all.
  auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  return box && !(box->subControls & QStyle::SC_GroupBoxCheckBox);
}

bool HasTitle(const QStyleOptionComplex* option) {
  return !qstyleoption_cast<const QStyleOptionGroupBox*>(option)->text.isEmpty();
}

// The top line's distance from the box's top: the middle of the title.
int TopLineOf(const QStyleOptionComplex* option) { return HasTitle(option) ? option->fontMetrics.height() / 2 : 0; }

QRect TitleRectOf(const QStyleOptionComplex* option) {
  if (!HasTitle(option)) return {};
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  const QFontMetrics& fm = option->fontMetrics;
  // The title starts about half its height in from the corner and never
  // runs past the box's right edge (less the same indent).
  const int indent = fm.height() / 2;
  const int room = std::max(0, option->rect.width() - 2 * indent);
  const int width = std::min(room, fm.horizontalAdvance(box->text) + 2 * kTitlePad);
  QRect label(option->rect.left() + indent, option->rect.top(), width, fm.height());
  return QStyle::visualRect(option->direction, option->rect, label);
}

}  // namespace

QRect GroupFrameStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                      const QWidget* widget) const {
  if (control != CC_GroupBox || !IsOwnFrame(option)) return QProxyStyle::subControlRect(control, option, sub, widget);
  const QRect& r = option->rect;
  switch (sub) {
    case SC_GroupBoxFrame: return r.adjusted(0, TopLineOf(option), 0, 0);
    case SC_GroupBoxLabel: return TitleRectOf(option);
    case SC_GroupBoxContents: {
      const int top = HasTitle(option) ? option->fontMetrics.height() : 0;
      return r.adjusted(kFrameMargin, top + kFrameMargin, -kFrameMargin, -kFrameMargin);
    }
    default: return QProxyStyle::subControlRect(control, option, sub, widget);
  }
}

void GroupFrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                         QPainter* painter, const QWidget* widget) const {
  if (control != CC_GroupBox || !IsOwnFrame(option)) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
  const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
  const bool enabled = option->state & State_Enabled;
  painter->save();
  // The lines in the text's colour, faint, so that they show on light and
  // dark faces alike; the inside a shade apart from the face.
  QColor line = option->palette.color(enabled ? QPalette::Normal : QPalette::Disabled, QPalette::WindowText);
  QColor inside = line;
  line.setAlpha(enabled ? 26 : 18);
  inside.setAlpha(4);
  painter->setClipRegion(QRegion(option->rect).subtracted(QRegion(label)));
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(line, 1));
  painter->setBrush(inside);
  painter->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  painter->setClipping(false);
  if (!label.isEmpty()) {
    // The title is the caption as shown, its mnemonic marks already taken
    // out: an '&' left in it is a letter.
    const QRect text = label.adjusted(kTitlePad, 0, -kTitlePad, 0);
    const QString shown = option->fontMetrics.elidedText(box->text, Qt::ElideRight, text.width());
    drawItemText(painter, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, option->palette, enabled,
                 shown, QPalette::WindowText);
  }
  painter->restore();
}

GroupFrameStyle* GroupFrameStyle::Get() {
  static GroupFrameStyle* style = new GroupFrameStyle();  // lives with the application
  return style;
}

}  // namespace ui::detail
