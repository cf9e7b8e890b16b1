/*
 * Edits a user's crontab as an ordered list of items while leaving the lines of others as they
 * were. Parse splits the text into foreign lines, kept word for word, and own entries, each made
 * of a marker line with the task name and the cron line after it. Add, Remove and SetEnabled
 * change the own items alone, and Format writes the list back as text. QuoteArgument and
 * UnescapeCommand handle the special meaning that cron gives to '%' in a command.
 */
#include "engine/schedule/CronTable.h"

#include <algorithm>
#include <cstring>

// Doubling the backslash keeps a name with a real backslash before an 'n' apart from one with a
// line break, so UnescapeLine can restore both.
std::string CCronTable::EscapeLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string CCronTable::UnescapeLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

}  // namespace

// Cuts a line into schedule and command without checking the field values. "0 7 * * 1 run -a"
// gives "0 7 * * 1" and "run -a"; an '@' word counts as the whole schedule. The entry may already
// hold a new schedule when the result is false, so use it on true alone.
bool CCronTable::SplitLine(const std::string& line, Entry& entry) {
  size_t pos = line.find_first_not_of(" \t");
  if (pos == std::string::npos || line[pos] == '#') return false;
  const int fields = line[pos] == '@' ? 1 : 5;
  const size_t start = pos;
  for (int i = 0; i < fields; ++i) {
    pos = line.find_first_of(" \t", pos);
    if (pos == std::string::npos) return false;
    // After the last field pos stays on the blank behind it, so the schedule ends without trailing
    // blanks.
    if (i + 1 < fields) pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return false;
  }
  entry.schedule = line.substr(start, pos - start);
  const size_t command = line.find_first_not_of(" \t", pos);
  if (command == std::string::npos) return false;
  entry.command = line.substr(command);
  return true;
}

void CCronTable::Parse(const std::string& text) {
  m_Items.clear();
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  // Remembered because the split drops it: "a" and "a\n" give the same lines, yet Format has to
  // return each as it was.
  m_bFinalNewline = text.empty() || text.back() == '\n';
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (StartsWith(line, MARKER)) {
      Item item;
      item.ours = true;
      item.entry.task = UnescapeLine(line.substr(std::strlen(MARKER)));
      if (i + 1 < lines.size()) {
        std::string next = lines[i + 1];
        bool enabled = true;
        if (StartsWith(next, DISABLED)) {
          next = next.substr(std::strlen(DISABLED));
          enabled = false;
        }
        if (SplitLine(next, item.entry)) {
          item.entry.enabled = enabled;
          m_Items.push_back(item);
          // The cron line is skipped only once it has been taken into the entry. Otherwise the
          // next round reads it by itself, so a foreign line or a second marker behind a lone
          // marker is not lost.
          ++i;
        }
      }
      // A marker without its line is dropped: it was ours and means nothing.
      continue;
    }
    Item item;
    item.text = line;
    m_Items.push_back(item);
  }
}

std::string CCronTable::Format() const {
  std::string text;
  for (size_t i = 0; i < m_Items.size(); ++i) {
    const Item& item = m_Items[i];
    if (item.ours) {
      text += MARKER + EscapeLine(item.entry.task) + "\n";
      if (!item.entry.enabled) text += DISABLED;
      text += item.entry.schedule + " " + item.entry.command;
    } else {
      text += item.text;
    }
    // cron ignores a last line without its line end, so ours always get one.
    if (i + 1 < m_Items.size() || m_bFinalNewline || item.ours) text += "\n";
  }
  return text;
}

std::vector<std::string> CCronTable::GetTaskNames() const {
  std::vector<std::string> names;
  for (const Item& item : m_Items)
    if (item.ours && std::find(names.begin(), names.end(), item.entry.task) == names.end())
      names.push_back(item.entry.task);
  return names;
}

BOOL CCronTable::HasTask(const std::string& task) const {
  return std::any_of(m_Items.begin(), m_Items.end(), [&](const Item& i) { return i.ours && i.entry.task == task; });
}

std::vector<CCronTable::Entry> CCronTable::GetEntries(const std::string& task) const {
  std::vector<Entry> entries;
  for (const Item& item : m_Items)
    if (item.ours && item.entry.task == task) entries.push_back(item.entry);
  return entries;
}

BOOL CCronTable::Remove(const std::string& task) {
  const size_t before = m_Items.size();
  m_Items.erase(std::remove_if(m_Items.begin(), m_Items.end(),
                               [&](const Item& i) { return i.ours && i.entry.task == task; }),
                m_Items.end());
  return m_Items.size() != before;
}

bool CCronTable::IsOneLine(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// Appends without looking for entries of the same task, which lets a task have several lines; to
// replace a schedule, call Remove first.
BOOL CCronTable::Add(const Entry& entry) {
  if (entry.schedule.empty() || entry.command.empty() || !IsOneLine(entry.task) || !IsOneLine(entry.schedule) ||
      !IsOneLine(entry.command))
    return FALSE;
  if (!m_Items.empty() && !m_Items.back().ours && !m_bFinalNewline) m_bFinalNewline = true;
  Item item;
  item.ours = true;
  item.entry = entry;
  m_Items.push_back(item);
  return TRUE;
}

// Switches the entries of all tasks at once and counts those that really changed, so 0 tells the
// caller that the table is as before.
int CCronTable::SetEnabled(bool enabled) {
  int changed = 0;
  for (Item& item : m_Items) {
    if (item.ours && item.entry.enabled != enabled) {
      item.entry.enabled = enabled;
      ++changed;
    }
  }
  return changed;
}

// An empty result means that the argument cannot be written, while an empty argument gives two
// quotes. For example, 50% becomes '50\%' and a\% becomes 'a\''\%', which cron hands on as 'a\''%'
// and the shell joins to a\%.
std::string CCronTable::QuoteArgument(const std::string& argument) {
  if (!IsOneLine(argument)) return std::string();
  // Cron takes a backslash with the character after it: before '%' it
  // gives the '%' alone, before anything else both as they stand. So only
  // '%' is escaped, and a backslash of the argument never stands right
  // before one: the quote is closed and opened again between them (''),
  // which the shell joins up again.
  std::string out = "'";
  char previous = 0;
  for (char c : argument) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '%') {
      if (previous == '\\') out += "''";
      out += "\\%";
    } else {
      out += c;
    }
    previous = c;
  }
  return out + "'";
}

// Gives the command as the shell receives it: "echo 50\%" becomes "echo 50%", and "date +%H" is
// cut to "date +". A single backslash at the end is kept.
std::string CCronTable::UnescapeCommand(const std::string& command) {
  // Cron's own reading: a backslash takes the next character along; with
  // '%' only the '%' remains, anything else stays as it is with the
  // backslash. A '%' not so taken ends the command.
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\\' && i + 1 < command.size()) {
      const char next = command[++i];
      if (next != '%') out += c;
      out += next;
    } else if (c == '%') {
      break;
    } else {
      out += c;
    }
  }
  return out;
}
