#pragma once
// CSelectableListDlg: the registry database files a restore put back, all
// checked; OK repairs each checked one and reports those that cannot be.
#include "gui/HTMLStatic.h"
#include "platform/ui/CheckListBox.h"
#include "platform/ui/Dialog.h"
#include "resources/runs.h"
#include "util/KStringArray.h"

class CSelectableListDlg : public CDialog {
 public:
  enum { IDD = IDD_SELECTABLE_LIST };

  CSelectableListDlg(int headingNumber, const KStringArray& files, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  CCheckListBox& GetList() { return m_List; }

 private:
  CHTMLStatic m_Heading;
  CCheckListBox m_List;
  KStringArray m_Files;
  int m_nHeading;
};
