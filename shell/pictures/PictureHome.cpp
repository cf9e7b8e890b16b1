#include "shell/pictures/PictureHome.h"

#include <QApplication>
#include <QString>

#include <linux/magic.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfo.h"
#include "engine/core/ReserveSet.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/AdviserWnd.h"
#include "gui/HelpPages.h"
#include "gui/LogoPropertySheet.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/WinApi.h"
#include "shell/ApplicationLook.h"
#include "shell/OVShellApp.h"
#include "testing/ui/ControlEdges.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace ui::detail {
bool QuitRequested(int* code);
void ClearQuit();
}  // namespace ui::detail

namespace fs = std::filesystem;

namespace pictures {

namespace {

// The forms a picture of the sample must never show: the machine's own
// folders, loopback servers with their ports, and what the tests' fixtures
// are made of.
const std::vector<std::pair<std::string, std::regex>>& Forms() {
  static const std::vector<std::pair<std::string, std::regex>> forms = [] {
    std::vector<std::pair<std::string, std::regex>> out;
    for (const char* form : {
             R"((^|[^A-Za-z0-9])/tmp($|[/ ]))",        // a temporary folder
             R"(ovtest)",                              // the tests' folder names
             R"((^|[^0-9])127\.0\.0\.1)",              // loopback
             R"(\blocalhost\b)", R"(\[::1\])",
             R"([A-Za-z\]]:[0-9]{4,5}($|[^0-9]))",     // host:port
             R"([0-9]\.[0-9]+:[0-9]{2,5}($|[^0-9]))",  // address:port
             R"(/work/|/build/(release|test)\b)",     // the machine's checkout
             R"(\balpha\b)", R"(/k/e\.pem)", R"(\b1234 of 1000000\b)", R"(\b2015\b)",
             R"(/home/u\b|\bu@)",
         })
      out.emplace_back(form, std::regex(form, std::regex::ECMAScript | std::regex::icase));
    return out;
  }();
  return forms;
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

std::string Utf8(const std::u16string& text) { return QString::fromUtf16(text.data(), text.size()).toStdString(); }

// Text of a few hundred bytes to some kilobytes, so that sizes look real.
std::string Letter(const std::string& subject, int paragraphs) {
  std::string text = subject + "\n\nDear Mr Kessler,\n\n";
  for (int i = 0; i < paragraphs; ++i)
    text += "Thank you for your letter of the 3rd. As agreed on the phone, the offer below holds until the end of "
            "the month; the delivery follows two weeks after your order.\n\n";
  return text + "Kind regards,\nAnna Berger\n";
}

std::string Mailbox(const std::string& who, int messages) {
  std::string box;
  for (int i = 1; i <= messages; ++i)
    box += "From " + who + " Mon Nov " + std::to_string(i % 28 + 1) + " 09:14:00 2026\nSubject: Order " +
           std::to_string(2026100 + i) + "\n\n" + Letter("Your order", 2) + "\n";
  return box;
}

// A file system of the staging's own (an empty tmpfs), never a machine's
// real /home or /media, which SetUp empties.
bool OwnFileSystem(const char* folder) {
  struct statfs info {};
  return statfs(folder, &info) == 0 && info.f_type == TMPFS_MAGIC;
}

bool Staged() {
  if (!OwnFileSystem("/home") || !OwnFileSystem("/media")) return false;
  const char* home = getenv("HOME");
  const char* out = getenv("OV_PICTURES");
  return home && fs::path(home) == kHome && out && *out && fs::is_directory(kHome) && fs::is_directory(kMedia) &&
         std::u16string(static_cast<const TCHAR*>(GetProgramFolderFileName(u""))).find(u"/opt/ovindo/") == 0;
}

}  // namespace

std::string ForbiddenIn(const std::u16string& text) {
  const std::string utf8 = Utf8(text);
  for (const auto& [form, pattern] : Forms())
    if (std::regex_search(utf8, pattern)) return form;
  return {};
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Noise(size_t size, unsigned seed) {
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

void PictureHome::SetUp() {
  ov::test::ShellTestHome::SetUp();
  // Dates as the program's start gives them with its language file, also in
  // the logs the staged runs write.
  COVShellApp::UseLanguageDateForms();
  ASSERT_TRUE(Staged()) << "the pictures are drawn only from the staged sample home: run scripts/pictures.sh";
  // Everything of the program's own under /home, beside Anna's home: the
  // settings, the catalogs, the keys.
  for (const auto& entry : fs::directory_iterator("/home")) fs::remove_all(entry.path());
  for (const auto& entry : fs::directory_iterator("/media/anna")) fs::remove_all(entry.path());
  fs::create_directories(kHome);
  fs::create_directories(kMedia);
  setenv("OVINDO_HOME", "/home", 1);
  ASSERT_TRUE(InstallManual());
  InstallHelpHandlers();
  NoteMessageBoxes();
  m_boxAnswer = IDNO;
  Stage();
  // Anna never chose a look: each picture in the default one, as the
  // program's start applies it, whatever look the picture before chose
  // (the registry's store outlives the wiped /home in this process).
  CProgramRegistryKey(HKEY_CURRENT_USER).DeleteValue(_T("CurrentSkin"));
  SetApplicationLook(GetStoredApplicationLook());
}

void PictureHome::TearDown() {
  Drive(nullptr);
  m_sets.clear();
  int code = 0;
  if (ui::detail::QuitRequested(&code)) ui::detail::ClearQuit();
  g_pfnAdviceFolder = nullptr;
  ov::test::ShellTestHome::TearDown();
}

void PictureHome::StageFiles() {
  const fs::path docs = kHome / "Documents";
  Write(docs / "Letters/2026-10-03 Offer to Kessler GmbH.txt", Letter("Offer for the new shelving", 6));
  Write(docs / "Letters/2026-11-14 Reminder.txt", Letter("Reminder: invoice 2026-117", 2));
  Write(docs / "Letters/2026-12-01 Thank you.txt", Letter("Thank you", 1));
  Write(docs / "Invoices/2026-117.csv", "item;count;price\nshelf;4;129.00\nscrews;200;0.05\n");
  Write(docs / "Invoices/2026-118.csv", "item;count;price\ndesk;1;349.00\n");
  Write(docs / "Tax/2025 return.pdf", Noise(42000, 112));
  Write(docs / "Notes.txt", "Call the tax office on Monday.\nOrder paper.\n");
  Write(kHome / "Pictures/Holiday 2026/IMG_0412.jpg", Noise(240000, 105));
  Write(kHome / "Pictures/Holiday 2026/IMG_0413.jpg", Noise(210000, 106));
  Write(kHome / "Pictures/Garden/tulips.png", Noise(90000, 103));
  Write(kHome / "Camera/DSC00017.JPG", Noise(60000, 107));
  Write(kHome / "Mail/Inbox", Mailbox("kessler@kessler-gmbh.example", 12));
  Write(kHome / "Mail/Sent", Mailbox("anna.berger@example.org", 7));
  Write(kHome / "Mail/Archive/2025", Mailbox("office@example.org", 20));
}

void PictureHome::Stage() {
  StageFiles();
  CSecurityProvider keys;
  ASSERT_TRUE(keys.GenerateKey(kKey, kKeyPassword, 2048, 0)) << ov::test::ToUtf8(keys.GetLastErrorText());
  CBackupSetGroupArray groups;
  groups.AddGroup(u"Every day");
  AddSet(kDocuments, u"Every day", {"Documents/"}, u"");
  AddSet(kPhotos, u"Every day", {"Pictures/", "Camera/"}, kKey);
  AddSet(kMail, u"", {"Mail/"}, u"");
  // Two runs of the documents, a letter changed between them; the photos'
  // second run misses the old camera's folder, which the set names and
  // which was moved away after the first (a warning in its log); the mail
  // ran once.
  Run(kDocuments);
  Write(kHome / "Documents/Letters/2026-12-01 Thank you.txt", Letter("Thank you again", 2));
  Run(kDocuments);
  Run(kPhotos);
  fs::remove_all(kHome / "Camera");
  Write(kHome / "Pictures/Holiday 2026/IMG_0431.jpg", Noise(180000, 108));
  Run(kPhotos);
  Run(kMail);
}

void PictureHome::AddSet(const char16_t* description, const char16_t* group, std::initializer_list<const char*> folders,
                         const char16_t* key) {
  auto set = std::make_unique<CDirInfo>();
  set->m_strDescription = description;
  set->m_strGroupName = group;
  set->m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set->m_strStoragePath = ov::test::FromUtf8((kMedia / "").string());
  set->m_strKeyName = key;
  for (const char* folder : folders)
    set->m_IncludeList.Add(TRUE, ov::test::FromUtf8((kHome / folder).string()), _T(""), _T(""));
  ASSERT_EQ(set->Save(), CDirInfo::SAVE_OK);
  m_sets[description] = std::move(set);
}

void PictureHome::Run(const char16_t* description) {
  CDirInfo* set = m_sets.at(description).get();
  set->RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1);
}

namespace {
// Every wizard drawn has the one frame of the program's wizards, and its
// page a heading: the frame's, or the page's own beside its picture.
void ExpectTheWizardFrame(HWND window, const std::string& name) {
  auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(window));
  if (!sheet || !sheet->IsWizard()) return;
  auto* frame = dynamic_cast<CLogoPropertySheet*>(sheet);
  ASSERT_NE(frame, nullptr) << name << " is a wizard without the wizards' frame";
  CPropertyPage* page = frame->GetActivePage();
  ASSERT_NE(page, nullptr) << name;
  if (page->m_psp.dwFlags & PSP_HIDEHEADER) return;
  EXPECT_FALSE(frame->GetHeadingText().IsEmpty()) << name << " has a page without a heading";
}

// Every field, check box, radio button, list and button drawn can be told
// from the face it lies on, in the light look and the dark one alike.
void ExpectControlsStandOut(HWND window, const std::string& name) {
  for (const ui::test::ControlEdge& edge : ui::test::ControlEdges(window))
    EXPECT_GE(edge.contrast, 3.0) << name << ": the edge of the " << Utf8(edge.what) << " is hard to see";
}
}  // namespace

void PictureHome::Picture(HWND window, const std::string& name) {
  ASSERT_TRUE(IsWindow(window)) << name;
  ui::test::Flush();
  for (const std::u16string& text : ui::test::WindowTexts(window)) {
    const std::string form = ForbiddenIn(text);
    EXPECT_TRUE(form.empty()) << name << " shows \"" << Utf8(text) << "\" (" << form << ")";
  }
  ExpectTheWizardFrame(window, name);
  ExpectControlsStandOut(window, name);
  const ui::test::Image image = ui::test::Render(window);
  EXPECT_GT(Busy(image), 0.03) << name << " shows nothing";
  // The window alone, without a frame: a frame painted here would follow
  // neither the desktop nor its dark mode, and the desktop draws its own.
  const fs::path path = fs::path(getenv("OV_PICTURES")) / name;
  EXPECT_TRUE(image.SavePng(path.u16string())) << path;
}

void PictureHome::Drive(std::function<void(CWnd*)> handle) {
  m_handle = std::move(handle);
  if (m_handle) Arm();
  else ui::SetModalHook(nullptr);
}

void PictureHome::Arm() {
  ui::SetModalHook([this](HWND window) {
    Arm();
    // A handler may hand the windows to another one: it runs on a copy.
    const std::function<void(CWnd*)> handle = m_handle;
    if (handle) handle(CWnd::FromHandlePermanent(window));
  });
}

bool PictureHome::PictureOfModal(const std::function<void()>& open, const std::string& name,
                                 const std::function<void(HWND)>& prepare) {
  bool seen = false;
  ui::SetModalHook([&](HWND window) {
    if (seen) return;
    seen = true;
    ui::test::Flush();
    if (prepare) prepare(window);
    ui::test::Flush();
    Picture(window, name);
    m_boxAnswer = IDYES;
    ui::test::Click(window, IDCANCEL);
  });
  open();
  ui::SetModalHook(nullptr);  // it holds this call's locals
  m_boxAnswer = IDNO;
  EXPECT_TRUE(seen) << name;
  return seen;
}


namespace {

void ExpandFrom(CTreeCtrl& tree, HTREEITEM item) {
  for (; item; item = tree.GetNextSiblingItem(item)) {
    tree.Expand(item, TVE_EXPAND);
    ExpandFrom(tree, tree.GetChildItem(item));
  }
}

}  // namespace

void ExpandAll(CTreeCtrl& tree) { ExpandFrom(tree, tree.GetRootItem()); }

void PictureOfShape(HWND window, const std::string& name) {
  ASSERT_TRUE(IsWindow(window)) << name;
  ui::test::Flush();
  for (const std::u16string& text : ui::test::WindowTexts(window))
    EXPECT_EQ(ForbiddenIn(text), "") << name << " shows \"" << Utf8(text) << "\"";
  const ui::test::Image image = ui::test::Render(window);
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  const bool shaped = GetWindowRgn(window, shape) != ERROR_REGION;
  EXPECT_TRUE(shaped) << name << " has no shape";
  // Outside its shape the window is not there: the picture is transparent
  // there, so that whatever page shows it lies behind the shape, as the
  // desktop does, instead of a backdrop of one flat colour.
  QImage shown(image.width, image.height, QImage::Format_ARGB32);
  ui::test::Image inside = image;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const COLORREF c = image.Pixel(x, y);
      const bool in = !shaped || PtInRegion(shape, x, y);
      shown.setPixel(x, y, qRgba(GetRValue(c), GetGValue(c), GetBValue(c), in ? 255 : 0));
      if (!in) inside.pixels[static_cast<size_t>(y) * image.width + x] = RGB(255, 255, 255);
    }
  DeleteObject(shape);
  EXPECT_GT(Busy(inside), 0.1) << name << " shows nothing";
  const fs::path path = fs::path(getenv("OV_PICTURES")) / name;
  EXPECT_TRUE(shown.save(QString::fromStdString(path.string()), "PNG")) << path;
}

}  // namespace pictures

#include "shell/BackupSetView.h"
#include "shell/MainFrame.h"
#include "shell/StartModes.h"
#include "shell/WindowRectKey.h"
#include "shell/tests/SetTreeTestSupport.h"

namespace pictures {

CMainFrame* OpenMainWindow() {
  g_bInteractiveStart = TRUE;
  // Without a stored place the frame opens maximised, which the first
  // modal loop would carry out on the offscreen screen.
  {
    CWindowRectKey key;
    key.SetIntValue(_T("Win_IsMaximize"), 0);
    key.SetRectValue(_T("Win_MainWndRect"), CRect(0, 0, 1100, 700));
  }
  auto* frame = new CMainFrame;
  if (!frame->Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1100, 700))) {
    delete frame;
    return nullptr;
  }
  frame->ShowWindow(SW_SHOW);
  return frame;
}

void CloseMainWindow(CMainFrame* frame) {
  if (!frame) return;
  if (frame->GetSafeHwnd()) frame->CMDIFrameWndEx::DestroyWindow();
  delete frame;
}

CWnd* ShowSetTab(CMainFrame& frame, const char16_t* description, int tab) {
  if (!shelltest::SelectSet(*frame.GetFoldersView(), description)) return nullptr;
  ui::test::Flush();
  CBackupSetView* view = frame.GetContentManager().GetCurrentView();
  if (!view) return nullptr;
  view->SelectTabKind(tab);
  ui::test::Flush();
  return view->FindTabWindow(tab);
}

}  // namespace pictures
