/*
 * Installs, starts, queries, stops and removes services through a manager handle that
 * CServiceManager opens or takes over, and closes at its end. Operations on an existing service
 * open it by name through the member OpenServiceW and keep it in a ServiceHandle until they
 * return. Wide turns the build's texts into the UTF-16 that the service calls take. A manager that
 * could not be opened stays null, and it is checked for before use. The reason for a failed call
 * is left in the thread's last error.
 */
#include "util/ServiceManager.h"

#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/Process.h"
#include "platform/win32/Time.h"

namespace {

// A text of the build's width as UTF-16; null stays null.
class Wide {
 public:
  explicit Wide(const TCHAR* text) {
    if (!text) return;
#ifdef UNICODE
    value_ = std::u16string(text);
#else
    value_ = Utf8ToUtf16(text);
#endif
  }
  // A double-zero-terminated list of the build's width.
  static Wide List(const TCHAR* list) {
    Wide result(nullptr);
    if (!list) return result;
    std::u16string all;
    // Each text is converted alone and its zero added back, because a conversion of the whole
    // would stop at the first one. The list a, b becomes a, zero, b, zero, zero. An empty list
    // gives a single zero here, and c_str() supplies the second.
    while (*list) {
      Wide one(list);
      all += *one.value_;
      all += u'\0';
      while (*list) ++list;
      ++list;
    }
    all += u'\0';
    result.value_ = all;
    return result;
  }
  // The pointer is valid only while this object lives. A Wide written directly among a call's
  // arguments lasts until that call has returned; a pointer kept from such a temporary would
  // dangle.
  operator const WCHAR*() const { return value_ ? value_->c_str() : nullptr; }

 private:
  std::optional<std::u16string> value_;
};

// Closes a service handle on leaving.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() {
    if (handle_) {
      // Callers read the reason for a failure after this destructor has run, so closing the handle
      // must not replace it.
      DWORD error = GetLastError();
      CloseServiceHandle(handle_);
      SetLastError(error);
    }
  }
  operator SC_HANDLE() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

}  // namespace

// A failed open does not throw: the handle is then null, which IsOpen reports.
CServiceManager::CServiceManager(DWORD access)
    : m_hManager(OpenSCManagerW(nullptr, nullptr, access | READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE |
                                                      SC_MANAGER_CONNECT)) {}

CServiceManager::CServiceManager(SC_HANDLE manager) : m_hManager(manager) {}

CServiceManager::~CServiceManager() {
  if (m_hManager) CloseServiceHandle(m_hManager);
}

SC_HANDLE CServiceManager::OpenServiceW(const TCHAR* name, DWORD access) {
  if (!m_hManager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return ::OpenServiceW(m_hManager, Wide(name), access);
}

int CServiceManager::InstallDriver(const TCHAR* name, const TCHAR* program, const TCHAR* arguments,
                                   DWORD startType, DWORD serviceType, const TCHAR* account,
                                   const TCHAR* password) {
  // There are no short names here: the program's own path, which must
  // exist, quoted when it holds blanks or quotes.
  Wide path(program);
  // This comes before the manager check, so a missing program gives ERROR_FILE_NOT_FOUND even when
  // no manager is open.
  if (!program || !*program || GetFileAttributesW(path) == 0xFFFFFFFFu) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::u16string commandLine = QuoteCommandLineArg(std::u16string_view(static_cast<const WCHAR*>(path)));
  // The blank is added even when no arguments follow, so the registered command line then ends in
  // one.
  commandLine += u' ';
  if (arguments) commandLine += static_cast<const WCHAR*>(Wide(arguments));
  if (!m_hManager) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  Wide serviceName(name);
  ServiceHandle service(CreateServiceW(m_hManager, serviceName, serviceName, SERVICE_ALL_ACCESS, serviceType,
                                       startType, SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr,
                                       nullptr, Wide(account), Wide(password)));
  return service || GetLastError() == ERROR_SERVICE_EXISTS;
}

int CServiceManager::InstallAndStartDriver(const TCHAR* name, const TCHAR* program, DWORD startType,
                                           DWORD serviceType) {
  // A service that exists already passes the first step and is then started with the configuration
  // it has, not with the program given here.
  return InstallDriver(name, program, _T(""), startType, serviceType, nullptr, nullptr) &&
         StartService(name, 0, nullptr);
}

int CServiceManager::ChangeServiceConfig(const TCHAR* name, DWORD serviceType, DWORD startType,
                                         DWORD errorControl, const TCHAR* binaryPath, const TCHAR* loadOrderGroup,
                                         LPDWORD tagId, const TCHAR* dependencies, const TCHAR* account,
                                         const TCHAR* password, const TCHAR* displayName) {
  ServiceHandle service(OpenServiceW(name, SERVICE_CHANGE_CONFIG));
  if (!service) return 0;
  // A null text stays null, which ChangeServiceConfigW takes as "leave this setting alone"; an
  // empty text is passed on as a value.
  return ChangeServiceConfigW(service, serviceType, startType, errorControl, Wide(binaryPath),
                              Wide(loadOrderGroup), tagId, Wide::List(dependencies), Wide(account),
                              Wide(password), Wide(displayName));
}

int CServiceManager::EnumServicesStatusW(DWORD serviceType, DWORD serviceState, LPENUM_SERVICE_STATUSW buffer,
                                         DWORD size, DWORD& needed, DWORD& returned, LPDWORD resume) {
  // On this path needed and returned keep whatever the caller had in them.
  if (!m_hManager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return ::EnumServicesStatusW(m_hManager, serviceType, serviceState, buffer, size, &needed, &returned, resume);
}

int CServiceManager::IsServiceInstalled(const TCHAR* name) {
  ServiceHandle service(OpenServiceW(name, READ_CONTROL));
  // The answer is whether the service can be opened for READ_CONTROL, so a manager that is not
  // open gives 0 as well.
  return service != nullptr;
}

int CServiceManager::IsServiceRunning(const TCHAR* name) {
  ServiceHandle service(OpenServiceW(name, READ_CONTROL | SERVICE_QUERY_STATUS));
  SERVICE_STATUS status{};
  if (!service || !QueryServiceStatus(service, &status)) return 0;
  return status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_START_PENDING;
}

int CServiceManager::StartService(const TCHAR* name, int argc, const TCHAR** argv) {
  ServiceHandle service(OpenServiceW(name, READ_CONTROL | SERVICE_START));
  if (!service) return 0;
  std::vector<std::u16string> arguments;
  // A null argv means no arguments, whatever argc says. A null entry becomes an empty text, so the
  // later ones keep their positions.
  for (int i = 0; i < argc && argv; ++i) arguments.push_back(static_cast<const WCHAR*>(Wide(argv[i] ? argv[i] : _T(""))));
  // The pointers are taken only once all texts are stored: a growing vector moves its strings,
  // which could leave earlier c_str() pointers dangling.
  std::vector<LPCWSTR> pointers;
  for (const std::u16string& argument : arguments) pointers.push_back(argument.c_str());
  if (StartServiceW(service, static_cast<DWORD>(pointers.size()), pointers.empty() ? nullptr : pointers.data()))
    return 1;
  return GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
}

int CServiceManager::StopService(const TCHAR* name, DWORD timeoutMs) {
  ServiceHandle service(OpenServiceW(name, READ_CONTROL | SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return 0;
  // The clock starts before the stop request, so time spent on the request counts against the same
  // limit.
  ULONGLONG start = GetTickCount64();
  auto elapsed = [start] { return static_cast<DWORD>(GetTickCount64() - start); };
  SERVICE_STATUS status{};
  if (!ControlServiceWithTimeout(service, SERVICE_CONTROL_STOP, &status, timeoutMs)) {
    DWORD error = GetLastError();
    if (error == ERROR_SERVICE_REQUEST_TIMEOUT) return 0;
    // A service that stops already takes no second stop: wait for it too.
    // One that was not running, or refuses, was still opened.
    if (!QueryServiceStatus(service, &status)) return 1;
    // The query may have changed the last error, so the stop request's own is put back. A service
    // that is not stop-pending skips the loop and returns 1 with that error still set.
    SetLastError(error);
  }
  while (status.dwCurrentState == SERVICE_STOP_PENDING) {
    // With 1000 ms and a quick request, the status is looked at after about 250, 500, 750 and 1000
    // ms before giving up. A limit of 0 fails at once if the service is still pending. Sleeps are
    // not shortened, so the return can come about 250 ms late.
    if (elapsed() >= timeoutMs) {
      SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // A query that fails ends the wait, and the result is still 1.
    if (!QueryServiceStatus(service, &status)) break;
  }
  return 1;
}

int CServiceManager::DeleteService(const TCHAR* name) {
  ServiceHandle service(OpenServiceW(name, DELETE | READ_CONTROL));
  return service && ::DeleteService(service);
}

int CServiceManager::RemoveDriver(const TCHAR* name) {
  // The result is not used: deletion is tried even when the stop failed or timed out, which can
  // take about DEFAULT_STOP_TIMEOUT first.
  StopService(name);
  return DeleteService(name);
}

SC_HANDLE ConnectServiceManager(const TCHAR* computer, const TCHAR* /*user*/, const TCHAR* /*password*/,
                                DWORD access, int /*tryDirect*/, int* error) {
  // No network connection is made, so the password never leaves this call.
  if (error) *error = 0;
  // The reason for a failure is in the last error, not in *error. The caller owns the handle and
  // may give it to the CServiceManager constructor that takes one.
  return OpenSCManagerW(Wide(computer), nullptr, access);
}
