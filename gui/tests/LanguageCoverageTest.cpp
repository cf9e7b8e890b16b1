// Every language text and advice the program's code asks for by number is
// there: a number missing from the English language files (or an advice id
// missing from the manual's advice pages) fails the build's tests, whichever
// subsystem folder uses it.
//
// The code is scanned as text. A number counts when it is
//  - the first argument of ShowMessageById, ShowMessage, ShowInfoMessage,
//    AskQuestion or GetMessage written as a literal, or
//  - the value of a constant whose name ends in "Text", "Question" or
//    "Message" (kCloseText = 472), the house rule for numbers kept in names;
//  - for advice ids: the second argument of a ShowAdvice... call written as a
//    literal, or a constant whose name ends in "Advice".
// Tests are left out: they bring their own language files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gui/AdviseDatabase.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "testing/TestText.h"
#include "util/PathUtil.h"

namespace {

namespace fs = std::filesystem;

const char* const kFolders[] = {"util", "gui", "shell", "sets", "runs", "storage", "recovery", "tools", "agentless",
                                "exchange", "engine"};

// Text of a source file with its comments and string literals blanked, so
// that a number in a comment or a text counts for nothing.
std::string CodeOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str(), out;
  out.reserve(text.size());
  enum { kCode, kLine, kBlock, kString, kChar } state = kCode;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '/' && next == '/') state = kLine, out += ' ';
        else if (c == '/' && next == '*') state = kBlock, out += ' ';
        else if (c == '"') state = kString, out += '"';
        else if (c == '\'') state = kChar, out += ' ';
        else out += c;
        break;
      case kLine:
        if (c == '\n') state = kCode, out += '\n';
        break;
      case kBlock:
        if (c == '*' && next == '/') state = kCode, ++i;
        break;
      case kString:
        if (c == '\\') ++i;
        else if (c == '"') state = kCode, out += '"';
        break;
      case kChar:
        if (c == '\\') ++i;
        else if (c == '\'') state = kCode;
        break;
    }
  }
  return out;
}

using Uses = std::map<int, std::vector<std::string>>;

void Collect(const std::string& code, const std::string& file, const std::regex& pattern, Uses& uses) {
  for (std::sregex_iterator it(code.begin(), code.end(), pattern), end; it != end; ++it) {
    const int line = 1 + static_cast<int>(std::count(code.begin(), code.begin() + it->position(0), '\n'));
    uses[std::stoi((*it)[it->size() - 1].str())].push_back(file + ":" + std::to_string(line));
  }
}

void Scan(Uses& texts, Uses& advices) {
  static const std::regex textCall(
      R"(\b(?:ShowMessageById|ShowMessage|ShowInfoMessage|AskQuestion|GetMessage)\s*\(\s*(\d+)\s*[,)])");
  static const std::regex textConstant(R"(\bconstexpr\s+(?:int|UINT|unsigned|int32_t)\s+\w+(?:Text|Question|Message)\s*=\s*(\d+)\s*;)");
  static const std::regex adviceCall(R"(\bShowAdvice\w*\s*\(\s*[^,()]+,\s*(\d+)\s*[,)])");
  static const std::regex adviceConstant(R"(\bconstexpr\s+(?:int|UINT|unsigned|int32_t)\s+\w+Advice\s*=\s*(\d+)\s*;)");
  const fs::path root(OV_SOURCE_DIR);
  for (const char* folder : kFolders) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
      const std::string relative = fs::relative(path, root).string();
      if (relative.find("/tests/") != std::string::npos || relative.find("/fuzz/") != std::string::npos) continue;
      const std::string code = CodeOf(path);
      Collect(code, relative, textCall, texts);
      Collect(code, relative, textConstant, texts);
      Collect(code, relative, adviceCall, advices);
      Collect(code, relative, adviceConstant, advices);
    }
  }
}

TEST(LanguageCoverageTest, EveryTextNumberTheCodeUsesIsInTheEnglishFiles) {
  // The file beside the tests is the packed one the programs ship.
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  CLangManager lang;
  const BOOL loaded = lang.Load(GetProgramFolderFileName(_T("ENGLISH.lng")));
  g_pfnLangFilePreprocess = nullptr;
  ASSERT_TRUE(loaded) << "the packed language file is built beside the tests";
  ASSERT_FALSE(lang.GetMessage(472).IsEmpty()) << "the packed language file was not read as such";
  Uses texts, advices;
  Scan(texts, advices);
  ASSERT_FALSE(texts.empty()) << "the scan found no number at all: the patterns no longer match the code";
  for (const auto& [number, where] : texts) {
    const KString key = KString::GetStringFromANSI(std::to_string(number).c_str());
    if (!lang.FindKeyInNamedBlock(_T("MessageStrings"), key)) {
      std::string places;
      for (const std::string& w : where) places += " " + w;
      ADD_FAILURE() << "language text " << number << " is missing from the English files; used at" << places;
    }
  }
}

// What a person meets as the program's settings store (the tree roots of
// the sources, the saved files and the viewer, the questions and results of
// writing saved settings back) names it for what it is here: the program's
// own store, not a "registry" that this system does not have.
TEST(LanguageCoverageTest, TheSettingsStoreIsNamedForWhatItIsHere) {
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  CLangManager lang;
  const BOOL loaded = lang.Load(GetProgramFolderFileName(_T("ENGLISH.lng")));
  g_pfnLangFilePreprocess = nullptr;
  ASSERT_TRUE(loaded);
  for (int number : {2062, 2521, 43239, 2077, 2584, 180, 3474, 3478, 43180, 43181, 43182, 43183}) {
    SCOPED_TRACE(number);
    const KString key = KString::GetStringFromANSI(std::to_string(number).c_str());
    CLangIdentInfo* item = lang.FindKeyInNamedBlock(_T("MessageStrings"), key);
    ASSERT_NE(item, nullptr);
    KString text = item->m_strValue;
    text.MakeLower();
    EXPECT_LT(text.Find(_T("registry")), 0) << ov::test::ToUtf8(item->m_strValue);
  }
}

// The English texts come in parts, one per subsystem, joined at build time;
// a number two parts give different texts would mean one thing to one
// subsystem and another to the next, whichever part is joined last.
TEST(LanguageCoverageTest, NoNumberHasTwoEnglishTexts) {
  const fs::path folder = fs::path(OV_SOURCE_DIR) / "resources" / "lang";
  std::vector<fs::path> parts = {folder / "ENGLISH.lng"};
  for (const auto& entry : fs::directory_iterator(folder / "english"))
    if (entry.path().extension() == ".lng") parts.push_back(entry.path());
  std::map<std::string, std::pair<std::string, std::string>> seen;  // block/key -> text, part
  for (const fs::path& part : parts) {
    std::ifstream in(part, std::ios::binary);
    std::string line, block;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("BLOCK ", 0) == 0) {
        block = line.substr(6);
        continue;
      }
      const size_t equals = line.find('=');
      if (block.empty() || equals == std::string::npos || equals == 0 || line[0] == ';' || line[0] == '#') continue;
      const std::string key = block + "/" + line.substr(0, equals), text = line.substr(equals + 1);
      const auto [at, added] = seen.emplace(key, std::make_pair(text, part.filename().string()));
      if (!added && at->second.first != text)
        ADD_FAILURE() << key << " is \"" << at->second.first << "\" in " << at->second.second << " and \"" << text
                      << "\" in " << part.filename().string();
    }
  }
  EXPECT_GT(seen.size(), 500u) << "the language parts were not found";
}

TEST(LanguageCoverageTest, EveryAdviceTheCodeShowsIsInTheAdvicePages) {
  CAdviseDatabase pages;
  const fs::path manual = fs::path(OV_SOURCE_DIR) / "resources" / "manual";
  ASSERT_TRUE(pages.Load(KString::GetStringFromANSI(manual.string().c_str(), CP_UTF8), nullptr));
  Uses texts, advices;
  Scan(texts, advices);
  for (const auto& [id, where] : advices) {
    // Negative, zero and language ids have no page of their own.
    if (id <= 0 || id >= static_cast<int>(CAdviseDatabase::kLanguageIdBase)) continue;
    if (pages.GetAdvice(static_cast<unsigned>(id)).IsEmpty()) {
      std::string places;
      for (const std::string& w : where) places += " " + w;
      ADD_FAILURE() << "advice " << id << " has no text in the manual's advice pages; used at" << places;
    }
  }
}

}  // namespace
