/*
 * Turns an unmount or eject request into blocking D-Bus calls to udisks2, and the answers into
 * Windows error codes with a readable reason. A request opens its own bus connection, derives the
 * udisks object path from the device name, sends through one common call routine and releases the
 * reply. Ejecting takes two calls, as the block object must first name its drive. The client in
 * use is an atomic pointer, with a built-in instance standing behind a null one.
 */
#include "engine/devices/UDisksClient.h"

#include <dbus/dbus.h>

#include <atomic>
#include <cstring>

#include "util/CharSet.h"

namespace {

constexpr const char* kUDisksService = "org.freedesktop.UDisks2";

std::atomic<CUDisksClient*>& UDisksInUse() {
  static std::atomic<CUDisksClient*> client{nullptr};
  return client;
}

// A private connection to the system bus for one call: the program is
// never ended when the bus goes away (a shared connection would be).
class CSystemBus {
 public:
  // A failed connection leaves the pointer null, which callers test through Get() before sending.
  CSystemBus() {
    DBusError error;
    dbus_error_init(&error);
    m_pConnection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (m_pConnection) dbus_connection_set_exit_on_disconnect(m_pConnection, FALSE);
    dbus_error_free(&error);
  }
  // libdbus wants a private connection closed before its last reference is dropped; the unref
  // alone would not do.
  ~CSystemBus() {
    if (!m_pConnection) return;
    dbus_connection_close(m_pConnection);
    dbus_connection_unref(m_pConnection);
  }
  CSystemBus(const CSystemBus&) = delete;
  CSystemBus& operator=(const CSystemBus&) = delete;
  DBusConnection* Get() const { return m_pConnection; }

 private:
  DBusConnection* m_pConnection = nullptr;
};

// Sends a call (with an empty a{sv} of options when `withOptions`) and
// waits for its answer; the answer in `reply` (the caller frees it).
DWORD CallUDisks(DBusConnection* bus, const std::string& object, const char* interface, const char* method,
                 bool withOptions, DBusMessage*& reply, KString& reason, const char* property = nullptr) {
  // Cleared first, so that the reply is null after any failure, also when no message could be
  // built.
  reply = nullptr;
  DBusMessage* call = dbus_message_new_method_call(kUDisksService, object.c_str(), interface, method);
  if (!call) return ERROR_NOT_ENOUGH_MEMORY;
  DBusMessageIter arguments;
  dbus_message_iter_init_append(call, &arguments);
  // Properties.Get takes two strings, the interface and then the property: here
  // "org.freedesktop.UDisks2.Block" and "Drive".
  if (property) {
    const char* wanted = "org.freedesktop.UDisks2.Block";
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &wanted);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &property);
  }
  // The empty array is still opened and closed, since the method's signature asks for an a{sv}.
  if (withOptions) {
    DBusMessageIter options;
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options);
    dbus_message_iter_close_container(&arguments, &options);
  }
  DBusError error;
  dbus_error_init(&error);
  // Unmounting a medium in use may take the desktop a while to decide.
  reply = dbus_connection_send_with_reply_and_block(bus, call, 60000, &error);
  // The blocking send does not take over the caller's reference, so it is dropped whether an
  // answer came or not.
  dbus_message_unref(call);
  if (reply) return 0;
  // Stands for whatever is not matched below, a wait that timed out included.
  DWORD result = ERROR_ACCESS_DENIED;
  if (dbus_error_has_name(&error, DBUS_ERROR_SERVICE_UNKNOWN) || dbus_error_has_name(&error, DBUS_ERROR_NAME_HAS_NO_OWNER))
    result = ERROR_NOT_SUPPORTED;
  else if (dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_OBJECT) || dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_METHOD))
    result = ERROR_FILE_NOT_FOUND;
  else if (error.name && strstr(error.name, "NotMounted"))
    result = 0;  // already unmounted: what was wanted
  // Copied before the error is freed. It is also filled when NotMounted gives 0, so callers go by
  // the result, not by the text.
  reason = KString::GetStringFromANSI(error.message ? error.message : "udisks refused the request", CP_UTF8);
  dbus_error_free(&error);
  return result;
}

}  // namespace

std::string CUDisksClient::GetBlockObjectPath(const std::string& blockDevice) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0: the whole name is kept.
  const std::string name = blockDevice.substr(blockDevice.rfind('/') + 1);
  std::string escaped;
  for (unsigned char c : name) {
    // Underscore is escaped too, so two names cannot share a path: "dm-0" gives "dm_2d0", "a_b"
    // gives "a_5fb".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      escaped += static_cast<char>(c);
    } else {
      char code[8];
      snprintf(code, sizeof code, "_%02x", c);
      escaped += code;
    }
  }
  return "/org/freedesktop/UDisks2/block_devices/" + escaped;
}

DWORD CUDisksClient::Unmount(const std::string& blockDevice, KString& reason) {
  CSystemBus bus;
  if (!bus.Get()) return ERROR_NOT_SUPPORTED;
  DBusMessage* reply = nullptr;
  const DWORD result = CallUDisks(bus.Get(), GetBlockObjectPath(blockDevice), "org.freedesktop.UDisks2.Filesystem",
                                  "Unmount", true, reply, reason);
  // The reply may be null even with a result of 0, when the medium was not mounted.
  if (reply) dbus_message_unref(reply);
  return result;
}

DWORD CUDisksClient::Eject(const std::string& blockDevice, KString& reason) {
  CSystemBus bus;
  if (!bus.Get()) return ERROR_NOT_SUPPORTED;
  // The block device names its drive.
  DBusMessage* reply = nullptr;
  DWORD result = CallUDisks(bus.Get(), GetBlockObjectPath(blockDevice), "org.freedesktop.DBus.Properties", "Get",
                            false, reply, reason, "Drive");
  if (result) return result;
  std::string drive;
  DBusMessageIter values, variant;
  // The property arrives wrapped in a variant; any other type leaves the drive empty and is
  // reported below.
  if (dbus_message_iter_init(reply, &values) && dbus_message_iter_get_arg_type(&values) == DBUS_TYPE_VARIANT) {
    dbus_message_iter_recurse(&values, &variant);
    if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_OBJECT_PATH) {
      const char* path = nullptr;
      dbus_message_iter_get_basic(&variant, &path);
      // The path points into the reply, so it is copied before the reply is released.
      if (path) drive = path;
    }
  }
  dbus_message_unref(reply);
  // udisks gives "/" for a block device without a drive.
  if (drive.empty() || drive == "/") {
    reason = _T("udisks knows no drive of the medium.");
    return ERROR_FILE_NOT_FOUND;
  }
  result = CallUDisks(bus.Get(), drive, "org.freedesktop.UDisks2.Drive", "Eject", true, reply, reason);
  if (reply) dbus_message_unref(reply);
  return result;
}

CUDisksClient& CUDisksClient::Get() {
  static CUDisksClient system;
  CUDisksClient* client = UDisksInUse().load();
  return client ? *client : system;
}

// The pointer is not owned: the client must outlive its use, and null brings the built-in one
// back.
void CUDisksClient::Set(CUDisksClient* client) { UDisksInUse().store(client); }
