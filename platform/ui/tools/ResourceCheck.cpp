// rccheck: reads resource folders as the programs do and fails when they
// hold an error: a malformed script, a name defined twice, a resource given
// twice, or a number chosen outside its subsystem's range.
//
// Numbers from 40000 to 49999 are the ones the subsystems choose for
// themselves. A header that defines such numbers declares its range with
// <NAME>_IDS_FIRST and <NAME>_IDS_LAST; ranges must not overlap.
//
// Usage: rccheck FOLDER...   (the first folder is read, the others added)

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Resources.h"
#include "platform/win32/CodePage.h"

namespace {

constexpr int kChosenFirst = 40000;
constexpr int kChosenLast = 49999;

struct Range {
  int first = -1;
  int last = -1;
};

bool EndsWith(const std::u16string& text, const std::u16string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsResourceNumberName(const std::u16string& name) {
  for (const char16_t* prefix : {u"IDD_", u"IDC_", u"IDR_", u"IDB_", u"IDI_", u"IDS_", u"ID_", u"IDM_", u"IDA_"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<std::string> CheckRanges(const std::vector<ui::ResourceDefine>& defines) {
  std::vector<std::string> errors;
  std::map<std::u16string, Range> ranges;  // by file
  for (const ui::ResourceDefine& d : defines) {
    if (EndsWith(d.name, u"_IDS_FIRST")) ranges[d.file].first = d.value;
    if (EndsWith(d.name, u"_IDS_LAST")) ranges[d.file].last = d.value;
  }
  for (auto a = ranges.begin(); a != ranges.end(); ++a) {
    if (a->second.first < 0 || a->second.last < a->second.first)
      errors.push_back(Utf16ToUtf8(a->first) + ": its range needs a first and a last number, in order");
    for (auto b = std::next(a); b != ranges.end(); ++b)
      if (a->second.first <= b->second.last && b->second.first <= a->second.last)
        errors.push_back(Utf16ToUtf8(a->first) + " and " + Utf16ToUtf8(b->first) + " have overlapping ranges");
  }
  for (const ui::ResourceDefine& d : defines) {
    if (!IsResourceNumberName(d.name) || d.value < kChosenFirst || d.value > kChosenLast) continue;
    auto range = ranges.find(d.file);
    if (range == ranges.end() || d.value < range->second.first || d.value > range->second.last)
      errors.push_back(Utf16ToUtf8(d.file) + ": " + Utf16ToUtf8(d.name) + " = " + std::to_string(d.value) +
                       " lies outside the range of its header");
  }
  return errors;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: rccheck FOLDER...\n");
    return 2;
  }
  ui::LoadResourceFolder(Utf8ToUtf16(argv[1]));
  for (int i = 2; i < argc; ++i) ui::AddResourceFolder(Utf8ToUtf16(argv[i]));
  std::vector<std::string> errors;
  for (const std::u16string& e : ui::ResourceErrors()) errors.push_back(Utf16ToUtf8(e));
  for (const std::string& e : CheckRanges(ui::ResourceDefines())) errors.push_back(e);
  for (const std::string& e : errors) std::fprintf(stderr, "rccheck: %s\n", e.c_str());
  return errors.empty() ? 0 : 1;
}
