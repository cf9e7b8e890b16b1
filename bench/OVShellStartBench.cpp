// OVShell's start to its main frame shown (offscreen, no splash time), with
// 200 sets in 20 groups, and the main frame reloading its set tree with the
// views' bookkeeping. In a private OVINDO_HOME.
//
// And what a user sees: OVShell started as a process on an X server of its
// own (Xvfb), timed from the exec to the splash window's map, to the main
// window's map and to its first paint on the server.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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
#include "bench/RatioSpread.h"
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
  {
    // The first start of a home registers the file types (a desktop tool
    // that takes a second or more): a start like every later one is timed.
    COVShellApp first;
    first.SetCommandLine(CCommandLine(u""));
    first.SetSplashMinimumTime(0);
    first.SetInstanceChannelName(nullptr);
    first.InitInstance();
    first.ExitInstance();
  }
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
    // OVBENCH_DISPLAY=:N asks for that display alone (on a machine whose
    // displays are shared out); otherwise the first free one from a number
    // of the process's own.
    int first = 90 + getpid() % 50, last = 200;
    if (const char* wanted = std::getenv("OVBENCH_DISPLAY"); wanted && wanted[0] == ':')
      first = std::atoi(wanted + 1), last = first + 1;
    for (int display = first; display < last && !m_pConnection; ++display) {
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
    // And every paint into a top-level window, through the damage
    // extension (its version is asked before anything else of it).
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_pConnection, &xcb_damage_id);
    if (damage && damage->present) {
      std::free(xcb_damage_query_version_reply(
          m_pConnection, xcb_damage_query_version(m_pConnection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
          nullptr));
      m_nDamageEvent = damage->first_event;
    }
    xcb_flush(m_pConnection);
  }
  ~XServer() {
    if (m_pConnection) xcb_disconnect(m_pConnection);
    Stop();
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool IsRunning() const { return m_pConnection != nullptr; }
  bool SeesPaints() const { return m_nDamageEvent != 0; }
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

  // What the server told of OVShell's start, in milliseconds from the exec:
  // the splash's map and unmap, the main window's map and its first paint
  // (the first damage to it: the program's first picture put into the
  // window, not the server's request to draw it).
  struct StartTimes {
    double splashMapped = -1, splashUnmapped = -1, mainMapped = -1, mainPainted = -1;
  };
  // Follows the top-level windows from `start` until the main window has
  // been painted; false when that did not happen by the deadline. The
  // splash is the first window mapped, the main window the first one mapped
  // after the splash went (the toolkit titles every window, the splash with
  // the program's name).
  bool WatchStart(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point deadline,
                  StartTimes* times) {
    *times = StartTimes();
    std::map<xcb_window_t, double> painted;
    xcb_window_t splash = 0, main = 0;
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(m_pConnection)) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
          // Watched from its creation: the first paint may come before the
          // benchmark has read the map.
          const auto* create = reinterpret_cast<xcb_create_notify_event_t*>(event);
          if (create->parent == m_nRoot)
            xcb_damage_create(m_pConnection, xcb_generate_id(m_pConnection), create->window,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
          xcb_flush(m_pConnection);
        } else if (m_nDamageEvent && type == m_nDamageEvent + XCB_DAMAGE_NOTIFY) {
          painted.emplace(reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable, ms);
        } else if (type == XCB_MAP_NOTIFY) {
          const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
          // Menus and tooltips are no windows of their own.
          if (!map->override_redirect) {
            if (!splash) {
              splash = map->window;
              times->splashMapped = ms;
            } else if (times->splashUnmapped >= 0 && !main) {
              main = map->window;
              times->mainMapped = ms;
            }
          }
        } else if (type == XCB_UNMAP_NOTIFY) {
          if (splash && reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == splash &&
              times->splashUnmapped < 0)
            times->splashUnmapped = ms;
        }
        std::free(event);
        if (main && painted.count(main)) {
          times->mainPainted = painted[main];
          return true;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || xcb_connection_has_error(m_pConnection)) return false;
      pollfd fd{xcb_get_file_descriptor(m_pConnection), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

 private:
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
  uint8_t m_nDamageEvent = 0;
};

// From the exec to the splash's map and to the main window's map and first
// paint. The splash stays its minimum time (two seconds) before the main
// frame is made, so the main window's figures are the splash's own time,
// that minimum and what the start does after it; "painted_after_splash_ms"
// is the last: from the splash's unmap to the main window's first paint.
// Each figure as its median and spread over the runs.
void BM_ProcessStartToMainWindow(benchmark::State& state) {
  XServer server;
  if (!server.IsRunning()) {
    state.SkipWithError("no X server (Xvfb) could be started");
    return;
  }
  if (!server.SeesPaints()) {
    state.SkipWithError("the X server does not report paints (no damage extension)");
    return;
  }
  StartHome home(static_cast<int>(state.range(0)));
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "OVShell";
  ovbench::CRatioSpread splash("splash_mapped_ms"), mapped("main_mapped_ms"), painted("main_painted_ms"),
      afterSplash("painted_after_splash_ms");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    if (!XServer::Spawn({program}, {"DISPLAY=" + server.Display(), "OVINDO_HOME=" + home.Folder(), "HOME=" + home.Folder()},
                        &child)) {
      state.SkipWithError("OVShell could not be started");
      break;
    }
    XServer::StartTimes times;
    const bool shown = server.WatchStart(start, start + std::chrono::seconds(60), &times);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (!shown || times.splashUnmapped < 0) {
      state.SkipWithError("the splash and the painted main window were not both shown");
      break;
    }
    state.SetIterationTime(times.mainPainted / 1000);
    splash.Add(times.splashMapped);
    mapped.Add(times.mainMapped);
    painted.Add(times.mainPainted);
    afterSplash.Add(times.mainPainted - times.splashUnmapped);
  }
  splash.Report(state);
  mapped.Report(state);
  painted.Report(state);
  afterSplash.Report(state);
}
BENCHMARK(BM_ProcessStartToMainWindow)->Arg(200)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
