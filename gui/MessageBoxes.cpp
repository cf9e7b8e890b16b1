#include "gui/MessageBoxes.h"

#include "gui/AdviserWnd.h"
#include "gui/HTMLMessageBox.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"

int ShowMessageById(int textNumber, UINT style) {
  const KString text = g_pLangManager ? g_pLangManager->GetMessage(textNumber) : KString();
  int result = IDCANCEL;
  // Boxes are windows of the GUI thread; a worker waits for the answer.
  ui::RunOnGuiThread([&] {
    if (text.IsEmpty() || text[0] != '<') {
      result = AfxMessageBox(text, style, 0);
    } else {
      CHTMLMessageBox box(text, style);
      result = static_cast<int>(box.DoModal());
    }
  });
  return result;
}

int ShowMessage(int textNumber, UINT style) { return ShowMessageById(textNumber, style); }

namespace {

// The adviser mirrors the box with the same text and a sad or questioning
// picture, and says again what it said before once the box is closed.
int ShowMirrored(int textNumber, UINT style, BOOL (*mirror)(CAdviserWnd*, int)) {
  const int previous = CAdviserWnd::GetCurrentAdviceId(g_pAdviser);
  mirror(g_pAdviser, textNumber);
  const int result = ShowMessageById(textNumber, style);
  CAdviserWnd::ShowAdvice(g_pAdviser, previous, FALSE);
  return result;
}

}  // namespace

int ShowInfoMessage(int textNumber, UINT style) {
  return ShowMirrored(textNumber, style | MB_ICONINFORMATION, &CAdviserWnd::ShowSadAdvice);
}

int AskQuestion(int textNumber, UINT style) {
  return ShowMirrored(textNumber, style | MB_ICONQUESTION, &CAdviserWnd::ShowQuestionAdvice);
}

void RebrandInPlace(CString& text) {
  if (!g_pOEMInfo) return;
  KString value(text.str().c_str());
  g_pOEMInfo->RebrandText(value);
  text = static_cast<const TCHAR*>(value);
}
