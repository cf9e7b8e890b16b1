#pragma once
// The service control manager, our stand-in, and the service side of it.
//
// A service is a record under HKLM\SYSTEM\CurrentControlSet\Services\<name>
// in the registry (ImagePath, DisplayName, Type, Start, ErrorControl,
// ObjectName, Group, DependOnService; DeleteFlag while a running service
// waits to be deleted). Installing, changing and deleting one therefore
// need the right to write the machine's registry, as on Windows.
//
// Starting a service makes its control socket, a Unix-domain socket named
// after the service in the control folder (/run/ovindo/services for root,
// else $XDG_RUNTIME_DIR/ovindo/services; under $OVINDO_HOME/run when that
// is set), and runs the program of ImagePath as a detached process (its own
// session, standard streams on /dev/null, current folder "/") that inherits
// the listening socket. The program's StartServiceCtrlDispatcherW serves
// the socket: it receives the start arguments, runs the service's main
// function on a thread of its own, passes controls to the handler on the
// dispatcher's thread and reports the status last set. A service whose
// socket does not answer is stopped. Controls are accepted only from root
// and from the service's own account (the peer's credentials are checked);
// its status may be asked by anyone who can reach the socket.
//
// Accounts: none, "LocalSystem" or "NT AUTHORITY\..." run the service as
// the starting user (root when root starts it); "user", ".\user" or
// "DOMAIN\user" run it as that local user, which needs root. The password
// is not kept: root switches to the account without it.
//
// Services start when StartService asks, and services recorded with start
// type 2 (SERVICE_AUTO_START) when the system starts: the program
// "ovservices" of the program folder starts them (StartAutomaticServices),
// run at boot by one systemd unit of ours, AUTOMATIC_SERVICES_UNIT, that
// an installation as root writes to SYSTEMD_UNIT_FOLDER and that the
// administrator turns on ("systemctl enable --now ..."). Without systemd
// some start script of the system's must run "ovservices --start-automatic".
// Other computers' managers cannot be reached: OpenSCManagerW of a remote
// computer fails with RPC_S_SERVER_UNAVAILABLE.

#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

struct SC_HANDLE__;
typedef SC_HANDLE__* SC_HANDLE;
typedef SC_HANDLE* LPSC_HANDLE;
struct SERVICE_STATUS_HANDLE__;
typedef SERVICE_STATUS_HANDLE__* SERVICE_STATUS_HANDLE;

// Manager access rights.
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_LOCK = 0x0008;
constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

// Service access rights.
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

// Types.
constexpr DWORD SERVICE_KERNEL_DRIVER = 0x01;
constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x02;
constexpr DWORD SERVICE_DRIVER = 0x0B;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x20;
constexpr DWORD SERVICE_WIN32 = 0x30;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x100;
constexpr DWORD SERVICE_TYPE_ALL = 0x13F;

// Start types and error control.
constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_ERROR_SEVERE = 2;
constexpr DWORD SERVICE_ERROR_CRITICAL = 3;
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// States, and the state filter of EnumServicesStatusW.
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;
constexpr DWORD SERVICE_ACTIVE = 1;
constexpr DWORD SERVICE_INACTIVE = 2;
constexpr DWORD SERVICE_STATE_ALL = 3;

// Controls and what a service accepts.
constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
constexpr DWORD SERVICE_ACCEPT_STOP = 0x01;
constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x02;
constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x04;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
typedef SERVICE_STATUS* LPSERVICE_STATUS;

struct ENUM_SERVICE_STATUSW {
  LPWSTR lpServiceName;
  LPWSTR lpDisplayName;
  SERVICE_STATUS ServiceStatus;
};
typedef ENUM_SERVICE_STATUSW* LPENUM_SERVICE_STATUSW;

struct QUERY_SERVICE_CONFIGW {
  DWORD dwServiceType;
  DWORD dwStartType;
  DWORD dwErrorControl;
  LPWSTR lpBinaryPathName;
  LPWSTR lpLoadOrderGroup;
  DWORD dwTagId;
  LPWSTR lpDependencies;
  LPWSTR lpServiceStartName;
  LPWSTR lpDisplayName;
};
typedef QUERY_SERVICE_CONFIGW* LPQUERY_SERVICE_CONFIGW;

typedef void (*LPSERVICE_MAIN_FUNCTIONW)(DWORD argc, LPWSTR* argv);
typedef void (*LPHANDLER_FUNCTION)(DWORD control);
typedef DWORD (*LPHANDLER_FUNCTION_EX)(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);

struct SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

// ---- The manager --------------------------------------------------------------

// `machine` null, empty, "." or this computer's name (with or without
// leading backslashes) is this computer.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD access, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR loadOrderGroup,
                         LPDWORD tagId, LPCWSTR dependencies, LPCWSTR account, LPCWSTR password);
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access);
// A running service is marked and deleted once it has stopped.
BOOL DeleteService(SC_HANDLE service);
BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPath, LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                          LPCWSTR account, LPCWSTR password, LPCWSTR displayName);
BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD size, LPDWORD needed);

// Returns once the program's dispatcher took the start (at most 30 s);
// ERROR_SERVICE_REQUEST_TIMEOUT when it did not (the program is no service
// or ended), ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED,
// ERROR_FILE_NOT_FOUND, ERROR_SERVICE_LOGON_FAILED.
BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
// Waits at most `timeoutMs` for the handler to take the control
// (ERROR_SERVICE_REQUEST_TIMEOUT); ControlService waits 30 s.
BOOL ControlServiceWithTimeout(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status, DWORD timeoutMs);
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
// Records ENUM_SERVICE_STATUSW followed by their texts; ERROR_MORE_DATA
// with *needed and *resume set when the buffer holds not all of them.
BOOL EnumServicesStatusW(SC_HANDLE manager, DWORD serviceType, DWORD serviceState, LPENUM_SERVICE_STATUSW services,
                         DWORD size, LPDWORD needed, LPDWORD returned, LPDWORD resume);

// ---- Starting with the system -----------------------------------------------------

constexpr const char* AUTOMATIC_SERVICES_UNIT = "ovindo-services.service";
constexpr const char* SYSTEMD_UNIT_FOLDER = "/etc/systemd/system";
// The program that starts the automatic services, in the program folder.
constexpr const char* AUTOMATIC_SERVICES_PROGRAM = "ovservices";

struct CAutomaticServiceStart {
  std::u16string Name;
  DWORD Error = 0;  // 0 started, or already running
};
// Starts every service recorded with SERVICE_AUTO_START that does not run
// (one marked for deletion is left alone), in the order of their names; what
// each start gave.
std::vector<CAutomaticServiceStart> StartAutomaticServices();
// Whether systemd manages this system (it has /run/systemd/system).
bool IsSystemdRunning();

// ---- The service side ------------------------------------------------------------

// Serves the manager until the service reported SERVICE_STOPPED; FALSE with
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT at once when the program was not
// started as a service.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR name, LPHANDLER_FUNCTION handler);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR name, LPHANDLER_FUNCTION_EX handler, LPVOID context);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);
