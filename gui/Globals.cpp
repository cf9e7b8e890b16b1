// The objects are defined in this one file, in the order the program relies
// on: the addresses built from g_strHomeUrl come after it, and the crypto
// entry points are bound after the library is loaded.
#include "gui/Globals.h"

#include "platform/ui/WinApi.h"
#include "util/PathUtil.h"

CString g_strAdviserMore = u"more...";
CString g_strAdviserNext = u"Next";
CString g_strDefaultFontFace = u"Arial";
// Stays 0 until the application starts and the callback below fills it in, so code that runs
// earlier must not rely on it.
COLORREF g_crInfoBk = 0;
namespace {
// The system's colours exist once the application does; asking earlier
// would make the application before main chose its platform.
const bool kInfoBkTaken = (ui::AtApplicationStart([] { g_crInfoBk = GetSysColor(COLOR_INFOBK); }), true);
}  // namespace
CFileAPI::CDriveArray g_DriveArray;

// The list is built on the first call and the same one is returned from then on. Initialisers in
// other source files can therefore use it, whatever order the files are initialised in.
CTapeUnitList& MakeTapeUnits() {
  static CTapeUnitList units;
  return units;
}

// Built on first use, for the same reason as the tape units.
ClassLinkList2<CTapeDeviceInfo>& MakeTapeDevices() {
  static ClassLinkList2<CTapeDeviceInfo> devices(1);
  return devices;
}

void FreeTapeUnitList() { g_TapeUnits->Free(); }
KString g_strCompanyName = _T("Vorlish");
KString g_strHomeUrl = _T("https://www.ovindo.example");
// Joined once at start-up: a later change to g_strHomeUrl does not reach this address or the
// purchase one.
KString g_strManualUrl = g_strHomeUrl + _T("/ov/manual/");
KString g_strProductName = _T("Ovindo");
// The page parameter is percent-encoded, with %2F for a slash and %2E for a dot. Keep that form
// when changing the path, as it stands inside a query.
KString g_strPurchaseUrl = g_strHomeUrl + _T("/frame.htm?page=%2Fov%2Fprice%2Ehtm");
KString g_strSupportEmail = _T("support@ovindo.example");
KStringArray g_PageTitles;
KString g_strSSLPrivateFileValue = _T("OnacSSLPrivateFile");
KString g_strSSLPublicFileValue = _T("OnacSSLPublicFile");
KString g_strSSLKeyPasswordValue = _T("OnacSSLPrivateKeyPassword");

namespace {

// The result says only whether the library was loaded. It is not a real module handle, so it may
// be compared with null but not passed to system calls that expect a module.
HMODULE LoadCryptoLibrary() {
  static int loaded;  // its address is the token of a loaded library
  return OpenSslLoad(OpenSslLibrary::Crypto) ? &loaded : nullptr;
}

// Each entry point is bound on its own, so that one missing function turns
// off only what needs it.
COpenSslCryptoFunctions BindCryptoFunctions() {
  // Every entry starts as null, and the table is returned that way when the library did not load.
  // Code that uses an entry has to check it first.
  COpenSslCryptoFunctions f{};
  if (!g_hLibCrypto) return f;
  // Each slot ties a function's name to its member in f. A new function needs a line here as well
  // as its member, or the member stays null.
  const OpenSslFunction slots[] = {
      OPENSSL_FUNCTION(f, ASN1_INTEGER_set),     OPENSSL_FUNCTION(f, ASN1_sign),
      OPENSSL_FUNCTION(f, BIO_ctrl),             OPENSSL_FUNCTION(f, BIO_free_all),
      OPENSSL_FUNCTION(f, BIO_new),              OPENSSL_FUNCTION(f, BIO_s_file),
      OPENSSL_FUNCTION(f, EVP_PKEY_assign),      OPENSSL_FUNCTION(f, EVP_PKEY_free),
      OPENSSL_FUNCTION(f, EVP_PKEY_new),         OPENSSL_FUNCTION(f, EVP_md5),
      OPENSSL_FUNCTION(f, PEM_ASN1_write_bio),   OPENSSL_FUNCTION(f, RSA_generate_key),
      OPENSSL_FUNCTION(f, X509_NAME_add_entry_by_txt), OPENSSL_FUNCTION(f, X509_NAME_free),
      OPENSSL_FUNCTION(f, X509_NAME_new),        OPENSSL_FUNCTION(f, X509_REQ_free),
      OPENSSL_FUNCTION(f, X509_REQ_get_pubkey),  OPENSSL_FUNCTION(f, X509_REQ_new),
      OPENSSL_FUNCTION(f, X509_REQ_set_pubkey),  OPENSSL_FUNCTION(f, X509_REQ_set_subject_name),
      OPENSSL_FUNCTION(f, X509_REQ_set_version), OPENSSL_FUNCTION(f, X509_free),
      OPENSSL_FUNCTION(f, X509_get_pubkey),      OPENSSL_FUNCTION(f, X509_get_serialNumber),
      OPENSSL_FUNCTION(f, X509_gmtime_adj),      OPENSSL_FUNCTION(f, X509_new),
      OPENSSL_FUNCTION(f, X509_set_issuer_name), OPENSSL_FUNCTION(f, X509_set_pubkey),
      OPENSSL_FUNCTION(f, X509_set_subject_name), OPENSSL_FUNCTION(f, X509_set_version),
      OPENSSL_FUNCTION(f, i2d_PrivateKey),       OPENSSL_FUNCTION(f, i2d_X509),
      OPENSSL_FUNCTION(f, i2d_X509_CINF),
  };
  for (const OpenSslFunction& slot : slots) OpenSslBind(OpenSslLibrary::Crypto, &slot, 1);
  return f;
}

}  // namespace

// Has to stay above g_pfnOpenSSL: BindCryptoFunctions reads this variable, and before its
// initialiser has run it is still null, which would leave the whole table empty.
HMODULE g_hLibCrypto = LoadCryptoLibrary();
COpenSslCryptoFunctions g_pfnOpenSSL = BindCryptoFunctions();

KString g_NetworkClientPassword;
CLockSemaphore g_NetworkAdminCommandLock;
// The rows are told apart by their first number, not by the script, since update.cgi alone stands
// in five of them. They are not sorted by that number, so a search must not assume an order. With
// fewer rows than NETWORK_ADMIN_COMMAND_COUNT the rest would be filled with empty entries; with
// more the code does not compile.
CNetworkAdminCommandInfo g_NetworkAdminCommands[NETWORK_ADMIN_COMMAND_COUNT] = {
    {3384, 0, 0, 1, 1, _T("update.cgi")},   {3385, 0, 0, 1, 1, _T("update.cgi")},
    {3386, 0, 0, 1, 1, _T("update.cgi")},   {3387, 0, 0, 1, 1, _T("update.cgi")},
    {3381, 0, 1, 1, 0, _T("update.cgi")},   {2372, 1, 1, 0, 0, _T("addtask.cgi")},
    {2375, 0, 1, 1, 0, _T("checklife.cgi")}, {3382, 0, 1, 0, 0, _T("schedule.cgi")},
    {3383, 0, 1, 0, 0, _T("schedule.cgi")}, {3430, 0, 1, 1, 0, _T("cdp.cgi")},
    {3431, 0, 1, 1, 0, _T("cdp.cgi")},      {3432, 0, 1, 1, 0, _T("cdp.cgi")},
};
KString g_strColonSeparator = _T(" : ");
KString g_strRemoteSyncTimeoutValue = _T("RemoteSyncTimeout");
KStringArray g_RecoveryCopyFolders;
KString g_strRecoveryCopyTarget;
KString g_strRecoverySystemRoot;
KString g_strSchedInfoValue = _T("SchedInfo");
KString g_strDisableKeyword = _T("$(DISABLE)");
KString g_strSavedKeyword = _T("$(SAVED)");
KString g_strSetAutoStartupSwitch = _T("/SET_AUTO_STARTUP");
KString g_strBlindSetupSwitch = _T("/BLIND_SETUP:");
// The %s takes the name of the handler's key. This key covers folders, and the one below, under
// "*", covers files of every type.
CString g_strFolderContextMenuKeyFmt = u"Folder\\shellex\\ContextMenuHandlers\\%s";
CString g_strAllFilesContextMenuKeyFmt = u"*\\shellex\\ContextMenuHandlers\\%s";
KString g_strDeinstallBlindSwitch = _T("/DEINSTALL_BLIND:");
// Worked out before main runs, so GetProgramFolderFileName must not need objects from other source
// files that may not be constructed yet.
KString g_strShellExtensionPath = GetProgramFolderFileName(_T("ovext.dll"));
CString g_strShellExtensionClsid = u"{51DD0EC1-87D2-11d3-888D-00001D1103FE}";
KString g_strForgetSchedPswdSwitch = _T("/FORGET_SCHED_PSWD");
// Each row pairs a scanner's program file with its arguments, because the switches differ between
// scanners. $(CF) is stored here as plain text and not yet expanded.
const CAntivirusScannerInfo g_AntivirusScanners[ANTIVIRUS_SCANNER_COUNT] = {
    {_T("AVP32.EXE"), _T("$(CF) /S /Q")},         {_T("SCAN95.EXE"), _T("$(CF) /autoscan /nosplash")},
    {_T("SCAN32.EXE"), _T("$(CF) /autoscan /nosplash")}, {_T("NAVW32.EXE"), _T("$(CF) /s")},
    {_T("N32SCAN.EXE"), _T("$(CF) /s")},          {_T("N32SCANW.EXE"), _T("$(CF) /s")},
};
