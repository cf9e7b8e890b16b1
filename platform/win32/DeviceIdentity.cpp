#include "platform/win32/DeviceIdentity.h"

#include <fstream>
#include <iterator>

namespace {

// Trimmed, with each run of blanks inside made one space.
std::string Tidy(const std::string& text) {
  std::string tidy;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0') {
      blank = !tidy.empty();
      continue;
    }
    if (blank) tidy += ' ';
    blank = false;
    tidy += c;
  }
  return tidy;
}

}  // namespace

std::string ReadDeviceAttribute(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // An attribute is one short line; anything longer is not one.
  std::string text;
  text.resize(256);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return Tidy(text);
}

std::string JoinDeviceModel(const std::string& vendor, const std::string& model) {
  return Tidy(vendor + " " + model);
}

std::string ReadDeviceModel(const std::string& folder) {
  return JoinDeviceModel(ReadDeviceAttribute(folder + "/vendor"), ReadDeviceAttribute(folder + "/model"));
}
