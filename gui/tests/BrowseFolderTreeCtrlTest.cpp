// The folder tree: volumes listed by label and mount point, folders read when
// a branch first opens, paths selected part by part (re-reading a folder that
// gained a sub-folder), new folders, and network shares added as a server
// with its share below.

#include "gui/BrowseFolderTreeCtrl.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/Volume.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "testing/RequiredInCI.h"

// Runs the folder tree control in a real window against the real file system. The fixture builds a
// popup with the tree inside it and a temporary folder. Tests that work on local folders call
// FillDrives first, since SelectPath descends from the volumes, and then compare items, paths and
// selection with what lies on disk. An unread folder holds a placeholder child, which tells
// reading from mere listing. The share test runs this program again in its own mount namespace,
// passing on the environment through environ, which POSIX leaves to the program to declare.
extern char** environ;

namespace {

constexpr int kTreeId = 710;

class FolderTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 360, 420), nullptr, 0));
    ASSERT_TRUE(m_tree.Create(TVS_HASBUTTONS | TVS_LINESATROOT | TVS_HASLINES | WS_VISIBLE | WS_BORDER,
                              CRect(0, 0, 360, 420), &m_parent, kTreeId));
    m_parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the parent may not exist.
    // Destroying the parent takes the tree, its child window, with it.
    if (m_parent.m_hWnd) m_parent.DestroyWindow();
  }

  // The texts of the item's children, in order.
  std::vector<std::u16string> Children(HTREEITEM item) {
    std::vector<std::u16string> texts;
    for (HTREEITEM c = m_tree.GetChildItem(item); c; c = m_tree.GetNextSiblingItem(c))
      texts.push_back(m_tree.GetItemText(c).str());
    return texts;
  }
  // Compares item names, not shown texts: a volume shown with a label is found by its mount point.
  // Gives null when nothing matches.
  HTREEITEM TopItem(const std::u16string& name) {
    for (HTREEITEM c = m_tree.GetChildItem(TVI_ROOT); c; c = m_tree.GetNextSiblingItem(c))
      if (m_tree.GetItemName(c).str() == name) return c;
    return nullptr;
  }
  static CString Wide(const std::string& native) { return CString(static_cast<const TCHAR*>(ov::test::FromUtf8(native))); }

  CWnd m_parent;
  CBrowseFolderTreeCtrl m_tree;
  ov::test::TempFolder m_folder;
};

// The volumes of this machine and nothing else, each by its mount point,
// with its picture and an expand button; a second fill lists them again and
// adds no picture.
TEST_F(FolderTreeTest, VolumesAreListedByMountPoint) {
  // The first call, with no buffer, returns the length needed. The second fills in null-terminated
  // strings with an empty one closing the list, so the loop steps by length + 1 and stops at the
  // empty string.
  std::u16string roots(GetLogicalDriveStringsW(0, nullptr) + 1, u'\0');
  ASSERT_GT(GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data()), 0u);
  std::vector<std::u16string> expected;
  for (const WCHAR* r = roots.c_str(); *r; r += std::char_traits<char16_t>::length(r) + 1) {
    std::u16string mount(r);
    // The tree names volumes without the closing slash, /mnt/data/ becoming /mnt/data, but the
    // root / must keep its only character.
    if (mount.size() > 1) mount.pop_back();
    if (GetDriveTypeW(r) > DRIVE_NO_ROOT_DIR) expected.push_back(mount);
  }
  const size_t volumes = expected.size();
  ASSERT_FALSE(expected.empty()) << "the root file system at least";
  const int pictures = m_tree.GetFolderImageList()->GetImageCount();
  EXPECT_EQ(pictures, 7);
  m_tree.FillDrives();
  std::vector<std::u16string> names;
  for (HTREEITEM c = m_tree.GetChildItem(TVI_ROOT); c; c = m_tree.GetNextSiblingItem(c)) {
    names.push_back(m_tree.GetItemName(c).str());
    SCOPED_TRACE(ov::test::ToUtf8(m_tree.GetItemText(c)));
    EXPECT_NE(m_tree.GetPlaceholderChild(c), nullptr);
    int image = -1, selected = -1;
    m_tree.GetItemImage(c, image, selected);
    EXPECT_EQ(image, selected);
    const CString root = m_tree.GetItemPath(c);
    switch (GetDriveTypeW(root)) {
      case DRIVE_REMOTE: EXPECT_EQ(image, m_tree.m_nNetworkImage); break;
      case DRIVE_REMOVABLE: EXPECT_EQ(image, m_tree.m_nRemovableImage); break;
      case DRIVE_CDROM: EXPECT_EQ(image, m_tree.m_nCdromImage); break;
      default: EXPECT_EQ(image, m_tree.m_nHddImage); break;
    }
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(m_tree.GetItemPath(TopItem(u"/")), u"/");

  m_tree.FillDrives();
  // FillDrives appends without clearing. With 3 volumes that makes 2 fills * 2 items * 3 = 12.
  EXPECT_EQ(m_tree.GetCount(), 2 * 2 * volumes) << "every volume twice, each with its placeholder";
  EXPECT_EQ(m_tree.GetFolderImageList()->GetImageCount(), pictures) << "filling again adds no pictures";
  EXPECT_EQ(m_tree.GetImageList(TVSIL_NORMAL)->GetSafeHandle(), m_tree.GetFolderImageList()->GetSafeHandle());
}

TEST_F(FolderTreeTest, AVolumeShownWithItsLabelIsNamedByItsMountPoint) {
  HTREEITEM computer = m_tree.InsertItem(u"Computer", m_tree.m_nDriversImage, m_tree.m_nDriversImage);
  struct Row {
    const char16_t* text;
    bool topLevel;
    const char16_t* name;
  } rows[] = {
      {u"Data (/mnt/data)", true, u"/mnt/data"},
      {u"//fileserver/public (/mnt/public)", true, u"/mnt/public"},
      {u"/home", true, u"/home"},
      {u"Notes (old)", true, u"Notes (old)"},
      {u"Data (/mnt/data)", false, u"Data (/mnt/data)"},
  };
  // These rows must run before SetRootItem below, which changes the level at which volumes are
  // expected. Until then, text under the computer item is an ordinary folder name and is kept
  // whole. Notes (old) is kept because its brackets hold no path.
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.text));
    HTREEITEM item = m_tree.InsertItem(row.text, row.topLevel ? TVI_ROOT : computer);
    EXPECT_EQ(m_tree.GetItemName(item), row.name);
  }
  // Below a root item of the owner's, the volumes are its children.
  m_tree.SetRootItem(computer);
  HTREEITEM volume = m_tree.InsertFolderItem(u"Data (/mnt/data)", 0, 0, computer);
  EXPECT_EQ(m_tree.GetItemName(volume), u"/mnt/data");
  EXPECT_EQ(m_tree.GetItemPath(volume), u"/mnt/data/");
  EXPECT_EQ(m_tree.GetItemPath(computer), u"") << "the root item itself is no folder";
}

TEST_F(FolderTreeTest, FoldersAreReadOnceWhenOpened) {
  // The mixed case of Beta and alpha shows that the sort ignores case: by character code, B (0x42)
  // would come before a (0x61).
  m_folder.MakeFolder("base/Beta/deep");
  m_folder.MakeFolder("base/alpha");
  m_folder.MakeFolder("base/empty");
  m_folder.Write("base/file.txt", "not a folder");
  m_tree.FillDrives();
  const CString basePath = Wide(m_folder.Native("base"));
  // Opens the branches down to base and leaves base itself read, while the folders in it still
  // hold only their placeholders.
  HTREEITEM base = m_tree.SelectPath(basePath);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(m_tree.GetSelectedItem(), base);
  EXPECT_EQ(m_tree.GetItemPath(base), basePath + u"/");
  EXPECT_EQ(m_tree.GetSelectedPath(), basePath + u"/");
  EXPECT_EQ(Children(base), (std::vector<std::u16string>{u"alpha", u"Beta", u"empty"})) << "folders only, sorted";
  HTREEITEM beta = m_tree.FindChildItem(u"Beta", base);
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(m_tree.FindChildItem(u"beta", base), nullptr) << "folder names differ by case";
  EXPECT_EQ(Children(beta), (std::vector<std::u16string>{u"+"})) << "not read before it opens";

  // Opening reads it (through the reflected notification), and an empty
  // folder loses its expand button.
  HTREEITEM empty = m_tree.FindChildItem(u"empty", base);
  EXPECT_TRUE(m_tree.Expand(beta, TVE_EXPAND));
  EXPECT_EQ(Children(beta), (std::vector<std::u16string>{u"deep"}));
  EXPECT_TRUE(m_tree.Expand(empty, TVE_EXPAND));
  EXPECT_FALSE(m_tree.ItemHasChildren(empty));

  // Closing and opening again does not read again.
  m_folder.MakeFolder("base/Beta/later");
  // The new folder is on disk by now but must stay unseen, as the list from the first opening is
  // kept.
  m_tree.Expand(beta, TVE_COLLAPSE);
  m_tree.Expand(beta, TVE_EXPAND);
  EXPECT_EQ(Children(beta), (std::vector<std::u16string>{u"deep"}));
  EXPECT_EQ(m_tree.GetItemPath(m_tree.GetChildItem(beta)), basePath + u"/Beta/deep/");
}

TEST_F(FolderTreeTest, SelectingAPathRereadsAFolderOnceForANewSubfolder) {
  m_folder.MakeFolder("data/old");
  m_tree.FillDrives();
  const CString data = Wide(m_folder.Native("data"));
  // Has the data folder read while it holds only old, so that New, made afterwards, can be found
  // only by reading again. Reopening a branch does not do that, but SelectPath does when a part is
  // missing from the tree.
  HTREEITEM dataItem = m_tree.SelectPath(data + u"/old");
  ASSERT_NE(dataItem, nullptr);
  m_folder.MakeFolder("data/New");
  HTREEITEM made = m_tree.SelectPath(data + u"/New");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(m_tree.GetSelectedItem(), made);
  EXPECT_EQ(m_tree.GetSelectedPath(), data + u"/New/");
  // A null result does not mean the selection is unchanged: it has moved to the deepest folder
  // found.
  EXPECT_EQ(m_tree.SelectPath(data + u"/missing"), nullptr);
  EXPECT_EQ(m_tree.GetSelectedPath(), data + u"/") << "the parts found stay selected";
  EXPECT_EQ(m_tree.SelectPath(u"//fileserver/public/docs"), nullptr) << "a network path needs AddUNCPath first";
}

TEST_F(FolderTreeTest, CreateFolderMakesAndSelectsTheNewFolder) {
  m_folder.MakeFolder("target");
  m_tree.FillDrives();
  // Filling the tree selects nothing, so there is no folder to create in.
  EXPECT_FALSE(m_tree.CreateFolder(u"nothing selected"));
  const CString target = Wide(m_folder.Native("target"));
  ASSERT_NE(m_tree.SelectPath(target), nullptr);
  EXPECT_FALSE(m_tree.CreateFolder(u""));
  EXPECT_FALSE(m_tree.CreateFolder(nullptr));
  EXPECT_TRUE(m_folder.Names("target").empty());
  EXPECT_TRUE(m_tree.CreateFolder(u"Reports"));
  EXPECT_TRUE(std::filesystem::is_directory(m_folder.Native("target/Reports")));
  EXPECT_EQ(m_tree.GetSelectedPath(), target + u"/Reports/");
}

TEST_F(FolderTreeTest, ANetworkPathNeedsAShareThatCanBeListed) {
  EXPECT_FALSE(m_tree.AddUNCPath(u"//fileserver"));
  EXPECT_FALSE(m_tree.AddUNCPath(u"//no-such-server-here/public"));
  // FillDrives was not called, so an item here could only be a server left behind by a failed
  // call.
  EXPECT_EQ(m_tree.GetCount(), 0u);
}

// A share mounted from //fileserver/Public, in a mount namespace of a child
// run of this test program (where this test does the work): the server
// comes at the root level with the network picture, the share below it with
// an expand button, names of servers and shares compare without case.
TEST_F(FolderTreeTest, AMountedShareIsAddedAsServerAndShare) {
  // The variable decides the role. Unset, this is the outer run, which starts the child and judges
  // its exit status; set, this is the child, and the value is the folder to mount on.
  const char* mountAt = getenv("OV_TEST_SHARE_MOUNT");
  if (!mountAt) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=FolderTreeTest.AMountedShareIsAddedAsServerAndShare";
    std::string where = "OV_TEST_SHARE_MOUNT=" + m_folder.MakeFolder("share");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(where);
    std::vector<char*> envp;
    // The pointers refer into the strings of env, so env has to be complete first: a later
    // push_back could move the strings.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Mapping the user to root in a new user namespace gives the right to mount there without
    // privileges outside. The filter keeps the child to this one test.
    const char* argv[] = {"unshare", "--user", "--map-root-user", "--mount", self.c_str(), filter.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "unshare", nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0)
      OV_SKIP_UNLESS_CI() << "no unshare to make a mount namespace";
    int status = 0;
    waitpid(child, &status, 0);
    // Exit status 1 is ambiguous: unshare gives it when refused, and so does a failed test run.
    // The marker file decides. Without it the child never got past the mount; with it the status
    // is a real test result.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && !std::filesystem::exists(m_folder.Native("share.ran")))
      OV_SKIP_UNLESS_CI() << "this system gives no mount namespaces to users";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run in the namespace failed";
    return;
  }
  // In the namespace: the share is a small file system whose source names it.
  ASSERT_EQ(mount("//fileserver/Public", mountAt, "tmpfs", 0, nullptr), 0) << "mount: " << errno;
  // Created after the mount, which would otherwise hide them. The mount needs no undoing, as it
  // goes away with the child's namespace.
  std::filesystem::create_directories(std::string(mountAt) + "/docs/2024");
  std::filesystem::create_directories(std::string(mountAt) + "/pictures");
  // Tells the outer run that the namespace worked.
  FILE* ran = fopen((std::string(mountAt) + ".ran").c_str(), "w");
  // The marker lies beside the mount point, not in it, since the mounted files are invisible
  // outside the namespace.
  if (ran) fclose(ran);

  EXPECT_FALSE(m_tree.AddUNCPath(u"//fileserver")) << "a server alone";
  EXPECT_TRUE(m_tree.AddUNCPath(u"//fileserver/Public"));
  HTREEITEM server = TopItem(u"fileserver");
  ASSERT_NE(server, nullptr);
  int image = -1, selected = -1;
  m_tree.GetItemImage(server, image, selected);
  EXPECT_EQ(image, m_tree.m_nNetworkImage);
  EXPECT_EQ(selected, m_tree.m_nNetworkImage);
  EXPECT_EQ(m_tree.GetPlaceholderChild(server), nullptr) << "a server is never read";
  HTREEITEM share = m_tree.GetChildItem(server);
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(m_tree.GetItemText(share), u"Public");
  EXPECT_NE(m_tree.GetPlaceholderChild(share), nullptr);
  EXPECT_EQ(m_tree.GetItemPath(share), u"//fileserver/Public/");
  EXPECT_EQ(m_tree.GetItemPath(server), u"") << "a server alone is no folder";

  // Differently cased, the names must find the existing server and share rather than add a second
  // pair.
  const UINT count = m_tree.GetCount();
  EXPECT_TRUE(m_tree.AddUNCPath(u"//FILESERVER/public"));
  EXPECT_EQ(m_tree.GetCount(), count) << "the second call adds nothing";
  EXPECT_TRUE(m_tree.AddUNCPath(u"//fileserver/Public/docs/2024"));
  HTREEITEM year = m_tree.SelectPath(u"//FileServer/PUBLIC/docs/2024");
  ASSERT_NE(year, nullptr);
  // The path comes back as the tree spells it, not as the caller typed it.
  EXPECT_EQ(m_tree.GetSelectedPath(), u"//fileserver/Public/docs/2024/");
  EXPECT_EQ(m_tree.SelectPath(u"//fileserver/Public/Docs"), nullptr) << "folders below the share keep their case";
}

TEST_F(FolderTreeTest, RendersVolumesAndFolders) {
  m_folder.MakeFolder("show/Documents/Letters");
  m_folder.MakeFolder("show/Music");
  m_tree.FillDrives();
  ASSERT_NE(m_tree.SelectPath(Wide(m_folder.Native("show/Documents"))), nullptr);
  // Selecting the path beforehand opened its branches, so there are folders to draw as well as
  // volumes.
  ui::test::Image image = ui::test::Render(m_tree);
  ASSERT_GT(image.width, 0);
  // Every picture of the list was found in the icon theme.
  for (int i = 0; i < 7; ++i) {
    IMAGEINFO info{};
    EXPECT_TRUE(m_tree.GetFolderImageList()->GetImageInfo(i, &info)) << i;
  }
}

}  // namespace
