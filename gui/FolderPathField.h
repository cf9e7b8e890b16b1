#pragma once
// CFolderPathField: the text field above the storage page's folder tree. It
// shows the folder the tree has selected, and a folder typed or pasted into
// it ("/srv/data", "~/Backups") is selected in the tree as soon as it names
// an existing folder. It holds the set's storage folder whole while its disk
// is not mounted: the tree stops at the last folder that is there, and
// leaving the page must not move the storage to the folder above it. Enter
// in the field takes the tree to the typed folder again; it never presses
// the dialog's default button, which would take the tree's choice as it
// stands.

#include <functional>

#include "platform/ui/Edit.h"

class CBrowseFolderTreeCtrl;

class CFolderPathField : public CEdit {
 public:
  // The tree the field follows and drives; the field is a control of the
  // same dialog, subclassed by the owner (DDX_Control).
  void Bind(CBrowseFolderTreeCtrl* tree);
  // Shows the tree's selected folder. Does nothing while the field itself
  // moves the selection, so that the text being typed is kept.
  void ShowFolder(const CString& folder);
  // The typed text as an absolute folder: "~" and "~/..." lie in the
  // user's home; surrounding blanks go. Empty for a relative text.
  static CString ExpandTypedPath(const CString& text, const CString& home);
  // The user's home folder, ending with '/'.
  static CString HomeFolder();

  const MessageMap* GetMessageMap() const override;

 private:
  void OnTextChanged();
  UINT OnGetDlgCode();
  LRESULT OnKeyDown(WPARAM key, LPARAM flags);
  // Selects the typed folder in the tree; FALSE when the text names no
  // existing folder.
  BOOL SelectTypedFolder();

  // How the tree selects a folder (TRUE when it had one of that path) and
  // which folder it has selected.
  std::function<BOOL(const CString& folder)> m_Select;
  std::function<CString()> m_Selected;
  bool m_bJumping = false;
  bool m_bShowing = false;
};
