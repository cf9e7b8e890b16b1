// The README's tour: the windows a new user meets on the main road, drawn
// from a sample home made as a user would make it. Anna keeps letters,
// invoices and pictures; two sets back them up to a disk under /media, one
// enciphered with her key; each has run twice through the engine, and the
// last run of the pictures met a folder that is gone (a warning in its log).
//
// `make pictures` runs these cases in a mount namespace of their own with
// empty file systems on /home and /media, so that the pictures show
// /home/anna and /media/anna/Backup, and writes each window with its title
// bar to the folder OV_TOUR_PICTURES names (docs/). Without that variable
// the same windows are made and checked, and nothing is written.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/core/BackupExecutor.h"
#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfo.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/AdviserWnd.h"
#include "gui/HelpPages.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApi.h"
#include "resources/shell.h"
#include "runs/LogView.h"
#include "runs/SavedFilesFrm.h"
#include "shell/BackupSetView.h"
#include "shell/MainFrame.h"
#include "shell/StartModes.h"
#include "shell/WindowRectKey.h"
#include "shell/tests/SetTreeTestSupport.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace ui::detail {
bool QuitRequested(int* code);
void ClearQuit();
}  // namespace ui::detail

namespace fs = std::filesystem;

namespace {

// The window as the desktop shows it: the picture below a title bar with
// the window's own title.
QImage WithTitleBar(const ui::test::Image& client, const std::u16string& title) {
  constexpr int kBar = 28;
  QImage out(client.width, client.height + kBar, QImage::Format_RGB32);
  QPainter p(&out);
  QLinearGradient band(0, 0, 0, kBar);
  band.setColorAt(0, QColor(0x3C, 0x6E, 0xB4));
  band.setColorAt(1, QColor(0x2A, 0x55, 0x94));
  p.fillRect(0, 0, client.width, kBar, band);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(13);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(10, 0, client.width - 40, kBar), Qt::AlignVCenter | Qt::AlignLeft,
             QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size())));
  // The close box.
  p.setPen(QPen(Qt::white, 2));
  const int x = client.width - 20, y = kBar / 2;
  p.drawLine(x - 5, y - 5, x + 5, y + 5);
  p.drawLine(x - 5, y + 5, x + 5, y - 5);
  p.end();
  for (int row = 0; row < client.height; ++row) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(row + kBar));
    for (int col = 0; col < client.width; ++col) {
      const COLORREF c = client.Pixel(col, row);
      line[col] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  return out;
}

std::u16string TitleOf(HWND window) {
  WCHAR buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

// The share of pixels unlike the most common colour: a drawn window has a
// fair share of them, an empty one none.
double Busy(const ui::test::Image& image) {
  std::map<COLORREF, int> counts;
  for (COLORREF c : image.pixels) ++counts[c];
  int most = 0;
  for (const auto& [c, n] : counts) most = std::max(most, n);
  return image.pixels.empty() ? 0 : 1.0 - static_cast<double>(most) / static_cast<double>(image.pixels.size());
}

void Picture(HWND window, const char* name) {
  const ui::test::Image image = ui::test::Render(window);
  EXPECT_GT(Busy(image), 0.03) << name << " shows nothing";
  const char* folder = getenv("OV_TOUR_PICTURES");
  if (!folder || !*folder) return;
  const fs::path path = fs::path(folder) / name;
  EXPECT_TRUE(WithTitleBar(image, TitleOf(window)).save(QString::fromStdString(path.string()), "PNG")) << path;
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Bytes that do not compress, as pictures and PDF files hardly do, so that
// the sizes sent are those of real photographs (the same bytes each run).
std::string Picture(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

// Text of a few hundred bytes to some kilobytes, so that sizes look real.
std::string Letter(const std::string& subject, int paragraphs) {
  std::string text = subject + "\n\nDear Mr Kessler,\n\n";
  for (int i = 0; i < paragraphs; ++i)
    text += "Thank you for your letter of the 3rd. As agreed on the phone, the offer below holds until the end of "
            "the month; the delivery follows two weeks after your order.\n\n";
  return text + "Kind regards,\nAnna Berger\n";
}

class TourPicturesTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    ASSERT_TRUE(InstallManual());
    InstallHelpHandlers();
    g_bInteractiveStart = TRUE;
    NoteMessageBoxes();
    m_boxAnswer = IDNO;
    const char* home = getenv("OV_TOUR_HOME");
    const char* media = getenv("OV_TOUR_MEDIA");
    m_home = home && *home ? fs::path(home) : fs::path(m_scratch.MakeFolder("home/anna"));
    m_media = media && *media ? fs::path(media) : fs::path(m_scratch.MakeFolder("media/anna/Backup"));
    // Each case starts from the same home: what an earlier one left goes.
    for (const fs::path& folder : {m_home, m_media})
      for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    StageFiles();
    CSecurityProvider keys;
    ASSERT_TRUE(keys.GenerateKey(u"Anna's key", u"a long walk by the river", 3072, 0)) << ov::test::ToUtf8(keys.GetLastErrorText());
    CBackupSetGroupArray groups;
    groups.AddGroup(u"Every day");
    AddSet(u"Letters and invoices", u"Every day", {"Documents/"}, u"");
    AddSet(u"Pictures", u"Every day", {"Pictures/", "Pictures/Old camera/"}, u"Anna's key");
    // The folder of the old camera's pictures was moved away after the
    // first runs: the second run of the pictures warns about it.
    fs::create_directories(m_home / "Pictures/Old camera");
    Write(m_home / "Pictures/Old camera/DSC00017.JPG", Picture(60000, 106));
    RunTwice(u"Letters and invoices");
    RunOnce(u"Pictures");
    fs::remove_all(m_home / "Pictures/Old camera");
    Write(m_home / "Pictures/Holiday 2026/IMG_0431.jpg", Picture(180000, 107));
    RunOnce(u"Pictures");
  }
  void TearDown() override {
    if (m_pFrame) {
      if (m_pFrame->GetSafeHwnd()) m_pFrame->CMDIFrameWndEx::DestroyWindow();
      delete m_pFrame;
    }
    int code = 0;
    if (ui::detail::QuitRequested(&code)) ui::detail::ClearQuit();
    g_pfnAdviceFolder = nullptr;
    ov::test::ShellTestHome::TearDown();
  }

  void StageFiles() {
    const fs::path docs = m_home / "Documents";
    Write(docs / "Letters/2026-10-03 Offer to Kessler GmbH.txt", Letter("Offer for the new shelving", 6));
    Write(docs / "Letters/2026-11-14 Reminder.txt", Letter("Reminder: invoice 2026-117", 2));
    Write(docs / "Letters/2026-12-01 Thank you.txt", Letter("Thank you", 1));
    Write(docs / "Invoices/2026-117.csv", "item;count;price\nshelf;4;129.00\nscrews;200;0.05\n");
    Write(docs / "Invoices/2026-118.csv", "item;count;price\ndesk;1;349.00\n");
    Write(docs / "Tax/2025 return.pdf", Picture(42000, 112));
    Write(docs / "Notes.txt", "Call the tax office on Monday.\nOrder paper.\n");
    Write(m_home / "Pictures/Holiday 2026/IMG_0412.jpg", Picture(240000, 105));
    Write(m_home / "Pictures/Holiday 2026/IMG_0413.jpg", Picture(210000, 105));
    Write(m_home / "Pictures/Garden/tulips.png", Picture(90000, 103));
  }

  void AddSet(const char16_t* description, const char16_t* group, std::initializer_list<const char*> folders,
              const char16_t* key) {
    auto set = std::make_unique<CDirInfo>();
    set->m_strDescription = description;
    set->m_strGroupName = group;
    set->m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set->m_strStoragePath = ov::test::FromUtf8((m_media / "").string());
    set->m_strKeyName = key;
    for (const char* folder : folders)
      set->m_IncludeList.Add(TRUE, ov::test::FromUtf8((m_home / folder).string()), _T(""), _T(""));
    ASSERT_EQ(set->Save(), CDirInfo::SAVE_OK);
    m_sets[description] = std::move(set);
  }

  void RunOnce(const char16_t* description) {
    CDirInfo* set = m_sets[description].get();
    ASSERT_NE(set, nullptr);
    set->RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1);
  }
  void RunTwice(const char16_t* description) {
    RunOnce(description);
    Write(m_home / "Documents/Letters/2026-12-01 Thank you.txt", Letter("Thank you again", 2));
    RunOnce(description);
  }

  void Create() {
    // The window as the user left it, 1100 by 700: without a stored place
    // the frame opens maximised, which the first modal loop (the saved
    // files' load) would carry out on the offscreen screen, and that one
    // picture would come out at the screen's size.
    {
      CWindowRectKey key;
      key.SetIntValue(_T("Win_IsMaximize"), 0);
      key.SetRectValue(_T("Win_MainWndRect"), CRect(0, 0, 1100, 700));
    }
    m_pFrame = new CMainFrame;
    ASSERT_TRUE(m_pFrame->Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1100, 700)));
    m_pFrame->ShowWindow(SW_SHOW);
  }
  CDirInfo* Select(const char16_t* description) {
    CDirInfo* set = shelltest::SelectSet(*m_pFrame->GetFoldersView(), description);
    if (set) ui::test::Flush();
    return set;
  }
  // The first window the command opens, drawn and then cancelled (a
  // question about leaving is answered yes).
  void PictureOfDialog(UINT command, const char* name) {
    bool seen = false;
    ui::SetModalHook([&](HWND window) {
      if (seen) return;
      seen = true;
      ui::test::Flush();
      Picture(window, name);
      m_boxAnswer = IDYES;
      ui::test::Click(window, IDCANCEL);
    });
    m_pFrame->SendMessage(WM_COMMAND, command, 0);
    ui::SetModalHook(nullptr);  // it holds this call's locals
    EXPECT_TRUE(seen);
  }

  ov::test::TempFolder m_scratch;
  fs::path m_home;
  fs::path m_media;
  std::map<std::u16string, std::unique_ptr<CDirInfo>> m_sets;
  CMainFrame* m_pFrame = nullptr;
};

TEST_F(TourPicturesTest, TheGuidedTourOfTheSetsRoot) {
  Create();
  CFoldersView* tree = m_pFrame->GetFoldersView();
  tree->SelectItem(tree->GetTreeCtrl().GetRootItem(), TRUE);
  ui::test::Flush();
  Picture(m_pFrame->GetSafeHwnd(), "tour-0-guided-tour.png");
}

TEST_F(TourPicturesTest, TheMainWindowWithASetThatRanWell) {
  Create();
  ASSERT_NE(Select(u"Letters and invoices"), nullptr);
  Picture(m_pFrame->GetSafeHwnd(), "tour-1-main-window.png");
}

TEST_F(TourPicturesTest, TheLastRunOfASetThatWarned) {
  Create();
  ASSERT_NE(Select(u"Pictures"), nullptr);
  Picture(m_pFrame->GetSafeHwnd(), "tour-2-set-with-a-warning.png");
}

TEST_F(TourPicturesTest, TheSavedFilesOfASet) {
  Create();
  ASSERT_NE(Select(u"Letters and invoices"), nullptr);
  CBackupSetView* view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(view, nullptr);
  view->SelectTabKind(CBackupSetView::TAB_SAVED_FILES);
  auto* files = dynamic_cast<CSavedFilesFrm*>(view->FindTabWindow(CBackupSetView::TAB_SAVED_FILES));
  ASSERT_NE(files, nullptr);
  ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !files->IsLoading() && files->GetTree().HasContent(); }, 30000));
  // The letters opened, one of them chosen for a restore.
  CRestoreFilesTreeCtrl& tree = files->GetTree();
  HTREEITEM item = tree.GetFilesRoot();
  for (const char16_t* name : {u"home", u"anna", u"Documents", u"Letters"}) {
    tree.EnsureChildren(item);
    tree.Expand(item, TVE_EXPAND);
    HTREEITEM child = tree.GetChildItem(item);
    while (child && tree.GetItemText(child) != CString(name)) child = tree.GetNextSiblingItem(child);
    if (!child) break;  // the sample home lies elsewhere: its own folders are shown closed
    item = child;
  }
  tree.Expand(item, TVE_EXPAND);
  if (HTREEITEM letter = tree.GetChildItem(item)) tree.OnCheckClicked(letter, 0, 1);
  tree.SelectItem(item);
  ui::test::Flush();
  Picture(m_pFrame->GetSafeHwnd(), "tour-4-saved-files.png");
}

TEST_F(TourPicturesTest, TheLogOfASetThatWarned) {
  Create();
  ASSERT_NE(Select(u"Pictures"), nullptr);
  CBackupSetView* view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(view, nullptr);
  view->SelectTabKind(CBackupSetView::TAB_LOG);
  ui::test::Flush();
  // The last run opened, with its warning.
  if (auto* log = dynamic_cast<CLogView*>(view->FindTabWindow(CBackupSetView::TAB_LOG))) {
    CTreeCtrl& tree = log->GetTree();
    HTREEITEM last = tree.GetRootItem();
    while (last && tree.GetNextSiblingItem(last)) last = tree.GetNextSiblingItem(last);
    if (last) {
      tree.Expand(last, TVE_EXPAND);
      for (HTREEITEM child = tree.GetChildItem(last); child; child = tree.GetNextSiblingItem(child))
        tree.Expand(child, TVE_EXPAND);
      tree.SelectItem(last);
    }
  }
  ui::test::Flush();
  Picture(m_pFrame->GetSafeHwnd(), "tour-5-log.png");
}

TEST_F(TourPicturesTest, TheNewSetWizard) {
  Create();
  PictureOfDialog(ID_NEW_SET, "tour-3-new-set.png");
}

TEST_F(TourPicturesTest, TheSettings) {
  Create();
  PictureOfDialog(ID_SETTINGS, "tour-6-settings.png");
}

}  // namespace
