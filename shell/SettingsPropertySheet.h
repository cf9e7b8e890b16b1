#pragma once
// CSettingsPropertySheet: the program settings, a tree-style sheet holding
// the options, connection, mail, keys and adviser pages. ShowProgramSettings
// is its one entry: the main frame's settings command and the adviser's
// notices call it.
#include "resources/shell.h"
#include "shell/TreePropertySheet.h"

class CSettingsPropertySheet
    : public CTreePropertySheet<IDD_TREE_PROPERTY_SHEET, IDC_TREESHEET_TREE, IDC_TREESHEET_CAPTION, IDC_TREESHEET_FRAME> {
 public:
  using Base = CTreePropertySheet<IDD_TREE_PROPERTY_SHEET, IDC_TREESHEET_TREE, IDC_TREESHEET_CAPTION, IDC_TREESHEET_FRAME>;
  LPCTSTR GetLangBlock() const override { return _T("SettingsPropertySheet"); }

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // Opens "options.htm" of the manual.
  void OnHelp();
};

// Runs the settings sheet modally, showing page `startPage` first (0 = the
// options page). On OK the configuration is saved and reloaded (the
// accelerators are rebuilt through `onSaved` when given). The sheet's result
// (IDOK or IDCANCEL).
INT_PTR ShowProgramSettings(int startPage, void (*onSaved)() = nullptr);

// Which of the optional pages the sheet holds (the keys page only with an
// encryption provider whose keys are key pairs, the mail page unless the
// branding fixes the log address).
BOOL IsKeysPageOffered();
BOOL IsMailPageOffered();
