/*
 * Both functions end in one AfxMessageBox call: the list version first joins its lines into a
 * single string, and a null text or header counts as empty.
 */
#include "gui/TextMessageBox.h"

#include "gui/LangManager.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"

int ShowTextMessage(const TCHAR* text, UINT style) {
  const CString shown = text ? text : _T("");
  int result = IDCANCEL;
  ui::RunOnGuiThread([&] { result = AfxMessageBox(shown, style); });
  return result;
}

void ShowMessageWithList(const TCHAR* header, const KStringArray& lines) {
  KString text;
  text.Format(_T("%s\n\n"), header ? header : _T(""));
  for (int i = 0; i < lines.GetSize(); ++i) text += lines[i] + _T("\n");
  ShowTextMessage(text, MB_ICONINFORMATION);
}

