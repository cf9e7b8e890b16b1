#pragma once
// CAskOverWriteDlg: a file to be restored exists already. The answer is the
// end code (the engine's EOverwriteAnswer); "save as" writes the new path
// into the question and answers "replace".
#include "engine/base/ProcessMessages.h"
#include "platform/ui/Dialog.h"
#include "resources/runs.h"

class CAskOverWriteDlg : public CDialog {
 public:
  enum { IDD = IDD_ASK_OVERWRITE };
  LPCTSTR GetLangBlock() const override { return _T("AskOverWriteDlg"); }

  explicit CAskOverWriteDlg(COverwriteQuestion* question, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  // "<size> bytes" and "<ctime form>" lines of a version.
  static KString FormatSize(uint64_t size);
  static KString FormatTime(int64_t time);

 protected:
  LRESULT OnHelp(WPARAM, LPARAM);

 private:
  void OnSaveAs();

  COverwriteQuestion* m_pQuestion;
};
