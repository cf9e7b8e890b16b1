// A service for the tests of the service manager. It writes its start
// arguments, one a line, to the file named by its first start argument,
// runs until it is asked to stop, and stops. With "stubborn" as second
// argument it stays stop-pending for three seconds first. It never runs
// longer than a minute.

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/CodePage.h"
#include "platform/win32/Service.h"

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
std::mutex g_lock;
std::condition_variable g_stopAsked;
bool g_stop = false;

void Report(DWORD state, DWORD accepted) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, 0, 0};
  SetServiceStatus(g_status, &status);
}

DWORD Handler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING, 0);
    std::lock_guard lock(g_lock);
    g_stop = true;
    g_stopAsked.notify_all();
  }
  return 0;
}

void Main(DWORD argc, LPWSTR* argv) {
  g_status = RegisterServiceCtrlHandlerExW(argv[0], Handler, nullptr);
  if (!g_status) return;
  if (argc > 1) {
    std::ofstream out(Utf16ToUtf8(argv[1]), std::ios::binary);
    for (DWORD i = 0; i < argc; ++i) out << Utf16ToUtf8(argv[i]) << "\n";
  }
  bool stubborn = argc > 2 && std::u16string(argv[2]) == u"stubborn";
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  {
    std::unique_lock lock(g_lock);
    g_stopAsked.wait_for(lock, std::chrono::minutes(1), [] { return g_stop; });
  }
  if (stubborn) std::this_thread::sleep_for(std::chrono::seconds(3));
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main() {
  static char16_t name[] = u"OvTestService";
  const SERVICE_TABLE_ENTRYW table[] = {{name, Main}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
