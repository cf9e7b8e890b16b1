#pragma once
// CChildFrame: the content manager of the main window (not a window). It
// finds or makes the view of the item chosen in the set tree, hides the
// view shown before and puts the new one's tab holder into the main
// frame's content area, right of the set tree.
#include "platform/ui/FrameWnd.h"
#include "shell/BackupSetViewData.h"

class CBackupSetContentWindow : public CBackupSetViewData {
 public:
  explicit CBackupSetContentWindow(CFrameWnd* mainFrame) : m_pMainFrame(mainFrame) {}
  CFrameWnd* GetMainFrame() const { return m_pMainFrame; }
  CTabbedPane* GetDockedHolder() const { return m_pDockedHolder; }
  const CRect& GetContentRect() const { return m_ContentRect; }

 protected:
  CFrameWnd* m_pMainFrame;               // not owned
  CTabbedPane* m_pDockedHolder = nullptr;  // the holder of a view of m_Views
  CRect m_ContentRect;
};

class CChildFrame : public CBackupSetContentWindow {
 public:
  explicit CChildFrame(CFrameWnd* mainFrame) : CBackupSetContentWindow(mainFrame) {}
  ~CChildFrame() override;

  // Shows the view of the item (a set, a group placeholder, or null for no
  // selection), made when there is none, and activates tab `tab` (-1 keeps
  // the view's active tab, or takes the first).
  void ShowBackupSet(const CDirInfo* item, const RECT& rect, int tab);
  void SetContentRect(const RECT& rect);
  void DestroyAllViews() { CloseAllViews(); }

 private:
  void ForgetRemovedHolder();
};
