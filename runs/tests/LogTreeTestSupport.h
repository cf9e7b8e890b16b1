/*
 * Builds a log tree in a plain window around one set and one small language table, and gives tests
 * the means to write that set's log and compare the tree as text. Writing the log changes the file
 * alone; the tree follows when a test loads it. SetUp publishes the language table through a
 * global pointer and replaces the source of scheduler errors, and TearDown takes both back, so
 * nothing of one test reaches the next.
 */
#pragma once
// What the tests of the log tree, the log pane and the log errors dialog
// share: a private home with one set, a few language texts, a window to hold
// the tree, and the tree written out as indented text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/DirInfo.h"
#include "gui/LangManager.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApp.h"
#include "runs/LogViewTreeCtrl.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace logtest {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, just as an empty file does.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every item, two blanks of indent per level, one per line.
inline void DumpItems(const CTreeCtrl& tree, HTREEITEM first, int depth, std::string& out) {
  // A null handle ends both the walk along the siblings and the descent, so an empty tree dumps as
  // an empty string.
  for (HTREEITEM item = first; item; item = tree.GetNextSiblingItem(item)) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + ov::test::ToUtf8(KString(tree.GetItemText(item))) + "\n";
    DumpItems(tree, tree.GetChildItem(item), depth + 1, out);
  }
}
inline std::string Dump(const CTreeCtrl& tree) {
  std::string out;
  DumpItems(tree, tree.GetRootItem(), 0, out);
  return out;
}

class LogFixture : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    // Expected texts in the tests come from this table: a log result carrying 2908 shows as "with
    // errors", and the block name ERROR as "Errors".
    const std::string lang = HomeFolder().Write(
        "t.lng",
        "BLOCK MessageStrings\r\n0=zero\r\n472=Close\r\n1312=Send to support\r\n1335=Refresh\r\n2425=Errors of %s\r\n"
        "2454=Print\r\n2490=Save item as\r\n2491=Save log as\r\n2558=Open as text\r\n2906=successfully\r\n"
        "2907=with warnings\r\n2908=with errors\r\n2909=Nothing to do\r\n2961=Mail failed\r\n3021=Delete the log?\r\n3127=Delete log\r\n"
        "3301=The block holds %s lines. Show them?\r\n3302=Write the long lists too?\r\n"
        "3307=Errors of scheduled runs\r\n43457=Choose an entry of the log first: a run, or a part of one.\r\n40904=No printer: write a PDF file?\r\n40905=Written as %s\r\n"
        "BLOCK LogBlockNames\r\nBACKUP FILE=Files backed up\r\nERROR=Errors\r\nINFO=Information\r\n"
        "WARNING=Warnings\r\nUNKNOWN=Other entries\r\nSESSION=Summary\r\n");
    ASSERT_TRUE(m_lang.Load(ov::test::FromUtf8(lang)));
    // The global points at a member of the fixture, so TearDown must clear it before the fixture
    // goes away.
    g_pLangManager = &m_lang;
    m_set.m_strName = _T("docs");
    m_set.m_strDescription = _T("Documents");
    m_parent.CreateEx(0, AfxRegisterWndClass(0), _T("log"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 500, 400), nullptr, 0);
    ASSERT_TRUE(m_tree.CreateAndLoad(&m_parent, 100, nullptr, 0, FALSE));
    m_tree.MoveWindow(CRect(0, 0, 480, 380));
    // Scheduler errors come from the test, never from the user's crontab.
    CLogViewTreeCtrl::SetSchedulerErrorsSource([](CReserveSet*, CLogErrors&, int&) { return FALSE; });
  }
  // The tree goes before the window that holds it.
  void TearDown() override {
    CLogViewTreeCtrl::SetSchedulerErrorsSource(nullptr);
    m_tree.DestroyWindow();
    m_parent.DestroyWindow();
    g_pLangManager = nullptr;
    ov::test::TestHome::TearDown();
  }
  void WriteLog(const std::string& text) { Put(text, std::ios::trunc); }
  void AppendLog(const std::string& text) { Put(text, std::ios::app); }

  CLangManager m_lang;
  CDirInfo m_set;
  CWnd m_parent;
  CLogViewTreeCtrl m_tree;

 private:
  // The path is asked of the set on each call, and its folders are made first because the private
  // home may not have them yet. Binary mode writes each "\n" as one byte, so the file grows by
  // exactly text.size(). The stream closes on return, so the text is on disk before the test goes
  // on.
  void Put(const std::string& text, std::ios::openmode mode) {
    const std::filesystem::path path = ov::test::ToUtf8(m_set.GetLogFileName());
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | mode);
    out << text;
  }
};

}  // namespace logtest
