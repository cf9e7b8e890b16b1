#include "sets/MailAccounts.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/MailProgramAccounts.h"

namespace {

// The addresses offered, in any case once (by their lower case): the
// address as first offered and the path its account is read from.
using COffered = std::map<std::basic_string<TCHAR>, std::pair<KString, KString>>;

std::basic_string<TCHAR> KeyOf(const KString& address) {
  KString key = address;
  key.MakeLower();
  return static_cast<const TCHAR*>(key);
}

// What the list offers now, at the paths' indexes.
COffered OfferedNow(CComboBox& combo, const KStringArray& paths) {
  COffered offered;
  for (int i = 0; i < combo.GetCount(); ++i) {
    CString text;
    combo.GetLBText(i, text);
    const KString address(text.GetString());
    offered.emplace(KeyOf(address), std::make_pair(address, i < paths.GetSize() ? paths[i] : KString()));
  }
  return offered;
}

// Adds a root's accounts: an address not yet offered (in any case) with its
// path; for one offered already, an account that names its SMTP port takes
// its place. True when the list must change.
bool AddAccounts(const TCHAR* root, COffered& offered) {
  bool changed = false;
  for (const CMailProgramAccounts::CAccount& account : CMailProgramAccounts::List(root)) {
    if (account.Address.IsEmpty()) continue;
    const auto [at, added] = offered.emplace(KeyOf(account.Address), std::make_pair(account.Address, account.Path));
    if (!added && account.HasPort) at->second.second = account.Path;
    changed = changed || added || account.HasPort;
  }
  return changed;
}

// Fills the list anew in one pass, in sorted order: each address goes at
// the list's end (a sorted list finds its place at once), its path to the
// same index. A mail program may have tens of thousands of identities.
void Fill(CComboBox& combo, KStringArray& paths, const COffered& offered) {
  CString edit;
  combo.GetWindowText(edit);
  const int selected = combo.GetCurSel();
  CString chosen;
  if (selected >= 0) combo.GetLBText(selected, chosen);
  combo.ResetContent();
  paths.RemoveAll();
  for (const auto& [key, entry] : offered) {
    const int index = combo.AddString(entry.first);
    if (index < 0) continue;
    // The list's order and ours may differ for letters whose cases compare
    // otherwise: the path goes where the list put the address.
    if (index >= paths.GetSize())
      paths.Add(entry.second);
    else
      paths.InsertAt(index, entry.second);
  }
  if (selected >= 0) combo.SetCurSel(combo.FindStringExact(-1, chosen));
  combo.SetWindowText(edit);
}

}  // namespace

int ImportMailAccountSettings(CComboBox& combo, KStringArray& paths) {
  COffered offered = OfferedNow(combo, paths);
  const bool thunderbird = AddAccounts(CMailProgramAccounts::THUNDERBIRD, offered);
  const bool evolution = AddAccounts(CMailProgramAccounts::EVOLUTION, offered);
  if (thunderbird || evolution) Fill(combo, paths, offered);
  return 1;
}

int ListMailAccounts(const TCHAR* root, CComboBox& combo, KStringArray& paths) {
  COffered offered = OfferedNow(combo, paths);
  if (AddAccounts(root, offered)) Fill(combo, paths, offered);
  return 1;
}

void ReadMailAccount(const TCHAR* path, CSMTPMailInfo& info) { CMailProgramAccounts::ReadAccount(path, info); }
