#include "gui/MessageBoxes.h"

#include "gui/AdviserWnd.h"
#include "gui/HTMLMessageBox.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"

namespace {

// The text of the number, with what it is about on a line of its own below
// (escaped in an HTML text).
KString TextAbout(int textNumber, const TCHAR* subject) {
  KString text = g_pLangManager ? g_pLangManager->GetMessage(textNumber) : KString();
  if (!subject || !*subject) return text;
  if (text.IsEmpty() || text[0] != '<') return text + _T("\n\n\"") + subject + _T("\"");
  KString escaped;
  for (const TCHAR* at = subject; *at; ++at) {
    if (*at == '<') escaped += _T("&lt;");
    else if (*at == '>') escaped += _T("&gt;");
    else if (*at == '&') escaped += _T("&amp;");
    else escaped += *at;
  }
  return text + _T("<br><br>\"") + escaped + _T("\"");
}

int ShowText(const KString& text, UINT style) {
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

}  // namespace

int ShowMessageById(int textNumber, UINT style) { return ShowText(TextAbout(textNumber, nullptr), style); }

int ShowMessage(int textNumber, UINT style) { return ShowMessageById(textNumber, style); }

namespace {

// The adviser mirrors the box with the same text and a sad or questioning
// picture, and says again what it said before once the box is closed.
int ShowMirrored(int textNumber, UINT style, BOOL (*mirror)(CAdviserWnd*, int), const TCHAR* subject = nullptr) {
  const int previous = CAdviserWnd::GetCurrentAdviceId(g_pAdviser);
  mirror(g_pAdviser, textNumber);
  const int result = ShowText(TextAbout(textNumber, subject), style);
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

int AskQuestionAbout(int textNumber, const TCHAR* subject, UINT style) {
  return ShowMirrored(textNumber, style | MB_ICONQUESTION, &CAdviserWnd::ShowQuestionAdvice, subject);
}

void RebrandInPlace(CString& text) {
  if (!g_pOEMInfo) return;
  KString value(text.str().c_str());
  g_pOEMInfo->RebrandText(value);
  text = static_cast<const TCHAR*>(value);
}
