/*
 * Translates between schedule triggers and crontab time fields, and works out when such lines run
 * next. FromTrigger and AtLocalTime write lines, while ToTrigger reads back a narrow set of forms
 * and refuses the rest. IsValid and NextRun use the wider Parse, which turns a line into one
 * bitset per field with a bit for each allowed value. NextRun then tests calendar days against
 * those bitsets. No state is kept between calls.
 */
#include "engine/schedule/CronSchedule.h"

#include <bitset>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace {

struct FieldRange {
  int low;
  int high;
};
// minute, hour, day of month, month, day of week (7 is Sunday again)
constexpr FieldRange kRanges[5] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 7}};

// Sixty bits are enough for the widest field, the minutes 0 to 59; a bit's index is the value
// itself, so bit 0 stays unused for days of the month and months.
struct ParsedLine {
  std::bitset<60> fields[5];
  bool domAny = true;  // day-of-month field begins with '*'
  bool dowAny = true;
  bool reboot = false;
};

// Reads at most three digits from pos and moves pos past them, which rules out an overflow. A
// fourth digit makes it fail: "1234" stops at the '4' and gives false.
bool ParseNumber(const std::string& text, size_t& pos, int& value) {
  const size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) value = value * 10 + (text[pos++] - '0');
  return pos > start && (pos == text.size() || text[pos] < '0' || text[pos] > '9');
}

// One field: a comma list of "*", "n" or "a-b", each with an optional "/step".
bool ParseField(const std::string& text, const FieldRange& range, std::bitset<60>& bits) {
  if (text.empty()) return false;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    size_t pos = 0;
    int low = range.low;
    int high = range.high;
    if (item.empty()) return false;
    if (item[0] == '*') {
      pos = 1;
    } else {
      if (!ParseNumber(item, pos, low)) return false;
      high = low;
      if (pos < item.size() && item[pos] == '-') {
        ++pos;
        if (!ParseNumber(item, pos, high)) return false;
      }
    }
    int step = 1;
    if (pos < item.size() && item[pos] == '/') {
      ++pos;
      if (!ParseNumber(item, pos, step) || step == 0) return false;
      // Widening happens after the step is read, because a plain "5" must stay a single value
      // while "5/10" in the minute field gives 5, 15, 25, 35, 45 and 55.
      if (item[0] != '*' && high == low) high = range.high;  // "5/10" runs from 5 to the end
    }
    // This check has to come before the bits are set: numbers up to 999 get this far, and
    // bitset::set throws on an index of 60 or more. A range that runs backwards, such as "22-3",
    // is refused too.
    if (pos != item.size() || low < range.low || high > range.high || low > high) return false;
    for (int v = low; v <= high; v += step) bits.set(static_cast<size_t>(v));
  }
  return true;
}

const char* ExpandWord(const std::string& word) {
  static const struct {
    const char* word;
    const char* fields;
  } kWords[] = {{"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"},
                {"@weekly", "0 0 * * 0"}, {"@daily", "0 0 * * *"},     {"@midnight", "0 0 * * *"},
                {"@hourly", "0 * * * *"}};
  for (const auto& w : kWords)
    if (word == w.word) return w.fields;
  return nullptr;
}

bool Parse(const std::string& line, ParsedLine& out) {
  out = ParsedLine();
  std::istringstream in(line);
  std::string first;
  in >> first;
  if (first == "@reboot") {
    std::string rest;
    // Further text after the word makes the line invalid. The field bitsets stay empty here, so
    // callers have to look at reboot before they use them.
    out.reboot = !(in >> rest);
    return out.reboot;
  }
  std::vector<std::string> fields;
  if (!first.empty() && first[0] == '@') {
    const char* expanded = ExpandWord(first);
    std::string rest;
    if (!expanded || (in >> rest)) return false;
    std::istringstream words(expanded);
    for (std::string f; words >> f;) fields.push_back(f);
  } else {
    fields.push_back(first);
    for (std::string f; in >> f;) fields.push_back(f);
  }
  if (fields.size() != 5) return false;
  for (int i = 0; i < 5; ++i)
    if (!ParseField(fields[i], kRanges[i], out.fields[i])) return false;
  // Sunday may be written 0 or 7, but tm_wday knows just 0, so bit 7 is copied there for
  // DayMatches.
  if (out.fields[4].test(7)) out.fields[4].set(0);
  out.domAny = fields[2][0] == '*';
  out.dowAny = fields[4][0] == '*';
  return true;
}

bool DayMatches(const ParsedLine& line, const std::tm& day) {
  if (!line.fields[3].test(static_cast<size_t>(day.tm_mon + 1))) return false;
  const bool dom = line.fields[2].test(static_cast<size_t>(day.tm_mday));
  const bool dow = line.fields[4].test(static_cast<size_t>(day.tm_wday));
  // cron's rule: with both day fields restricted, either one is enough.
  if (!line.domAny && !line.dowAny) return dom || dow;
  // A plain "*" has all its bits set, so the "and" leaves the decision to the other field. Where
  // both are restricted, as in "0 0 13 * 5", the line above takes each 13th and each Friday.
  return dom && dow;
}

bool IsPlainNumber(const std::string& text, int low, int high, int& value) {
  size_t pos = 0;
  return ParseNumber(text, pos, value) && pos == text.size() && value >= low && value <= high;
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

}  // namespace

// A weekly trigger for Monday, Wednesday and Sunday at 7:05 becomes "5 7 * * 1,3,0", as index 6
// wraps round to 0.
std::vector<CCronSchedule::Line> CCronSchedule::FromTrigger(const CScheduleTaskTriggerInfo& t) {
  std::vector<Line> lines;
  if (!t.IsOn()) return lines;
  auto time = [](int hour, int minute) { return std::to_string(minute) + " " + std::to_string(hour); };
  const bool timeOk = t.m_nHour >= 0 && t.m_nHour <= 23 && t.m_nMinute >= 0 && t.m_nMinute <= 59;
  if (!timeOk) return lines;
  switch (t.m_nTriggerCode) {
    case CScheduleTaskTriggerInfo::TRIGGER_DAILY:
      lines.push_back(time(t.m_nHour, t.m_nMinute) + " * * *");
      break;
    case CScheduleTaskTriggerInfo::TRIGGER_WEEKLY: {
      std::string days;
      for (int i = 0; i < 7; ++i)  // Monday first; cron counts from Sunday = 0
        if (t.m_bWeekDays[i]) days += (days.empty() ? "" : ",") + std::to_string((i + 1) % 7);
      if (!days.empty()) lines.push_back(time(t.m_nHour, t.m_nMinute) + " * * " + days);
      break;
    }
    case CScheduleTaskTriggerInfo::TRIGGER_MONTHLY: {
      // The trigger keeps the zero-based index of the day in the day list.
      const int day = t.m_nDayOfMonth + 1;
      if (day >= 1 && day <= 31) lines.push_back(time(t.m_nHour, t.m_nMinute) + " " + std::to_string(day) + " * *");
      break;
    }
    case CScheduleTaskTriggerInfo::TRIGGER_WINDOW:
      lines.push_back(time(t.m_nHour, t.m_nMinute) + " * * *");
      // A second time equal to the first would run the task twice in the same minute, so it adds
      // no line; ToTrigger then reads the single line back as a daily trigger.
      if (t.m_nSecondHour >= 0 && t.m_nSecondHour <= 23 && t.m_nSecondMinute >= 0 && t.m_nSecondMinute <= 59 &&
          (t.m_nSecondHour != t.m_nHour || t.m_nSecondMinute != t.m_nMinute))
        lines.push_back(time(t.m_nSecondHour, t.m_nSecondMinute) + " * * *");
      break;
    default:  // TRIGGER_NONE and unknown codes: no timed run
      break;
  }
  return lines;
}

// Seconds are dropped and the month is counted from 1: 14:30:20 on 5 March gives "30 14 5 3 *".
CCronSchedule::Line CCronSchedule::AtLocalTime(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  char line[64];
  std::snprintf(line, sizeof line, "%d %d %d %d *", local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon + 1);
  return line;
}

BOOL CCronSchedule::ToTrigger(const std::vector<Line>& lines, CScheduleTaskTriggerInfo& trigger) {
  CScheduleTaskTriggerInfo t;
  t.Off();
  // The caller's trigger is switched off before any check, and the result is built in t and copied
  // at the end, so each FALSE return leaves it off and not half filled.
  trigger = t;
  if (lines.empty() || lines.size() > 2) return FALSE;
  struct Simple {
    int minute, hour;
    std::string dom, month, dow;
  };
  std::vector<Simple> parsed;
  for (const Line& line : lines) {
    const std::vector<std::string> f = Fields(line);
    Simple s{};
    // The month must be "*", which also refuses the dated lines of AtLocalTime.
    if (f.size() != 5 || !IsPlainNumber(f[0], 0, 59, s.minute) || !IsPlainNumber(f[1], 0, 23, s.hour) || f[3] != "*")
      return FALSE;
    s.dom = f[2];
    s.dow = f[4];
    parsed.push_back(s);
  }
  t.m_bOn = TRUE;
  t.m_nHour = parsed[0].hour;
  t.m_nMinute = parsed[0].minute;
  const Simple& first = parsed[0];
  if (parsed.size() == 2) {
    if (first.dom != "*" || first.dow != "*" || parsed[1].dom != "*" || parsed[1].dow != "*") return FALSE;
    t.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WINDOW;
    t.m_nSecondHour = parsed[1].hour;
    t.m_nSecondMinute = parsed[1].minute;
  } else if (first.dom == "*" && first.dow == "*") {
    t.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
  } else if (first.dom == "*") {
    std::bitset<60> days;
    if (!ParseField(first.dow, kRanges[4], days)) return FALSE;
    t.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WEEKLY;
    // ParseField leaves 7 as its own bit, so Sunday (index 6) has to look at both 0 and 7. A range
    // such as "1-5" is understood here as well, as Monday to Friday.
    for (int i = 0; i < 7; ++i) t.m_bWeekDays[i] = days.test(static_cast<size_t>((i + 1) % 7)) || (i == 6 && days.test(7));
  } else if (first.dow == "*") {
    int day = 0;
    if (!IsPlainNumber(first.dom, 1, 31, day)) return FALSE;
    t.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_MONTHLY;
    t.m_nDayOfMonth = day - 1;
  } else {
    return FALSE;
  }
  trigger = t;
  return TRUE;
}

BOOL CCronSchedule::IsValid(const Line& line) {
  ParsedLine parsed;
  return Parse(line, parsed);
}

// Walks forward day by day and, on the first day with a hit, takes the earliest time of all lines.
// Lines that do not parse are skipped. A valid line such as "0 0 30 2 *" matches no day, so the
// search runs out and gives 0.
int64_t CCronSchedule::NextRun(const std::vector<Line>& lines, int64_t from) {
  std::vector<ParsedLine> parsed;
  for (const Line& line : lines) {
    ParsedLine p;
    if (Parse(line, p) && !p.reboot) parsed.push_back(p);
  }
  if (parsed.empty()) return 0;
  // Rounds up to a full minute: 121 becomes 180, while 120 stays 120 and so counts as a run that
  // is still due.
  const std::time_t start = static_cast<std::time_t>((from + 59) / 60 * 60);
  std::tm base{};
  localtime_r(&start, &base);
  int64_t best = 0;
  for (int d = 0; d < 5 * 366 + 1 && best == 0; ++d) {
    std::tm day = base;
    day.tm_mday += d;
    day.tm_hour = 12;  // noon: a day that a clock change shortens stays that day
    day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    // mktime turns an overflowing date into a real one, such as 32 January into 1 February, and
    // fills in the tm_wday that DayMatches needs.
    if (std::mktime(&day) == -1) break;
    for (const ParsedLine& line : parsed) {
      if (!DayMatches(line, day)) continue;
      for (int h = 0; h < 24; ++h) {
        if (!line.fields[1].test(static_cast<size_t>(h))) continue;
        for (int m = 0; m < 60; ++m) {
          if (!line.fields[0].test(static_cast<size_t>(m))) continue;
          std::tm at = day;
          at.tm_hour = h;
          at.tm_min = m;
          at.tm_isdst = -1;
          const std::time_t when = std::mktime(&at);
          // On the first day, times already past are dropped here. The lines are not sorted by
          // time, so the whole day is searched for the smallest value.
          if (when >= start && (best == 0 || when < best)) best = when;
        }
      }
    }
  }
  return best;
}
