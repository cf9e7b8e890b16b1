#pragma once
// CBrowseFolderTreeCtrl: the tree in which the user picks a folder. The
// volumes of the computer are listed by label and mount point, their folders
// are read when a branch is first opened, mounted network shares are added
// as a server with its share below it (//server/share), a path is selected
// part by part from a text, and a new folder is made below the selected one.
//
// Items carry no data: a path is rebuilt from the names of an item and its
// ancestors up to the root item. A volume or folder whose sub-folders have
// not been read has one child, the placeholder "+", which gives it an
// expand button.

#include "platform/ui/TreeCtrl.h"

class CBrowseFolderTreeCtrl : public CTreeCtrl {
 public:
  CBrowseFolderTreeCtrl();
  ~CBrowseFolderTreeCtrl() override;

  // Indexes of the image list; owning dialogs use the optical and computer
  // pictures for items they insert themselves.
  int m_nFolderImage = -1;
  int m_nOpenFolderImage = -1;
  int m_nHddImage = -1;
  int m_nNetworkImage = -1;
  int m_nRemovableImage = -1;
  int m_nCdromImage = -1;
  int m_nDriversImage = -1;

  // Lists the volumes under the root item; what is there already stays.
  void FillDrives();
  // Appends an item with a placeholder child to `parent`'s children.
  HTREEITEM InsertFolderItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent);
  HTREEITEM GetPlaceholderChild(HTREEITEM item) const;
  // Replaces the item's placeholder by its real sub-folders (once).
  void ExpandItem(HTREEITEM item);
  // The item's text; for a volume shown with its label, the mount point.
  CString GetItemName(HTREEITEM item) const;
  // The folder of the item, ending with '/'; empty for the root item and a
  // lone server.
  CString GetItemPath(HTREEITEM item) const;
  CString GetSelectedPath() const;
  // The first child named so: exactly for folders, without case for the
  // server and share of a network path.
  HTREEITEM FindChildItem(LPCTSTR name, HTREEITEM parent) const;
  HTREEITEM SelectChild(LPCTSTR name, HTREEITEM parent);
  // Selects the folder part by part; null when a part is not found (the
  // parts found before stay selected).
  HTREEITEM SelectPath(LPCTSTR path);
  HTREEITEM SelectPath(LPCTSTR path, HTREEITEM start);
  // Adds the server and share items of "//server/share/...", when that
  // folder can be listed.
  BOOL AddUNCPath(LPCTSTR path);
  // Makes the folder below the selected one and selects it.
  BOOL CreateFolder(LPCTSTR name);
  void SetRootItem(HTREEITEM item) { m_hRootItem = item; }
  CImageList* GetFolderImageList() { return &m_imageList; }

  BOOL OnItemExpanded(NMHDR* header, LRESULT* result);
  const MessageMap* GetMessageMap() const override;

 protected:
  CImageList m_imageList;
  HTREEITEM m_hRootItem = TVI_ROOT;

 private:
  void OnItemExpandedReflect(NMHDR* header, LRESULT* result);
  int AddIcon(LPCTSTR name);
  bool IsServerItem(HTREEITEM item) const;
  HTREEITEM ParentOf(HTREEITEM item) const;
};
