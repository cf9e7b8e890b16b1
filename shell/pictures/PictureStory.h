#pragma once
// Anna's history, told once for the whole picture run: when her files
// changed, when each set ran and how its runs are scheduled. The sample home
// is staged from it (PictureHome), and every picture is checked against it
// and against the pictures drawn before it: a set's last backup, a
// backup's time and a backup's count of files must read the same wherever
// they show.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pictures {

std::string Utf8(const std::u16string& text);
// Bytes that do not compress, as photographs hardly do (the same each run).
std::string Noise(size_t size, unsigned seed);

// One backup of the history, made at `start` (local time, seconds since the
// epoch) as cron starts it.
struct StoryRun {
  std::u16string set;
  int64_t start = 0;
  bool full = false;
};

// One change to Anna's files: written (or, with no bytes, removed) at `when`.
struct StoryChange {
  std::string path;  // under her home
  int64_t when = 0;
  std::string bytes;
  bool removed = false;
};

// When a set runs: daily at `hour`:`minute`, or weekly on `weekday` (0 is
// Sunday, as in struct tm) when that is not negative. A group's schedule
// (`group`, `set` naming the group) runs its sets one after another, and
// they have none of their own.
struct StorySchedule {
  std::u16string set;
  int hour = 0, minute = 0;
  int weekday = -1;
  bool group = false;
};

class Story {
 public:
  // The story whose last runs come before `present`.
  explicit Story(int64_t present);

  int64_t Present() const { return m_present; }
  const std::vector<StorySchedule>& Schedules() const { return m_schedules; }
  // In the order of time, the changes and runs interleaved as they came.
  const std::vector<StoryRun>& Runs() const { return m_runs; }
  const std::vector<StoryChange>& Changes() const { return m_changes; }
  // The changes made before `time` and after `after`.
  std::vector<StoryChange> ChangesBetween(int64_t after, int64_t time) const;
  // The set's last run, or 0.
  int64_t LastRun(const std::u16string& set) const;
  // The `back`-th time the schedule came before the present (1: the last).
  int64_t Occurrence(const StorySchedule& schedule, int back) const;

 private:
  int64_t m_present;
  std::vector<StorySchedule> m_schedules;
  std::vector<StoryRun> m_runs;
  std::vector<StoryChange> m_changes;
};

// The story of this picture run, its present taken at the first call.
const Story& TheStory();
// A time as the facts name it: "2026-12-17 10:42:07".
std::string FactTime(int64_t time);
// The present's day as Anna starts her files' names with it: "2026-12-17".
inline std::string Today() { return FactTime(TheStory().Present()).substr(0, 10); }

// What the pictures drawn so far said about each fact ("the last backup of
// Photos", "the files of the backup of Photos at ..."), and which picture
// said it first. A picture that says otherwise contradicts it.
class FactLedger {
 public:
  // Backups made before `present` (as "2026-12-17 10:42:07") are the
  // story's alone: a picture that shows another contradicts it.
  explicit FactLedger(std::string present) : m_present(std::move(present)) {}

  // The facts the texts of one picture state, each as a name and a value.
  static std::vector<std::pair<std::string, std::string>> FactsIn(const std::vector<std::u16string>& texts);
  // Notes the picture's facts; returns one line for each fact it states
  // otherwise than an earlier picture (or `known`, the staged story's own
  // facts, where it names them).
  std::vector<std::string> Note(const std::string& picture, const std::vector<std::u16string>& texts);
  // The same for facts that a picture's texts do not state but that held
  // while it was drawn (what the sets database said of its sets).
  std::vector<std::string> NoteFacts(const std::string& picture,
                                     const std::vector<std::pair<std::string, std::string>>& facts);
  // A fact the story fixes before any picture is drawn.
  void Fix(const std::string& name, const std::string& value) { m_facts[name] = {value, "the staged story"}; }
  // The story's schedules and storages as facts ("the schedule of Photos"
  // is "19:30", "the storage of Mail" is "/media/anna/Backup/").
  void FixSchedules(const std::vector<StorySchedule>& schedules);

 private:
  std::string m_present;
  std::map<std::string, std::pair<std::string, std::string>> m_facts;
};

}  // namespace pictures
