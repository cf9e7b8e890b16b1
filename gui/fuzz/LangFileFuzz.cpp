// libFuzzer target: language files in their three forms, read by
// CLangManager::Load. The first byte chooses the form: 0 the plain file as
// given, 1 the plain file packed by the packing tool, 2 packed and
// scrambled, 3 the bytes as a packed file. Messages of the file are then
// formatted with arguments, as the programs do.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "testing/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const ov::fuzz::FuzzFolder& folder = ov::fuzz::FuzzFolder::Get();
  const int form = data[0] % 4;
  KString plain = folder.Write("plain.lng", data + 1, size - 1);
  KString packed = folder.Path("packed.lng");
  KString error;
  KString path = plain;
  if (form == 1 || form == 2) {
    if (!PackLanguageFile(plain, packed, form == 2, error)) return 0;
    path = packed;
  }
  g_pfnLangFilePreprocess = form == 0 ? nullptr : UnpackLanguageFile;

  CLangManager manager;
  manager.Load(path);
  manager.GetLanguageName();
  manager.GetText(_T("Caption"));
  int formatted = 0;
  for (CLangIdentInfo* record = manager.GetRecords().GetFirst(); record && formatted < 64;
       record = manager.GetRecords().GetNext(), ++formatted) {
    manager.GetMessage(record->m_nNumericKey, 42, _T("text"), 1.5);
    manager.FindKeyInBlock(record->m_nBlock, record->m_strKey);
  }
  return 0;
}
