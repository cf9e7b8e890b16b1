// The folder picker over Qt's directory dialog, or over the test hook.

#include "platform/ui/FolderPicker.h"

#include <QFileDialog>

#include "platform/ui/Core.h"

namespace ui {
namespace {
FolderPickerHook g_folderHook;
}
void SetFolderPickerHook(FolderPickerHook hook) { g_folderHook = std::move(hook); }
}  // namespace ui

using namespace ui::detail;

CFolderPickerDialog::CFolderPickerDialog(LPCTSTR folder, DWORD, CWnd* parent)
    : m_strInitial(folder ? folder : u""), m_pParent(parent) {}

INT_PTR CFolderPickerDialog::DoModal() {
  std::u16string chosen;
  if (ui::g_folderHook) {
    chosen = ui::g_folderHook(m_strTitle.GetString(), m_strInitial.GetString());
  } else {
    ui::EnsureApplication();
    QWidget* owner = m_pParent && m_pParent->m_hWnd ? Lookup(m_pParent->m_hWnd)->widget.data() : nullptr;
    chosen = ToU16(QFileDialog::getExistingDirectory(owner, ToQ(m_strTitle.GetString()),
                                                     ToQ(m_strInitial.GetString())));
  }
  if (chosen.empty()) return IDCANCEL;
  m_strPath = chosen.c_str();
  return IDOK;
}
