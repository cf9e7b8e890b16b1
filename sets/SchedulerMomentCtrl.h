#pragma once
// CSchedulerMomentCtrl: a combo box that chooses several moments at once
// (the weekdays of a weekly schedule). Item 0 is the summary line, the
// chosen items' texts joined with ","; items 1 to n are the choices, each
// with its check state (0 or 1) as item data. Its drop-down is a check list
// (CSchedulerListBox) made in the parent on the first click, over the place
// below the combo box, and taken down by a click elsewhere, which copies
// the checks back.
#include <memory>

#include "platform/ui/CheckListBox.h"
#include "platform/ui/Controls.h"

class CSchedulerMomentCtrl;

class CSchedulerListBox : public CCheckListBox {
 public:
  explicit CSchedulerListBox(CSchedulerMomentCtrl* owner) : m_pOwner(owner) {}
  CSchedulerMomentCtrl* GetOwnerCtrl() const { return m_pOwner; }

 private:
  CSchedulerMomentCtrl* m_pOwner;  // not owned
};

class CSchedulerMomentCtrl : public CComboBox {
 public:
  // The window number of the drop-down list in the parent.
  static constexpr UINT kListId = 100;

  CSchedulerMomentCtrl();
  ~CSchedulerMomentCtrl() override;

  // Empties the control and adds an empty summary and the choices.
  void SetChoices(const CString* texts, const int* checks, int count);
  // The check state of choice `index` (1 to n).
  int GetChoice(int index) const;
  void SetChoice(int index, int checked);
  // Item 0 becomes the texts of the chosen items joined with ",", selected.
  void UpdateSummary();
  // What a click at `point` (client coordinates) does: opens the drop-down,
  // passes a click inside it on to the list, or closes it (the list's
  // checks copied back). 0 when the list could not be made.
  BOOL ToggleList(CPoint point);
  BOOL IsListShown() const;
  CSchedulerListBox* GetList() const { return m_pList.get(); }
  // The height of a row of the drop-down, in pixels (never 0).
  int GetRowHeight() const;

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  CRect GetDropArea() const;  // client coordinates
  void CloseList();
  std::unique_ptr<CSchedulerListBox> m_pList;
};
