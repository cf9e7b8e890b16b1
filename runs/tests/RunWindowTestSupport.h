#pragma once
// What the run-window tests share: a private home with a set over a scratch
// tree, the program's language texts, the branding record, message boxes
// answered and noted, and windows driven to their end.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "runs/IntBackupDlg.h"
#include "runs/SetRunOperations.h"
#include "runs/SilentRun.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace runtest {

// The texts the tests look for, by number.
inline const char* kTestTexts =
    "BLOCK MessageStrings\r\n"
    "471=Cancel\r\n472=Close\r\n473=Stop?\r\n530=Test failed: %s\r\n700=Searching\r\n703=Compressing\r\n"
    "1345=Busy\r\n2106=Running\r\n2425=Errors of %s\r\n2472=In %s\r\n2791=Found %d\r\n2931=cannot open\r\n2932=damaged\r\n2955=Waiting\r\n25010=Done\r\n"
    "40600=%s is not there. Make it now?\r\n40601=%s: no disk is mounted there now\r\n40602=%s cannot be made: %s\r\n"
    "43740=Not run: %s\r\n43741=%s is gone\r\n"
    "40321=Disc recorder\r\n40323=disc recorder\r\n40324=%s (%s, %s)\r\n40325=%s (%s)\r\n"
    "1854=Sending\r\n43521=Writing to the disc: %s of %s\r\n"
    "BLOCK IntBackupDlg\r\nCAPTION=Run\r\n"
    "BLOCK ArchiveInfoDlg\r\nCAPTION=Archive\r\n";

// Loads the English texts the programs ship (the packed file beside them),
// for pictures of windows as a user sees them.
inline bool LoadProgramTexts(CLangManager& language) {
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  const BOOL loaded = language.Load(GetProgramFolderFileName(_T("ENGLISH.lng")));
  g_pfnLangFilePreprocess = nullptr;
  return loaded != FALSE;
}

// How many text fields the window holds among its own controls.
inline int CountTextFields(HWND window) {
  int fields = 0;
  for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    WCHAR name[32] = {};
    ::GetClassNameW(child, name, 32);
    std::u16string lower(name);
    for (char16_t& c : lower) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    fields += lower == u"edit";
  }
  return fields;
}

// Lets a worker run a script one step at a time while the test, on the
// GUI thread, looks at the window between the steps. After its last step
// the worker waits for the test to let it go (LetGoAtEnd): a worker that
// ended at once would let the window's timer close it while the test still
// looks at what the last step left.
class CStepper {
 public:
  void Add(std::function<void()> step) { m_steps.push_back(std::move(step)); }
  // The worker's side: each step when the test allows it.
  void RunAll() {
    for (size_t i = 0; i < m_steps.size(); ++i) {
      if (!WaitForRelease(i)) return;
      m_steps[i]();
      m_done = i + 1;
      ui::WakeGuiThread();
    }
    WaitForRelease(m_steps.size());
  }
  // The test's side: the next step, run to its end while the GUI pumps.
  bool Next() {
    size_t target;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      target = ++m_released;
    }
    m_changed.notify_all();
    return ui::PumpMessagesUntil([&] { return m_done.load() >= target; }, 60000);
  }
  // Lets the worker go when the returned object leaves its scope, whether
  // the test looked at every step or stopped at a failed assertion; steps
  // not yet run are left out.
  class CLetGo {
   public:
    explicit CLetGo(CStepper& steps) : m_steps(steps) {}
    CLetGo(const CLetGo&) = delete;
    CLetGo& operator=(const CLetGo&) = delete;
    ~CLetGo() { m_steps.LetGo(); }

   private:
    CStepper& m_steps;
  };
  [[nodiscard]] CLetGo LetGoAtEnd() { return CLetGo(*this); }

 private:
  // False when the test let the worker go before step `i`.
  bool WaitForRelease(size_t i) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_released > i || m_letGo; });
    return m_released > i && !m_letGo;
  }
  void LetGo() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_letGo = true;
    }
    m_changed.notify_all();
  }

  std::vector<std::function<void()>> m_steps;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_released = 0;
  bool m_letGo = false;
  std::atomic<size_t> m_done{0};
};

// A run window whose engine work is the test's.
class CScriptedRunDlg : public CIntBackupDlg {
 public:
  using CIntBackupDlg::CIntBackupDlg;
  std::function<int(CScriptedRunDlg&, CProcessParams&)> work;
  // Messages seen first by the test, before the window's own handling.
  std::function<void(int type, void* data)> onMessage;
  // And after it, before the engine has its answer.
  std::function<void(int type, void* data)> afterMessage;

  // The run a window makes of a set: the set locked as a real run locks
  // it, the steps run one by one as the test releases them, then unlocked.
  void RunStepsOnLockedSet(CStepper& steps) {
    work = [&steps](CScriptedRunDlg& self, CProcessParams& params) {
      if (!LockBackupSetForRun(params.pSet, &self)) return 0;
      steps.RunAll();
      params.pSet->UnLockProcess();
      return 0;
    };
  }
  // The window's own engine work, for a script that adds to it.
  int RunRealEngine(CProcessParams& params) { return CIntBackupDlg::RunEngineProcess(params); }
  int RunEngineProcess(CProcessParams& params) override {
    return work ? work(*this, params) : CIntBackupDlg::RunEngineProcess(params);
  }
  int ProcessMessage(int type, void* data) override {
    if (onMessage) onMessage(type, data);
    const int result = CIntBackupDlg::ProcessMessage(type, data);
    if (afterMessage) afterMessage(type, data);
    return result;
  }
};

class CRunWindowTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    m_lang.Write("t.lng", kTestTexts);
    ASSERT_TRUE(m_language.Load(m_lang.Path("t.lng")));
    g_pLangManager = &m_language;
    g_pOEMInfo = &m_oem;
    ResetSilentRunOutcomes();
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT type) {
      std::lock_guard<std::mutex> lock(m_boxLock);
      boxes.push_back(text);
      return answer ? answer(text, type) : 0;
    });
    std::filesystem::create_directories(scratch.Native("src/sub"));
    scratch.Write("src/a.txt", "alpha");
    scratch.Write("src/sub/b.txt", std::string(70000, 'b'));
    set.m_strName = _T("docs");
    set.m_strDescription = _T("Documents");
    // The storage folder is there, as the wizard leaves it: an attended
    // run would otherwise ask whether to make it.
    scratch.MakeFolder("store");
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    g_pOEMInfo = nullptr;
    g_pLangManager = nullptr;
    ov::test::TestHome::TearDown();
  }

  // Runs the window modally to its end; `whileRunning` acts on it first,
  // `onOther` on any other modal window that opens meanwhile.
  INT_PTR RunModal(CIntBackupDlg& window, const std::function<void(HWND)>& whileRunning = {},
                   const std::function<void(HWND)>& onOther = {}) {
    // A modal hook serves one window: it arms itself again for the windows
    // the run opens over its own.
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      if (hwnd != window.GetSafeHwnd()) {
        if (onOther) onOther(hwnd);
        else ui::test::Click(hwnd, IDCANCEL);
        return;
      }
      if (whileRunning) whileRunning(hwnd);
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !window.IsWorkerRunning(); }, 120000));
      ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
    };
    ui::SetModalHook(hook);
    const INT_PTR result = window.DoModal();
    ui::SetModalHook(nullptr);
    return result;
  }

  // A second object of the same set, as the set tree holds one.
  std::unique_ptr<CDirInfo> LoadSet() {
    CDirInfoDatabase database(0);
    for (CDirInfo* found = database.GetNext(); found; found = database.GetNext()) {
      std::unique_ptr<CDirInfo> other(found);
      if (other->IsThisBackupSet(&set)) return other;
    }
    return nullptr;
  }

  std::vector<std::string> Archives() {
    std::vector<std::string> found;
    std::error_code error;
    if (!std::filesystem::exists(scratch.Native("store"), error)) return found;
    for (auto& e : std::filesystem::recursive_directory_iterator(scratch.Native("store")))
      if (e.path().extension() == ".zip") found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  std::vector<std::u16string> Boxes() {
    std::lock_guard<std::mutex> lock(m_boxLock);
    return boxes;
  }

  std::string LogText() {
    std::ifstream in(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  ov::test::TempFolder scratch;
  CDirInfo set;
  COEMInfo m_oem;
  std::function<int(const std::u16string&, UINT)> answer;
  std::vector<std::u16string> boxes;

 private:
  ov::test::TempFolder m_lang;
  CLangManager m_language;
  std::mutex m_boxLock;
};

}  // namespace runtest
