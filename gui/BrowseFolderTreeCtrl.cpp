/*
 * Fills a folder tree step by step and translates between its items and paths. FillDrives and
 * AddUNCPath put in the top items; ExpandItem swaps a placeholder child for the real sub-folders,
 * whether the user opens a branch or SelectChild walks through it. GetItemName turns an item's
 * text back into a path part, and GetItemPath, FindChildItem and SelectPath build on it, so the
 * text made in FillDrives and the parsing in GetItemName have to change together. A root item
 * other than TVI_ROOT must be set before filling, since the tests for top items compare with
 * m_hRootItem.
 */
#include "gui/BrowseFolderTreeCtrl.h"

#include <algorithm>
#include <vector>

#include "gui/NamedIcon.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/win32/Volume.h"
#include "util/DirectoryScanner.h"
#include "util/FileUtil.h"
#include "util/VolumeInfo.h"

namespace {

constexpr const char16_t* kPlaceholder = u"+";

// The non-empty parts of a path between its separators.
std::vector<CString> PathParts(const CString& path) {
  std::vector<CString> parts;
  const std::u16string& text = path.str();
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find(u'/', begin);
    if (end == std::u16string::npos) end = text.size();
    // Leading, doubled and final separators give empty stretches, which are dropped: "//srv/pub/"
    // yields "srv" and "pub".
    if (end > begin) parts.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

// A folder ends with one separator; the root is "/".
CString WithSeparator(const CString& folder) {
  return folder.IsEmpty() || folder[folder.GetLength() - 1] != u'/' ? folder + u'/' : folder;
}

// Whether `path` is `folder` or lies inside it.
bool IsInFolder(const CString& path, const CString& folder) {
  // The root needs its own case, because its separator is already its whole name. For other
  // folders the character after the prefix decides: "/mnt/data2" starts with "/mnt/data" but has
  // '2' there, so it is not inside.
  if (folder == u"/") return path.GetLength() > 0 && path[0] == u'/';
  return path.Left(folder.GetLength()) == folder &&
         (path.GetLength() == folder.GetLength() || path[folder.GetLength()] == u'/');
}

// "//server/share" for a network mount's source ("//server/share" itself,
// or the "server:/export" of NFS); empty for a local device.
CString ShareOfSource(const CString& source) {
  if (source.Left(2) == u"//") return source;
  const int colon = source.Find(u":/");
  // "nas:/export/a" becomes "//nas/export/a"; the colon must not come first, so the server name is
  // never empty.
  if (colon > 0) return u"//" + source.Left(colon) + u"/" + source.Mid(colon + 2);
  return CString();
}

}  // namespace

CBrowseFolderTreeCtrl::CBrowseFolderTreeCtrl() {
  m_imageList.Create(16, 16, ILC_COLOR8 | ILC_MASK, 50, 25);
  m_nFolderImage = AddIcon(u"IDI_DISK_FOLDER");
  m_nOpenFolderImage = AddIcon(u"IDI_DISK_FOLDER_OPEN");
  m_nHddImage = AddIcon(u"IDI_DRIVE_HDD");
  m_nNetworkImage = AddIcon(u"IDI_DRIVE_NETWORK");
  m_nRemovableImage = AddIcon(u"IDI_DRIVE_REMOVABLE");
  m_nCdromImage = AddIcon(u"IDI_DRIVE_CDROM");
  m_nDriversImage = AddIcon(u"IDI_DRIVERS");
}

CBrowseFolderTreeCtrl::~CBrowseFolderTreeCtrl() { m_imageList.DeleteImageList(); }

int CBrowseFolderTreeCtrl::AddIcon(LPCTSTR name) { return AddNamedIcon(m_imageList, name); }

const MessageMap* CBrowseFolderTreeCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CBrowseFolderTreeCtrl>(CTreeCtrl::GetMessageMap())
                                    .NotifyReflect(TVN_ITEMEXPANDEDW, &CBrowseFolderTreeCtrl::OnItemExpandedReflect);
  return &map;
}

// ---- filling ----

void CBrowseFolderTreeCtrl::FillDrives() {
  CScopedWaitCursor wait(this);
  SetImageList(&m_imageList, TVSIL_NORMAL);
  // The call without a buffer returns the length needed. The list holds null-terminated names one
  // after the other and ends with an empty one, so the loop steps over each name and its
  // terminator.
  std::u16string roots(GetLogicalDriveStringsW(0, nullptr) + 1, u'\0');
  if (!GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data())) return;
  for (const WCHAR* root = roots.c_str(); *root; root += std::char_traits<char16_t>::length(root) + 1) {
    int image;
    switch (GetDriveTypeW(root)) {
      case DRIVE_REMOVABLE: image = m_nRemovableImage; break;
      case DRIVE_FIXED:
      case DRIVE_RAMDISK: image = m_nHddImage; break;
      case DRIVE_REMOTE: image = m_nNetworkImage; break;
      case DRIVE_CDROM: image = m_nCdromImage; break;
      // Continues the loop over the roots: a drive of another type gets no item.
      default: continue;
    }
    // The volume's name is its mount point, without the final separator.
    CString mountPoint(root);
    // "/mnt/data/" becomes "/mnt/data", while the root "/" keeps its only character.
    if (mountPoint.GetLength() > 1) mountPoint.TrimRight(u'/');
    // Shown by label, a network mount by its share, else by the mount point alone.
    CString label;
    if (image == m_nNetworkImage) {
      WCHAR source[1024] = {};
      if (QueryDosDeviceW(root, source, 1024)) label = ShareOfSource(source);
    }
    CVolumeInfo volume;
    if (label.IsEmpty() && volume.GetInfo(root)) label = static_cast<const TCHAR*>(volume.GetLabel());
    // GetItemName cuts the mount point out of this " (...)" form again, so both must use the same
    // one.
    InsertFolderItem(label.IsEmpty() ? mountPoint : label + u" (" + mountPoint + u")", image, image, m_hRootItem);
  }
}

HTREEITEM CBrowseFolderTreeCtrl::InsertFolderItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent) {
  HTREEITEM item = InsertItem(text, image, selectedImage, parent, TVI_LAST);
  if (item) InsertItem(kPlaceholder, 0, 0, item, TVI_LAST);
  return item;
}

HTREEITEM CBrowseFolderTreeCtrl::GetPlaceholderChild(HTREEITEM item) const {
  HTREEITEM child = GetChildItem(item);
  return child && GetItemName(child) == kPlaceholder ? child : nullptr;
}

void CBrowseFolderTreeCtrl::ExpandItem(HTREEITEM item) {
  HTREEITEM placeholder = GetPlaceholderChild(item);
  // No placeholder means the sub-folders were read before, so repeated calls cost nothing and add
  // no duplicates.
  if (!placeholder) return;
  CScopedWaitCursor wait(this);
  DeleteItem(placeholder);
  const CString path = GetItemPath(item);
  KStringArray names;
  if (!path.IsEmpty()) CDirectoryScanner::List(path, nullptr, names, CFileSearcher::INCLUDE_FOLDERS);
  for (int i = 0; i < names.GetSize(); ++i)
    InsertFolderItem(static_cast<const TCHAR*>(names[i]), m_nFolderImage, m_nOpenFolderImage, item);
  SortChildren(item);
}

BOOL CBrowseFolderTreeCtrl::OnItemExpanded(NMHDR* header, LRESULT* result) {
  // The notification comes on collapsing too; ExpandItem then finds no placeholder in a branch
  // already read and does nothing.
  ExpandItem(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem);
  if (result) *result = 0;
  return TRUE;
}

void CBrowseFolderTreeCtrl::OnItemExpandedReflect(NMHDR* header, LRESULT* result) { OnItemExpanded(header, result); }

// ---- names and paths ----

HTREEITEM CBrowseFolderTreeCtrl::ParentOf(HTREEITEM item) const {
  HTREEITEM parent = GetParentItem(item);
  // An item at the top level has no parent handle. Answering TVI_ROOT lets callers compare with
  // m_hRootItem whether that is TVI_ROOT or an inserted item.
  return parent ? parent : TVI_ROOT;
}

CString CBrowseFolderTreeCtrl::GetItemName(HTREEITEM item) const {
  CString text = GetItemText(item);
  // A volume shown with its label: "Data (/mnt/data)" is /mnt/data.
  if (ParentOf(item) == m_hRootItem && text.GetLength() >= 5 && text[text.GetLength() - 1] == u')') {
    const int open = text.Find(u" (/");
    // In "Data (/mnt/data)" `open` is 4 and the length 16, so 9 characters from position 6 are
    // taken: "/mnt/data". The minimum length of 5 above is a one-letter label with " (/)".
    if (open >= 0) return text.Mid(open + 2, text.GetLength() - open - 3);
  }
  return text;
}

bool CBrowseFolderTreeCtrl::IsServerItem(HTREEITEM item) const {
  if (!item || item == TVI_ROOT || item == m_hRootItem || ParentOf(item) != m_hRootItem) return false;
  const CString name = GetItemName(item);
  // Volumes are named by mount points, which start with '/'; another name directly below the root
  // item is taken for a server.
  return !name.IsEmpty() && name[0] != u'/';
}

CString CBrowseFolderTreeCtrl::GetItemPath(HTREEITEM item) const {
  std::vector<CString> names;
  for (HTREEITEM current = item; current && current != m_hRootItem && current != TVI_ROOT;
       current = GetParentItem(current))
    names.push_back(GetItemName(current));
  if (names.empty()) return CString();
  // The walk went from the item upward, so the names are turned round to run from the top down.
  std::reverse(names.begin(), names.end());
  CString path;
  if (names.front().Left(1) == u"/") {
    // Below a volume: its mount point, then the folders.
    path = WithSeparator(names.front());
    for (size_t i = 1; i < names.size(); ++i) path += names[i] + u'/';
    return path;
  }
  // A server with its share and folders; a server alone is no folder.
  if (names.size() < 2) return CString();
  path = u"/";
  // "srv", "pub" and "music" give "//srv/pub/music", and the return adds the last separator. The
  // first slash is set before the loop because each name brings just one.
  for (const CString& name : names) path += u"/" + name;
  return path + u'/';
}

CString CBrowseFolderTreeCtrl::GetSelectedPath() const {
  HTREEITEM selected = GetSelectedItem();
  return selected ? GetItemPath(selected) : CString();
}

HTREEITEM CBrowseFolderTreeCtrl::FindChildItem(LPCTSTR name, HTREEITEM parent) const {
  if (!name) return nullptr;
  // Folder names are told apart by case; servers and shares are not, as
  // the network names them.
  const bool noCase = (parent == m_hRootItem && name[0] != u'/') || IsServerItem(parent);
  // Compares the result of GetItemName rather than the shown text, so a volume shown with its
  // label is found by its mount point.
  for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child)) {
    const CString childName = GetItemName(child);
    if (noCase ? childName.CompareNoCase(name) == 0 : childName == name) return child;
  }
  return nullptr;
}

// ---- selecting ----

HTREEITEM CBrowseFolderTreeCtrl::SelectChild(LPCTSTR name, HTREEITEM parent) {
  // Noted before ExpandItem removes the placeholder: if there was one, the children have just been
  // read and a second reading would bring nothing new.
  const bool hadPlaceholder = parent != TVI_ROOT && GetPlaceholderChild(parent) != nullptr;
  if (parent != TVI_ROOT) ExpandItem(parent);
  HTREEITEM child = FindChildItem(name, parent);
  if (!child && !hadPlaceholder && parent != m_hRootItem && parent != TVI_ROOT) {
    // Read once more: the folder may have been made since it was read.
    for (HTREEITEM old = GetChildItem(parent); old; old = GetChildItem(parent)) DeleteItem(old);
    // ExpandItem reads only where it finds a placeholder, so one is put back to force the new
    // reading.
    InsertItem(kPlaceholder, 0, 0, parent, TVI_LAST);
    ExpandItem(parent);
    child = FindChildItem(name, parent);
  }
  if (!child) return nullptr;
  ExpandItem(child);
  Select(child, TVGN_CARET);
  EnsureVisible(child);
  return child;
}

HTREEITEM CBrowseFolderTreeCtrl::SelectPath(LPCTSTR path) { return SelectPath(path, m_hRootItem); }

HTREEITEM CBrowseFolderTreeCtrl::SelectPath(LPCTSTR path, HTREEITEM start) {
  const CString text(path ? path : u"");
  std::vector<CString> parts = PathParts(text);
  HTREEITEM current = start;
  if (start == m_hRootItem && text.Left(1) == u"/" && text.Left(2) != u"//") {
    // The volumes are named by their mount points: the path begins at the
    // one that holds it (the longest).
    HTREEITEM best = nullptr;
    CString bestName;
    for (HTREEITEM child = GetChildItem(start); child; child = GetNextSiblingItem(child)) {
      const CString name = GetItemName(child);
      // For "/mnt/data/music" both "/" and "/mnt/data" match. The longer one wins, and "/music" is
      // left to be walked below it.
      if (name.Left(1) == u"/" && IsInFolder(text, name) && (!best || name.GetLength() > bestName.GetLength()))
        best = child, bestName = name;
    }
    if (!best) return nullptr;
    // The mount point is looked up as one name, since its item stands for several path parts at
    // once.
    current = SelectChild(bestName, start);
    if (!current) return nullptr;
    parts = PathParts(text.Mid(bestName.GetLength()));
  }
  for (const CString& part : parts) {
    current = SelectChild(part, current);
    if (!current) return nullptr;
  }
  // Still at `start` means the path had no parts, so nothing was selected.
  return current == start ? nullptr : current;
}

BOOL CBrowseFolderTreeCtrl::AddUNCPath(LPCTSTR path) {
  const CString text(path ? path : u"");
  const std::vector<CString> parts = PathParts(text);
  if (parts.size() < 2) return FALSE;
  // Whatever the spelling, the share's folder must be there to be listed.
  CString whole = u"/";
  for (const CString& part : parts) whole += u"/" + part;
  KStringArray probe;
  // Only the success of the listing counts here; the names in `probe` are not used.
  if (!CDirectoryScanner::List(whole, nullptr, probe, CFileSearcher::INCLUDE_FOLDERS)) return FALSE;
  HTREEITEM current = m_hRootItem;
  for (size_t i = 0; i < parts.size(); ++i) {
    HTREEITEM found = FindChildItem(parts[i], current);
    if (!found && i == 0) {
      // A server gets no placeholder, because GetItemPath gives no folder to read for a server
      // alone. The share below it gets one and is read when opened.
      found = InsertItem(parts[i], m_nNetworkImage, m_nNetworkImage, current, TVI_LAST);
    } else if (!found && i == 1) {
      found = InsertFolderItem(parts[i], m_nFolderImage, m_nOpenFolderImage, current);
    } else if (!found) {
      ExpandItem(current);
      found = FindChildItem(parts[i], current);
    }
    // A deeper part that is not found ends the walk, but the result stays TRUE: server and share
    // come first in the path.
    if (!found) break;
    current = found;
  }
  return TRUE;
}

BOOL CBrowseFolderTreeCtrl::CreateFolder(LPCTSTR name) {
  if (!name || !*name) return FALSE;
  const CString selected = GetSelectedPath();
  if (selected.IsEmpty()) return FALSE;
  // GetItemPath ends a folder with '/', so the name can follow directly.
  const CString path = selected + name;
  if (!MakeDirectory(path)) return FALSE;
  // The parent may have been read before the folder was made; SelectChild's second reading picks
  // it up.
  SelectPath(path);
  return TRUE;
}
