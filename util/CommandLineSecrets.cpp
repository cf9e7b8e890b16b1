#include "util/CommandLineSecrets.h"

#include <vector>

namespace {

struct CArgument {
  int Start = 0;  // in the command line
  KString Text;   // without its quotes
};

bool IsSpace(TCHAR c) { return c == ' ' || c == '\t'; }

// The arguments as the platform's command line splits them (blanks apart,
// double quotes keeping blanks in, a backslash before a quote taking it as
// it is), each with where it starts.
std::vector<CArgument> Arguments(const KString& line) {
  std::vector<CArgument> arguments;
  int i = 0;
  const int length = line.GetLength();
  while (i < length) {
    while (i < length && IsSpace(line[i])) ++i;
    if (i >= length) break;
    CArgument argument;
    argument.Start = i;
    bool quoted = false;
    for (; i < length && (quoted || !IsSpace(line[i])); ++i) {
      if (line[i] == '\\' && i + 1 < length && line[i + 1] == '"') {
        argument.Text += line[++i];
      } else if (line[i] == '"') {
        quoted = !quoted;
      } else {
        argument.Text += line[i];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

KString Lower(KString text) {
  text.MakeLower();
  return text;
}

// A name (no leading dashes) that says its value is a secret: one of these
// words in it, or at its end (as in "apikey", "accesskey").
bool IsSecretName(const KString& raw) {
  KString name = Lower(raw);
  int skip = 0;
  while (skip < name.GetLength() && (name[skip] == '-' || name[skip] == '/')) ++skip;
  name = name.Mid(skip);
  if (name.IsEmpty()) return false;
  for (const TCHAR* part : {_T("password"), _T("passwd"), _T("passphrase"), _T("secret"), _T("token"),
                            _T("credential"), _T("apikey"), _T("api_key"), _T("api-key"), _T("privatekey"),
                            _T("private_key"), _T("private-key")})
    if (name.Find(part) >= 0) return true;
  // Short words only as a whole word of the name ("db-pass", "auth",
  // "secret_key"), or "key" at its end.
  if (name.GetLength() >= 3 && name.Right(3) == _T("key")) return true;
  KString word;
  for (int i = 0; i <= name.GetLength(); ++i) {
    const TCHAR c = i < name.GetLength() ? name[i] : 0;
    if (c == '-' || c == '_' || c == '.' || c == 0) {
      for (const TCHAR* whole : {_T("pass"), _T("pwd"), _T("pw"), _T("auth"), _T("key")})
        if (word == whole) return true;
      word.Empty();
    } else {
      word += c;
    }
  }
  return false;
}

// Options whose next argument is a user, maybe with ":password".
bool IsUserOption(const KString& text) {
  const KString lower = Lower(text);
  return lower == _T("-u") || lower == _T("--user");
}

// Where the password of "scheme://user:pass@host" starts in the text, or -1.
int UrlPasswordAt(const KString& text) {
  const int scheme = text.Find(_T("://"));
  if (scheme <= 0) return -1;
  const int hostStart = scheme + 3;
  int end = hostStart;
  while (end < text.GetLength() && text[end] != '/' && text[end] != '?' && text[end] != '#') ++end;
  const KString authority = text.Mid(hostStart, end - hostStart);
  const int at = authority.ReverseFind(TCHAR('@'));
  if (at < 0) return -1;
  const int colon = authority.Left(at).Find(TCHAR(':'));
  return colon < 0 ? -1 : hostStart + colon + 1;
}

}  // namespace

KString MaskCommandLineSecrets(const KString& commandLine) {
  const std::vector<CArgument> arguments = Arguments(commandLine);
  // The program itself is kept as it is.
  for (size_t n = 1; n < arguments.size(); ++n) {
    const KString& text = arguments[n].Text;
    const KString before = commandLine.Left(arguments[n].Start);
    // The next argument is the secret: from its start on is hidden.
    auto hideNext = [&]() {
      return n + 1 < arguments.size() ? commandLine.Left(arguments[n + 1].Start) + HIDDEN_SECRET_TEXT
                                      : KString(commandLine);
    };
    const int url = UrlPasswordAt(text);
    if (url >= 0) return before + text.Left(url) + HIDDEN_SECRET_TEXT;
    int equals = 0;
    while (equals < text.GetLength() && text[equals] != '=' && text[equals] != ':') ++equals;
    if (equals == text.GetLength()) equals = -1;
    if (equals > 0 && IsSecretName(text.Left(equals))) return before + text.Left(equals + 1) + HIDDEN_SECRET_TEXT;
    if (equals > 0 && text[equals] == '=' && Lower(text.Left(equals)) == _T("--user") && text.Find(TCHAR(':')) > equals)
      return before + text.Left(text.Find(TCHAR(':')) + 1) + HIDDEN_SECRET_TEXT;
    // "-pxyz", an archiver's or a database client's password.
    if (text.GetLength() > 2 && text[0] == '-' && text[1] == 'p' && text[2] != '-')
      return before + _T("-p") + HIDDEN_SECRET_TEXT;
    if (text == _T("-p") || (equals < 0 && !text.IsEmpty() && text[0] == '-' && IsSecretName(text))) return hideNext();
    if (IsUserOption(text) && n + 1 < arguments.size() && arguments[n + 1].Text.Find(TCHAR(':')) > 0) {
      const KString& user = arguments[n + 1].Text;
      return commandLine.Left(arguments[n + 1].Start) + user.Left(user.Find(TCHAR(':')) + 1) + HIDDEN_SECRET_TEXT;
    }
  }
  return commandLine;
}
