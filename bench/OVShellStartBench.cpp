// OVShell's start to its main frame shown (offscreen, no splash time), with
// 200 sets in 20 groups, and the main frame reloading its set tree with the
// views' bookkeeping. In a private OVINDO_HOME.
//
// And what a user sees: OVShell started as a process on an X server of its
// own (Xvfb), timed from the exec to the splash window's and to the main
// window's map on the server, the moment they can first be painted.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "shell/MainFrame.h"
#include "shell/OVShellApp.h"
#include "testing/TempFolder.h"

namespace {

class StartHome {
 public:
  explicit StartHome(int sets) {
    const char* old = std::getenv("OVINDO_HOME");
    if (old) m_old = old;
    setenv("OVINDO_HOME", m_folder.Native().c_str(), 1);
    // This process draws nothing anyone sees; the started OVShell gets the
    // X server instead.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::EnsureApplication();
    ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });
    constexpr int kGroups = 20;
    CBackupSetGroupArray groups;
    KString text;
    for (int g = 0; g < kGroups; ++g) {
      text.Format(u"Group %d", g);
      groups.AddGroup(text);
    }
    std::vector<KStringArray> records;
    for (int i = 0; i < sets; ++i) {
      CDirInfo set;
      set.m_strName.Format(u"set%d", i);
      set.m_strDescription.Format(u"Backup set %d", i);
      set.m_strGroupName.Format(u"Group %d", i % kGroups);
      set.m_nLastBackupTime = 1700000000 + i;
      KStringArray fields;
      set.ToFields(fields);
      records.push_back(fields);
    }
    CDirInfoDatabase::WriteSets(CBackupFileNames::GetSetDB(), records, nullptr);
  }
  ~StartHome() {
    ui::SetMessageBoxHook(nullptr);
    if (m_old.empty()) unsetenv("OVINDO_HOME");
    else setenv("OVINDO_HOME", m_old.c_str(), 1);
  }
  std::string Folder() const { return m_folder.Native(); }
  StartHome(const StartHome&) = delete;
  StartHome& operator=(const StartHome&) = delete;

 private:
  ov::test::TempFolder m_folder;
  std::string m_old;
};

void BM_StartToMainFrameShown(benchmark::State& state) {
  StartHome home(static_cast<int>(state.range(0)));
  int sets = 0;
  for (auto _ : state) {
    COVShellApp app;
    app.SetCommandLine(CCommandLine(u""));
    app.SetSplashMinimumTime(0);
    app.SetInstanceChannelName(nullptr);
    if (!app.InitInstance() || !app.GetMainFrame() || !app.GetMainFrame()->IsWindowVisible()) {
      state.SkipWithError("the main frame was not shown");
      break;
    }
    sets = app.GetMainFrame()->GetFoldersView()->GetSetCount();
    state.PauseTiming();
    app.ExitInstance();
    state.ResumeTiming();
  }
  state.counters["sets"] = sets;
}
BENCHMARK(BM_StartToMainFrameShown)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_MainFrameSetTreeReload(benchmark::State& state) {
  StartHome home(static_cast<int>(state.range(0)));
  COVShellApp app;
  app.SetCommandLine(CCommandLine(u""));
  app.SetSplashMinimumTime(0);
  app.SetInstanceChannelName(nullptr);
  if (!app.InitInstance()) {
    state.SkipWithError("no main frame");
    app.ExitInstance();
    return;
  }
  CMainFrame* frame = app.GetMainFrame();
  for (auto _ : state) {
    frame->ReloadSetTree();
    benchmark::DoNotOptimize(frame->GetFoldersView()->GetSetCount());
  }
  app.ExitInstance();
}
BENCHMARK(BM_MainFrameSetTreeReload)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// An X server of the benchmark's own, so that no desktop's windows or window
// manager take part in the timing.
class XServer {
 public:
  XServer() {
    for (int display = 90 + getpid() % 50; display < 200 && !m_pConnection; ++display) {
      if (access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) == 0) continue;
      m_strDisplay = ":" + std::to_string(display);
      std::vector<std::string> args = {"Xvfb", m_strDisplay, "-screen", "0", "1280x900x24", "-nolisten", "tcp"};
      if (!Spawn(args, {}, &m_nServer)) return;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        xcb_connection_t* connection = xcb_connect(m_strDisplay.c_str(), nullptr);
        if (!xcb_connection_has_error(connection)) {
          m_pConnection = connection;
          break;
        }
        xcb_disconnect(connection);
        if (waitpid(m_nServer, nullptr, WNOHANG) == m_nServer) {  // display taken meanwhile
          m_nServer = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!m_pConnection) Stop();
    }
    if (!m_pConnection) return;
    // Every top-level window's map is reported on the root.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection)).data;
    m_nRoot = screen->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_pConnection, m_nRoot, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_pConnection);
  }
  ~XServer() {
    if (m_pConnection) xcb_disconnect(m_pConnection);
    Stop();
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool IsRunning() const { return m_pConnection != nullptr; }
  const std::string& Display() const { return m_strDisplay; }

  static bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, pid_t* pid) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& mine : env)
        replaced = replaced || entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
      if (!replaced && entry.rfind("QT_QPA_PLATFORM=", 0) != 0) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0;
  }

  // Waits for the next top-level window mapped; its title in `name`
  // (empty for the untitled splash). False when nothing came in time.
  bool WaitForMap(std::chrono::steady_clock::time_point deadline, std::string* name) {
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(m_pConnection)) {
        const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const xcb_window_t window = map ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
        const bool overrideRedirect = map && reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
        std::free(event);
        if (!map || overrideRedirect) continue;  // menus and tooltips are no windows of their own
        *name = Title(window);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || xcb_connection_has_error(m_pConnection)) return false;
      pollfd fd{xcb_get_file_descriptor(m_pConnection), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

 private:
  std::string Title(xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_pConnection, xcb_get_property(m_pConnection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    std::string title;
    if (reply) {
      title.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
      std::free(reply);
    }
    return title;
  }
  void Stop() {
    if (m_nServer <= 0) return;
    kill(m_nServer, SIGTERM);
    waitpid(m_nServer, nullptr, 0);
    m_nServer = -1;
  }

  std::string m_strDisplay;
  pid_t m_nServer = -1;
  xcb_connection_t* m_pConnection = nullptr;
  xcb_window_t m_nRoot = 0;
};

// From the exec to the splash's map and to the main window's. The splash
// stays its minimum time (two seconds) before the main frame is made, so the
// main window's figure is the splash's own time, that minimum and what the
// start does after it (`after_splash_ms`).
void BM_ProcessStartToMainWindow(benchmark::State& state) {
  XServer server;
  if (!server.IsRunning()) {
    state.SkipWithError("no X server (Xvfb) could be started");
    return;
  }
  StartHome home(static_cast<int>(state.range(0)));
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "OVShell";
  constexpr double kSplashMinimumMs = 2000;
  std::vector<double> splash, main;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    if (!XServer::Spawn({program}, {"DISPLAY=" + server.Display(), "OVINDO_HOME=" + home.Folder(), "HOME=" + home.Folder()},
                        &child)) {
      state.SkipWithError("OVShell could not be started");
      break;
    }
    const auto deadline = start + std::chrono::seconds(60);
    double splashMs = -1, mainMs = -1;
    std::string title;
    while (mainMs < 0 && server.WaitForMap(deadline, &title)) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (title.empty() && splashMs < 0) splashMs = ms;
      else if (!title.empty() && splashMs >= 0) mainMs = ms;
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (mainMs < 0) {
      state.SkipWithError("the splash and the main window were not both shown");
      break;
    }
    state.SetIterationTime(mainMs / 1000);
    splash.push_back(splashMs);
    main.push_back(mainMs);
  }
  if (main.empty()) return;
  double splashSum = 0, mainSum = 0;
  for (size_t i = 0; i < main.size(); ++i) {
    splashSum += splash[i];
    mainSum += main[i];
  }
  state.counters["splash_ms"] = splashSum / static_cast<double>(splash.size());
  state.counters["main_window_ms"] = mainSum / static_cast<double>(main.size());
  state.counters["after_splash_ms"] = (mainSum - splashSum) / static_cast<double>(main.size()) - kSplashMinimumMs;
}
BENCHMARK(BM_ProcessStartToMainWindow)->Arg(200)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
