#include "shell/pictures/PictureStory.h"

#include <algorithm>
#include <ctime>
#include <regex>

#include <QString>

#include "util/KDateUtil.h"

namespace pictures {

namespace {

constexpr int64_t kDay = 86400;

std::tm Local(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// Local time; a day past the month's end carries over into the next, and a
// day that crosses a change of the clocks keeps its hour.
int64_t Date(int year, int month, int day, int hour, int minute) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  return KDateUtil::SystemTimeToTime(local);
}

// That hour of the day `days` after the present's (negative: before).
int64_t At(int64_t present, int days, int hour, int minute) {
  const std::tm local = Local(present + days * kDay);
  return Date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, hour, minute);
}

// Text of a few hundred bytes to some kilobytes, so that sizes look real.
std::string Letter(const std::string& subject, int paragraphs) {
  std::string text = subject + "\n\nDear Mr Kessler,\n\n";
  for (int i = 0; i < paragraphs; ++i)
    text += "Thank you for your letter of the 3rd. As agreed on the phone, the offer below holds until the end of "
            "the month; the delivery follows two weeks after your order.\n\n";
  return text + "Kind regards,\nAnna Berger\n";
}

std::string Mailbox(const std::string& who, int messages) {
  std::string box;
  for (int i = 1; i <= messages; ++i)
    box += "From " + who + " Mon Nov " + std::to_string(i % 28 + 1) + " 09:14:00 2026\nSubject: Order " +
           std::to_string(2026100 + i) + "\n\n" + Letter("Your order", 2) + "\n";
  return box;
}

}  // namespace

std::string Noise(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

Story::Story(int64_t present) : m_present(present) {
  // The documents every evening at seven, the photographs half an hour
  // later, the mail on Saturday mornings, each set on its own schedule.
  // The letters go to the office's server with the group "Work" at six,
  // which has no other set.
  m_schedules = {{u"Documents", 19, 0, -1},
                 {u"Photos", 19, 30, -1},
                 {u"Mail", 10, 0, 6},
                 {u"Work", 18, 0, -1, true}};
  const StorySchedule &documents = m_schedules[0], &photos = m_schedules[1], &mail = m_schedules[2];
  const StorySchedule& work = m_schedules[3];
  const int64_t firstDocuments = Occurrence(documents, 3), firstPhotos = Occurrence(photos, 2);
  const int64_t lastPhotos = Occurrence(photos, 1), mailRun = Occurrence(mail, 1);

  // Her files, each written when it was: the letters on the days their
  // names carry (never after the first backup that holds them), the
  // photographs of the summer, the mail of the week before it was saved.
  auto before = [](int64_t named, int64_t run) { return std::min(named, run - kDay); };
  m_changes = {
      {"Documents/Tax/2025 return.pdf", Date(2026, 5, 28, 16, 2), Noise(42000, 112)},
      {"Documents/Letters/2026-10-03 Offer to Kessler GmbH.txt", before(Date(2026, 10, 3, 10, 24), firstDocuments),
       Letter("Offer for the new shelving", 6)},
      {"Documents/Letters/2026-09-18 Shelving catalogue.pdf", before(Date(2026, 9, 18, 14, 26), firstDocuments),
       Noise(38000, 113)},
      {"Documents/Invoices/2026-117.csv", before(Date(2026, 11, 2, 9, 41), firstDocuments),
       "item;count;price\nshelf;4;129.00\nscrews;200;0.05\n"},
      {"Documents/Letters/2026-11-14 Reminder.txt", before(Date(2026, 11, 14, 15, 7), firstDocuments),
       Letter("Reminder: invoice 2026-117", 2)},
      {"Documents/Invoices/2026-118.csv", before(Date(2026, 11, 20, 11, 30), firstDocuments),
       "item;count;price\ndesk;1;349.00\n"},
      {"Documents/Letters/2026-12-01 Thank you.txt", before(Date(2026, 12, 1, 17, 48), firstDocuments),
       Letter("Thank you", 1)},
      {"Documents/Notes.txt", firstDocuments - 2 * 3600 - 13 * 60, "Call the tax office on Monday.\n"},
      {"Pictures/Garden/tulips.png", Date(2026, 4, 22, 13, 15), Noise(90000, 103)},
      {"Pictures/Holiday 2026/IMG_0412.jpg", Date(2026, 8, 11, 18, 3), Noise(240000, 105)},
      {"Pictures/Holiday 2026/IMG_0413.jpg", Date(2026, 8, 11, 18, 4), Noise(210000, 106)},
      {"Camera/DSC00017.JPG", before(Date(2026, 9, 5, 12, 40), firstPhotos), Noise(60000, 107)},
      {"Mail/Archive/2025", Date(2026, 1, 4, 8, 55), Mailbox("office@example.org", 20)},
      {"Mail/Sent", mailRun - 2 * kDay - 5 * 3600, Mailbox("anna.berger@example.org", 7)},
      {"Mail/Inbox", mailRun - kDay + 3600 * 8, Mailbox("kessler@kessler-gmbh.example", 12)},
      // Between the backups: a letter written again and a note added to
      // after the first of the documents; the old camera's folder moved
      // away and a photograph added before the last of the photographs.
      {"Documents/Letters/2026-12-01 Thank you.txt", firstDocuments + 15 * 3600 + 40 * 60,
       Letter("Thank you again", 2)},
      {"Documents/Notes.txt", Occurrence(documents, 1) - 8 * 3600 - 50 * 60,
       "Call the tax office on Monday.\nOrder paper.\n"},
      {"Camera", lastPhotos - 10 * 3600, "", true},
      {"Pictures/Holiday 2026/IMG_0431.jpg", lastPhotos - 10 * 3600 + 120, Noise(180000, 108)},
  };
  std::stable_sort(m_changes.begin(), m_changes.end(),
                   [](const StoryChange& a, const StoryChange& b) { return a.when < b.when; });
  m_runs = {{u"Letters", Occurrence(work, 3), true},
            {u"Letters", Occurrence(work, 2), false},
            {u"Letters", Occurrence(work, 1), false},
            {u"Documents", firstDocuments, true},
            {u"Documents", Occurrence(documents, 2), false},
            {u"Documents", Occurrence(documents, 1), false},
            {u"Photos", firstPhotos, true},
            {u"Photos", lastPhotos, false},
            {u"Mail", mailRun, true}};
  std::stable_sort(m_runs.begin(), m_runs.end(), [](const StoryRun& a, const StoryRun& b) { return a.start < b.start; });
}

int64_t Story::Occurrence(const StorySchedule& schedule, int back) const {
  int found = 0;
  for (int days = 0; days > -400; --days) {
    const int64_t time = At(m_present, days, schedule.hour, schedule.minute);
    if (time >= m_present) continue;
    if (schedule.weekday >= 0 && Local(time).tm_wday != schedule.weekday) continue;
    if (++found == back) return time;
  }
  return 0;
}

std::vector<StoryChange> Story::ChangesBetween(int64_t after, int64_t time) const {
  std::vector<StoryChange> changes;
  for (const StoryChange& change : m_changes)
    if (change.when > after && change.when < time) changes.push_back(change);
  return changes;
}

int64_t Story::LastRun(const std::u16string& set) const {
  int64_t last = 0;
  for (const StoryRun& run : m_runs)
    if (run.set == set) last = std::max(last, run.start);
  return last;
}

std::string FactTime(int64_t time) {
  KString text;
  KDateUtil::TimeToString(time, text, _T("yyyy'-'MM'-'dd"), _T("HH':'mm':'ss"));
  return Utf8(std::u16string(static_cast<const TCHAR*>(text)));
}

const Story& TheStory() {
  static const Story story(static_cast<int64_t>(std::time(nullptr)));
  return story;
}

std::string Utf8(const std::u16string& text) { return QString::fromUtf16(text.data(), text.size()).toStdString(); }

namespace {

// A date or time as a window writes it ("17 Dec 2026", "Thursday, 17
// December 2026 18:34:20", "12/17/2026 18:34"), as "2026-12-17 18:34:20"
// or as much of it as the text gives; empty when the text holds none.
std::string Canonical(const std::string& text) {
  static const std::regex longForm(
      R"((\d{1,2})\.? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]* (\d{4})(?:,? (\d{1,2}):(\d\d)(?::(\d\d))?)?)");
  static const std::regex shortForm(R"((\d{1,2})/(\d{1,2})/(\d{4})(?:,? (\d{1,2}):(\d\d)(?::(\d\d))?)?)");
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::smatch m;
  int year = 0, month = 0, day = 0;
  std::string hour, minute, second;
  if (std::regex_search(text, m, longForm)) {
    day = std::stoi(m[1]);
    month = static_cast<int>(std::find(std::begin(months), std::end(months), m[2].str()) - std::begin(months)) + 1;
    year = std::stoi(m[3]);
  } else if (std::regex_search(text, m, shortForm)) {
    month = std::stoi(m[1]);
    day = std::stoi(m[2]);
    year = std::stoi(m[3]);
  } else {
    return {};
  }
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
  std::string value = out;
  if (m[4].matched) {
    std::snprintf(out, sizeof out, " %02d:%s", std::stoi(m[4]), m[5].str().c_str());
    value += out;
    if (m[6].matched) value += ":" + m[6].str();
  }
  return value;
}

// Two values of one fact agree when one is the other, or a date or time the
// other gives more exactly.
bool Agree(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  return a.compare(0, common, b, 0, common) == 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> FactLedger::FactsIn(const std::vector<std::u16string>& texts) {
  static const std::regex lastBackup(R"(^(.+) \(last backup ([^)]+)\)$)");
  static const std::regex logRoot(R"(^Backup: (.+) - (.+?)(?: \(\d+\))? \( (.+) \)$)");
  static const std::regex lastRun(R"(^(?:Last run|Started): (.+)$)");
  static const std::regex files(R"(^(?:Files backed up: |Files: |TOTAL_FILES=)(\d+)$)");
  // A set's status page (its lines follow the set's name), and the
  // question after a backup that could not be sent: where the set's
  // backups go, and when it runs next.
  static const std::regex statusOf(R"(^Set: (.+)$)");
  static const std::regex storage(R"(^Storage: .*\( (.+) \)$)");
  static const std::regex nextRun(R"(^Next backup: (.+)$)");
  static const std::regex notSent(R"re(The backup of "([^"]+)" was made, but it could not be sent to ([^\s:]+):)re");
  // The schedule of a group, its hour and minute in the two fields after
  // the word "at" that follows the text naming it (the fields of a time
  // window, before it, may hold times too).
  static const std::regex groupOf(R"(the group (?:<b>)?(.+?)(?:</b>)? runs at the time chosen here)");
  static const std::regex number(R"(^\d{1,2}$)");
  // An archive, named by its set and the second its backup began.
  static const std::regex archive(R"(([A-Za-z][A-Za-z ]*)_(\d{14})\.zip)");
  std::vector<std::pair<std::string, std::string>> facts;
  // The backup the lines that follow speak of: a log's lines follow its
  // root, a status page's follow its "Last run".
  std::string backup, set, group;
  bool at = false;
  std::vector<std::string> groupTime;
  for (const std::u16string& wide : texts) {
    const std::string text = Utf8(wide);
    std::smatch m;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), archive); it != std::sregex_iterator(); ++it)
      facts.emplace_back("the archive " + it->str(), "made");
    if (!group.empty() && text == "at") {
      at = true;
      continue;
    }
    if (!group.empty() && at && std::regex_match(text, number)) {
      groupTime.push_back(text.size() == 1 ? "0" + text : text);
      if (groupTime.size() == 2) {
        facts.emplace_back("the schedule of the group " + group, groupTime[0] + ":" + groupTime[1]);
        group.clear();
      }
      continue;
    }
    if (std::regex_search(text, m, groupOf)) {
      group = m[1].str();
      at = false;
      groupTime.clear();
    } else if (std::regex_search(text, m, notSent)) {
      facts.emplace_back("the storage of " + m[1].str(), m[2].str());
    } else if (std::regex_match(text, m, statusOf)) {
      set = m[1].str();
    } else if (std::regex_match(text, m, storage) && !set.empty()) {
      facts.emplace_back("the storage of " + set, m[1].str());
    } else if (std::regex_match(text, m, nextRun) && !set.empty()) {
      const std::string when = Canonical(m[1]);
      if (when.size() >= 16) facts.emplace_back("the schedule of " + set, when.substr(11, 5));
    } else if (std::regex_match(text, m, lastBackup)) {
      const std::string when = Canonical(m[2]);
      if (!when.empty()) facts.emplace_back("the last backup of " + m[1].str(), when);
    } else if (std::regex_match(text, m, logRoot)) {
      const std::string when = Canonical(m[2]);
      if (when.empty()) continue;
      backup = "the backup at " + when;
      facts.emplace_back("the set of " + backup, m[1].str());
    } else if (std::regex_match(text, m, lastRun)) {
      const std::string when = Canonical(m[1]);
      if (when.empty()) continue;
      backup = "the backup at " + when;
      facts.emplace_back(backup, "made");
    } else if (std::regex_match(text, m, files) && !backup.empty()) {
      facts.emplace_back("the files of " + backup, m[1].str());
    }
  }
  return facts;
}

std::vector<std::string> FactLedger::Note(const std::string& picture, const std::vector<std::u16string>& texts) {
  return NoteFacts(picture, FactsIn(texts));
}

std::vector<std::string> FactLedger::NoteFacts(const std::string& picture,
                                               const std::vector<std::pair<std::string, std::string>>& facts) {
  std::vector<std::string> contradictions;
  for (const auto& [name, value] : facts) {
    auto [it, added] = m_facts.emplace(name, std::pair{value, picture});
    // A backup before the present that the story did not make.
    static const std::regex backupAt(R"(^the (?:set of the )?backup at (.+)$)");
    // An archive of a backup before the present that the story did not
    // make: its name carries the second the backup began.
    static const std::regex archiveOf(R"(^the archive .*_(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)\.zip$)");
    // The story gives every schedule a group has.
    static const std::regex groupSchedule(R"(^the schedule of the group (.+)$)");
    std::smatch m;
    if (added && std::regex_match(name, m, backupAt) && m[1].str() < m_present)
      contradictions.push_back(picture + " shows a backup at " + m[1].str() + ", which the story never made");
    if (added && std::regex_match(name, m, archiveOf) &&
        m[1].str() + "-" + m[2].str() + "-" + m[3].str() + " " + m[4].str() + ":" + m[5].str() + ":" + m[6].str() <
            m_present)
      contradictions.push_back(picture + " shows " + name.substr(4) + ", which the story never made");
    if (added && std::regex_match(name, m, groupSchedule))
      contradictions.push_back(picture + " schedules the group " + m[1].str() + " at " + value +
                               ", which the story gives no schedule of its own");
    if (added) continue;
    if (!Agree(it->second.first, value))
      contradictions.push_back(picture + " says " + name + " is " + value + ", " + it->second.second + " said " +
                               it->second.first);
    else if (value.size() > it->second.first.size())
      it->second.first = value;  // the more exact form holds from now on
  }
  return contradictions;
}

void FactLedger::FixSchedules(const std::vector<StorySchedule>& schedules) {
  for (const StorySchedule& schedule : schedules) {
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", schedule.hour, schedule.minute);
    Fix(std::string(schedule.group ? "the schedule of the group " : "the schedule of ") + Utf8(schedule.set), time);
  }
}

}  // namespace pictures
