#pragma once
// What the layer's control modules share: captions with '&' mnemonics,
// changes made by the program that must not notify the parent, and the
// wrapper objects FromHandle makes for windows of a built-in class.

#include <QString>
#include <QWidget>
#include <string>

#include "platform/ui/Core.h"

class CWnd;

namespace ui::detail {

// The caption as shown: "&Open" shows "Open" (with prefix processing on).
inline QString Mnemonic(const std::u16string& text, bool prefix) {
  QString t = ToQ(text);
  if (!prefix) return t;
  QString out;
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (t[i] == '&' && i + 1 < t.size()) ++i;
    out += t[i];
  }
  return out;
}

// Programmatic changes do not notify the parent, as on Windows: while a
// Quiet lives, the widget's change signals are the program's own doing.
class Quiet {
 public:
  explicit Quiet(QWidget* w) : w_(w), was_(w->property("ovquiet").toBool()) { w->setProperty("ovquiet", true); }
  ~Quiet() { w_->setProperty("ovquiet", was_); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  QWidget* w_;
  bool was_;
};
inline bool IsQuiet(const QObject* w) { return w->property("ovquiet").toBool(); }

template <class T>
CWnd* MakeWrapperOf() {
  return new T();
}

}  // namespace ui::detail
