#pragma once
// The process-wide objects of the GUI foundation. Every one of them is
// constant-initialised or built on first use, so that no other file's
// initialiser can see it unmade. Objects of the application shell are
// declared with the classes that own them.

#include <cstdint>

#include "engine/devices/TapeDeviceInfo.h"
#include "engine/devices/TapeUnitList.h"
#include "gui/DynArray.h"
#include "platform/ui/String.h"
#include "platform/ui/WinUser.h"
#include "platform/win32/OpenSsl.h"
#include "util/DriveArray.h"
#include "util/KString.h"
#include "util/KStringArray.h"
#include "util/LockSemaphore.h"

extern CString g_strAdviserMore;
extern CString g_strAdviserNext;
extern CString g_strDefaultFontFace;
extern COLORREF g_crInfoBk;  // the tooltip background colour at start-up
extern CFileAPI::CDriveArray g_DriveArray;

// A global built the first time it is used: `g_X->` and `*g_X` reach the
// one object, which Make returns and keeps until the process ends. The
// handle itself is a constant, so no initialiser of another file can find
// it unmade.
template <class T, T& (*Make)()>
struct CBuiltOnFirstUse {
  T* operator->() const { return &Make(); }
  T& operator*() const { return Make(); }
};
CTapeUnitList& MakeTapeUnits();
ClassLinkList2<CTapeDeviceInfo>& MakeTapeDevices();
// The tape units of this computer, read at start-up and freed at exit
// (FreeTapeUnitList).
inline constexpr CBuiltOnFirstUse<CTapeUnitList, &MakeTapeUnits> g_TapeUnits{};
// The tape units of other computers that the set wizards met while the
// program runs (owned by the list).
inline constexpr CBuiltOnFirstUse<ClassLinkList2<CTapeDeviceInfo>, &MakeTapeDevices> g_TapeDevices{};
void FreeTapeUnitList();
extern KString g_strCompanyName;
extern KString g_strHomeUrl;
extern KString g_strManualUrl;
extern KString g_strProductName;
extern KString g_strPurchaseUrl;
extern KString g_strSupportEmail;
extern KStringArray g_PageTitles;
extern KString g_strSSLPrivateFileValue;
extern KString g_strSSLPublicFileValue;
// The pass phrase of the console's private-key file, a secret of the user's
// program key (the per-user store, never a file others read).
extern KString g_strSSLKeyPasswordValue;
extern KString g_NetworkClientPassword;
extern CLockSemaphore g_NetworkAdminCommandLock;
extern KString g_strColonSeparator;
extern KString g_strRemoteSyncTimeoutValue;
extern KStringArray g_RecoveryCopyFolders;
extern KString g_strRecoveryCopyTarget;
extern KString g_strRecoverySystemRoot;
extern KString g_strSchedInfoValue;
extern KString g_strDisableKeyword;
extern KString g_strSavedKeyword;
extern KString g_strSetAutoStartupSwitch;
extern KString g_strBlindSetupSwitch;
extern CString g_strFolderContextMenuKeyFmt;
extern CString g_strAllFilesContextMenuKeyFmt;
extern KString g_strDeinstallBlindSwitch;
extern KString g_strShellExtensionPath;
extern CString g_strShellExtensionClsid;
extern KString g_strForgetSchedPswdSwitch;

// A console command of network administration.
class CNetworkAdminCommandInfo {
 public:
  CNetworkAdminCommandInfo(int32_t command, BOOL needsSet, BOOL needsComputers, BOOL sendsBody, BOOL allComputers,
                           const TCHAR* cgiName)
      : m_nCommand(command), m_bNeedsSet(needsSet), m_bNeedsComputers(needsComputers), m_bSendsBody(sendsBody),
        m_bAllComputers(allComputers), m_pszCgiName(cgiName) {}
  int32_t m_nCommand;        // language text number of the title; tells the commands apart
  BOOL m_bNeedsSet;          // a backup set must be chosen (else text 2380)
  BOOL m_bNeedsComputers;    // a computer must be listed (else text 2381)
  BOOL m_bSendsBody;         // PUT with a body, else GET
  BOOL m_bAllComputers;      // every managed computer, else the checked ones
  const TCHAR* m_pszCgiName;  // the script on the managed computer
  KString m_strSetDescription;
  int64_t m_nRunDate = 0;
  int32_t m_nRunType = 2;
  KString m_strFileToSend;
};
constexpr int NETWORK_ADMIN_COMMAND_COUNT = 12;
extern CNetworkAdminCommandInfo g_NetworkAdminCommands[NETWORK_ADMIN_COMMAND_COUNT];

// Virus scanners that a set may run on its files: program and command line.
struct CAntivirusScannerInfo {
  const TCHAR* pszProgram;
  const TCHAR* pszCommandLine;
};
constexpr int ANTIVIRUS_SCANNER_COUNT = 6;
extern const CAntivirusScannerInfo g_AntivirusScanners[ANTIVIRUS_SCANNER_COUNT];

// OpenSSL's crypto library for certificate generation, bound at start-up.
// g_hLibCrypto is non-null when the library was loaded (a token, not a
// handle to pass on); each entry point is null when the library, or that
// one function, is missing, and must then not be called.
struct COpenSslCryptoFunctions {
  int (*ASN1_INTEGER_set)(ASN1_INTEGER*, long);
  int (*ASN1_sign)(i2d_of_void*, X509_ALGOR*, X509_ALGOR*, ASN1_BIT_STRING*, char*, EVP_PKEY*, const EVP_MD*);
  long (*BIO_ctrl)(BIO*, int, long, void*);
  void (*BIO_free_all)(BIO*);
  BIO* (*BIO_new)(const BIO_METHOD*);
  const BIO_METHOD* (*BIO_s_file)();
  int (*EVP_PKEY_assign)(EVP_PKEY*, int, void*);
  void (*EVP_PKEY_free)(EVP_PKEY*);
  EVP_PKEY* (*EVP_PKEY_new)();
  const EVP_MD* (*EVP_md5)();
  int (*PEM_ASN1_write_bio)(i2d_of_void*, const char*, BIO*, const void*, const EVP_CIPHER*, const unsigned char*,
                            int, pem_password_cb*, void*);
  RSA* (*RSA_generate_key)(int, unsigned long, void (*)(int, int, void*), void*);
  int (*X509_NAME_add_entry_by_txt)(X509_NAME*, const char*, int, const unsigned char*, int, int, int);
  void (*X509_NAME_free)(X509_NAME*);
  X509_NAME* (*X509_NAME_new)();
  void (*X509_REQ_free)(X509_REQ*);
  EVP_PKEY* (*X509_REQ_get_pubkey)(X509_REQ*);
  X509_REQ* (*X509_REQ_new)();
  int (*X509_REQ_set_pubkey)(X509_REQ*, EVP_PKEY*);
  int (*X509_REQ_set_subject_name)(X509_REQ*, const X509_NAME*);
  int (*X509_REQ_set_version)(X509_REQ*, long);
  void (*X509_free)(X509*);
  EVP_PKEY* (*X509_get_pubkey)(X509*);
  ASN1_INTEGER* (*X509_get_serialNumber)(X509*);
  ASN1_TIME* (*X509_gmtime_adj)(ASN1_TIME*, long);
  X509* (*X509_new)();
  int (*X509_set_issuer_name)(X509*, const X509_NAME*);
  int (*X509_set_pubkey)(X509*, EVP_PKEY*);
  int (*X509_set_subject_name)(X509*, const X509_NAME*);
  int (*X509_set_version)(X509*, long);
  int (*i2d_PrivateKey)(const EVP_PKEY*, unsigned char**);
  int (*i2d_X509)(const X509*, unsigned char**);
  int (*i2d_X509_CINF)(void*, unsigned char**);
};
extern HMODULE g_hLibCrypto;
extern COpenSslCryptoFunctions g_pfnOpenSSL;
