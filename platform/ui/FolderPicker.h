#pragma once
// Choosing a folder. Tests answer through a hook instead of a person.

#include <functional>
#include <string>

#include "platform/ui/Wnd.h"

class CFolderPickerDialog {
 public:
  explicit CFolderPickerDialog(LPCTSTR folder = nullptr, DWORD flags = 0, CWnd* parent = nullptr);
  virtual ~CFolderPickerDialog() = default;
  virtual INT_PTR DoModal();
  CString GetPathName() const { return m_strPath; }
  CString GetFolderPath() const { return m_strPath; }
  CString m_strTitle;

 private:
  CString m_strInitial;
  CString m_strPath;
  CWnd* m_pParent;
};

namespace ui {
// Gets the title and the initial folder; returns the chosen folder, or an
// empty text for a cancel.
using FolderPickerHook = std::function<std::u16string(const std::u16string& title, const std::u16string& initial)>;
void SetFolderPickerHook(FolderPickerHook hook);
}  // namespace ui
