/*
 * Runs the folder picker modally and returns the chosen folder's path, or an empty string that
 * stands both for a cancel and for a choice that is no existing folder; a second entry point also
 * copies the path into a dialog control.
 */
#include "gui/FolderBrowse.h"

#include "platform/ui/FolderPicker.h"
#include "platform/ui/WinApi.h"
#include "util/FileUtil.h"

namespace {

// The usage hint and new dialog style the picker is always shown with.
constexpr UINT kPickerStyle = 0x140;
// Holds both bits of kPickerStyle already, so the OR below does not change it.
constexpr UINT kSelectDirectoryFlags = 0x142;

}  // namespace

KString BrowseForDirectory(HWND owner, const TCHAR* title, UINT flags) {
  CFolderPickerDialog picker(nullptr, flags | kPickerStyle, owner ? CWnd::FromHandle(owner) : nullptr);
  if (title) picker.m_strTitle = title;
  if (picker.DoModal() != IDOK) return KString();
  CString chosen = picker.GetFolderPath();
  KString folder(chosen.GetString());
  if (folder.IsEmpty() || !IsExistingFolder(folder)) return KString();
  folder.CheckCorrectPath();
  return folder;
}

KString InvokeSelectDirectoryDlg(HWND dialog, const TCHAR* title, UINT controlId) {
  KString folder = BrowseForDirectory(dialog, title, kSelectDirectoryFlags);
  // After a cancel the control keeps the text it had.
  if (!folder.IsEmpty() && controlId != 0xFFFFFFFFu) SetDlgItemTextW(dialog, static_cast<int>(controlId), folder);
  return folder;
}
