// libFuzzer target: sets databases (the current one, templates, a managed
// computer's sets). Every set read becomes a set object; a database that
// reads must write back and read again to the same sets, header kept.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "testing/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ov::fuzz::FuzzFolder& folder = ov::fuzz::FuzzFolder::Get();
  KString path = folder.Write("sets.dat", data, size);

  CDirInfoDatabase database(path, 1);
  for (CDirInfo* set = database.GetNext(); set; set = database.GetNext()) {
    KStringArray fields;
    set->ToFields(fields);
    CDirInfoDatabase::Delete(set);
  }

  std::vector<KStringArray> sets;
  KStringArray header;
  KString error;
  if (!CDirInfoDatabase::ReadSets(path, sets, &header, &error)) return 0;
  KString copy = folder.Path("copy.dat");
  if (!CDirInfoDatabase::WriteSets(copy, sets, &header)) return 0;
  std::vector<KStringArray> again;
  KStringArray againHeader;
  if (!CDirInfoDatabase::ReadSets(copy, again, &againHeader, &error)) std::abort();
  if (again.size() != sets.size() || againHeader.GetSize() != header.GetSize()) std::abort();
  for (size_t i = 0; i < sets.size(); ++i) {
    if (again[i].GetSize() != sets[i].GetSize()) std::abort();
    for (int k = 0; k < sets[i].GetSize(); ++k)
      if (again[i][k] != sets[i][k]) std::abort();
  }
  return 0;
}
