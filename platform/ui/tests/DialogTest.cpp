// Dialogs from templates: controls by id, data exchange, commands, the
// modal loop and keyboard navigation, driven headless.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "platform/ui/ComboBox.h"
#include "platform/ui/Core.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/tests/resources/layer_sample.h"

namespace {

// Runs a sample dialog from its resource template, modeless through Create or modal through
// DoModal, and works it by typing, clicking and pressing keys on its controls. Its members reach
// the controls through DoDataExchange when the dialog opens and come back on UpdateData(TRUE) or
// when OK ends it. DoModal returns only once the dialog has ended, so the modal tests set a hook
// beforehand that receives the dialog's handle and must close it. Message boxes are answered by a
// hook or by a timer. The sizing and missing template tests need no data and use a plain CDialog.
class SampleDlg : public CDialog {
 public:
  SampleDlg() : CDialog(IDD_LAYER_SAMPLE) {}
  // These starting values are what the tests expect to find in the controls. The radio value
  // counts from zero within its group, so 1 means the second button.
  CString m_name = u"first";
  int m_count = 3;
  int m_check = 1;
  int m_radio = 1;
  int m_applied = 0;
  CComboBox m_combo;

  // Serves both directions: dx says whether members go to the controls or come back. A range check
  // must directly follow the exchange of the value it checks, so that a failure is tied to the
  // right control.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_SAMPLE_NAME, m_name);
    DDX_Text(dx, IDC_SAMPLE_COUNT, m_count);
    DDV_MinMaxInt(dx, m_count, 1, 99);
    DDX_Check(dx, IDC_SAMPLE_CHECK, m_check);
    DDX_Radio(dx, IDC_SAMPLE_RADIO1, m_radio);
    DDX_Control(dx, IDC_SAMPLE_COMBO, m_combo);
  }
  BOOL OnInitDialog() override {
    // The base class runs the first data exchange, which attaches m_combo to its control; before
    // that there is no window to add strings to.
    CDialog::OnInitDialog();
    m_combo.AddString(u"Daily");
    m_combo.AddString(u"Weekly");
    m_combo.SetCurSel(1);
    return TRUE;
  }
  void OnApply() { ++m_applied; }
  // Built once, on the first call, and chained to CDialog's map, so that messages without an entry
  // here still find the base class's handlers.
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<SampleDlg>(CDialog::GetMessageMap()).Command(IDC_SAMPLE_APPLY, &SampleDlg::OnApply);
    return &map;
  }
};

// Reads the control through its window handle, so it shows what the user would see and not what
// the member holds.
CString TextOf(HWND dlg, int id) {
  CString s;
  CWnd::FromHandle(dlg)->GetDlgItemText(id, s);
  return s;
}

TEST(DialogTest, TemplateIsReadWithItsControls) {
  const ui::DialogTemplate* t = ui::FindDialogTemplate(MAKEINTRESOURCEW(IDD_LAYER_SAMPLE));
  ASSERT_NE(t, nullptr) << "resource errors: " << ui::ResourceErrors().size();
  EXPECT_EQ(t->caption, u"Sample settings");
  EXPECT_EQ(t->cx, 240);
  // An assertion that stops the test, since the items are indexed up to 5 below.
  ASSERT_EQ(t->items.size(), 13u);
  EXPECT_EQ(t->items[3].id, IDC_SAMPLE_COUNT);
  EXPECT_TRUE(t->items[3].style & ES_NUMBER);
  EXPECT_TRUE(t->items[5].style & WS_GROUP);
  // Each error recorded while resources were read becomes a failure of its own, even when this
  // template came out right.
  for (const auto& e : ui::ResourceErrors()) ADD_FAILURE() << std::string(e.begin(), e.end());
}

TEST(DialogTest, ModelessDialogExchangesDataWithItsControls) {
  SampleDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_LAYER_SAMPLE));
  HWND h = dlg.m_hWnd;
  EXPECT_EQ(TextOf(h, IDC_SAMPLE_NAME), u"first");
  EXPECT_EQ(TextOf(h, IDC_SAMPLE_COUNT), u"3");
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_SAMPLE_CHECK), 1u);
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_SAMPLE_RADIO2), 1u);
  EXPECT_EQ(dlg.m_combo.GetCurSel(), 1);

  ASSERT_TRUE(ui::test::TypeText(h, IDC_SAMPLE_NAME, u"second"));
  ASSERT_TRUE(ui::test::TypeText(h, IDC_SAMPLE_COUNT, u"42"));
  ASSERT_TRUE(ui::test::Click(h, IDC_SAMPLE_CHECK));
  ASSERT_TRUE(ui::test::Click(h, IDC_SAMPLE_RADIO1));
  // Typing and clicking change the controls only; the members keep their old values until this
  // call fetches them.
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.m_name, u"second");
  EXPECT_EQ(dlg.m_count, 42);
  EXPECT_EQ(dlg.m_check, 0);
  EXPECT_EQ(dlg.m_radio, 0);
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_SAMPLE_RADIO2), 0u) << "radio buttons of one group exclude each other";

  ASSERT_TRUE(ui::test::Click(h, IDC_SAMPLE_APPLY));
  EXPECT_EQ(dlg.m_applied, 1);
  dlg.DestroyWindow();
  // h was copied while the window lived, so it can still be asked about after the dialog has been
  // destroyed.
  EXPECT_FALSE(IsWindow(h));
}

// A drop-down list selects the first item that begins with a text, as the
// stored value of a choice is shown; an empty text begins no item, so a
// choice that was never made shows none selected.
TEST(DialogTest, AComboSelectsByTheBeginningOfAnItemAndNeverByAnEmptyText) {
  SampleDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_LAYER_SAMPLE));
  // The list holds Daily at 0 and Weekly at 1. "we" and "DAILY" show that case does not matter,
  // "Monthly" that no match clears nothing by accident but finds CB_ERR.
  const struct {
    const char16_t* text;
    int found, selected;
  } rows[] = {{u"we", 1, 1}, {u"DAILY", 0, 0}, {u"Monthly", CB_ERR, -1}, {u"", CB_ERR, -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text)));
    EXPECT_EQ(dlg.m_combo.FindString(-1, row.text), row.found);
    // The selection is cleared before each way of selecting; otherwise one left by the step before
    // could pass for a match.
    dlg.m_combo.SetCurSel(-1);
    EXPECT_EQ(dlg.m_combo.SelectString(-1, row.text), row.found);
    EXPECT_EQ(dlg.m_combo.GetCurSel(), row.selected);
    // FALSE means loading, from the value to the control.
    CDataExchange load(&dlg, FALSE);
    CString value(row.text);
    dlg.m_combo.SetCurSel(-1);
    DDX_CBString(&load, IDC_SAMPLE_COMBO, value);
    EXPECT_EQ(dlg.m_combo.GetCurSel(), row.selected) << "loaded by data exchange";
  }
  dlg.DestroyWindow();
}

TEST(DialogTest, ValidationFailureKeepsTheMembersAndTellsTheUser) {
  std::u16string shown;
  // Stands in for the box and answers OK at once, keeping the text. It refers to a local variable,
  // so it is taken out again before the test ends.
  ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
    shown = text;
    return IDOK;
  });
  SampleDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_LAYER_SAMPLE));
  ui::test::TypeText(dlg.m_hWnd, IDC_SAMPLE_COUNT, u"120");
  // 120 lies above the limit of 99, so the range check shows its message and aborts the exchange,
  // which makes UpdateData return FALSE.
  EXPECT_FALSE(dlg.UpdateData(TRUE));
  EXPECT_EQ(shown, u"Please enter an integer between 1 and 99.");
  ui::SetMessageBoxHook(nullptr);
  dlg.DestroyWindow();
}

TEST(DialogTest, ModalDialogEndsWithTheButtonPressed) {
  struct Case {
    int button;
    INT_PTR result;
    const char16_t* savedName;
  };
  // OK fetches the controls into the members before closing, so the typed name is kept; Cancel
  // closes without the exchange and "first" remains.
  const Case cases[] = {{IDOK, IDOK, u"typed"}, {IDCANCEL, IDCANCEL, u"first"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    SampleDlg dlg;
    ui::SetModalHook([&](HWND h) {
      ui::test::TypeText(h, IDC_SAMPLE_NAME, u"typed");
      ui::test::Click(h, c.button);
    });
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.m_name, c.savedName);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
  }
}

// A box asked of the main window while a modal window disables it belongs
// to the modal window: closing it gives the keys back there, not to the
// disabled window, where no key would do anything.
TEST(DialogTest, AMessageBoxForADisabledOwnerBelongsToTheModalWindow) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300),
                             nullptr, 0));
  SampleDlg dlg;
  // As the dialog's parent, the owner is disabled for as long as the dialog runs modally, which is
  // the state this test needs.
  dlg.m_pParentWnd = &owner;
  HWND boxParent = nullptr;
  ui::SetModalHook([&](HWND h) {
    // MessageBoxW blocks in an event loop of its own. The timer is queued before the call and
    // fires inside that loop, where it notes the box's parent and then closes the box, letting the
    // call return.
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxParent = ui::detail::HandleOf(box->parentWidget());
        box->reject();
      }
    });
    MessageBoxW(owner, u"The name is missing.", u"Ovindo", MB_OK);
    EXPECT_NE(boxParent, nullptr);
    EXPECT_EQ(boxParent, h) << "the dialog, not its disabled owner";
    ui::test::Click(h, IDCANCEL);
  });
  dlg.DoModal();
  owner.DestroyWindow();
}

TEST(DialogTest, ReturnAndEscapeReachTheDefaultAndCancelButtons) {
  for (UINT key : {VK_RETURN, VK_ESCAPE}) {
    SCOPED_TRACE(key);
    SampleDlg dlg;
    ui::SetModalHook([&](HWND h) {
      // Focus is put in a text field, so the key does not land on a button and the dialog itself
      // has to turn it into OK or Cancel.
      SetFocus(GetDlgItem(h, IDC_SAMPLE_NAME));
      ui::test::PressKey(h, key);
    });
    EXPECT_EQ(dlg.DoModal(), key == VK_RETURN ? IDOK : IDCANCEL);
  }
}

// Only a dialog with a sizing border can be resized by the user; the window
// manager must be told that the others are fixed, or it draws a resize
// handle along their bottom edge. The program still resizes both.
TEST(DialogTest, OnlyADialogWithASizingBorderIsResizableByTheUser) {
  ui::EnsureApplication();
  struct Row {
    UINT id;
    bool fixed;
  } rows[] = {{IDD_LAYER_SAMPLE, true}, {IDD_LAYER_SIZABLE, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    CDialog dlg(row.id);
    ASSERT_TRUE(dlg.Create(row.id));
    QWidget* window = ui::detail::Lookup(dlg.m_hWnd)->widget;
    // Qt treats a window as fixed when its least and greatest sizes both equal its present size.
    EXPECT_EQ(window->minimumSize() == window->size() && window->maximumSize() == window->size(), row.fixed);
    // A fixed window's limits must move along with this resize, as Qt would otherwise hold it at
    // the old size; afterwards it must be fixed again at 333 by 222.
    dlg.SetWindowPos(nullptr, 0, 0, 333, 222, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(window->size(), QSize(333, 222));
    EXPECT_EQ(window->minimumSize() == window->size() && window->maximumSize() == window->size(), row.fixed);
    dlg.DestroyWindow();
  }
}

TEST(DialogTest, MissingTemplateFailsCreation) {
  CDialog dlg(12345u);
  EXPECT_FALSE(dlg.Create(12345u));
  // Read straight after the failed Create, before another call can replace the error.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // -1 tells a dialog that could not be created from one that ended with a button's id.
  EXPECT_EQ(dlg.DoModal(), -1);
}

}  // namespace
