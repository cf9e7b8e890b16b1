#pragma once
// The sample home every picture of docs/ is drawn from: Anna's letters,
// photographs and mail, three sets that ran this year onto her removable
// disk and one that sends her letters to the office's server, her keys. scripts/pictures.sh stages it in a mount namespace of its
// own (empty file systems on /home, /media, /opt and /tmp; the program
// folder bound to /opt/ovindo/bin), so that the windows show /home/anna and
// /media/anna/Backup; without that staging every case fails instead of
// drawing the test machine's folders.
//
// Each picture is checked before it is written: no text the window holds
// (titles, control texts, list rows, tree items, web pages) may show a
// temporary folder, a loopback address, a port or a test's fixture name.
#include <gtest/gtest.h>

#include <filesystem>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "gui/tests/ShellTestHome.h"
#include "shell/pictures/PictureStory.h"
#include "platform/ui/WinUser.h"

class CDirInfo;
class CTreeCtrl;
class CWnd;

namespace pictures {

// The first forbidden form a text of a window shows, or empty: what tells
// a picture drawn from a test's fixture or the machine it ran on.
std::string ForbiddenIn(const std::u16string& text);

// Where the sample lives once staged.
inline const std::filesystem::path kHome = "/home/anna";
inline const std::filesystem::path kMedia = "/media/anna/Backup";
// The sets of the sample, as the main window names them.
inline const char16_t* const kDocuments = u"Documents";
inline const char16_t* const kPhotos = u"Photos";
inline const char16_t* const kMail = u"Mail";
// Her letters, sent to the office's server (backup.example.org) by the
// schedule of their group.
inline const char16_t* const kLetters = u"Letters";
inline const char16_t* const kWork = u"Work";
// Where the office's server keeps what it was sent, once staged.
inline const std::filesystem::path kServerFiles = "/tmp/ftp/root";
inline const char16_t* const kKey = u"Anna Berger 2026";
inline const char16_t* const kKeyPassword = u"a long walk by the river";

void Write(const std::filesystem::path& path, const std::string& bytes);

// What a sets database says of its sets, as facts: where each keeps its
// backups ("the storage of Documents": its server, or its folder) and when
// it runs by a schedule of its own ("the schedule of Documents": "19:00").
std::vector<std::pair<std::string, std::string>> FactsOfSets(const std::filesystem::path& setsFile);

class PictureHome : public ov::test::ShellTestHome {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Draws the window (under its title, see Titled) into the pictures' folder as
  // `name`, after checking its texts; `dark` pictures are drawn by the
  // caller under the dark palette (ui::test::DarkDesktop).
  void Picture(HWND window, const std::string& name);
  // The first window the action opens modally, drawn after `prepare` set
  // it up, then closed with Cancel (a question about leaving is answered
  // yes). False when no window opened.
  bool PictureOfModal(const std::function<void()>& open, const std::string& name,
                      const std::function<void(HWND)>& prepare = nullptr);

  // From now on every modal window goes to `handle` (null: none); the hook
  // is armed again before each window is handled, so that the windows a
  // handler opens are handled too.
  void Drive(std::function<void(CWnd*)> handle);

  CDirInfo* Set(const char16_t* description) { return m_sets.at(description).get(); }
  // Runs the set as cron ran it at the run's time, on a clock of its own
  // (the program's silent run in a process of its own); the files the run
  // wrote carry that time.
  void RunAsCron(const StoryRun& run);
  // Makes the change to Anna's files, with the time it was made at.
  void Change(const StoryChange& change);
  std::filesystem::path Home(const std::string& name = {}) const { return kHome / name; }

  std::map<std::u16string, std::unique_ptr<CDirInfo>> m_sets;

 private:
  // Anna's sets database: every picture is drawn over it as the story
  // left it, whatever a window shows of it (the simplified window names no
  // storage), unless the picture is of another computer's installation.
  std::filesystem::path m_storySets;
  // Stages the story's history once: its files as they changed, its sets
  // run as cron ran them.
  void Stage();
  // A set backed up to her removable disk, or with `server` to that FTP
  // server; scheduled as the story says, by its own schedule or its
  // group's.
  void AddSet(const char16_t* description, const char16_t* group, std::initializer_list<const char*> folders,
              const char16_t* key, const char16_t* server = nullptr);
  void Arm();

  std::function<void(CWnd*)> m_handle;
  // The staged backups, by their time.
  std::vector<std::pair<int64_t, std::string>> m_stagedBackups;
};

// Where an engine's thread waits, in the middle of its work, while the
// window is drawn on the GUI thread.
class Gate {
 public:
  // On the engine's thread: waits until LetGo (at once when it came first).
  void Wait() {
    std::unique_lock lock(m_lock);
    m_waiting = true;
    m_changed.wait(lock, [this] { return m_open; });
  }
  bool Waiting() {
    std::lock_guard lock(m_lock);
    return m_waiting;
  }
  void LetGo() {
    std::lock_guard lock(m_lock);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_waiting = false, m_open = false;
};

// The window's picture as the desktop shows it: under a title bar with its
// caption, when it has one (a top-level window), in the palette it is drawn
// in; the client area alone otherwise.
QImage Titled(const ui::test::Image& image, HWND window);

// Every item of the tree expanded, to the deepest.
void ExpandAll(CTreeCtrl& tree);

// Draws a shaped window (one with a window region, such as the adviser)
// as the desktop shows it: its shape alone, transparent around it, after
// its texts were checked as Picture checks them.
void PictureOfShape(HWND window, const std::string& name);

}  // namespace pictures

class CMainFrame;

namespace pictures {

// The main window as Anna left it, 1100 by 700, shown; null when it could
// not be made. CloseMainWindow destroys it.
CMainFrame* OpenMainWindow();
void CloseMainWindow(CMainFrame* frame);
// Chooses the set of that description in the main window's sets tree and
// shows its tab of that kind (CBackupSetView::TAB_...); the tab's window,
// or null.
CWnd* ShowSetTab(CMainFrame& frame, const char16_t* description, int tab);

}  // namespace pictures
