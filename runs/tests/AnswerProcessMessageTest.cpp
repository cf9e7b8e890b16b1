// The engine's questions, each with its attended and its unattended answer:
// what the user is shown, what the engine gets back, when the process is
// stopped, and what an unattended run writes into the set's log.
#include <gtest/gtest.h>

#include <fstream>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ProcessMessages.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/registry/WinRegistryBackup.h"
#include "gui/LangManager.h"
#include "gui/LogoPropertySheet.h"
#include "gui/OEMInfo.h"
#include "gui/RegisteredMessages.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApi.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "resources/storage.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/DownloadWizardPage2.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "storage/SendFailedBackupDlg.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// Runs each question against a locked set, with hooks in place of the user. Message boxes and
// dialogs both add an entry to `shown` and are answered with `button`, so a test chooses the
// answer beforehand and counts the windows afterwards. A test that needs more from a dialog puts
// its own modal hook in place.
class AnswerProcessMessageTest : public ov::test::TestHome {
 protected:
  // The order matters: the texts, the branding and the hooks are in place before the set is
  // locked, and `link` can be fetched only once the lock is held.
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    // A silent run here has no display unless a test gives it one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      // An unset variable is kept apart from an empty one, so that TearDown can restore either
      // exactly.
      const char* value = getenv(name);
      m_display.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    // A small language file with recognisable texts: 5 and 6 are asked for by number in the
    // tables, 2584 heads the line list, and several of the 425xx texts are the notes looked for in
    // the set's log.
    m_folder.Write("t.lng",
                   "BLOCK MessageStrings\r\n5=Go on?\r\n6=Note this\r\n2584=Go on with these?\r\n"
                   "3351=<p>Move to $(FOLDER) ($(TAG))?</p>\r\n"
                   "42503=No overwrite window\r\n42522=Kept existing files\r\n42524=Answered No:\r\n"
                   "42525=Kept the folder\r\n42520=Skipped archives\r\n42521=No key\r\n42523=Went on\r\n"
                   "42526=Files only\r\n42527=Not repaired\r\n42502=%s\\n\\nNo key here\r\n"
                   "2485=Choose the key.\\n\\n%s\r\n940=Type the password\r\n11111=Key\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    // The globals point at members of the fixture, so TearDown has to clear them before the
    // fixture goes.
    g_pLangManager = &m_lang;
    g_pOEMInfo = &m_oem;
    // A box is answered by the hook's return value; its text is kept so that a test can compare
    // the wording.
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      shown.push_back(text);
      return button;
    });
    // A modal hook serves one window: it arms itself again for the next.
    modalHook = [this](HWND dialog) {
      ui::SetModalHook(modalHook);
      // A fixed word stands for a dialog, so that `shown` has one entry per window whatever its
      // kind.
      shown.push_back(u"dialog");
      ui::test::Click(dialog, button);
    };
    ui::SetModalHook(modalHook);
    set.m_strName = _T("docs");
    // Locked without a controller; the test about the run window has to unlock first and lock
    // again with its window.
    ASSERT_EQ(1, set.LockProcess(nullptr));
    link = set.GetProcessInfo();
  }
  // Both hooks capture the fixture and both globals point into it, so they are taken away before
  // the base class cleans up.
  void TearDown() override {
    for (const auto& [name, value] : m_display) {
      // Unsetting also removes a DISPLAY that a test has set itself.
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
    set.UnLockProcess();
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    g_pOEMInfo = nullptr;
    g_pLangManager = nullptr;
    ov::test::TestHome::TearDown();
  }
  // Reads the whole log; a log that does not exist yet reads as empty. Tests compare its size
  // before and after a question to find what was added.
  std::string Log() {
    std::ifstream in(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  ov::test::TempFolder m_folder;
  CLangManager m_lang;
  COEMInfo m_oem;
  CDirInfo set;
  // Belongs to the current lock, so it is fetched again after each LockProcess.
  CProcessObject::CLinkInfo* link = nullptr;
  // The button both hooks press; set it before asking the question.
  int button = IDOK;
  std::vector<std::u16string> shown;
  std::function<void(HWND)> modalHook;
  std::vector<std::pair<const char*, std::optional<std::string>>> m_display;
};

// One table for both kinds of run: each row sets the silent switch and the user's button, then
// checks the answer, the number of windows, the stop flag and the log. A new question type needs a
// row for each kind of run it treats differently.
TEST_F(AnswerProcessMessageTest, EveryQuestionAttendedAndUnattended) {
  KStringArray lines;
  lines.Add(_T("first"));
  lines.Add(_T("second"));
  COverwriteQuestion overwrite;
  overwrite.Path = _T("/home/u/file.txt");
  COverwriteQuestion securityInfo;
  // This one path is replaced without asking, even in an attended run; the ordinary file above
  // brings up a window.
  securityInfo.Path = CBackupFileNames::SEC_INFO_FILE;
  CRestoreErrorQuestion restoreError;
  restoreError.Path = _T("/home/u/locked.txt");
  KString proposed = _T("/media/disc/");
  KStringArray needed;
  // The record only points at the proposed path and the list, so both must outlive the rows that
  // use it.
  CRestorePathQuestion restorePath{&proposed, &needed};
  CRegistryBackupFileInfo registryFile;
  const TCHAR* folder = _T("/backups/moved");
  const TCHAR* okCancelText = _T("Proceed?");

  struct Row {
    const char* what;
    int type;
    // What it points to depends on the type: a list of lines, a question record, a text, or a
    // number wrapped by ProcessMessageValue.
    void* data;
    BOOL silent;
    int button;       // what the user presses
    // The numbers have no common meaning across types. For a restore error OK gives 0 (go on) and
    // Cancel gives 1 (skip the file), while for a yes/no question 1 is yes.
    int answer;       // what the engine gets
    size_t windows;   // boxes and dialogs shown
    // False in every row of this table: none of these questions stops the process, not even when
    // the user refuses.
    bool interrupts;  // the process is told to stop
    // nullptr is a check as well: the question must then add nothing to the log.
    const char* log;  // a note in the set's log
  } rows[] = {
      {"continue", PM_CONTINUE, nullptr, FALSE, IDOK, 1, 0, false, nullptr},
      {"yes/no, yes", PM_QUESTION_YES_NO, ProcessMessageValue(5), FALSE, IDYES, 1, 1, false, nullptr},
      {"yes/no, no", PM_QUESTION_YES_NO, ProcessMessageValue(5), FALSE, IDNO, 0, 1, false, nullptr},
      {"yes/no unattended", PM_QUESTION_YES_NO, ProcessMessageValue(5), TRUE, IDNO, 1, 0, false, nullptr},
      {"information", PM_INFORMATION, ProcessMessageValue(6), FALSE, IDOK, 1, 1, false, nullptr},
      {"information unattended", PM_INFORMATION, ProcessMessageValue(6), TRUE, IDOK, 1, 0, false, nullptr},
      {"device errors, retry", PM_DEVICE_ERRORS, &lines, FALSE, IDOK, 1, 1, false, nullptr},
      {"device errors, give up", PM_DEVICE_ERRORS, &lines, FALSE, IDCANCEL, 0, 1, false, nullptr},
      {"device errors unattended", PM_DEVICE_ERRORS, &lines, TRUE, IDOK, 0, 0, false, nullptr},
      {"full backup move", PM_FULL_BACKUP_FTP_MOVE, nullptr, FALSE, IDOK, 1, 0, false, nullptr},
      {"security file", PM_ASK_OVERWRITE, &securityInfo, FALSE, IDOK, OVERWRITE_REPLACE, 0, false, nullptr},
      {"overwrite, replace", PM_ASK_OVERWRITE, &overwrite, FALSE, IDC_OVW_REPLACE, OVERWRITE_REPLACE, 1, false, nullptr},
      {"overwrite, skip the rest", PM_ASK_OVERWRITE, &overwrite, FALSE, IDC_OVW_SKIP_ALL, OVERWRITE_SKIP_ALL, 1, false,
       nullptr},
      {"restore error, go on", PM_RESTORE_ERROR, &restoreError, FALSE, IDOK, 0, 1, false, nullptr},
      {"restore error, skip the file", PM_RESTORE_ERROR, &restoreError, FALSE, IDCANCEL, 1, 1, false, nullptr},
      {"restore path given", PM_ASK_RESTORE_PATH, &restorePath, FALSE, IDOK, 4, 1, false, nullptr},
      {"restore path refused", PM_ASK_RESTORE_PATH, &restorePath, FALSE, IDCANCEL, 3, 1, false, nullptr},
      {"overwrite unattended", PM_ASK_OVERWRITE, &overwrite, TRUE, IDOK, OVERWRITE_SKIP_ALL, 0, false,
       "Kept existing files"},
      {"restore error unattended", PM_RESTORE_ERROR, &restoreError, TRUE, IDOK, 0, 0, false, "Went on"},
      {"restore path unattended", PM_ASK_RESTORE_PATH, &restorePath, TRUE, IDOK, 3, 0, false, "Skipped archives"},
      {"list, yes", PM_QUESTION_LIST, &lines, FALSE, IDYES, 1, 1, false, nullptr},
      {"list unattended: no, logged with its lines", PM_QUESTION_LIST, &lines, TRUE, IDYES, 0, 0, false,
       "Answered No: > first > second"},
      {"folder move, yes", PM_FTP_REDIRECT, const_cast<TCHAR*>(folder), FALSE, IDYES, 2, 1, false, nullptr},
      {"folder move, no", PM_FTP_REDIRECT, const_cast<TCHAR*>(folder), FALSE, IDNO, 1, 1, false, nullptr},
      {"folder move unattended", PM_FTP_REDIRECT, const_cast<TCHAR*>(folder), TRUE, IDYES, 1, 0, false,
       "Kept the folder"},
      // The default branding sends the logs, compressed.
      {"logs", PM_SEND_LOGS, nullptr, FALSE, IDOK, 2, 0, false, nullptr},
      {"compressed logs", PM_COMPRESSED_LOGS, nullptr, FALSE, IDOK, 2, 0, false, nullptr},
      {"ok/cancel, ok", PM_OK_CANCEL, const_cast<TCHAR*>(okCancelText), FALSE, IDOK, 1, 1, false, nullptr},
      {"ok/cancel, cancel", PM_OK_CANCEL, const_cast<TCHAR*>(okCancelText), FALSE, IDCANCEL, 0, 1, false, nullptr},
      {"ok/cancel unattended", PM_OK_CANCEL, const_cast<TCHAR*>(okCancelText), TRUE, IDOK, 2, 0, false, nullptr},
      {"registry file unattended", PM_SHOW_REGISTRY_BACKUP, &registryFile, TRUE, IDOK, 1, 0, false, "Files only"},
      {"hive files, none repaired", PM_HIVE_FILES, &lines, FALSE, IDCANCEL, 1, 1, false, nullptr},
      {"hive files unattended", PM_HIVE_FILES, &lines, TRUE, IDOK, 1, 0, false, "Not repaired"},
      {"a type nobody knows", 100, nullptr, FALSE, IDOK, 1, 0, false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The switch is read through g_pOEMInfo, so changing the member is enough to make the next
    // question a silent one.
    m_oem.IS_SILENT_RUN = row.silent;
    button = row.button;
    shown.clear();
    // Locking anew gives each row a process that has not been told to stop, so one row cannot
    // affect the next.
    set.UnLockProcess();
    ASSERT_EQ(1, set.LockProcess(nullptr));
    link = set.GetProcessInfo();
    // Measured after the lock, so that only what the question itself writes is compared.
    const size_t logBefore = Log().size();
    EXPECT_EQ(row.answer, AnswerProcessMessage(row.type, row.data, link));
    EXPECT_EQ(row.windows, shown.size());
    EXPECT_EQ(row.interrupts, link->IsInterrupted() != 0);
    const std::string added = Log().substr(logBefore);
    // "overwrite unattended" must have added "Kept existing files", for example, while "yes/no
    // unattended" must have added nothing.
    if (row.log) EXPECT_NE(std::string::npos, added.find(row.log)) << added;
    else EXPECT_EQ("", added);
  }
}

// A silent run with a display shows the questions that need a person, as
// an attended run does, and still answers the others without a window.
TEST_F(AnswerProcessMessageTest, ASilentRunWithADisplayAsksWhatNeedsAPerson) {
  // Set after SetUp has cleared the variable; TearDown puts the former value back.
  setenv("DISPLAY", ":99", 1);
  m_oem.IS_SILENT_RUN = TRUE;
  KStringArray lines;
  lines.Add(_T("first"));
  COverwriteQuestion overwrite;
  overwrite.Path = _T("/home/u/file.txt");
  CRestoreErrorQuestion restoreError;
  restoreError.Path = _T("/home/u/locked.txt");
  KString proposed = _T("/media/disc/");
  KStringArray needed;
  CRestorePathQuestion restorePath{&proposed, &needed};
  const TCHAR* folder = _T("/backups/moved");
  const TCHAR* okCancelText = _T("Proceed?");
  // No columns for the silent switch or the log: each row here is silent and must leave the log as
  // it was.
  struct Row {
    const char* what;
    int type;
    void* data;
    int button;
    int answer;
    size_t windows;
  } rows[] = {
      {"restore path", PM_ASK_RESTORE_PATH, &restorePath, IDOK, 4, 1},
      {"overwrite", PM_ASK_OVERWRITE, &overwrite, IDC_OVW_REPLACE, OVERWRITE_REPLACE, 1},
      {"restore error", PM_RESTORE_ERROR, &restoreError, IDCANCEL, 1, 1},
      {"line list", PM_QUESTION_LIST, &lines, IDYES, 1, 1},
      {"folder move", PM_FTP_REDIRECT, const_cast<TCHAR*>(folder), IDYES, 2, 1},
      {"hive files", PM_HIVE_FILES, &lines, IDCANCEL, 1, 1},
      // These stay without a window in every silent run.
      {"yes/no", PM_QUESTION_YES_NO, ProcessMessageValue(5), IDNO, 1, 0},
      {"information", PM_INFORMATION, ProcessMessageValue(6), IDOK, 1, 0},
      {"device errors", PM_DEVICE_ERRORS, &lines, IDOK, 0, 0},
      {"ok/cancel", PM_OK_CANCEL, const_cast<TCHAR*>(okCancelText), IDOK, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    button = row.button;
    shown.clear();
    const size_t logBefore = Log().size();
    EXPECT_EQ(row.answer, AnswerProcessMessage(row.type, row.data, link));
    // The first six rows show one window each although the run is silent; the last four are
    // answered with none.
    EXPECT_EQ(row.windows, shown.size());
    // Once a person has answered there is nothing to note: the same overwrite question without a
    // display writes "Kept existing files".
    EXPECT_EQ("", Log().substr(logBefore));
  }
}

// The device errors come over the window that runs the process (the run
// window), not under the main window behind it.
TEST_F(AnswerProcessMessageTest, TheDeviceErrorsAreOwnedByTheRunWindow) {
  // Dialog and process controller in one object, which is what lets the set's process be tied to a
  // window.
  struct CRunWindow : CDialog, IProcessMessageController {
    CRunWindow() : CDialog(IDD_INT_BACKUP_DLG, nullptr) {}
    // Fills in the interface; the test itself calls AnswerProcessMessage with the set's own link.
    int ProcessMessage(int type, void* data) override { return AnswerProcessMessage(type, data, nullptr); }
  } runWindow;
  // The window must exist before the question is asked, since its handle is what the dialog's
  // owner is compared with.
  ASSERT_TRUE(runWindow.Create(IDD_INT_BACKUP_DLG, nullptr));
  // The lock from SetUp has no controller, so it is given up and taken again with the run window.
  set.UnLockProcess();
  ASSERT_EQ(1, set.LockProcess(&runWindow));
  // Starts as null, so the comparison below also fails when no dialog opened at all.
  HWND owner = nullptr;
  // Takes the place of the fixture's hook and does not arm itself again, as one dialog is
  // expected.
  ui::SetModalHook([&](HWND dialog) {
    owner = ::GetWindow(dialog, GW_OWNER);
    ui::test::Click(dialog, IDOK);
  });
  KStringArray lines;
  lines.Add(_T("The tape is full."));
  EXPECT_EQ(1, AnswerProcessMessage(PM_DEVICE_ERRORS, &lines, set.GetProcessInfo()));
  EXPECT_EQ(runWindow.m_hWnd, owner);
  runWindow.DestroyWindow();
}

// The tables count windows only; here the wording put together from the language file and the data
// is compared.
TEST_F(AnswerProcessMessageTest, TextsOfTheComposedBoxes) {
  KStringArray lines;
  lines.Add(_T("one"));
  button = IDYES;
  AnswerProcessMessage(PM_QUESTION_LIST, &lines, link);
  ASSERT_EQ(1u, shown.size());
  // The heading is text 2584, then a blank line, then each line after "> " with its own line end.
  // In the log the same kind of list stands on one line, as "> first > second".
  EXPECT_EQ(u"Go on with these?\n\n> one\n", shown[0]);
  // The folder a server's file names is shown as text, never as markup.
  EXPECT_EQ(KString(_T("<p>Move to backups/&#60;b&#62;new&#60;/b&#62; &#38; more (ovindo-redirect.txt)?</p>")),
            GetFtpRedirectQuestion(_T("backups/<b>new</b> & more")));
}

TEST_F(AnswerProcessMessageTest, ContinueFollowsTheStopAndTheBrandingSwitches) {
  // The same question before and after the stop: 1 lets the engine go on, 0 ends its work.
  EXPECT_EQ(1, AnswerProcessMessage(PM_CONTINUE, nullptr, link));
  link->Interrupt();
  EXPECT_EQ(0, AnswerProcessMessage(PM_CONTINUE, nullptr, link));
  // Without a process there is nothing that could have been stopped, so the answer is to go on.
  EXPECT_EQ(1, AnswerProcessMessage(PM_CONTINUE, nullptr, nullptr));

  // Only 2 in hideMove turns the move answer to 0; 0 and 1 both leave it at 1. An empty sendLogsTo
  // gives 1 for both log questions, a non-empty one gives 2 for the logs, and only the exact word
  // SEND_COMPRESSED gives 2 for the compressed logs too.
  const struct {
    int hideMove;
    const TCHAR* sendLogsTo;
    int move, logs, compressed;
  } rows[] = {
      {0, _T(""), 1, 1, 1},
      {2, _T("admin@example.org"), 0, 2, 1},
      {1, _T("SEND_COMPRESSED"), 1, 2, 2},
      {2, _T("send_compressed"), 0, 2, 1},  // exactly, not ignoring case
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.sendLogsTo));
    m_oem.HIDE_FULL_BACKUP_FTP_MOVE_QUESTION = row.hideMove;
    m_oem.SEND_LOGS_TO = row.sendLogsTo;
    // The link is still stopped from above, so these three answers also show that they follow the
    // branding and not the stop.
    EXPECT_EQ(row.move, AnswerProcessMessage(PM_FULL_BACKUP_FTP_MOVE, nullptr, link));
    EXPECT_EQ(row.logs, AnswerProcessMessage(PM_SEND_LOGS, nullptr, link));
    EXPECT_EQ(row.compressed, AnswerProcessMessage(PM_COMPRESSED_LOGS, nullptr, link));
  }
  // None of these questions may open a window, although the run is attended.
  EXPECT_TRUE(shown.empty());
}

// Two results are checked: SendFirst, written into the question's record, and the returned choice.
// SendFirst becomes 1 when the set's patch mode or the branding switch is on, and 0 otherwise.
TEST_F(AnswerProcessMessageTest, SendFailedWritesWhetherToSendFirstAndAnswersTheChoice) {
  const struct {
    BOOL silent;
    int patchMode, alwaysSend;
    int radio;   // the choice the user clicks (0: the preselected one)
    int button;  // of the notice, when it shows
    // The answers by choice: 1 for the preselected one, 0 for retry, 2 for before the backup, 3
    // for never, and -1 when the notice is cancelled.
    int written, answer;
    bool interrupts;
  } rows[] = {
      {TRUE, 1, 0, 0, IDOK, 1, 1, false},
      {TRUE, 0, 0, 0, IDOK, 0, 1, false},
      {TRUE, 0, 7, 0, IDOK, 1, 1, false},  // any non-zero value means on
      // Confirmed: the value is written and the engine gets the choice.
      {FALSE, 0, 0, 0, IDOK, 0, 1, false},
      {FALSE, 1, 0, 0, IDOK, 1, 1, false},
      {FALSE, 0, 0, IDC_SENDFAIL_RETRY, IDOK, 0, 0, false},
      {FALSE, 0, 0, IDC_SENDFAIL_BEFORE_BACKUP, IDOK, 0, 2, false},
      {FALSE, 0, 0, IDC_SENDFAIL_NEVER, IDOK, 0, 3, false},
      // Withheld while every run sends first: clicking it changes nothing.
      {FALSE, 0, 1, IDC_SENDFAIL_BEFORE_BACKUP, IDOK, 1, 1, false},
      // Not confirmed: the run stops and nothing is written.
      {FALSE, 0, 0, 0, IDCANCEL, -7, -1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.silent << row.patchMode << row.alwaysSend << row.radio << row.button);
    // The cancelled row stops its process, so each row begins with a new lock.
    set.UnLockProcess();
    ASSERT_EQ(1, set.LockProcess(nullptr));
    link = set.GetProcessInfo();
    shown.clear();
    m_oem.IS_SILENT_RUN = row.silent;
    m_oem.IS_ALWAYS_SEND_BEFORE_BACKUP = row.alwaysSend;
    set.m_nPatchMode = row.patchMode;
    button = row.button;
    // The fixture's hook presses one button only; here a choice may have to be clicked first.
    ui::SetModalHook([this, &row](HWND dialog) {
      // Hands back to the fixture's hook, so that an unexpected second dialog is answered and
      // counted too.
      ui::SetModalHook(modalHook);
      shown.push_back(u"dialog");
      // As a mouse would: a disabled button takes no click.
      if (HWND radio = ::GetDlgItem(dialog, row.radio); radio && ::IsWindowEnabled(radio))
        ui::test::Click(dialog, row.radio);
      ui::test::Click(dialog, button);
    });
    CSendFailedQuestion question;
    // A value the rows never expect to be written, so a record left untouched can be told from one
    // set to 0 or 1.
    question.SendFirst = -7;
    EXPECT_EQ(row.answer, AnswerProcessMessage(PM_SEND_FAILED, &question, link));
    EXPECT_EQ(row.written, question.SendFirst);
    EXPECT_EQ(row.interrupts, link->IsInterrupted() != 0);
    EXPECT_EQ(shown.size(), row.silent ? 0u : 1u);
  }
}

// The notice says whose backup could not be sent, where it was to go and
// why, as the storage told it.
TEST_F(AnswerProcessMessageTest, SendFailedNamesTheSetTheStorageAndTheReason) {
  // The program's own texts are loaded here, because the fixture's small file has none for this
  // notice.
  CLangManager english;
  ASSERT_TRUE(runtest::LoadProgramTexts(english));
  g_pLangManager = &english;
  const struct {
    const char* what;
    int storageType;
    const TCHAR* reason;
    // The FTP row names the server and puts the reason on a second line. The folder row names the
    // path, and without a reason the sentence simply ends.
    const char16_t* tip;
  } rows[] = {
      {"an FTP server that refused", CBackupStorageInfo::STORAGE_FTP, _T("452 Insufficient storage space"),
       u"The backup of \"Office\" could not be sent to backup.example.org:\n452 Insufficient storage space"},
      {"a folder, no reason told", CBackupStorageInfo::STORAGE_FOLDER, _T(""),
       u"The backup of \"Office\" could not be sent to /media/backup/."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    set.m_strDescription = _T("Office");
    // Server and path are both filled in for each row, so the storage type alone decides which of
    // them is named.
    set.m_nStorageType = row.storageType;
    set.m_FTPLogon.m_strServer = _T("backup.example.org");
    set.m_strStoragePath = _T("/media/backup/");
    CString prompt;
    std::u16string tip;
    // The texts have to be read while the dialog is open, so the hook collects them before it
    // presses OK.
    ui::SetModalHook([&](HWND dialog) {
      ui::SetModalHook(modalHook);
      CWnd::FromHandle(dialog)->GetDlgItemText(IDC_SENDFAIL_PROMPT, prompt);
      // The question is the language file's own; its tip names them.
      if (auto* notice = dynamic_cast<CSendFailedBackupDlg*>(CWnd::FromHandlePermanent(dialog))) {
        // If the window is not the expected class this is passed over, `tip` stays empty and the
        // comparison below fails.
        CString text;
        notice->GetTips().GetText(text, CWnd::FromHandle(::GetDlgItem(dialog, IDC_SENDFAIL_PROMPT)));
        tip = text.str();
      }
      ui::test::Click(dialog, IDOK);
    });
    CSendFailedQuestion question;
    question.Reason = row.reason;
    EXPECT_EQ(1, AnswerProcessMessage(PM_SEND_FAILED, &question, link));
    CLangIdentInfo* fixed = english.FindKeyInNamedBlock(_T("SendFailedBackupDlg"), _T("1910"));
    ASSERT_NE(fixed, nullptr);
    // The prompt must be the language file's text unchanged, with no name or reason filled in;
    // those belong to the tip.
    EXPECT_EQ(prompt, CString(static_cast<const TCHAR*>(fixed->m_strValue)));
    EXPECT_EQ(tip, std::u16string(row.tip));
  }
  // `english` ends with this test, but TearDown runs after it, so the global must not go on
  // pointing there.
  g_pLangManager = &m_lang;
}

// Goes through the question twice: first with no key stored, when a message box is all the user
// gets, then with two keys and the wizard sheet. The password comes back through the security
// record that the question points to.
TEST_F(AnswerProcessMessageTest, AKeyQuestionOpensTheKeyPageInItsAskKeyMode) {
  CSecurityInfo security;
  security.KeyName = _T("Backup Key");
  // Holds the address of `security`, so the rows below may refill that object but not replace it
  // with another.
  CSecurityQuestion question{&security, _T("/store/docs/docs_1.zip"), _T("the password of the key is wrong")};
  // No key stored here yet: the user is told where keys come from, and the
  // run stops.
  EXPECT_EQ(0, AnswerProcessMessage(PM_ASK_SECURITY, &question, link));
  EXPECT_TRUE(link->IsInterrupted());
  ASSERT_EQ(1u, shown.size());
  // The archive is named without its folder: /store/docs/docs_1.zip appears as docs_1.zip.
  EXPECT_NE(std::u16string::npos, shown[0].find(u"docs_1.zip : the password of the key is wrong"))
      << ov::test::ToUtf8(shown[0].c_str());

  CReserveCryptProvider provider;
  ASSERT_TRUE(provider.IsAvailable());
  // A second key made before the wanted one, so that finding "Backup Key" chosen on the page means
  // something.
  ASSERT_TRUE(provider->GenerateKey(_T("Another Key"), _T("other password"), 1024, 2048));
  ASSERT_TRUE(provider->GenerateKey(_T("Backup Key"), _T("key password"), 1024, 2048));
  const struct {
    const char* what;
    BOOL silent;
    // An empty list goes straight to Cancel. In the silent row the password is there but never
    // typed, as no sheet opens.
    std::vector<std::u16string> typed;  // each typed, then Finish; past the end Cancel
    int answer;
    const char* password;  // in the record afterwards
    // Counts message boxes only: the hook below keeps its own count of sheets and adds nothing to
    // `shown`.
    size_t boxes;          // the page's note, and one per empty password
  } rows[] = {
      {"typed and finished", FALSE, {u"key password"}, 1, "key password", 1},
      {"an empty password is refused on the page", FALSE, {u"", u"key password"}, 1, "key password", 2},
      {"cancelled", FALSE, {}, 0, "", 1},
      {"unattended: no window", TRUE, {u"key password"}, 0, "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    m_oem.IS_SILENT_RUN = row.silent;
    set.UnLockProcess();
    ASSERT_EQ(1, set.LockProcess(nullptr));
    link = set.GetProcessInfo();
    // Refilled in place, so that `question` still points to it. Without this the password of an
    // earlier row would remain and "cancelled" could not find it empty.
    security = CSecurityInfo();
    security.KeyName = _T("Backup Key");
    shown.clear();
    int sheets = 0;
    CString heading, reason, key;
    int mode = 0;
    // Plays the user on the sheet and copies out what the page shows, since the controls can no
    // longer be read once the sheet has closed.
    ui::SetModalHook([&](HWND hwnd) {
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
      ASSERT_NE(nullptr, sheet);
      ++sheets;
      // A plain wizard sheet: no logo band.
      EXPECT_EQ(dynamic_cast<CLogoPropertySheet*>(sheet), nullptr);
      // Reached through the active page, so the sheet must open directly on the key page.
      auto* page = dynamic_cast<CDownloadWizardPage2*>(sheet->GetActivePage());
      ASSERT_NE(nullptr, page);
      mode = page->GetMode();
      page->GetDlgItemText(IDC_RKEY_HEADING, heading);
      page->GetDlgItemText(IDC_RKEY_TEXT, reason);
      auto* keys = static_cast<CComboBox*>(page->GetDlgItem(IDC_RKEY_KEY));
      keys->GetLBText(keys->GetCurSel(), key);
      // With "" and then "key password", the first Finish is refused and the sheet stays open; the
      // second is accepted and closes it.
      for (const std::u16string& typed : row.typed) {
        ui::test::TypeText(page->GetSafeHwnd(), IDC_RKEY_PASSWORD, typed.c_str());
        ui::test::Click(hwnd, ID_WIZFINISH);
        // A hidden sheet means Finish was accepted. Going on would type into a closed page or
        // press Cancel.
        if (!::IsWindowVisible(hwnd)) return;
      }
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(row.answer, AnswerProcessMessage(PM_ASK_SECURITY, &question, link));
    // An answer of 0 and the stop go together, whether the user cancelled or the run was silent.
    EXPECT_EQ(row.answer == 0, link->IsInterrupted() != 0);
    EXPECT_EQ(row.password, ov::test::ToUtf8(security.Password));
    // The name given by the engine must still be there afterwards, also when the question was
    // cancelled or never shown.
    EXPECT_EQ("Backup Key", ov::test::ToUtf8(security.KeyName));
    EXPECT_EQ(row.boxes, shown.size());
    EXPECT_EQ(row.silent ? 0 : 1, sheets);
    // The silent row opens no sheet, so there is nothing collected to compare.
    if (sheets) {
      EXPECT_EQ(CDownloadWizardPage2::MODE_ASK_KEY, mode);
      // The key the engine named is chosen, and the page says which
      // archive asks and why.
      EXPECT_EQ(CString(_T("Backup Key")), key);
      // The page's text is the archive's name without its folder, then the reason from the
      // question.
      EXPECT_EQ(CString(_T("docs_1.zip : the password of the key is wrong")), reason);
      EXPECT_FALSE(heading.IsEmpty());
    }
  }
}

}  // namespace
