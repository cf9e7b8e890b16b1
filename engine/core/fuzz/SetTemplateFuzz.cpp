// libFuzzer target: set templates imported into a new set (CDirInfo::Import),
// which then is written as a template and imported again.

#include <cstddef>
#include <cstdint>

#include "engine/core/DirInfo.h"
#include "testing/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ov::fuzz::FuzzFolder& folder = ov::fuzz::FuzzFolder::Get();
  CDirInfo set;
  if (!set.Import(folder.Write("template.ovt", data, size))) return 0;
  KStringArray fields;
  set.ToFields(fields);
  if (!set.SaveToFile(folder.Path("saved.ovt"), KStringArray())) return 0;
  CDirInfo again;
  again.Import(folder.Path("saved.ovt"));
  return 0;
}
