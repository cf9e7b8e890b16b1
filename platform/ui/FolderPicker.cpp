// The folder picker over Qt's directory dialog, or over the test hook.

#include "platform/ui/FolderPicker.h"

#include <sys/stat.h>

#include <QFileDialog>

#include "platform/ui/Core.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

namespace ui {
namespace {
FolderPickerHook g_folderHook;
}
void SetFolderPickerHook(FolderPickerHook hook) { g_folderHook = std::move(hook); }
}  // namespace ui

using namespace ui::detail;

namespace {

bool IsFolder(const std::u16string& path) {
  struct stat st;
  return !path.empty() && stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Callers pass the label of a field as the title ("Folder:"): a window
// title ends without the colon.
std::u16string WindowTitle(std::u16string title) {
  while (!title.empty() && (title.back() == u':' || title.back() == u' ')) title.pop_back();
  return title;
}

}  // namespace

CFolderPickerDialog::CFolderPickerDialog(LPCTSTR folder, DWORD, CWnd* parent)
    : m_strInitial(folder ? folder : u""), m_pParent(parent) {}

INT_PTR CFolderPickerDialog::DoModal() {
  // Without a folder of its own the picker opens at the user's home, not
  // in whatever folder the program was started from.
  std::u16string initial = m_strInitial.GetString();
  if (!IsFolder(initial)) initial = Utf8ToUtf16(UserHomeFolder());
  const std::u16string title = WindowTitle(m_strTitle.GetString());
  std::u16string chosen;
  if (ui::g_folderHook) {
    chosen = ui::g_folderHook(title, initial);
  } else {
    ui::EnsureApplication();
    QWidget* owner = m_pParent && m_pParent->m_hWnd ? Lookup(m_pParent->m_hWnd)->widget.data() : nullptr;
    chosen = ToU16(QFileDialog::getExistingDirectory(owner, ToQ(title), ToQ(initial)));
  }
  if (chosen.empty()) return IDCANCEL;
  m_strPath = chosen.c_str();
  return IDOK;
}
