#pragma once
// What the tests of the storage windows share: a private home with the
// program's English texts loaded, message boxes answered by the test and
// written down, and pictures of windows for a person to look at.
//
// The run window and the set viewer lie above this folder: here their roads
// note each call, and the run window's does what its worker does, at once
// (the runs tests take the real roads).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/restore/RestoreInfo.h"
#include "gui/InputHelpers.h"
#include "gui/tests/ShellTestHome.h"
#include "gui/WindowRoads.h"
#include "platform/ui/DC.h"
#include "platform/ui/Dialog.h"
#include "testing/ui/TestHelper.h"

namespace storagewin {

class StorageWindowTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      Shown.push_back(text);
      return MessageAnswer;
    });
    CWindowRoads& roads = GetWindowRoads();
    roads.RunSetWindow = [this](CDirInfo* set, int type, CRestoreInfo* request, CFilesToBackupArray* files) {
      RunWindowTypes.push_back(type);
      if (!set->LockProcess(nullptr)) return IDCANCEL;
      const int done = type == CRunProcessTypes::PROCESS_DELETE_FROM_STORAGE
                           ? set->DeleteFilesFromStorage(files)
                           : set->DownloadFilesFromStorage(files, request ? request->TargetFolder : KString());
      set->UnLockProcess();
      return done ? IDOK : IDCANCEL;
    };
    roads.ShowStorageContents = [this](CDirInfo* set) { ViewerStoragePaths.push_back(set->m_strStoragePath); };
  }
  void TearDown() override {
    GetWindowRoads() = CWindowRoads();
    ov::test::ShellTestHome::TearDown();
  }

  // The English text of a message number, as the windows show it.
  std::u16string Text(int number) {
    const KString text = m_lang.GetMessage(number);
    return std::u16string(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
  }
  static std::u16string ItemText(HWND dialog, int id) {
    CString text;
    CWnd::FromHandle(dialog)->GetDlgItemText(id, text);
    return text.str();
  }

  std::vector<std::u16string> Shown;  // texts of the message boxes, in order
  std::vector<int> RunWindowTypes;    // the processes the run window was asked for
  std::vector<KString> ViewerStoragePaths;  // the storages the set viewer was asked to show
  int MessageAnswer = IDOK;
};

// Where control `id` of dialog `window` lies in its client area.
inline CRect PlaceOf(HWND window, int id) {
  CRect place;
  ::GetWindowRect(::GetDlgItem(window, id), &place);
  CWnd::FromHandle(window)->ScreenToClient(&place);
  return place;
}

// The height static `id` of `window` has beyond what its text takes
// wrapped to its width (below 0: its last lines are cut off), and the
// height of one line of it.
inline int SpareTextHeight(HWND window, int id) {
  CWnd* control = CWnd::FromHandle(::GetDlgItem(window, id));
  CString text;
  control->GetWindowText(text);
  const CRect place = PlaceOf(window, id);
  return place.Height() - GetWrappedTextHeight(control, KString(text.GetString()), place.Width());
}
// The width the text of control `id` of `window` takes on one line in its
// font ('&' marks no letter of its own).
inline int TextWidth(HWND window, int id) {
  CWnd* control = CWnd::FromHandle(::GetDlgItem(window, id));
  CString text;
  control->GetWindowText(text);
  std::u16string plain;
  for (const char16_t* c = text; *c; ++c)
    if (*c != u'&') plain += *c;
  CClientDC dc(control);
  CFont* old = dc.SelectObject(control->GetFont());
  const int width = dc.GetTextExtent(CString(plain.c_str())).cx;
  dc.SelectObject(old);
  return width;
}
inline int LineHeight(HWND window, int id) {
  CWnd* control = CWnd::FromHandle(::GetDlgItem(window, id));
  return GetWrappedTextHeight(control, KString(_T("A")), PlaceOf(window, id).Width());
}

}  // namespace storagewin
