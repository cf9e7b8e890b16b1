// Data exchange between dialog controls and members, with validation.

#include <QString>
#include <cmath>

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Core.h"
#include "platform/ui/Dialog.h"

using namespace ui::detail;

// Looks up the control that a DDX routine is about to read or write and remembers it, so that Fail
// can return the user to it. A DDV check names no control of its own, so it must directly follow
// the DDX call for the same field, or the focus lands on another one. An id without a window
// throws in both directions. The exception ends the exchange midway: members handled earlier keep
// their new values and later ones stay untouched.
HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (!h) throw CUserException();
  m_hWndLastControl = h;
  return h;
}

// Moves the focus only while saving, because a failure while filling the controls is not the
// user's mistake. The throw means that no statement after a call to this runs.
void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl) ::SetFocus(m_hWndLastControl);
  throw CUserException();
}

namespace {
QString ControlText(HWND h) {
  int n = GetWindowTextLengthW(h);
  // The reported length leaves out the terminator, so the buffer gets one more unit for it.
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  int got = GetWindowTextW(h, buf.data(), n + 1);
  // Keeps only what was really copied, which also drops the terminator; a negative count becomes
  // an empty text.
  buf.resize(static_cast<size_t>(std::max(0, got)));
  return ToQ(buf);
}
void SetControlText(HWND h, const QString& text) { SetWindowTextW(h, ToU16(text).c_str()); }
// Shows the message before Fail moves the focus, so the focus change comes after the box is
// closed. It does not return, so callers can store the value on the next line without an else.
void Complain(CDataExchange* dx, const char16_t* text) {
  MessageBoxW(dx->m_pDlgWnd->m_hWnd, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}
// Serves the int, UINT and long overloads through long long, which holds both limits of each, so a
// number too big for the member is still parsed and then refused by range.
template <class T>
void Integer(CDataExchange* dx, int id, T& value, long long lo, long long hi) {
  HWND h = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    SetControlText(h, QString::number(value));
    return;
  }
  bool ok = false;
  // Empty text or "12a" clears ok. "4294967296" parses, but for a UINT it is one above hi and is
  // refused as well.
  long long v = ControlText(h).trimmed().toLongLong(&ok);
  if (!ok || v < lo || v > hi) Complain(dx, u"Please enter an integer.");
  // Reached only with lo <= v <= hi, so the cast loses nothing; after a complaint the member keeps
  // its old value.
  value = static_cast<T>(v);
}
}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) value = CString(ToU16(ControlText(h)));
  else SetWindowTextW(h, value);
}
void DDX_Text(CDataExchange* dx, int id, int& v) { Integer(dx, id, v, INT32_MIN, INT32_MAX); }
void DDX_Text(CDataExchange* dx, int id, UINT& v) { Integer(dx, id, v, 0, UINT32_MAX); }
// The limits stay at 32 bits even where long has 64, so 3000000000 is refused.
void DDX_Text(CDataExchange* dx, int id, long& v) { Integer(dx, id, v, INT32_MIN, INT32_MAX); }
void DDX_Text(CDataExchange* dx, int id, double& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    // Fifteen significant digits show 0.1 as "0.1" without binary noise; 1/3 becomes
    // 0.333333333333333, so digits beyond those do not survive a round trip.
    SetControlText(h, QString::number(value, 'g', 15));
    return;
  }
  bool ok = false;
  double v = ControlText(h).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) Complain(dx, u"Please enter a number.");
  value = v;
}

// Carries the button state as a number and not as a boolean, so the third state of a three-state
// box passes through as 2.
void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(SendMessageW(h, BM_GETCHECK, 0, 0));
  else SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// Maps a group of radio buttons to one zero-based index. With radios A and B, an edit field and
// radio C before the next WS_GROUP window, A, B and C are 0, 1 and 2.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  // The group runs from the first button up to the next window that starts
  // a group; its value counts only the radio buttons in it, so that a push
  // button or a field placed beside a choice does not shift the numbers.
  auto isRadio = [](HWND h) {
    WCHAR name[16] = {};
    GetClassNameW(h, name, 16);
    // The button type is a number in the low style bits, not a set of flags, so it is masked and
    // compared whole. Other classes use the same bits differently (ES_MULTILINE equals
    // BS_RADIOBUTTON), which is why the class name is checked too.
    const LONG_PTR type = GetWindowLongPtrW(h, GWL_STYLE) & BS_TYPEMASK;
    return EqualsNoCase(std::u16string(name), u"Button") && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
  };
  // The first button goes in untested and the walk starts after it; its own WS_GROUP style would
  // otherwise end the loop at once.
  std::vector<HWND> group{first};
  for (HWND h = GetWindow(first, GW_HWNDNEXT); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (GetWindowLongPtrW(h, GWL_STYLE) & WS_GROUP) break;
    if (isRadio(h)) group.push_back(h);
  }
  if (dx->m_bSaveAndValidate) {
    // Stays -1 when no button is checked; if several are, the last one wins.
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (SendMessageW(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) value = static_cast<int>(i);
  } else {
    // Sets each button explicitly, so a value of -1 or one past the group clears them all.
    for (size_t i = 0; i < group.size(); ++i)
      SendMessageW(group[i], BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// No selection is CB_ERR, which is -1, and writing -1 back clears the selection.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(SendMessageW(h, CB_GETCURSEL, 0, 0));
  else SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
// Selects the first item that begins with the text, so "Red" may pick "Reddish"; without a match
// the text goes into the edit field. DDX_CBStringExact is the variant for whole matches.
void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = CString(ToU16(ControlText(h)));
  } else if (SendMessageW(h, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR) {
    SetWindowTextW(h, value);
  }
}
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = CString(ToU16(ControlText(h)));
    return;
  }
  // Finding and selecting are separate messages here, since the find alone changes nothing in the
  // control.
  LRESULT i = SendMessageW(h, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(value.GetString()));
  if (i != CB_ERR) SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  else SetWindowTextW(h, value);
}
void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(SendMessageW(h, LB_GETCURSEL, 0, 0));
  else SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
void DDX_LBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    LRESULT i = SendMessageW(h, LB_GETCURSEL, 0, 0);
    // Emptied before the test, so a list without a selection gives an empty string and not the old
    // value.
    value.Empty();
    if (i == LB_ERR) return;
    auto n = SendMessageW(h, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
    SendMessageW(h, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
    buf.resize(static_cast<size_t>(n));
    value = CString(buf);
  } else {
    // A list has no edit field to fall back on, so the result is not used when no item matches.
    SendMessageW(h, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(value.GetString()));
  }
}
void DDX_Slider(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(SendMessageW(h, TBM_GETPOS, 0, 0));
  else SendMessageW(h, TBM_SETPOS, TRUE, value);
}
// With the "no date" box clear the picker writes nothing, so the member keeps its earlier time.
// Writing passes GDT_VALID, which ticks the box again; an invalid date is refused and the picker
// stays as it was.
void DDX_DateTimeCtrl(CDataExchange* dx, int id, SYSTEMTIME& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) SendMessageW(h, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&value));
  else SendMessageW(h, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value));
}
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Attaching happens once; later exchanges in either direction find the handle set and leave
  // here.
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(h)) throw CUserException();
}

// Checks the member after DDX_Text has stored it, so a refused value is already in the member when
// the exchange ends. Both limits are allowed values.
void DDV_MinMaxInt(CDataExchange* dx, int value, int lo, int hi) {
  if (!dx->m_bSaveAndValidate || (value >= lo && value <= hi)) return;
  Complain(dx, ToU16(QString("Please enter an integer between %1 and %2.").arg(lo).arg(hi)).c_str());
}
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT lo, UINT hi) {
  if (!dx->m_bSaveAndValidate || (value >= lo && value <= hi)) return;
  Complain(dx, ToU16(QString("Please enter an integer between %1 and %2.").arg(lo).arg(hi)).c_str());
}
void DDV_MinMaxDouble(CDataExchange* dx, double const& value, double lo, double hi) {
  // A NaN fails both comparisons and is therefore refused.
  if (!dx->m_bSaveAndValidate || (value >= lo && value <= hi)) return;
  Complain(dx, ToU16(QString("Please enter a number between %1 and %2.").arg(lo).arg(hi)).c_str());
}
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars) {
  if (!dx->m_bSaveAndValidate || value.GetLength() <= maxChars) return;
  Complain(dx, ToU16(QString("Enter no more than %1 characters.").arg(maxChars)).c_str());
}
