/*
 * Sets and reads the placeholder text of a single-line edit, touching the widget only on the GUI
 * thread through OnGui.
 */
#include "platform/ui/CueBanner.h"

#include <QLineEdit>

#include "platform/ui/Core.h"

namespace {

// Null for an unknown handle, a widget that is gone, or one that is not a QLineEdit.
QLineEdit* LineOf(HWND edit) {
  ui::detail::WindowRecord* record = ui::detail::Lookup(edit);
  return record ? qobject_cast<QLineEdit*>(record->widget.data()) : nullptr;
}

}  // namespace

BOOL ui::SetCueBanner(HWND edit, const std::u16string& cue) {
  return ui::detail::OnGui([&]() -> BOOL {
    QLineEdit* line = LineOf(edit);
    if (!line) return FALSE;
    line->setPlaceholderText(ui::detail::ToQ(cue));
    return TRUE;
  });
}

std::u16string ui::GetCueBanner(HWND edit) {
  return ui::detail::OnGui([&]() -> std::u16string {
    QLineEdit* line = LineOf(edit);
    return line ? line->placeholderText().toStdU16String() : std::u16string();
  });
}
