#pragma once
// Open and save dialogs with filters ("Text files|*.txt|All files|*.*||").
// Tests answer them through a hook instead of a person.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Wnd.h"

constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
                OFN_EXPLORER = 0x80000;

class CFileDialog {
 public:
  CFileDialog(BOOL openFileDialog, LPCTSTR defExt = nullptr, LPCTSTR fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr, CWnd* parent = nullptr);
  virtual ~CFileDialog() = default;
  virtual INT_PTR DoModal();
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetFolderPath() const;
  // The chosen files of a multiple selection, in order.
  const std::vector<std::u16string>& GetSelectedPaths() const { return m_paths; }
  BOOL IsOpenDialog() const { return m_bOpen; }
  // (description, patterns) pairs of the filter.
  const std::vector<std::pair<std::u16string, std::u16string>>& GetFilters() const { return m_filters; }
  int GetFilterIndex() const { return m_nFilterIndex; }  // 1-based, as chosen

  DWORD m_dwFlags;
  CString m_strTitle;
  CString m_strInitialDir;

 private:
  BOOL m_bOpen;
  CString m_strDefExt;
  CString m_strFileName;
  CWnd* m_pParent;
  std::vector<std::pair<std::u16string, std::u16string>> m_filters;
  std::vector<std::u16string> m_paths;
  int m_nFilterIndex = 1;
};

namespace ui {
// What a file dialog shows, for a hook to answer.
struct FileDialogRequest {
  bool open = true;
  bool multiple = false;
  std::u16string title, initialDir, fileName, defaultExt;
  std::vector<std::pair<std::u16string, std::u16string>> filters;
};
// Returns the chosen paths (empty: cancelled) and may set the filter index.
using FileDialogHook = std::function<std::vector<std::u16string>(const FileDialogRequest&, int* filterIndex)>;
void SetFileDialogHook(FileDialogHook hook);
}  // namespace ui
