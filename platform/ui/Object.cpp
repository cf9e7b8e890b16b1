// Class names of runtime classes, made readable once per class.

#include "platform/ui/Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

// Demangles a class's type name once and keeps it in a mutex-guarded map, whose entries never
// move, so the pointer CRuntimeClass::Of stores stays good.
const char* CRuntimeClass::Name(const std::type_info& type) {
  static std::mutex mutex;
  static std::map<const std::type_info*, std::string> names;
  std::lock_guard lock(mutex);
  auto it = names.find(&type);
  if (it != names.end()) return it->second.c_str();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                  std::free);
  // Falls back to the raw type name when demangling fails.
  return names.emplace(&type, status == 0 && readable ? readable.get() : type.name()).first->second.c_str();
}
