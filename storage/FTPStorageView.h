#pragma once
// CFTPStorageView: the storage tab of a set's view: a toolbar and, below
// it, the storage tree of the set. From the toolbar the user reloads the
// listing (through the main window), opens the storage report, searches
// the tree, and deletes or downloads the checked files. The pane works in
// any parent: it needs nothing of the set view but the set it is given
// (CBasePanelView::SetBackupSet).
//
// The listing is read only when the set is attached (and then on the
// deferred update that follows), never on the base's periodic timer.
#include "gui/BasePanelView.h"
#include "platform/ui/ToolTipCtrl.h"
#include "storage/FTPStorageTreeCtrl.h"

class CFTPStorageView : public CBasePanelView {
 public:
  CFTPStorageView();
  ~CFTPStorageView() override;

  BOOL Refresh(BOOL bTimer) override;
  BOOL NeedsRefresh() override { return 0; }
  void OnDeferredUpdate() override;

  CFTPStorageTreeCtrl& GetTree() { return m_Tree; }
  const CToolTipCtrl& GetButtonTips() const { return m_ButtonTips; }
  // Whether the report can be opened: for any storage of a set (an online
  // storage is read through the same interface as a server).
  BOOL IsInformationAvailable() const;

  const MessageMap* GetMessageMap() const override;

 protected:
  void OnSize(UINT type, int cx, int cy);
  void OnInformation();
  void OnFind();
  void OnDelete();
  void OnDownload();
  void OnUpdateInformation(CCmdUI* cmd);
  void OnUpdateDelete(CCmdUI* cmd);
  // Delete and Download take what is ticked: their tips say so, placed
  // again with the buttons on every layout.
  void PlaceButtonTips();

  CFTPStorageTreeCtrl m_Tree;
  CToolTipCtrl m_ButtonTips;
};
