/*
 * Keeps a path edit field and a folder tree in step, in both directions. Each text change is
 * expanded to an absolute path, tested for existence and handed to the tree; ShowFolder brings the
 * tree's folder back into the field. Two flags stop the echo: m_bJumping while the field moves the
 * tree, m_bShowing while code sets the text. Until Bind has supplied a tree, typed folders select
 * nothing.
 */
#include "gui/FolderPathField.h"

#include "gui/BrowseFolderTreeCtrl.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"
#include "util/FileUtil.h"

const MessageMap* CFolderPathField::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFolderPathField>(CEdit::GetMessageMap())
                                    .ControlReflect(EN_CHANGE, &CFolderPathField::OnTextChanged)
                                    .On(WM_GETDLGCODE, &CFolderPathField::OnGetDlgCode)
                                    .Message(WM_KEYDOWN, &CFolderPathField::OnKeyDown);
  return &map;
}

void CFolderPathField::Bind(CBrowseFolderTreeCtrl* tree) {
  m_Select = nullptr;
  m_Selected = nullptr;
  if (!tree) return;
  // Both lambdas keep the bare pointer, so the tree must outlive the binding or be released with
  // Bind(nullptr).
  m_Select = [tree](const CString& folder) { return tree->m_hWnd && tree->SelectPath(folder) != nullptr; };
  m_Selected = [tree] { return tree->m_hWnd ? tree->GetSelectedPath() : CString(); };
}

CString CFolderPathField::HomeFolder() {
  CString home(Utf8ToUtf16(UserHomeFolder()).c_str());
  if (home.IsEmpty() || home[home.GetLength() - 1] != u'/') home += u'/';
  return home;
}

CString CFolderPathField::ExpandTypedPath(const CString& text, const CString& home) {
  CString path = text;
  path.Trim();
  if (path == u"~" || path.Left(2) == u"~/") {
    CString base = home;
    if (base.IsEmpty() || base[base.GetLength() - 1] != u'/') base += u'/';
    // With home "/home/u", "~/a" drops two characters and gives "/home/u/a", while "~" drops one
    // and gives "/home/u/".
    path = base + path.Mid(path.GetLength() > 1 ? 2 : 1);
  }
  return path.Left(1) == u"/" ? path : CString();
}

void CFolderPathField::ShowFolder(const CString& folder) {
  if (m_bJumping || !m_hWnd) return;
  m_bShowing = true;
  SetWindowText(folder);
  m_bShowing = false;
}

void CFolderPathField::OnTextChanged() {
  // A part typed so far ("/ho") names no folder yet: the tree stays where
  // it is until the text does.
  if (!m_bShowing) SelectTypedFolder();
}

BOOL CFolderPathField::SelectTypedFolder() {
  if (!m_Select) return FALSE;
  CString text;
  GetWindowText(text);
  const CString path = ExpandTypedPath(text, HomeFolder());
  if (path.IsEmpty() || !IsExistingFolder(path)) return FALSE;
  const CString selected = m_Selected ? m_Selected() : CString();
  // The tree may report its folder with a final slash: "/srv" typed while "/srv/" is selected
  // counts as reached, and the selection is not set again.
  if (selected == path || selected == path + u'/') return TRUE;
  m_bJumping = true;
  const BOOL found = m_Select(path);
  m_bJumping = false;
  return found;
}

// Enter is the field's own, as the dialog asks each control before it
// presses its default button.
UINT CFolderPathField::OnGetDlgCode() { return static_cast<UINT>(Default()) | DLGC_WANTALLKEYS; }

LRESULT CFolderPathField::OnKeyDown(WPARAM key, LPARAM) {
  if (key != VK_RETURN) return Default();
  if (!SelectTypedFolder()) MessageBeep(MB_OK);
  return 0;
}
