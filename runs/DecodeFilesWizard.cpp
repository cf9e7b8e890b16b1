#include "runs/DecodeFilesWizard.h"

#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/ChoiceLists.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/WinApp.h"

namespace {

constexpr int kCloseText = 472;
constexpr int kPasswordMissingText = 940;
constexpr int kDecipherFailedText = 941;
constexpr int kEncipherFailedText = 1257;

}  // namespace

CDecodeFilesWizard::CDecodeFilesWizard(const KStringArray& files, CWnd* parent)
    : CDialog(IDD, parent), m_InitialFiles(files) {}

const MessageMap* CDecodeFilesWizard::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CDecodeFilesWizard>(CDialog::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_DECODE_ENCIPHER, &CDecodeFilesWizard::OnEncipher)
                                    .Control(BN_CLICKED, IDC_DECODE_ADD, &CDecodeFilesWizard::OnAddFiles)
                                    .Control(BN_CLICKED, IDC_DECODE_REMOVE, &CDecodeFilesWizard::OnRemoveFiles);
  return &map;
}

void CDecodeFilesWizard::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_DECODE_FILES, m_FileList);
  DDX_Control(dx, IDC_DECODE_KEY, m_KeyCombo);
  DDX_Text(dx, IDC_DECODE_PASSWORD, m_strPassword);
}

BOOL CDecodeFilesWizard::OnInitDialog() {
  CDialog::OnInitDialog();
  if (g_pLangManager) SetDlgItemText(IDCANCEL, CString(g_pLangManager->GetMessage(kCloseText)));
  for (int i = 0; i < m_InitialFiles.GetSize(); ++i) m_FileList.AddString(CString(m_InitialFiles[i]));
  FillEncryptionKeysCombo(&m_KeyCombo, nullptr, FALSE);
  if (m_KeyCombo.GetCount() == 0) return TRUE;
  m_KeyCombo.SetCurSel(0);
  // With a key chosen, what is typed at once is its password.
  GotoDlgCtrl(GetDlgItem(IDC_DECODE_PASSWORD));
  return FALSE;
}

void CDecodeFilesWizard::OnAddFiles() { m_FileList.AddFiles(CFileTypesDatabase::AllFilesType); }
void CDecodeFilesWizard::OnRemoveFiles() { m_FileList.RemoveSelected(); }

void CDecodeFilesWizard::OnOK() { Process(TRUE); }
void CDecodeFilesWizard::OnEncipher() { Process(FALSE); }

KString CDecodeFilesWizard::GetOutputPath(const KString& path, BOOL decipher) {
  if (!decipher) return path + _T(".pgp");
  const int nameStart = path.ReverseFind(TCHAR('/')) + 1;
  const int dot = path.ReverseFind(TCHAR('.'));
  // A dot that starts the name marks a hidden file, not an extension: the
  // name without it would be empty.
  if (dot > nameStart) return path.Left(dot);
  return path + _T(".decode");
}

void CDecodeFilesWizard::Process(BOOL decipher) {
  const int selected = m_KeyCombo.GetCurSel();
  if (selected < 0) return;
  CString keyText;
  m_KeyCombo.GetLBText(selected, keyText);
  const KString keyName(keyText.GetString());
  UpdateData(TRUE);
  const KString password(m_strPassword.GetString());
  if (decipher && password.IsEmpty()) {
    ShowInfoMessage(kPasswordMissingText, MB_ICONINFORMATION);
    return;
  }
  const int count = m_FileList.GetCount();
  int failed = 0;
  {
    CScopedWaitCursor wait(this);
    CReserveCryptProvider provider;
    if (!provider.IsAvailable()) return;
    for (int row = 0; row < count; ++row) {
      CString line;
      m_FileList.GetText(row, line);
      const KString source(line.GetString());
      // A backup archive of a set with a key is a ZIP file whose password
      // is wrapped beside it: deciphering it (or its password file) gives
      // its files, in a new folder named as a deciphered file would be.
      const KString archive = decipher ? CArchiveKeyProtection::GetProtectedArchive(source) : KString();
      KString why;
      BOOL done;
      if (!archive.IsEmpty()) {
        done = CArchiveKeyProtection::ExtractArchive(archive, keyName, password, GetOutputPath(archive, TRUE), why);
      } else {
        const KString target = GetOutputPath(source, decipher);
        done = decipher ? provider->DecryptFile(source, target, keyName, password)
                        : provider->EncryptFile(source, target, keyName, password);
        if (!done) why = provider->GetLastErrorText();
      }
      if (done) continue;
      ++failed;
      KString text = g_pLangManager ? g_pLangManager->GetMessage(decipher ? kDecipherFailedText : kEncipherFailedText,
                                                                 static_cast<const TCHAR*>(source))
                                    : source;
      text += _T(" : ");
      text += why;
      AfxMessageBox(text, MB_ICONINFORMATION, 0);
    }
  }
  // The closing word says what was done: all of it, some of it, or nothing
  // since the list was empty.
  if (count == 0) {
    ShowInfoMessage(IDS_DECODE_NO_FILES, MB_ICONINFORMATION);
  } else if (failed == 0) {
    ShowInfoMessage(decipher ? IDS_DECODE_ALL_DECIPHERED : IDS_DECODE_ALL_ENCIPHERED, MB_ICONINFORMATION);
  } else {
    const KString text =
        g_pLangManager ? g_pLangManager->GetMessage(IDS_DECODE_SOME_FAILED, failed, count) : KString();
    AfxMessageBox(text, MB_ICONINFORMATION, 0);
  }
}
