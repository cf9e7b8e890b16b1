/*
 * Asks for one of the user's keys and its password and stores both in the request's Security. For
 * a restore or a key question that is all; in MODE_DECODE_FILE the page also deciphers the
 * downloaded file, hands it to the import and removes it. OnSetActive sets the page up for its
 * mode, or refuses it with FALSE when there is nothing to ask. Next and Finish both go through
 * OnWizardNext, so the same checks hold for either button.
 */
#include "runs/DownloadWizardPage2.h"

#include "engine/core/DirInfo.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/WindowRoads.h"
#include "platform/ui/WinApp.h"
#include "util/FileUtil.h"

namespace {
constexpr int kPasswordLabelText = 1156;
constexpr int kAskKeyText = 2485;
constexpr int kAskKeyNoteText = 2606;
constexpr int kEmptyPasswordText = 940;
constexpr int kDecipherFailedText = 941;
constexpr int kNoProviderText = 374;
constexpr int kDecodeHeadingText = 2484;

CString Lang(int number) { return CString(static_cast<const TCHAR*>(GetLangText(number))); }
CString Lang(int number, const TCHAR* argument) {
  return CString(static_cast<const TCHAR*>(GetLangText(number, argument)));
}
}  // namespace

CDownloadWizardPage2::CDownloadWizardPage2(UINT templateId, CRestoreFromOnlineInfo* request, int mode)
    : CPropertyPage(templateId), m_pRequest(request), m_nMode(mode) {}

void CDownloadWizardPage2::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_RKEY_KEY, m_Keys);
  DDX_Text(dx, IDC_RKEY_PASSWORD, m_strPassword);
}

// Returns the number of keys, 0 telling OnSetActive that there is nothing to choose. If the wanted
// key is not among them, nothing gets selected and OnSetActive takes the first.
int CDownloadWizardPage2::FillKeys() {
  m_Keys.ResetContent();
  KStringArray keys;
  CReserveCrypt::GetKeys(keys);
  CDirInfo* set = m_pRequest->Info.GetProcess();
  KString own = set ? set->m_strKeyName : KString();
  // Asked for an archive, the key the engine tried comes first: it may be
  // another than the set's (a set whose key changed, a new set on an old
  // storage).
  if (m_nMode == MODE_ASK_KEY && !m_pRequest->Info.Security.KeyName.IsEmpty()) own = m_pRequest->Info.Security.KeyName;
  for (int i = 0; i < keys.GetSize(); ++i) {
    const int item = m_Keys.AddString(CString(static_cast<const TCHAR*>(keys[i])));
    // Selects by the index AddString returned, not by i, as a sorted list may put the item
    // elsewhere.
    if (keys[i] == own) m_Keys.SetCurSel(item);
  }
  return m_Keys.GetCount();
}

BOOL CDownloadWizardPage2::OnSetActive() {
  CDirInfo* set = m_pRequest->Info.GetProcess();
  // A restore needs this page only for a set with a key whose archive is not local; otherwise the
  // page refuses to become active.
  if (m_nMode == MODE_RESTORE && (!set || set->m_strKeyName.IsEmpty() || set->IsLocalArchive())) return FALSE;
  if (g_pLangManager) {
    if (CLangIdentInfo* key = g_pLangManager->FindKeyInNamedBlock(_T("GenerateKeyParam"), _T("1294")))
      SetDlgItemText(IDC_RKEY_KEY_LABEL, CString(static_cast<const TCHAR*>(key->m_strValue)));
  }
  SetDlgItemText(IDC_RKEY_PASSWORD_LABEL, Lang(kPasswordLabelText));
  // A password typed on an earlier visit is not kept; UpdateData below shows the field empty.
  m_strPassword.Empty();
  CPropertySheet* sheet = GetSheet();
  if (m_nMode == MODE_RESTORE) {
    if (sheet) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  } else if (m_nMode == MODE_DECODE_FILE) {
    if (sheet) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    SetDlgItemText(IDC_RKEY_HEADING, Lang(kDecodeHeadingText));
    SetDlgItemText(IDC_RKEY_NOTE, Lang(kAskKeyNoteText));
  } else if (m_nMode == MODE_ASK_KEY) {
    if (sheet) sheet->SetWizardButtons(PSWIZB_FINISH);
    // The caller names the archive that needs the key, and why it asks, in
    // ArchiveFolder; the page keeps showing it while the user types.
    const CString question = Lang(kAskKeyText, m_pRequest->Info.ArchiveFolder);
    AfxMessageBox(question, MB_OK | MB_ICONINFORMATION);
    // The same text with an empty argument serves as the heading, since the archive is named in a
    // control of its own; trimming removes blanks left at its ends.
    CString heading = Lang(kAskKeyText, _T(""));
    heading.TrimLeft();
    heading.TrimRight();
    SetDlgItemText(IDC_RKEY_HEADING, heading);
    SetDlgItemText(IDC_RKEY_TEXT, CString(static_cast<const TCHAR*>(m_pRequest->Info.ArchiveFolder)));
    SetDlgItemText(IDC_RKEY_NOTE, Lang(kAskKeyNoteText));
  }
  if (FillKeys() == 0) {
    // Without keys there is nothing to choose: a plain file is imported as
    // it is.
    if (m_nMode == MODE_DECODE_FILE) {
      DecodeDownloadedFile();
      if (sheet) sheet->EndDialog(ID_WIZFINISH);
    }
    // Refuses the page in each mode; in MODE_DECODE_FILE the sheet is ending by now.
    return FALSE;
  }
  if (m_Keys.GetCurSel() < 0) m_Keys.SetCurSel(0);
  UpdateData(FALSE);
  // The key is chosen already (the set's, or the one the engine tried):
  // what is typed at once is the password.
  GotoDlgCtrl(GetDlgItem(IDC_RKEY_PASSWORD));
  return CPropertyPage::OnSetActive();
}

LRESULT CDownloadWizardPage2::OnWizardNext() {
  const int selected = m_Keys.GetCurSel();
  if (selected < 0) return -1;
  UpdateData(TRUE);
  if (m_strPassword.IsEmpty()) {
    ShowInfoMessage(kEmptyPasswordText, MB_OK);
    return -1;
  }
  CString key;
  m_Keys.GetLBText(selected, key);
  // Stored before the decoding, which reads key and password from the request. After a failure
  // they stay there until the next try overwrites them.
  m_pRequest->Info.Security.KeyName = KString(static_cast<const TCHAR*>(key));
  m_pRequest->Info.Security.Password = KString(static_cast<const TCHAR*>(m_strPassword));
  return m_nMode == MODE_DECODE_FILE ? DecodeDownloadedFile() : 0;
}

// Returns 0 when done or when there is no file, and -1 when deciphering failed. In that case the
// downloaded file and its path stay, so the user can try another key or password.
int CDownloadWizardPage2::DecodeDownloadedFile() {
  if (!DownloadedFile || DownloadedFile->IsEmpty()) return 0;
  KString path = *DownloadedFile;
  // The ending is compared in capitals, so ".pgp" counts as well. More than four characters are
  // required, so that something remains once the ending is cut off.
  KString ending = path.GetLength() > 4 ? path.Right(4) : KString();
  ending.MakeUpper();
  if (ending == _T(".PGP")) {
    // "sets.dat.pgp" gives "sets.dat" in the same folder.
    const KString output = path.Left(path.ReverseFind(TCHAR('.')));
    KString error;
    BOOL deciphered = FALSE;
    {
      // The inner block ends the wait cursor before a message box can open. The error text is
      // fetched inside it, while the provider still exists.
      CScopedWaitCursor wait(this);
      CReserveCryptProvider provider;
      if (provider.IsAvailable()) {
        deciphered = provider->DecryptFile(path, output, m_pRequest->Info.Security.KeyName,
                                           m_pRequest->Info.Security.Password);
        if (!deciphered) error = provider->GetLastErrorText();
      } else {
        error = GetLangText(kNoProviderText);
      }
    }
    if (!deciphered) {
      const CString text = Lang(kDecipherFailedText, path) + _T(" : ") + CString(static_cast<const TCHAR*>(error));
      AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
      return -1;
    }
    // The enciphered file goes only after deciphering succeeded. From here on path names the plain
    // file, which is imported and then removed as well.
    RemoveFile(path);
    path = output;
  }
  // The import must be finished with the file when it returns, because the file is deleted right
  // after.
  if (GetWindowRoads().ImportSetsFile) GetWindowRoads().ImportSetsFile(path);
  RemoveFile(path);
  // Done with: the page may be activated again as the sheet closes.
  DownloadedFile->Empty();
  return 0;
}

// FALSE keeps the sheet open: no key selected, no password typed, or a file that could not be
// deciphered.
BOOL CDownloadWizardPage2::OnWizardFinish() { return OnWizardNext() != -1; }
