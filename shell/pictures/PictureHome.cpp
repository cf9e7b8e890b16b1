#include "shell/pictures/PictureHome.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QString>

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/base/ReserveState.h"
#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "engine/core/DirInfo.h"
#include "engine/core/ReserveSet.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/AdviserWnd.h"
#include "gui/HelpPages.h"
#include "gui/LogoPropertySheet.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Volume.h"
#include "shell/ApplicationLook.h"
#include "shell/BackupSetStatusPage.h"
#include "sets/ScheduleManagerAPI.h"
#include "shell/OVShellApp.h"
#include "testing/ServerTestSupport.h"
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
             // A duration, elapsed or remaining time of no time at all: no
             // run of the story is that quick (a clock time is hours first).
             R"((^|[^0-9:])00:00:00($|[^0-9:]))",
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

// Anna's removable disk: the staging mounts a file system of its own at
// kMedia (a RAM one, the kind a namespace of one's own may mount) and
// gives its device node and label; the kernel's facts are told here as her
// USB disk gives them, the first partition of a disk that says it is
// removable, so that the program's own drive code finds it as it would.
class StagedRemovableDisk : public CVolumeFacts {
 public:
  static constexpr unsigned kMajor = 8, kMinor = 17;  // /dev/sdb1

  std::string ReadMountInfo() override {
    std::istringstream lines(Kernel().ReadMountInfo());
    std::string text;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream read(line);
      std::vector<std::string> fields;
      for (std::string field; read >> field;) fields.push_back(field);
      const auto dash = std::find(fields.begin(), fields.end(), "-");
      if (fields.size() > 4 && fields[4] == kMedia.string() && fields.end() - dash >= 3) {
        fields[2] = std::to_string(kMajor) + ":" + std::to_string(kMinor);
        dash[1] = "ext4";
        dash[2] = "/dev/sdb1";
        if (fields.end() - dash >= 4) dash[3] = "rw";
        line.clear();
        for (const std::string& field : fields) line += (line.empty() ? "" : " ") + field;
      }
      text += line + "\n";
    }
    return text;
  }
  int ReadRemovableFlag(unsigned major, unsigned minor) override {
    return major == kMajor && minor == kMinor ? 1 : Kernel().ReadRemovableFlag(major, minor);
  }
};

StagedRemovableDisk& RemovableDisk() {
  static StagedRemovableDisk disk;
  return disk;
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

namespace {

// Where the staged home is kept between the pictures: each picture starts
// from it, whatever the picture before did to the home.
const fs::path kSample = "/opt/.sample";

// The registry's databases stay where they are: the process keeps them
// open, and a file put in their place would not be the one it reads.
bool IsRegistry(const fs::path& path) { return path.filename() == "registry"; }

// Empties the folder but for the registry's databases in it.
void Clear(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (IsRegistry(entry.path())) continue;
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      Clear(entry.path());
      if (fs::is_empty(entry.path(), error)) fs::remove(entry.path(), error);
    } else {
      fs::remove(entry.path(), error);
    }
  }
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The files the runs wrote get the time the run ended at on its own clock
// (the kernel stamps the machine's): those of the storage, the catalogs and
// the logs.
void Restamp(const fs::path& folder, fs::file_time_type since, int64_t when) {
  std::error_code error;
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::seconds(time(nullptr) - when);
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (error) break;
    if (it->is_regular_file(error) && it->last_write_time(error) >= since) fs::last_write_time(it->path(), stamp, error);
  }
}

// What the pictures said so far, against the staged story.
FactLedger& Ledger() {
  static FactLedger ledger(FactTime(TheStory().Present()));
  return ledger;
}

}  // namespace

void PictureHome::SetUp() {
  ov::test::ShellTestHome::SetUp();
  // Dates as the program's start gives them with its language file, also in
  // the logs the staged runs write.
  COVShellApp::UseLanguageDateForms();
  ASSERT_TRUE(Staged()) << "the pictures are drawn only from the staged sample home: run scripts/pictures.sh";
  SetVolumeFacts(&RemovableDisk());
  // Everything of the program's own under /home, beside Anna's home: the
  // settings, the catalogs, the keys.
  Clear("/home");
  Clear("/media/anna");
  fs::create_directories(kHome);
  fs::create_directories(kMedia);
  // The run started in Anna's home, which may have gone with the last
  // picture's: the programs the pictures start start there.
  fs::current_path(kHome);
  setenv("OVINDO_HOME", "/home", 1);
  m_storySets = ov::test::ToUtf8(CReserveState::GetSetsFile());
  // Anna's desktop runs cron, which the staged run has not: the schedules
  // read as they do on her computer.
  CWindowsScheduleAPI::SetDaemonCheck([]() -> BOOL { return TRUE; });
  if (fs::exists(kSample)) {
    // The office's server holds what the story sent it, whatever the
    // picture before sent or removed.
    fs::remove_all(kServerFiles);
    fs::create_directories(kServerFiles.parent_path());
    ASSERT_TRUE(Shell("cp -a " + (kSample / "home").string() + "/. /home/ && cp -a " + (kSample / "media").string() +
                      "/. /media/anna/ && cp -a " + (kSample / "server").string() + " " + kServerFiles.string()));
  } else {
    ASSERT_NO_FATAL_FAILURE(Stage());
    ASSERT_TRUE(Shell("mkdir -p " + kSample.string() + " && cp -a /home " + (kSample / "home").string() +
                      " && cp -a /media/anna " + (kSample / "media").string() + " && cp -a " + kServerFiles.string() +
                      " " + (kSample / "server").string()));
    for (auto it = fs::recursive_directory_iterator(kSample); it != fs::recursive_directory_iterator(); ++it)
      if (IsRegistry(it->path())) {
        fs::remove_all(it->path());
        break;
      }
  }
  ASSERT_TRUE(InstallManual());
  InstallHelpHandlers();
  NoteMessageBoxes();
  m_boxAnswer = IDNO;
  CDirInfoDatabase database(0);
  for (std::unique_ptr<CDirInfo> set(database.GetNext()); set; set.reset(database.GetNext()))
    m_sets[std::u16string(static_cast<const TCHAR*>(set->m_strDescription))] = std::move(set);
  ASSERT_EQ(m_sets.size(), 4u) << "the staged sets";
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
  CWindowsScheduleAPI::SetDaemonCheck(nullptr);
  SetVolumeFacts(nullptr);
  ov::test::ShellTestHome::TearDown();
}

void PictureHome::Change(const StoryChange& change) {
  const fs::path path = kHome / change.path;
  if (change.removed) {
    fs::remove_all(path);
    return;
  }
  Write(path, change.bytes);
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(time(nullptr) - change.when));
}

void PictureHome::Stage() {
  const Story& story = TheStory();
  CSecurityProvider keys;
  ASSERT_TRUE(keys.GenerateKey(kKey, kKeyPassword, 2048, 0)) << ov::test::ToUtf8(keys.GetLastErrorText());
  CBackupSetGroupArray groups;
  groups.AddGroup(u"Every day");
  groups.AddGroup(kWork);
  AddSet(kDocuments, u"Every day", {"Documents/"}, u"");
  AddSet(kPhotos, u"Every day", {"Pictures/", "Camera/"}, kKey);
  AddSet(kMail, u"", {"Mail/"}, u"");
  AddSet(kLetters, kWork, {"Documents/Letters/"}, u"", u"backup.example.org");
  // The office's server, under the name the staged run gives this
  // computer's loopback, while the letters are sent there.
  servertest::CFtpServer server;
  fs::create_directories(kServerFiles);
  ASSERT_TRUE(server.Start(kServerFiles.parent_path().string(), kServerFiles.string(), "", "", 0, 21));
  // Each run as cron started it, on the clock of its evening; the files
  // changed between them as they did.
  int64_t done = 0;
  for (const StoryRun& run : story.Runs()) {
    for (const StoryChange& change : story.ChangesBetween(done, run.start)) Change(change);
    done = run.start;
    ASSERT_NO_FATAL_FAILURE(RunAsCron(run));
  }
  server.Stop();
  // What the runs made is what every picture must show of them: the
  // backups, their archives, and where each set keeps them.
  Ledger().FixSchedules(story.Schedules());
  for (const fs::path& storage : {fs::path(kMedia), kServerFiles})
    for (const auto& entry : fs::recursive_directory_iterator(storage))
      if (entry.path().extension() == ".zip") Ledger().Fix("the archive " + entry.path().filename().string(), "made");
  m_sets.clear();
  for (const auto& [fact, value] : FactsOfSets(ov::test::ToUtf8(CReserveState::GetSetsFile())))
    Ledger().Fix(fact, value);
  CDirInfoDatabase database(0);
  for (std::unique_ptr<CDirInfo> set(database.GetNext()); set; set.reset(database.GetNext())) {
    const std::string name = Utf8(std::u16string(static_cast<const TCHAR*>(set->m_strDescription)));
    Ledger().Fix("the last backup of " + name, FactTime(set->GetLastBackupTime()));
    // A backup's log gives the time its run began, a moment before the
    // backup takes its own time: both are the backup's, as the status page
    // (which reads the log) and the set's record give them.
    std::ifstream log(ov::test::ToUtf8(set->GetLogFileName()));
    static const std::string kBegan = "SESSION\tTIME=";
    for (std::string line; std::getline(log, line);) {
      if (line.rfind(kBegan, 0) != 0) continue;
      const int64_t began = std::strtoll(line.c_str() + kBegan.size(), nullptr, 10);
      if (began <= 0) continue;
      Ledger().Fix("the set of the backup at " + FactTime(began), name);
      Ledger().Fix("the backup at " + FactTime(began), "made");
    }
  }
  for (const auto& [when, set] : m_stagedBackups) {
    Ledger().Fix("the set of the backup at " + FactTime(when), set);
    Ledger().Fix("the backup at " + FactTime(when), "made");
  }
}

void PictureHome::AddSet(const char16_t* description, const char16_t* group, std::initializer_list<const char*> folders,
                         const char16_t* key, const char16_t* server) {
  const Story& story = TheStory();
  auto set = std::make_unique<CDirInfo>();
  set->m_strDescription = description;
  set->m_strGroupName = group;
  if (server) {
    set->m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set->m_FTPLogon.m_strServer = server;
    set->m_FTPLogon.m_nPort = 21;
    set->m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CFtpServer::USER);
    set->m_FTPLogon.m_strPassword = KString::GetStringFromANSI(servertest::CFtpServer::PASSWORD);
  } else {
    set->m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set->m_strStoragePath = ov::test::FromUtf8((kMedia / "").string());
  }
  set->m_strKeyName = key;
  for (const char* folder : folders)
    set->m_IncludeList.Add(TRUE, ov::test::FromUtf8((kHome / folder).string()), _T(""), _T(""));
  // Made a quarter of an hour before its first run, scheduled as its name
  // and group say.
  int64_t first = 0;
  for (const StoryRun& run : story.Runs())
    if (run.set == description && !first) first = run.start;
  set->m_nCreatedTime = first - 15 * 60;
  // A set of a scheduled group runs with the group (the group's task is
  // written once, as its dialog writes it); others on their own.
  CDirInfo groupSet;
  groupSet.m_strDescription.Empty();
  groupSet.m_strGroupName = group;
  for (const StorySchedule& schedule : story.Schedules()) {
    if (schedule.set != (schedule.group ? group : description)) continue;
    CDirInfo* owner = schedule.group ? &groupSet : set.get();
    CScheduleTaskTriggerInfo& trigger = owner->m_Trigger;
    trigger.m_bOn = TRUE;
    trigger.m_nHour = schedule.hour;
    trigger.m_nMinute = schedule.minute;
    if (schedule.weekday < 0) {
      trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
    } else {
      trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WEEKLY;
      for (int& day : trigger.m_bWeekDays) day = 0;
      trigger.m_bWeekDays[(schedule.weekday + 6) % 7] = 1;  // the trigger's week starts on Monday
    }
  }
  ASSERT_EQ(set->Save(), CDirInfo::SAVE_OK);
  CScheduleManagerAPI scheduler;
  for (CDirInfo* owner : {set.get(), &groupSet})
    if (owner->m_Trigger.IsOn())
      ASSERT_TRUE(scheduler.CreateNewTask(owner, CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr));
  m_sets[description] = std::move(set);
}

std::vector<std::pair<std::string, std::string>> FactsOfSets(const fs::path& setsFile) {
  std::vector<std::pair<std::string, std::string>> facts;
  CDirInfoDatabase database(ov::test::FromUtf8(setsFile.string()), 0);
  for (std::unique_ptr<CDirInfo> set(database.GetNext()); set; set.reset(database.GetNext())) {
    const std::string name = Utf8(std::u16string(static_cast<const TCHAR*>(set->m_strDescription)));
    facts.emplace_back("the storage of " + name, ov::test::ToUtf8(set->IsNeedFTPSend() ? set->m_FTPLogon.m_strServer
                                                                                      : set->m_strStoragePath));
    if (!set->m_Trigger.IsOn()) continue;
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", set->m_Trigger.m_nHour, set->m_Trigger.m_nMinute);
    facts.emplace_back("the schedule of " + name, time);
  }
  return facts;
}

void PictureHome::RunAsCron(const StoryRun& run) {
  // The run as cron starts it: the program's silent run of the set, on a
  // clock that starts at the run's minute and goes faster than the
  // machine's, so that the few seconds it takes here read as the seconds to
  // minutes it takes on Anna's computer. The log counts a run's length in
  // whole seconds: at these rates even the quickest run here, a few
  // hundredths of a second, reads as the seconds it takes there, never as
  // no time at all; the program's start reads as the few seconds a desktop
  // takes to start it in the evening.
  const int speed = run.set == kMail ? 100 : 200;
  const std::string program = ov::test::ToUtf8(KString(GetProgramFolderFileName(u"OVShell")));
  const std::string output = "/opt/.staged-run.log";
  // The files keep the times they have: the clock's library would shift
  // those too, by a different amount in every run.
  const std::string command = "env -u LD_PRELOAD -u FAKETIME NO_FAKE_STAT=1 faketime -m --exclude-monotonic -f '@" +
                              FactTime(run.start) + " x" + std::to_string(speed) + "' '" + program + "' '/GS:" +
                              ov::test::ToUtf8(KString(run.set.c_str())) + "' >" + output + " 2>&1";
  const fs::file_time_type since = fs::file_time_type::clock::now() - std::chrono::seconds(1);
  const auto began = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  std::ifstream log(output);
  const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ASSERT_EQ(status, 0) << ov::test::ToUtf8(KString(run.set.c_str())) << ": " << said;
  const int64_t end = run.start + took.count() * speed / 1000 + 1;
  Restamp("/home", since, end);
  Restamp("/media/anna", since, end);
  CDirInfoDatabase database(0);
  for (std::unique_ptr<CDirInfo> set(database.GetNext()); set; set.reset(database.GetNext()))
    if (set->m_strDescription == KString(run.set.c_str()))
      m_stagedBackups.emplace_back(set->GetLastBackupTime(), Utf8(run.set));
}

namespace {

// The lines a set's status page shows (the page draws its text itself), a
// row's cells joined by a blank: "Last run: Wednesday, ...", after a line
// "Set: ..." with the set's name, which the tree beside the page shows.
void StatusPageLines(HWND window, std::vector<std::u16string>& lines) {
  if (auto* page = dynamic_cast<CBackupSetStatusPage*>(CWnd::FromHandlePermanent(window))) {
    if (!page->IsWindowVisible()) return;
    if (const CDirInfo* set = page->GetBackupSet())
      lines.push_back(u"Set: " + std::u16string(static_cast<const TCHAR*>(set->m_strDescription)));
    std::string html = Utf8(std::u16string(static_cast<const TCHAR*>(page->GetPageText())));
    html = std::regex_replace(html, std::regex(R"(</t[dh]>\s*<t[dh][^>]*>)", std::regex::icase), " ");
    html = std::regex_replace(html, std::regex(R"(<br>|</tr>|</p>|</h\d>)", std::regex::icase), "\n");
    html = std::regex_replace(html, std::regex(R"(<[^>]*>)"), "");
    std::stringstream text(html);
    for (std::string line; std::getline(text, line);)
      if (!line.empty()) lines.push_back(QString::fromStdString(line).toStdU16String());
  }
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    StatusPageLines(child, lines);
}

// Every wizard drawn in the logo frame has a heading on its page: the
// frame's, or the page's own beside its picture. Plain wizard sheets have
// none to check.
void ExpectTheWizardFrame(HWND window, const std::string& name) {
  auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(window));
  if (!sheet || !sheet->IsWizard()) return;
  auto* frame = dynamic_cast<CLogoPropertySheet*>(sheet);
  if (!frame) return;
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
  std::vector<std::u16string> texts = ui::test::WindowTexts(window);
  StatusPageLines(window, texts);
  for (const std::string& contradiction : Ledger().Note(name, texts)) ADD_FAILURE() << contradiction;
  for (const std::string& contradiction : Ledger().NoteFacts("the sets under " + name, FactsOfSets(m_storySets)))
    ADD_FAILURE() << contradiction;
  for (const std::u16string& text : texts) {
    const std::string form = ForbiddenIn(text);
    EXPECT_TRUE(form.empty()) << name << " shows \"" << Utf8(text) << "\" (" << form << ")";
  }
  ExpectTheWizardFrame(window, name);
  ExpectControlsStandOut(window, name);
  const ui::test::Image image = ui::test::Render(window);
  EXPECT_GT(Busy(image), 0.03) << name << " shows nothing";
  const fs::path path = fs::path(getenv("OV_PICTURES")) / name;
  EXPECT_TRUE(Titled(image, window).save(QString::fromStdString(path.string()), "PNG")) << path;
}

QImage Titled(const ui::test::Image& image, HWND window) {
  QImage client(image.width, image.height, QImage::Format_RGB32);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const COLORREF c = image.Pixel(x, y);
      client.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  const int length = GetWindowTextLengthW(window);
  if (!(GetWindowLong(window, GWL_STYLE) & WS_CAPTION) || length <= 0) return client;
  std::u16string title(static_cast<size_t>(length) + 1, u'\0');
  GetWindowTextW(window, title.data(), length + 1);
  title.resize(static_cast<size_t>(length));
  // The desktop's title bar over the window, in the palette the window is
  // drawn in (light or dark): its caption in bold in the middle, the close
  // button at the right end, a line under it.
  const QPalette palette = QGuiApplication::palette();
  const QColor background = palette.color(QPalette::Window);
  const bool dark = background.lightness() < 128;
  const QColor bar = dark ? background.lighter(135) : background.darker(112);
  const QColor text = palette.color(QPalette::WindowText);
  QFont font = QGuiApplication::font();
  font.setBold(true);
  const int height = std::max(30, QFontMetrics(font).height() + 14);
  QImage out(image.width, image.height + height, QImage::Format_RGB32);
  out.fill(bar);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font);
  painter.setPen(text);
  const int button = height - 10;
  const QRect close(image.width - button - 6, 5, button, button);
  const QRect caption(button + 12, 0, image.width - 2 * (button + 12), height);
  painter.drawText(caption, Qt::AlignCenter,
                   QFontMetrics(font).elidedText(QString::fromStdU16String(title), Qt::ElideRight, caption.width()));
  painter.setPen(Qt::NoPen);
  painter.setBrush(dark ? bar.lighter(130) : bar.darker(110));
  painter.drawEllipse(close);
  painter.setPen(QPen(text, 1.6));
  const QRectF cross = QRectF(close).adjusted(button * 0.33, button * 0.33, -button * 0.33, -button * 0.33);
  painter.drawLine(cross.topLeft(), cross.bottomRight());
  painter.drawLine(cross.topRight(), cross.bottomLeft());
  painter.setPen(dark ? bar.lighter(150) : bar.darker(125));
  painter.drawLine(0, height - 1, image.width, height - 1);
  painter.drawImage(0, height, client);
  return out;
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
  // The picture ends where the shape does: the window is larger than what
  // it shows (the adviser keeps room above its balloon for longer advice).
  RECT box{0, 0, image.width, image.height};
  if (shaped) GetRgnBox(shape, &box);
  DeleteObject(shape);
  EXPECT_GT(Busy(inside), 0.1) << name << " shows nothing";
  const QRect bounds = QRect(QPoint(box.left, box.top), QPoint(box.right - 1, box.bottom - 1))
                           .adjusted(-2, -2, 2, 2)
                           .intersected(shown.rect());
  const fs::path path = fs::path(getenv("OV_PICTURES")) / name;
  EXPECT_TRUE(shown.copy(bounds).save(QString::fromStdString(path.string()), "PNG")) << path;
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
