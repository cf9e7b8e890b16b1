#pragma once
// CStorageKindLook: the windows' part of each storage kind (the engine's
// part is CStorageKind): the set wizard's storage page, the page's words
// for the kind, the status page's name of the kind and its picture. Code
// asks the look of a storage instead of switching on its kind.
#include "engine/storages/StorageKind.h"
#include "platform/win32/WinTypes.h"

struct CStorageKindLook {
  CStorageKind::EForm Form;
  // The set wizard's page that asks for the storage (0: none, the kind is
  // not chosen in the wizard).
  UINT WizardPage;
  // The language texts that describe the kind on the wizard's kind page:
  // for the kind itself and for a zip copy kept there (0: none).
  int WizardText;
  int ZipCopyWizardText;
  // The key of the kind's name in the wizard's block "BSWizardPage", and
  // of a zip copy kept there; the status page names the storage by it.
  const TCHAR* NameKey;
  const TCHAR* ZipCopyNameKey;
  // A language text that names the kind more closely than its key's text
  // (the online services), 0 where the key's text says it.
  int ServiceText;
  // The freedesktop icon name of the kind's picture.
  const TCHAR* Icon;

  static const CStorageKindLook& Of(const CBackupStorageInfo& info);
  static const CStorageKindLook& OfForm(CStorageKind::EForm form);
};
