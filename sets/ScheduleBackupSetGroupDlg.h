#pragma once
// CScheduleBackupSetGroupDlg: the one task that runs every set of a group,
// edited with the schedule controls of the set wizard. OK puts the new
// task in place of the old one in a single change of the table, so a task
// that cannot be made leaves the old schedule as it was; a trigger switched
// off removes the group's task.
#include "engine/core/DirInfo.h"
#include "gui/HTMLStatic.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/sets.h"
#include "sets/ScheduleTriggerPanel.h"

class CScheduleBackupSetGroupDlg : public CDialog {
 public:
  enum { IDD = IDD_SCHEDULE_GROUP };

  CScheduleBackupSetGroupDlg(const CString& group, CWnd* parent);
  ~CScheduleBackupSetGroupDlg() override;

  // The texts shared with the wizard's schedule page come first; the
  // dialog's own block follows in OnInitDialog.
  LPCTSTR GetLangBlock() const override { return _T("BSWizardPage"); }
  CToolTipCtrl* GetLangToolTip() override { return &m_ToolTip; }

  // The set that stands for the group: no description, the group's name,
  // and the trigger being edited.
  CDirInfo& GetGroupSet() { return m_GroupSet; }
  CScheduleTriggerPanel& GetTriggerPanel() { return m_TriggerPanel; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

 private:
  void OnTriggerKindChanged();
  void OnHourSpin(NMHDR* header, LRESULT* result);

  CString m_strGroup;
  CDirInfo m_GroupSet;
  CHTMLStatic m_Text;
  CScheduleTriggerPanel m_TriggerPanel;
  CToolTipCtrl m_ToolTip;  // the tips of both blocks
};
