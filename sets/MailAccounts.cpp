#include "sets/MailAccounts.h"

#include "engine/base/MailProgramAccounts.h"

int ImportMailAccountSettings(CComboBox& combo, KStringArray& paths) {
  ListMailAccounts(CMailProgramAccounts::THUNDERBIRD, combo, paths);
  ListMailAccounts(CMailProgramAccounts::EVOLUTION, combo, paths);
  return 1;
}

int ListMailAccounts(const TCHAR* root, CComboBox& combo, KStringArray& paths) {
  for (const CMailProgramAccounts::CAccount& account : CMailProgramAccounts::List(root)) {
    if (account.Address.IsEmpty()) continue;
    const int found = combo.FindStringExact(-1, account.Address);
    if (found < 0) {
      // A sorted list puts the entry where it belongs: the path goes to
      // the same index.
      const int index = combo.AddString(account.Address);
      if (index < 0) continue;
      if (index >= paths.GetSize())
        paths.Add(account.Path);
      else
        paths.InsertAt(index, account.Path);
    } else if (account.HasPort && found < paths.GetSize()) {
      paths[found] = account.Path;
    }
  }
  return 1;
}

void ReadMailAccount(const TCHAR* path, CSMTPMailInfo& info) { CMailProgramAccounts::ReadAccount(path, info); }
