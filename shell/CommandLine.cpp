/*
 * Splits the start line into arguments once, in the constructor, and answers the prefix and
 * anywhere tests from that result. IsWholeLine alone compares the unsplit line. The two other
 * tests leave the text that follows a switch to ArgumentFrom.
 */
#include "shell/CommandLine.h"

#include <string>

#include "platform/win32/Process.h"
#include "util/CharSet.h"

namespace {

// An empty prefix matches nothing, so an empty switch is never found.
BOOL StartsWith(const KString& text, const TCHAR* prefix) {
  const int length = KStrLen(prefix);
  return length > 0 && text.GetLength() >= length && text.Left(length) == prefix;
}

}  // namespace

CCommandLine::CCommandLine(const TCHAR* line) : m_strLine(line ? line : _T("")) {
  for (const std::u16string& arg : SplitCommandLineArgs(std::u16string_view(m_strLine, m_strLine.GetLength())))
    m_Args.emplace_back(arg.c_str());
}

// Null entries are skipped. The rest are joined into one line and split again by the constructor,
// so both ways of construction give the same kind of object.
CCommandLine CCommandLine::FromArguments(int argc, const char* const* argv) {
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) {
    if (!argv[i]) continue;
    // Arguments are bytes here; invalid UTF-8 keeps each byte as a code point.
    KString arg = KString::GetStringFromANSI(argv[i]);
    args.emplace_back(static_cast<const TCHAR*>(arg), static_cast<size_t>(arg.GetLength()));
  }
  return CCommandLine(JoinCommandLineArgs(args).c_str());
}

BOOL CCommandLine::IsWholeLine(const TCHAR* sw) const { return m_strLine == sw; }

BOOL CCommandLine::HasPrefix(const TCHAR* sw, KString* argument) const {
  if (m_Args.empty() || !StartsWith(m_Args[0], sw)) return FALSE;
  if (argument) *argument = ArgumentFrom(0, KStrLen(sw));
  return TRUE;
}

BOOL CCommandLine::FindSwitch(const TCHAR* sw, KString* argument) const {
  for (size_t i = 0; i < m_Args.size(); ++i) {
    if (!StartsWith(m_Args[i], sw)) continue;
    if (argument) *argument = ArgumentFrom(i, KStrLen(sw));
    return TRUE;
  }
  return FALSE;
}

// With "/G:a", "b", "c" and skip 3 the result grows from "a" to "a b" to "a b c". If nothing
// follows the switch in its own argument, no blank is put in front.
KString CCommandLine::ArgumentFrom(size_t index, int skip) const {
  KString result = m_Args[index].Mid(skip);
  for (size_t i = index + 1; i < m_Args.size(); ++i) {
    if (!result.IsEmpty()) result += _T(" ");
    result += m_Args[i];
  }
  return result;
}
