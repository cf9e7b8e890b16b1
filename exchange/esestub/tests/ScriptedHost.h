#pragma once
// A stand-in esehost for esestub's tests: it serves a pipe of a random
// name on its own thread and answers each request as its script says, one
// connection after another, so that faults of the far side can be made.

#include <gtest/gtest.h>
#include "platform/win32/FileHandle.h"
#include "platform/win32/WinTypes.h"

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exchange/PipeFraming.h"
#include "platform/win32/NamedPipe.h"
#include "platform/win32/Registry.h"

// Writes a text value of the bridge's settings key.
inline void SetBridgeSetting(const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\MSExchangeIS", 0,
                                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>(text.size() + 1)));
  RegCloseKey(key);
}

inline void SetBridgeDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\MSExchangeIS", 0,
                                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
  RegCloseKey(key);
}

class CScriptedHost {
 public:
  // One step answers one request (the body it got) by writing raw bytes
  // on the pipe; it returns false to drop the connection after them.
  struct Step {
    std::string bytes;
    bool keep = true;
  };
  // One reply frame.
  static std::string Reply(uint32_t status, const std::string& body) {
    unsigned char header[8];
    PutU32(header, static_cast<uint32_t>(body.size()));
    PutU32(header + 4, status);
    return std::string(reinterpret_cast<char*>(header), 8) + body;
  }

  // The pipe lives in the pipe folder of the current OVINDO_HOME: make the
  // host after the test has set it.
  CScriptedHost() : m_name("scripted_" + std::to_string(std::random_device{}())) {
    std::string path = "\\\\.\\pipe\\" + m_name;
    m_pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, m_pipe);
  }
  ~CScriptedHost() {
    Join();
    if (m_pipe != INVALID_HANDLE_VALUE) CloseHandle(m_pipe);
  }

  const std::string& Name() const { return m_name; }
  // The requests received so far (read after Join).
  const std::vector<std::string>& Requests() const { return m_requests; }

  // Serves the steps on its thread; after the last one the pipe is closed
  // for good.
  void Serve(std::vector<Step> steps) {
    m_thread = std::thread([this, steps] {
      bool connected = false;
      for (const Step& step : steps) {
        if (!connected && !ConnectNamedPipe(m_pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        connected = true;
        unsigned char header[4];
        if (!ReadPipe(m_pipe, header, 4)) return;
        std::string body(GetU32(header), '\0');
        if (!body.empty() && !ReadPipe(m_pipe, body.data(), static_cast<DWORD>(body.size()))) return;
        m_requests.push_back(body);
        WritePipe(m_pipe, step.bytes.data(), static_cast<DWORD>(step.bytes.size()));
        if (!step.keep) {
          DisconnectNamedPipe(m_pipe);
          connected = false;
        }
      }
      CloseHandle(m_pipe);
      m_pipe = INVALID_HANDLE_VALUE;
    });
  }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::string m_name;
  HANDLE m_pipe;
  std::thread m_thread;
  std::vector<std::string> m_requests;
};
