// The "Edit" class over Qt's line and plain-text editors.

#include "platform/ui/Edit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyleOptionFrame>
#include <QTextCursor>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// A line field the user cannot type into looks it, as on the desktop the
// program's dialogs come from: its background is the dialog's face, not the
// white of a field that takes typing (a folder field filled only by its
// "..." button, a path shown to be copied). Taken from the palette at each
// paint, so that it follows the desktop's colours and a dark look.
class LineEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void initStyleOption(QStyleOptionFrame* option) const override {
    QLineEdit::initStyleOption(option);
    if (isReadOnly()) option->palette.setBrush(QPalette::Base, option->palette.button());
  }
};

QWidget* MakeEdit(WindowRecord& rec, QWidget* parent) {
  if (rec.style & ES_MULTILINE) {
    auto* e = new QPlainTextEdit(ToQ(rec.text), parent);
    e->setReadOnly(rec.style & ES_READONLY);
    e->setTabChangesFocus(true);
    // A box that scrolls shows its bar from the start, so that a text
    // longer than the box is plainly more than what shows.
    if (rec.style & WS_VSCROLL) e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QObject::connect(e, &QPlainTextEdit::textChanged, [e] {
      if (HWND h = HandleOf(e)) CommandParent(h, EN_CHANGE);
    });
    return e;
  }
  auto* e = new LineEdit(ToQ(rec.text), parent);
  e->setReadOnly(rec.style & ES_READONLY);
  if (rec.style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
  if (rec.style & ES_CENTER) e->setAlignment(Qt::AlignHCenter);
  else if (rec.style & ES_RIGHT) e->setAlignment(Qt::AlignRight);
  if (!(rec.exStyle & WS_EX_CLIENTEDGE) && !(rec.style & WS_BORDER)) e->setFrame(false);
  QObject::connect(e, &QLineEdit::textChanged, [e] {
    HWND h = HandleOf(e);
    if (!h) return;
    WindowRecord* r = Lookup(h);
    // Digits only, as an ES_NUMBER field refuses other characters.
    if (r && (r->style & ES_NUMBER)) {
      QString digits;
      for (QChar c : e->text())
        if (c.isDigit()) digits += c;
      if (digits != e->text()) {
        e->setText(digits);
        return;
      }
    }
    CommandParent(h, EN_UPDATE);
    CommandParent(h, EN_CHANGE);
  });
  return e;
}

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  auto* line = qobject_cast<QLineEdit*>(rec->widget.data());
  auto* multi = qobject_cast<QPlainTextEdit*>(rec->widget.data());
  auto text = [&] { return line ? line->text() : multi ? multi->toPlainText().replace("\n", "\r\n") : QString(); };
  switch (msg) {
    case WM_SETTEXT: {
      QString t = ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp)));
      if (line) line->setText(t);
      if (multi) multi->setPlainText(t.replace("\r\n", "\n"));
      if (line) line->setModified(false);
      return TRUE;
    }
    case WM_GETTEXT: return static_cast<LRESULT>(CopyText(ToU16(text()), reinterpret_cast<LPWSTR>(lp), int(wp)));
    case WM_GETTEXTLENGTH: return text().size();
    case EM_SETSEL: {
      int len = static_cast<int>(text().size());
      int s = static_cast<int>(wp), e = static_cast<int>(lp);
      if (s < 0) s = e = len;
      if (e < 0 || e > len) e = len;
      if (line) line->setSelection(std::min(s, len), e - std::min(s, len));
      if (multi) {
        // Offsets count a line break as its two characters ("\r\n"); the
        // box holds one.
        const QString all = text();
        auto inBox = [&all](int at) { return at - static_cast<int>(all.left(at).count(QLatin1String("\r\n"))); };
        QTextCursor cursor = multi->textCursor();
        cursor.setPosition(inBox(std::min(s, len)));
        cursor.setPosition(inBox(e), QTextCursor::KeepAnchor);
        multi->setTextCursor(cursor);
      }
      return 0;
    }
    case EM_SCROLLCARET:
      if (multi) multi->ensureCursorVisible();
      return TRUE;
    case EM_GETSEL: {
      int s = line ? (line->hasSelectedText() ? line->selectionStart() : line->cursorPosition()) : 0;
      int e = line ? s + static_cast<int>(line->selectedText().size()) : 0;
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(s);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(e);
      return MAKELONG(s, e);
    }
    case EM_REPLACESEL:
      if (line) line->insert(ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp))));
      if (multi) multi->insertPlainText(ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp))));
      return 0;
    case EM_LIMITTEXT:
      if (line) line->setMaxLength(wp ? static_cast<int>(wp) : 32767);
      return 0;
    case EM_GETLIMITTEXT: return line ? line->maxLength() : 0x7FFFFFFE;
    case EM_SETREADONLY:
      if (line) {
        line->setReadOnly(wp);
        line->update();
      }
      if (multi) multi->setReadOnly(wp);
      rec->style = wp ? rec->style | ES_READONLY : rec->style & ~ES_READONLY;
      return TRUE;
    case EM_GETMODIFY: return line ? line->isModified() : FALSE;
    case EM_SETMODIFY:
      if (line) line->setModified(wp);
      return 0;
    case EM_GETLINECOUNT: return multi ? multi->document()->blockCount() : 1;
    case EM_SETPASSWORDCHAR:
      if (line) line->setEchoMode(wp ? QLineEdit::Password : QLineEdit::Normal);
      return 0;
    case WM_GETDLGCODE: return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
void RegisterEdit() {
  RegisterBuiltin(u"Edit", EditProc, MakeEdit);
  RegisterWrapper(u"Edit", MakeWrapperOf<CEdit>);
}
}  // namespace ui::detail

void CEdit::GetSel(int& start, int& end) const {
  DWORD s = 0, e = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s), end = static_cast<int>(e);
}
