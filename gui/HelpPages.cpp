#include "gui/HelpPages.h"

#include <filesystem>

#include "engine/base/BackupFileNames.h"
#include "gui/AdviserWnd.h"
#include "gui/HTMLCtrl.h"
#include "gui/LangManager.h"
#include "gui/LinkCtrl.h"
#include "gui/OEMInfo.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/FileAttributes.h"
#include "resources/gui.h"
#include "platform/ui/WinApp.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/PathUtil.h"

namespace {

UrlOpener& Opener() {
  static UrlOpener opener;
  return opener;
}

LocalPageViewer& Viewer() {
  static LocalPageViewer viewer;
  return viewer;
}

// Why an address was not opened: a file that is not there, a program (a
// link never starts one), or no program that opens it.
int WhyNotOpened(const CString& target) {
  if (target.GetLength() <= 7 || target.Left(7).CompareNoCase(u"file://") != 0) return IDS_OPEN_NO_PROGRAM;
  CString path = target.Mid(7);
  const int cut = path.FindOneOf(u"?#");
  if (cut >= 0) path = path.Left(cut);
  if (path.IsEmpty() || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return IDS_OPEN_NOT_THERE;
  return KLinkCtrl::IsOpenableTarget(target) ? IDS_OPEN_NO_PROGRAM : IDS_OPEN_IS_PROGRAM;
}

}  // namespace

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

void SetLocalPageViewer(LocalPageViewer viewer) { Viewer() = std::move(viewer); }

void OpenUrl(HWND owner, const TCHAR* address) {
  KString text(address ? address : _T(""));
  if (!IsExternalUrl(text)) {
    if (!text.IsEmpty() && text[0] == '.') text = GetProgramFolderFileName(text);
    text = KString(_T("file://")) + text;
  }
  const CString target(static_cast<const TCHAR*>(text));
  const BOOL opened = Opener() ? Opener()(target) : KLinkCtrl::OpenLinkTarget(target);
  if (opened) return;
  // A page of ours that no program of the desktop takes shows in the
  // program's own view.
  const int why = WhyNotOpened(target);
  if (why == IDS_OPEN_NO_PROGRAM && target.Left(7).CompareNoCase(u"file://") == 0 && Viewer()) {
    BOOL shown = FALSE;
    ui::RunOnGuiThread([&] { shown = Viewer()(owner, target); });
    if (shown) return;
  }
  // The address, and why it did not open.
  const KString message =
      g_pLangManager ? g_pLangManager->GetMessage(why, static_cast<const TCHAR*>(text)) : KString();
  const CString shown = message.IsEmpty() ? target : CString(static_cast<const TCHAR*>(message));
  ui::RunOnGuiThread([&] { AfxMessageBox(shown, MB_OK | MB_ICONWARNING, 0); });
}

void OpenHelpPage(HWND owner, const TCHAR* page) {
  COEMInfo defaults;
  const COEMInfo& oem = g_pOEMInfo ? *g_pOEMInfo : defaults;
  KString name(page ? page : _T(""));
  // A folder is no page: the local manual starts at its contents page.
  if (name.IsEmpty() && oem.IS_ONLINE_MANUAL == 0) name = _T("stdwin/contents.htm");
  KString text = oem.GetManualLocation(g_pLangManager) + name;
  // Callers name pages Windows-style ("stdwin\options.htm"); here both the
  // local and the online manual take '/'.
  text.Replace('\\', '/');
  const KString language = g_pLangManager ? g_pLangManager->GetLanguageName() : KString();
  if (!language.IsEmpty() && CompareStringsNoCase(language, _T("english")) != 0) {
    KString suffix;
    suffix.Format(_T("?language=%s"), static_cast<const TCHAR*>(language));
    text += suffix.MakeLower();
  }
  OpenUrl(owner, text);
}

KString GetAdviceFolder() {
  COEMInfo defaults;
  const COEMInfo& oem = g_pOEMInfo ? *g_pOEMInfo : defaults;
  return oem.IS_ONLINE_MANUAL ? GetProgramFolder() : oem.GetManualLocation(g_pLangManager);
}

void InstallHelpHandlers() {
  CHTMLCtrl::SetHelpPageHandler([](HWND window, const CString& topic) { OpenHelpPage(window, topic); });
  g_pfnAdviceFolder = &GetAdviceFolder;
}

BOOL InstallManual() {
  namespace fs = std::filesystem;
  const fs::path source(static_cast<const char*>(CImmutableANSIString(GetProgramFolderFileName(_T("resources/manual")), CP_UTF8)));
  const fs::path target(static_cast<const char*>(CImmutableANSIString(GetCommonFolderFileName(_T("manual")), CP_UTF8)));
  std::error_code error;
  if (!fs::is_directory(source, error)) return FALSE;
  fs::create_directories(target, error);
  fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::update_existing, error);
  return error ? FALSE : TRUE;
}
