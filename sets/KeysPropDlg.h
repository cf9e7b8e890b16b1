#pragma once
// CKeysPropDlg: the keys page of the settings sheet. It lists the stored
// encryption keys by name and offers a new key (the key wizard), the key's
// dump (print, open, import), its deletion and its password hint.
#include "gui/BaseSettingsPage.h"
#include "gui/listctrl/TListCtrl.h"
#include "resources/sets.h"
#include "util/KString.h"

class CKeysPropDlg : public CBaseSettingsPage {
 public:
  enum { IDD = IDD_KEYS_PROP };
  LPCTSTR GetLangBlock() const override { return _T("KeysPropDlg"); }

  CKeysPropDlg();

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  const MessageMap* GetMessageMap() const override;

  void FillKeyList();
  void OnNewKey();
  void OnKeyActions();
  void OnShowHint();
  // The commands of the key actions menu.
  void RunKeyAction(UINT command);
  // Deletes the selected key after the checks and confirmations.
  void DeleteSelectedKey();

  // The selected key's name; empty without a selection.
  KString GetSelectedKey();
  TListCtrl& GetList() { return m_List; }

  // Reports keys whose names differ only in case (text 2793).
  static void CheckDuplicateKeyNames();

 protected:
  TListCtrl m_List;
};
