// The date-time picker over a Qt date-time field, with the "no date" check
// box of DTS_SHOWNONE.

#include "platform/ui/DateTimeCtrl.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Time.h"

using namespace ui::detail;

namespace {

struct DateWidget : QWidget {
  explicit DateWidget(QWidget* parent) : QWidget(parent) {}
  QCheckBox* none = nullptr;
  QDateTimeEdit* edit = nullptr;
};

QDateTime FromSystemTime(const SYSTEMTIME& t) {
  return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds));
}
SYSTEMTIME ToSystemTime(const QDateTime& d) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(d.date().year());
  t.wMonth = static_cast<WORD>(d.date().month());
  t.wDay = static_cast<WORD>(d.date().day());
  t.wDayOfWeek = static_cast<WORD>(d.date().dayOfWeek() % 7);
  t.wHour = static_cast<WORD>(d.time().hour());
  t.wMinute = static_cast<WORD>(d.time().minute());
  t.wSecond = static_cast<WORD>(d.time().second());
  t.wMilliseconds = static_cast<WORD>(d.time().msec());
  return t;
}

// A Windows date or time picture ("dddd, d MMMM yyyy", "h:mm tt") as Qt's
// display format. Text is quoted wherever it holds a letter, which Qt could
// read as a field; the era has no field and is left out. Years always get
// four digits: a two-digit year typed into the field would be read in the
// 1900s.
QString QtDisplayFormat(std::u16string_view picture) {
  QString out;
  // Letters go in quotes; a quote is written as two, outside them.
  auto literal = [&out](const std::u16string& text) {
    bool open = false;
    for (char16_t c : text) {
      const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
      if (letter != open) {
        out += u'\'';
        open = letter;
      }
      out += c == u'\'' ? QString("''") : QString(QChar(c));
    }
    if (open) out += u'\'';
  };
  for (const CDateTimePictureElement& e : SplitDateTimePicture(picture)) {
    switch (e.letter) {
      case 0: literal(e.text); break;
      case u'd':
      case u'M': out += QString(std::min(e.count, 4), QChar(e.letter)); break;
      case u'y': out += "yyyy"; break;
      case u'g': break;
      case u't': out += "AP"; break;
      default: out += QString(std::min(e.count, 2), QChar(e.letter)); break;
    }
  }
  return out;
}

// The locale's own picture for the picker's style (time, long or short
// date), as Windows pickers show by default.
QString LocaleDisplayFormat(DWORD style) {
  const LCTYPE type = (style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT ? LOCALE_STIMEFORMAT
                      : (style & DTS_LONGDATEFORMAT)              ? LOCALE_SLONGDATE
                                                                  : LOCALE_SSHORTDATE;
  WCHAR picture[128];
  if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, type, picture, 128))
    return type == LOCALE_STIMEFORMAT ? "HH:mm:ss" : "yyyy-MM-dd";
  return QtDisplayFormat(picture);
}

void NotifyChange(DateWidget* w) {
  HWND h = HandleOf(w);
  if (!h || w->property("ovquiet").toBool()) return;
  NMDATETIMECHANGE n{};
  bool valid = !w->none || w->none->isChecked();
  n.dwFlags = valid ? GDT_VALID : GDT_NONE;
  if (valid) n.st = ToSystemTime(w->edit->dateTime());
  NotifyParent(h, DTN_DATETIMECHANGE, &n.nmhdr);
}

QWidget* MakeDate(WindowRecord& rec, QWidget* parent) {
  auto* w = new DateWidget(parent);
  auto* layout = new QHBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  if (rec.style & DTS_SHOWNONE) {
    w->none = new QCheckBox(w);
    w->none->setChecked(true);
    layout->addWidget(w->none);
    QObject::connect(w->none, &QCheckBox::toggled, [w](bool on) {
      w->edit->setEnabled(on);
      NotifyChange(w);
    });
  }
  w->edit = new QDateTimeEdit(QDateTime::currentDateTime(), w);
  bool time = (rec.style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
  w->edit->setDisplayFormat(LocaleDisplayFormat(rec.style));
  w->edit->setCalendarPopup(!time && !(rec.style & DTS_UPDOWN));
  layout->addWidget(w->edit, 1);
  w->setFocusProxy(w->edit);
  QObject::connect(w->edit, &QDateTimeEdit::dateTimeChanged, [w] { NotifyChange(w); });
  return w;
}

LRESULT CALLBACK DateProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  auto* w = rec ? dynamic_cast<DateWidget*>(rec->widget.data()) : nullptr;
  if (!w) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case DTM_GETSYSTEMTIME: {
      if (w->none && !w->none->isChecked()) return GDT_NONE;
      if (lp) *reinterpret_cast<SYSTEMTIME*>(lp) = ToSystemTime(w->edit->dateTime());
      return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME: {
      w->setProperty("ovquiet", true);
      bool ok = true;
      if (static_cast<LRESULT>(wp) == GDT_NONE) {
        if (w->none) w->none->setChecked(false);
        else ok = false;
      } else if (lp) {
        QDateTime d = FromSystemTime(*reinterpret_cast<const SYSTEMTIME*>(lp));
        ok = d.isValid();
        if (ok) {
          w->edit->setDateTime(d);
          if (w->none) w->none->setChecked(true);
        }
      }
      w->setProperty("ovquiet", false);
      return ok;
    }
    case DTM_SETRANGE: {
      auto* t = reinterpret_cast<const SYSTEMTIME*>(lp);
      if (!t) return FALSE;
      if (wp & GDTR_MIN) w->edit->setMinimumDateTime(FromSystemTime(t[0]));
      if (wp & GDTR_MAX) w->edit->setMaximumDateTime(FromSystemTime(t[1]));
      return TRUE;
    }
    case DTM_GETRANGE: {
      auto* t = reinterpret_cast<SYSTEMTIME*>(lp);
      if (!t) return 0;
      t[0] = ToSystemTime(w->edit->minimumDateTime());
      t[1] = ToSystemTime(w->edit->maximumDateTime());
      return GDTR_MIN | GDTR_MAX;
    }
    case DTM_SETFORMATW: {
      // No picture returns the picker to its style's locale picture.
      const std::u16string picture = TextOf(reinterpret_cast<LPCWSTR>(lp));
      w->edit->setDisplayFormat(picture.empty() ? LocaleDisplayFormat(rec->style) : QtDisplayFormat(picture));
      return TRUE;
    }
    // The text shown, as a user reads it.
    case WM_GETTEXT:
      return static_cast<LRESULT>(CopyText(ToU16(w->edit->text()), reinterpret_cast<LPWSTR>(lp), int(wp)));
    case WM_GETTEXTLENGTH: return w->edit->text().size();
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
void RegisterDateTimeCtrl() {
  RegisterBuiltin(DATETIMEPICK_CLASSW, DateProc, MakeDate);
  RegisterWrapper(DATETIMEPICK_CLASSW, MakeWrapperOf<CDateTimeCtrl>);
}
}  // namespace ui::detail

BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* lower, const SYSTEMTIME* upper) {
  SYSTEMTIME both[2]{};
  WPARAM which = 0;
  if (lower) both[0] = *lower, which |= GDTR_MIN;
  if (upper) both[1] = *upper, which |= GDTR_MAX;
  return static_cast<BOOL>(SendMessage(DTM_SETRANGE, which, reinterpret_cast<LPARAM>(both)));
}
