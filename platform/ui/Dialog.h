#pragma once
// CDialog on a dialog template of the resources, modal or modeless, with
// data exchange (DDX_*) and validation (DDV_*).

#include <functional>
#include <string>

#include "platform/ui/Wnd.h"

class CToolTipCtrl;

// Thrown by a failed validation; UpdateData catches it and gives FALSE.
struct CUserException {};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
  // Puts the focus on the control last prepared and abandons the exchange.
  [[noreturn]] void Fail();

 private:
  HWND m_hWndLastControl = nullptr;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, CString& value);
void DDX_Slider(CDataExchange* dx, int id, int& value);
void DDX_DateTimeCtrl(CDataExchange* dx, int id, SYSTEMTIME& value);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minValue, UINT maxValue);
void DDV_MinMaxDouble(CDataExchange* dx, double const& value, double minValue, double maxValue);
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars);

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr);
  ~CDialog() override;

  virtual INT_PTR DoModal();
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual BOOL Create(LPCTSTR templateName, CWnd* parent = nullptr);
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id);
  DWORD GetDefID() const;
  void MapDialogRect(LPRECT rect) const;
  BOOL IsModal() const { return m_bModal; }

  // The language block whose texts the dialog takes when it opens (a page:
  // each time it is shown), before its own initialisation runs; null for a
  // dialog that keeps its template's texts. A translated dialog class
  // declares its block here, once.
  virtual LPCTSTR GetLangBlock() const { return nullptr; }
  // The tooltip control that receives the block's control tooltips, or null.
  virtual CToolTipCtrl* GetLangToolTip() { return nullptr; }

  UINT m_nIDHelp = 0;
  LPCTSTR m_lpszTemplateName = nullptr;
  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  // Creates the window and its controls from the template; `child` makes a
  // page or pane inside `parent`.
  BOOL CreateFromTemplate(CWnd* parent, BOOL child);
  // Gives the dialog its texts as it opens; pages translate as they are
  // shown instead.
  virtual void TranslateOnOpen();

 private:
  void OnHelpCommand();
  BOOL m_bModal = FALSE;
  BOOL m_bEnded = FALSE;
  int m_nModalResult = -1;
  UINT m_nDefId = IDOK;
  void* m_loop = nullptr;
};

namespace ui {
// Runs once for each modal dialog, message box or popup menu of the GUI
// thread, after it is shown and inside its loop. Tests use it to drive
// windows that would otherwise wait for a person.
using ModalHook = std::function<void(HWND dialog)>;
void SetModalHook(ModalHook hook);
ModalHook TakeModalHook();
// Answers message boxes instead of a person (tests); 0 takes the default
// button.
using MessageBoxHook = std::function<int(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);
// Fills a dialog's texts from a language block (and its tooltips into the
// tooltip control, when one is given). The program's language manager sets
// it once; until then dialogs keep their templates' texts.
using DialogTranslator = void (*)(HWND dialog, LPCTSTR block, CToolTipCtrl* toolTip);
void SetDialogTranslator(DialogTranslator translator);
// Translates the window with the translator set, when there is one and a
// block is named.
void TranslateDialogWindow(HWND dialog, LPCTSTR block, CToolTipCtrl* toolTip);
// Dialog units to pixels for a dialog template's font.
SIZE DialogBaseUnits(LPCWSTR face, int pointSize);
// A dialog window and its controls from a template; `child` makes a page
// or pane inside `parent`.
struct DialogTemplate;
HWND CreateDialogWindow(const DialogTemplate& t, HWND parent, bool child);
}  // namespace ui
