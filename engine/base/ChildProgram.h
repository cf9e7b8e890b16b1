#pragma once
// CChildProgram: runs a program to its end with no input, its output and
// error output read while it runs (so a talkative program never blocks on a
// full pipe).
#include <functional>
#include <string>
#include <vector>

class CChildProgram {
 public:
  // Receives each piece a stream delivers.
  using Receiver = std::function<void(const char* data, size_t size)>;

  // `args[0]` is the program's path. A null receiver drops that stream.
  // The exit code, 128 + the signal after a signal, -1 (with `error` set,
  // errno's text) when it could not be started.
  static int Run(const std::vector<std::string>& args, const Receiver& output, const Receiver& errors,
                 std::string* error = nullptr);
};
