/*
 * Builds and writes links that start this program with a single argument naming a run kind and a
 * set. RunShortcutWizard gathers the choices on its pages and hands them to CreateSetShortcut,
 * which needs no wizard and can be called directly. The run kind is an index into one table, which
 * supplies both the switch for the argument and the text that begins the link's name.
 */
#include "sets/SetShortcuts.h"

#include "engine/core/DirInfo.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "gui/ShortcutInfo.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/Process.h"
#include "resources/sets.h"
#include "sets/ShortcutTargetPage.h"
#include "sets/ShortcutWizardPage1.h"
#include "sets/ShortcutWizardPage2.h"
#include "util/PathUtil.h"

namespace {

struct RunKind {
  const TCHAR* pszSwitch;
  int nText;
};
// Indexed by the SHORTCUT_ constants, so the rows must keep their order. A new kind needs a row
// here and a higher SHORTCUT_RUN_KINDS, which the lookups use as their upper bound.
const RunKind kRunKinds[SHORTCUT_RUN_KINDS] = {
    {_T("/FL:"), 2010}, {_T("/G:"), 2011}, {_T("/FG:"), 2012}, {_T("/GS:"), 2954}, {_T("/C:"), 2013},
};

}  // namespace

const TCHAR* GetShortcutSwitch(int runKind) {
  return runKind >= 0 && runKind < SHORTCUT_RUN_KINDS ? kRunKinds[runKind].pszSwitch : nullptr;
}

int GetShortcutTextNumber(int runKind) {
  return runKind >= 0 && runKind < SHORTCUT_RUN_KINDS ? kRunKinds[runKind].nText : 0;
}

KString GetSetShortcutIdentity(CDirInfo* set) {
  if (!set) return KString();
  // A local set whose archive file is still empty falls back to its name, so the switch is not
  // left without an identity.
  return set->IsLocalArchive() && !set->m_strArchiveFile.IsEmpty() ? set->m_strArchiveFile : set->m_strName;
}

KString GetSetShortcutPath(const TCHAR* folder, CDirInfo* set, int textNumber) {
  KString description = set ? set->GetDisplayDescription() : KString();
  // The description is the user's text: a separator in it must not carry
  // the link into another folder.
  description.Replace(_T("/"), _T("-"));
  KString path;
  // The folder is put in front unchanged, with no separator added. A description "a/b" appears in
  // the file name as "a-b".
  path.Format(_T("%s%s %s.lnk"), folder ? folder : _T(""), static_cast<const TCHAR*>(GetLangText(textNumber)),
              static_cast<const TCHAR*>(description));
  return path;
}

// For run kind 1 and a set identified by its name "Docs", the link's argument is "/G:Docs". An
// unknown kind or a null set returns before anything is written.
HRESULT CreateSetShortcut(CDirInfo* set, const TCHAR* folder, int runKind) {
  const TCHAR* switchText = GetShortcutSwitch(runKind);
  if (!set || !switchText) return E_INVALIDARG;
  const KString link = GetSetShortcutPath(folder, set, GetShortcutTextNumber(runKind));
  const KString program = GetCurrentModuleFileName();
  // One argument, quoted by the Windows rules when it holds blanks: the
  // switch directly followed by the set's identity.
  const std::u16string argument = QuoteCommandLineArg(
      std::u16string(switchText) + static_cast<const TCHAR*>(GetSetShortcutIdentity(set)), false);
  const KString icon = g_pOEMInfo ? g_pOEMInfo->GetMainIconFile() : KString();
  CShortcutInfo info{};
  info.lpszTarget = program;
  info.dwFlags = SHORTCUT_ARGUMENTS | SHORTCUT_SHOW_COMMAND | (icon.IsEmpty() ? 0 : SHORTCUT_ICON);
  // The structure only points into argument and icon, so both locals must live until
  // CreateShortcut has returned.
  info.lpszArguments = argument.c_str();
  info.lpszIconPath = icon.IsEmpty() ? nullptr : static_cast<const TCHAR*>(icon);
  info.nIconIndex = 0;
  info.nShowCmd = SW_SHOWNORMAL;
  const KString error = GetLangText(IDS_SHORTCUT_NOT_WRITTEN);
  CWnd* owner = AfxGetMainWnd();
  return CreateShortcut(link, &info, owner ? owner->GetSafeHwnd() : nullptr, error);
}

void RunShortcutWizard(CDirInfo* set, const TCHAR* folder) {
  // The choice and kind pages share this copy, and the shortcut is made from it, so the caller's
  // set is not changed.
  CDirInfo copy;
  if (set) copy.Copy(set);
  const BOOL folderGiven = folder && *folder;
  CPropertySheet sheet(GetLangText(IDS_SHORTCUT_WIZARD_TITLE), AfxGetMainWnd());
  CShortcutTargetPage target;
  CShortcutWizardPage1 choice(&copy);
  CShortcutWizardPage2 kind(&copy);
  if (!set) AddPageWithTitle(g_PageTitles, &sheet, &choice, 2004);
  // Without a folder from the caller the user says where the link goes.
  if (set || !folderGiven) AddPageWithTitle(g_PageTitles, &sheet, &target, 2008);
  AddPageWithTitle(g_PageTitles, &sheet, &kind, 2005);
  sheet.SetWizardMode();
  // Leaving the wizard in any other way writes no shortcut.
  if (sheet.DoModal() != ID_WIZFINISH) return;
  CreateSetShortcut(&copy, folderGiven ? KString(folder) : target.m_strFolder, kind.m_nRunKind);
}
