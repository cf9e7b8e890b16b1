// Window classes: the built-in control classes and the ones our code
// registers, looked up by name without regard to case.

#include <map>

#include "platform/ui/Controls.h"
#include "platform/ui/Core.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/MDIClient.h"
#include "platform/ui/ToolTipCtrl.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/WinApi.h"

namespace ui::detail {
namespace {

// Keeps one process-wide table of window classes, keyed by case-folded name, and answers
// registrations and lookups from it. EnsureBuiltinClasses enters the dialog class and runs the
// control registrars once. RegisterClassW does that first, so a name already taken by a built-in
// class is refused as a duplicate. FindClass hands out pointers into the map, which stay good
// while other classes come and go, until that entry itself is erased. The map is allocated once
// and not deleted, so it outlives the static objects destroyed at exit.
std::map<QString, ClassInfo>& Classes() {
  static auto* classes = new std::map<QString, ClassInfo>();
  return *classes;
}
QString Key(const std::u16string& name) { return ToQ(name).toCaseFolded(); }

}  // namespace

const ClassInfo* FindClass(const char16_t* name) {
  // A resource-style name is a small number held in the pointer, so it must be turned away before
  // Key reads it as text.
  if (!name || IS_INTRESOURCE(name)) return nullptr;
  auto it = Classes().find(Key(name));
  return it == Classes().end() ? nullptr : &it->second;
}

// Replaces an entry of the same name without complaint, where RegisterClassW would refuse it.
void RegisterBuiltin(const char16_t* name, WNDPROC proc, WidgetFactory factory, UINT style) {
  ClassInfo ci;
  ci.name = name;
  ci.wc.lpfnWndProc = proc;
  ci.wc.style = style | CS_DBLCLKS | CS_GLOBALCLASS;
  ci.wc.lpszClassName = nullptr;
  ci.factory = factory;
  Classes()[Key(ci.name)] = ci;
}

void EnsureBuiltinClasses() {
  static bool done = false;
  if (done) return;
  // Set before the registrars run, so a call that comes back here from one of them returns at
  // once.
  done = true;
  ClassInfo dialog;
  dialog.name = u"#32770";
  dialog.wc.lpfnWndProc = DefWindowProcW;
  dialog.wc.style = CS_DBLCLKS | CS_SAVEBITS;
  dialog.wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  dialog.wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  Classes()[Key(dialog.name)] = dialog;
  // Each control module registers its class and the wrapper FromHandle makes.
  for (void (*registerClass)() : {RegisterButton, RegisterEdit, RegisterStatic, RegisterListBox, RegisterComboBox,
                                  RegisterProgressCtrl, RegisterSliderCtrl, RegisterScrollBar, RegisterListCtrl,
                                  RegisterTreeCtrl, RegisterTabCtrl, RegisterSpinButtonCtrl, RegisterDateTimeCtrl,
                                  RegisterAnimateCtrl, RegisterToolTip, RegisterMDIClient})
    registerClass();
}

}  // namespace ui::detail

using namespace ui::detail;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName)) return SetLastError(ERROR_INVALID_PARAMETER), 0;
  ui::EnsureApplication();
  EnsureBuiltinClasses();
  QString key = Key(wc->lpszClassName);
  if (Classes().count(key)) return SetLastError(ERROR_CLASS_ALREADY_EXISTS), 0;
  ClassInfo ci;
  ci.name = wc->lpszClassName;
  ci.wc = *wc;
  // The caller's strings need not outlive the call, so their pointers are dropped; GetClassInfoW
  // fills in the name it was asked with.
  ci.wc.lpszClassName = nullptr;
  ci.wc.lpszMenuName = nullptr;
  auto [it, inserted] = Classes().emplace(key, ci);
  return static_cast<ATOM>(0xC000 + std::distance(Classes().begin(), it) % 0x3FFF);
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
  if (!name || IS_INTRESOURCE(name)) return FALSE;
  return Classes().erase(Key(name)) ? TRUE : (SetLastError(ERROR_CLASS_DOES_NOT_EXIST), FALSE);
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR name, WNDCLASSW* wc) {
  EnsureBuiltinClasses();
  const ClassInfo* ci = FindClass(name);
  if (!ci) return SetLastError(ERROR_CLASS_DOES_NOT_EXIST), FALSE;
  if (wc) {
    *wc = ci->wc;
    wc->lpszClassName = name;
  }
  return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount) {
  WindowRecord* rec = Lookup(hwnd);
  if (!rec) return 0;
  return static_cast<int>(CopyText(rec->className, name, maxCount));
}

HINSTANCE AfxGetInstanceHandle() { return nullptr; }
HINSTANCE AfxGetResourceHandle() { return nullptr; }
