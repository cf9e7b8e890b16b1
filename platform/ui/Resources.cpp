// The resource-script reader. The scripts follow the shape of a Windows
// resource script: #define headers for the numbers, then DIALOGEX, MENU,
// TOOLBAR, ACCELERATORS, STRINGTABLE and file statements (BITMAP, ICON,
// CURSOR, AVI, PNG) whose file names are relative to the script.

#include "platform/ui/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <mutex>
#include <set>

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Core.h"

namespace ui {
namespace {

// A resource is found by number or by upper-case name.
struct Key {
  // An id of -1 with a name marks a named resource; a numbered one leaves the name empty. Ordering
  // compares the name only when the ids are equal, so named resources sort among themselves.
  int id = -1;
  QString name;
  bool operator<(const Key& o) const { return id != o.id ? id < o.id : name < o.name; }
};

// Everything read from the scripts. LoadResourceFolder replaces it as a whole, while
// AddResourceFolder adds to it.
struct Store {
  std::u16string folder;
  std::vector<std::u16string> errors;
  std::map<QString, int> symbols;
  // Where each name and each resource was first given ("file:line"), so
  // that a second one is reported instead of silently replacing it.
  std::map<QString, QString> symbolOrigins;
  // Keyed by kind as well as by key, so a dialog and a menu may share one number.
  std::map<std::pair<QString, Key>, QString> resourceOrigins;
  // Keeps the defines in the order they were read, which the sorted symbols map loses.
  std::vector<ResourceDefine> symbolList;
  // Canonical paths, so one file reached by two spellings or through a link counts once.
  std::set<QString> filesRead;
  std::set<QString> foldersRead;
  std::map<Key, DialogTemplate> dialogs;
  std::map<Key, std::vector<MenuTemplateItem>> menus;
  std::map<Key, ToolbarTemplate> toolbars;
  std::map<Key, std::vector<ACCEL>> accels;
  std::map<QString, std::map<Key, QString>> files;  // type -> name -> path
  std::map<UINT, std::u16string> strings;
  bool loaded = false;
};

// The store is never deleted, so it can still be used while other static objects are being
// destroyed at exit.
Store& S() {
  static auto* s = new Store();
  return *s;
}
// Recursive because EnsureLoaded holds it while calling LoadResourceFolder, which locks it again
// on the same thread.
std::recursive_mutex g_mutex;

// The built-in names that scripts may use without defining them, built on first use. Number looks
// here last, so a script's own #define of the same name wins.
const std::map<QString, DWORD>& Constants() {
  static const std::map<QString, DWORD> k = [] {
    std::map<QString, DWORD> m;
    auto add = [&](const char* n, DWORD v) { m[QString::fromLatin1(n)] = v; };
// The # operator takes the argument unexpanded, so a constant that is itself a macro is still
// entered under its name, and name and value come from one token.
#define C(x) add(#x, static_cast<DWORD>(x))
    C(WS_OVERLAPPED); C(WS_POPUP); C(WS_CHILD); C(WS_MINIMIZE); C(WS_VISIBLE); C(WS_DISABLED);
    C(WS_CLIPSIBLINGS); C(WS_CLIPCHILDREN); C(WS_MAXIMIZE); C(WS_CAPTION); C(WS_BORDER); C(WS_DLGFRAME);
    C(WS_VSCROLL); C(WS_HSCROLL); C(WS_SYSMENU); C(WS_THICKFRAME); C(WS_GROUP); C(WS_TABSTOP);
    C(WS_MINIMIZEBOX); C(WS_MAXIMIZEBOX); C(WS_OVERLAPPEDWINDOW); C(WS_POPUPWINDOW); C(WS_CHILDWINDOW);
    C(WS_EX_DLGMODALFRAME); C(WS_EX_TOPMOST); C(WS_EX_ACCEPTFILES); C(WS_EX_TRANSPARENT); C(WS_EX_TOOLWINDOW);
    C(WS_EX_WINDOWEDGE); C(WS_EX_CLIENTEDGE); C(WS_EX_CONTROLPARENT); C(WS_EX_STATICEDGE); C(WS_EX_APPWINDOW);
    C(DS_ABSALIGN); C(DS_SYSMODAL); C(DS_3DLOOK); C(DS_FIXEDSYS); C(DS_NOFAILCREATE); C(DS_LOCALEDIT);
    C(DS_SETFONT); C(DS_MODALFRAME); C(DS_NOIDLEMSG); C(DS_SETFOREGROUND); C(DS_CONTROL); C(DS_CENTER);
    C(DS_CENTERMOUSE); C(DS_CONTEXTHELP); C(DS_SHELLFONT);
    C(BS_PUSHBUTTON); C(BS_DEFPUSHBUTTON); C(BS_CHECKBOX); C(BS_AUTOCHECKBOX); C(BS_RADIOBUTTON); C(BS_3STATE);
    C(BS_AUTO3STATE); C(BS_GROUPBOX); C(BS_AUTORADIOBUTTON); C(BS_OWNERDRAW); C(BS_LEFTTEXT); C(BS_ICON);
    C(BS_BITMAP); C(BS_LEFT); C(BS_RIGHT); C(BS_CENTER); C(BS_TOP); C(BS_BOTTOM); C(BS_VCENTER); C(BS_PUSHLIKE);
    C(BS_MULTILINE); C(BS_NOTIFY); C(BS_FLAT);
    C(ES_LEFT); C(ES_CENTER); C(ES_RIGHT); C(ES_MULTILINE); C(ES_UPPERCASE); C(ES_LOWERCASE); C(ES_PASSWORD);
    C(ES_AUTOVSCROLL); C(ES_AUTOHSCROLL); C(ES_NOHIDESEL); C(ES_OEMCONVERT); C(ES_READONLY); C(ES_WANTRETURN);
    C(ES_NUMBER);
    C(SS_LEFT); C(SS_CENTER); C(SS_RIGHT); C(SS_ICON); C(SS_BLACKRECT); C(SS_GRAYRECT); C(SS_WHITERECT);
    C(SS_BLACKFRAME); C(SS_GRAYFRAME); C(SS_WHITEFRAME); C(SS_SIMPLE); C(SS_LEFTNOWORDWRAP); C(SS_OWNERDRAW);
    C(SS_BITMAP); C(SS_ETCHEDHORZ); C(SS_ETCHEDVERT); C(SS_ETCHEDFRAME); C(SS_NOPREFIX); C(SS_NOTIFY);
    C(SS_CENTERIMAGE); C(SS_SUNKEN); C(SS_ENDELLIPSIS); C(SS_PATHELLIPSIS); C(SS_WORDELLIPSIS);
    C(LBS_NOTIFY); C(LBS_SORT); C(LBS_NOREDRAW); C(LBS_MULTIPLESEL); C(LBS_OWNERDRAWFIXED);
    C(LBS_OWNERDRAWVARIABLE); C(LBS_HASSTRINGS); C(LBS_USETABSTOPS); C(LBS_NOINTEGRALHEIGHT);
    C(LBS_MULTICOLUMN); C(LBS_WANTKEYBOARDINPUT); C(LBS_EXTENDEDSEL); C(LBS_DISABLENOSCROLL); C(LBS_NOSEL); C(LBS_STANDARD);
    C(CBS_SIMPLE); C(CBS_DROPDOWN); C(CBS_DROPDOWNLIST); C(CBS_OWNERDRAWFIXED); C(CBS_AUTOHSCROLL); C(CBS_SORT);
    C(CBS_HASSTRINGS); C(CBS_NOINTEGRALHEIGHT);
    C(LVS_ICON); C(LVS_REPORT); C(LVS_SMALLICON); C(LVS_LIST); C(LVS_SINGLESEL); C(LVS_SHOWSELALWAYS);
    C(LVS_SORTASCENDING); C(LVS_SORTDESCENDING); C(LVS_SHAREIMAGELISTS); C(LVS_NOLABELWRAP); C(LVS_AUTOARRANGE);
    C(LVS_EDITLABELS); C(LVS_OWNERDRAWFIXED); C(LVS_OWNERDATA); C(LVS_NOSCROLL); C(LVS_NOCOLUMNHEADER);
    C(LVS_NOSORTHEADER);
    C(TVS_HASBUTTONS); C(TVS_HASLINES); C(TVS_LINESATROOT); C(TVS_EDITLABELS); C(TVS_DISABLEDRAGDROP);
    C(TVS_SHOWSELALWAYS); C(TVS_CHECKBOXES); C(TVS_TRACKSELECT); C(TVS_SINGLEEXPAND); C(TVS_INFOTIP);
    C(TVS_FULLROWSELECT); C(TVS_NOSCROLL); C(TVS_NOHSCROLL);
    C(TCS_BOTTOM); C(TCS_BUTTONS); C(TCS_MULTILINE); C(TCS_FIXEDWIDTH);
    C(TBS_AUTOTICKS); C(TBS_VERT); C(TBS_HORZ); C(TBS_TOP); C(TBS_BOTTOM); C(TBS_BOTH); C(TBS_NOTICKS);
    C(UDS_WRAP); C(UDS_SETBUDDYINT); C(UDS_ALIGNRIGHT); C(UDS_ALIGNLEFT); C(UDS_AUTOBUDDY); C(UDS_ARROWKEYS);
    C(UDS_HORZ); C(UDS_NOTHOUSANDS);
    C(PBS_SMOOTH); C(PBS_VERTICAL); C(PBS_MARQUEE);
    C(ACS_CENTER); C(ACS_TRANSPARENT); C(ACS_AUTOPLAY); C(ACS_TIMER);
    C(DTS_UPDOWN); C(DTS_SHOWNONE); C(DTS_SHORTDATEFORMAT); C(DTS_LONGDATEFORMAT); C(DTS_TIMEFORMAT);
    C(IDOK); C(IDCANCEL); C(IDABORT); C(IDRETRY); C(IDIGNORE); C(IDYES); C(IDNO); C(IDCLOSE); C(IDHELP);
    C(IDC_STATIC);
    C(VK_BACK); C(VK_TAB); C(VK_RETURN); C(VK_ESCAPE); C(VK_SPACE); C(VK_PRIOR); C(VK_NEXT); C(VK_END);
    C(VK_HOME); C(VK_LEFT); C(VK_UP); C(VK_RIGHT); C(VK_DOWN); C(VK_INSERT); C(VK_DELETE); C(VK_F1); C(VK_F2);
    C(VK_F3); C(VK_F4); C(VK_F5); C(VK_F6); C(VK_F7); C(VK_F8); C(VK_F9); C(VK_F10); C(VK_F11); C(VK_F12);
#undef C
    return m;
  }();
  return k;
}

// ---- tokens ----
struct Lexer {
  // Splits the text into tokens on demand. The line count must follow every newline that pos
  // passes, since error messages and origins are built from it.
  QString text;
  qsizetype pos = 0;
  int line = 1;
  QString file;

  // Newlines and comments count as space, so a statement may run over several lines. RestOfLine is
  // what makes a directive end with its line.
  void SkipSpace() {
    while (pos < text.size()) {
      QChar c = text[pos];
      if (c == '\n') ++line, ++pos;
      else if (c.isSpace()) ++pos;
      else if (text.mid(pos, 2) == "//") {
        while (pos < text.size() && text[pos] != '\n') ++pos;
      } else if (text.mid(pos, 2) == "/*") {
        qsizetype end = text.indexOf("*/", pos + 2);
        // Newlines inside a block comment still count as lines. A comment that is never closed
        // runs to the end of the text.
        for (qsizetype i = pos; i < (end < 0 ? text.size() : end); ++i)
          if (text[i] == '\n') ++line;
        pos = end < 0 ? text.size() : end + 2;
      } else {
        break;
      }
    }
  }
  // Skips space first, so a file that ends in blank lines or a comment is at its end, and a false
  // result means Next has a token to give.
  bool AtEnd() {
    SkipSpace();
    return pos >= text.size();
  }
  QString Peek() {
    // Next may cross newlines, so the line is put back together with the position; otherwise those
    // lines would be counted twice.
    qsizetype save = pos;
    int saveLine = line;
    QString t = Next();
    pos = save, line = saveLine;
    return t;
  }
  // A token: a quoted string (returned with its quote), a word, a number or
  // one punctuation character.
  QString Next() {
    SkipSpace();
    if (pos >= text.size()) return {};
    QChar c = text[pos];
    if (c == '"') {
      // The opening quote stays in the token as a mark for IsString, and the closing one is
      // dropped. That keeps a quoted word apart from the same word used as a keyword; Unquote
      // removes the mark.
      QString out = "\"";
      ++pos;
      while (pos < text.size()) {
        QChar d = text[pos++];
        if (d == '"') {
          // Two quotes in a row stand for one inside the string, so "a""b" reads as a"b.
          if (pos < text.size() && text[pos] == '"') {
            out += '"', ++pos;
            continue;
          }
          return out;
        }
        if (d == '\\' && pos < text.size()) {
          QChar e = text[pos++];
          out += e == 'n' ? QChar('\n') : e == 't' ? QChar('\t') : e == 'r' ? QChar('\r') : e;
          continue;
        }
        if (d == '\n') ++line;
        out += d;
      }
      return out;
    }
    // The leading # and - belong to the word, so #define and -1 are single tokens. A dot is taken
    // after the first character, which keeps an unquoted file name such as a.bmp whole.
    if (c.isLetterOrNumber() || c == '_' || c == '#' || c == '-' || c == '$') {
      qsizetype start = pos++;
      while (pos < text.size() && (text[pos].isLetterOrNumber() || text[pos] == '_' || text[pos] == '.'))
        ++pos;
      return text.mid(start, pos - start);
    }
    ++pos;
    return QString(c);
  }
  // Stops before the newline and leaves it for SkipSpace, which counts it.
  QString RestOfLine() {
    qsizetype end = text.indexOf('\n', pos);
    if (end < 0) end = text.size();
    QString r = text.mid(pos, end - pos);
    pos = end;
    return r.trimmed();
  }
};

bool IsString(const QString& t) { return t.startsWith('"'); }
QString Unquote(const QString& t) { return IsString(t) ? t.mid(1) : t; }

class Parser {
 public:
  // Reads the whole file at once and marks it as read before Run starts, so headers that include
  // each other don't recurse without end. If the file can't be opened, the error is recorded and
  // the text stays empty, so Run does nothing.
  Parser(Store& s, const QString& file) : s_(s) {
    QFile f(file);
    lex_.file = file;
    s_.filesRead.insert(QFileInfo(file).canonicalFilePath());
    if (f.open(QIODevice::ReadOnly)) lex_.text = QString::fromUtf8(f.readAll());
    else Error(QString("cannot read %1").arg(file));
    dir_ = QFileInfo(file).absolutePath();
  }

  // Takes one statement per round. Directives and STRINGTABLE are recognised by their first token;
  // other statements start with a name or number followed by their kind.
  void Run() {
    while (!lex_.AtEnd()) {
      QString t = lex_.Next();
      if (t == "#define") {
        QString name = lex_.Next();
        QString value = lex_.RestOfLine();
        bool ok = false;
        long v = Number(value, &ok);
        // A define without a numeric value, such as an include guard, is passed over without an
        // error. The value may be the name of a symbol read earlier.
        if (!ok) continue;
        auto first = s_.symbolOrigins.find(name);
        // The first value stays in force, even if the second is the same; the repeat is reported.
        if (first != s_.symbolOrigins.end()) {
          Error(QString("%1 is defined again (first at %2)").arg(name, first->second));
          continue;
        }
        s_.symbols[name] = static_cast<int>(v);
        s_.symbolOrigins[name] = Here();
        s_.symbolList.push_back({detail::ToU16(name), static_cast<int>(v), detail::ToU16(lex_.file)});
        continue;
      }
      if (t == "#include") {
        // Taken relative to the file that holds the #include, not to the folder being loaded. The
        // nested parser writes to the same store, so its symbols are known to the lines that
        // follow.
        QString inc = QDir(dir_).filePath(Unquote(lex_.Next()));
        // A header included by several scripts is read once, as a guarded
        // header would be.
        if (!s_.filesRead.count(QFileInfo(inc).canonicalFilePath())) Parser(s_, inc).Run();
        continue;
      }
      // Conditional directives are passed over like the rest, so the lines between #if and #endif
      // are read whatever the condition says.
      if (t.startsWith('#')) {
        lex_.RestOfLine();
        continue;
      }
      if (t == "STRINGTABLE") {
        StringTable();
        continue;
      }
      Key key = MakeKey(t);
      QString kind = lex_.Next().toUpper();
      // DIALOG and DIALOGEX are claimed as one kind, as are MENU and MENUEX, because each pair
      // fills the same map. A refused statement must still be skipped, or its body would be read
      // as new statements.
      if (!Claim(kind == "DIALOGEX" ? "DIALOG" : kind == "MENUEX" ? "MENU" : kind, key, t)) {
        SkipStatement(kind);
        continue;
      }
      if (kind == "DIALOG" || kind == "DIALOGEX") Dialog(key);
      else if (kind == "MENU" || kind == "MENUEX") s_.menus[key] = MenuBody();
      else if (kind == "TOOLBAR") Toolbar(key);
      else if (kind == "ACCELERATORS") Accelerators(key);
      else if (kind == "BITMAP" || kind == "ICON" || kind == "CURSOR" || kind == "AVI" || kind == "PNG")
        s_.files[kind][key] = QDir(dir_).filePath(Unquote(lex_.Next()));
      else {
        Error(QString("unknown statement %1 %2").arg(t, kind));
        SkipBlock();
      }
    }
  }

 private:
  QString Here() const { return QString("%1:%2").arg(QFileInfo(lex_.file).fileName()).arg(lex_.line); }

  // Records that this script gives the resource; false (and an error) when
  // another statement gave it already.
  bool Claim(const QString& kind, const Key& key, const QString& token) {
    // emplace leaves an existing entry alone, so the error can name the place of the first
    // statement.
    auto [it, fresh] = s_.resourceOrigins.emplace(std::make_pair(kind, key), Here());
    if (!fresh) Error(QString("%1 %2 is given again (first at %3)").arg(kind, token, it->second));
    return fresh;
  }

  // Passes over the body of a statement that is not taken.
  void SkipStatement(const QString& kind) {
    // These statements have one operand and no block. Looking for a BEGIN after them would swallow
    // the statement that follows.
    static const QStringList fileKinds = {"BITMAP", "ICON", "CURSOR", "AVI", "PNG"};
    if (fileKinds.contains(kind)) {
      lex_.Next();
      return;
    }
    while (!lex_.AtEnd() && lex_.Peek() != "BEGIN" && lex_.Peek() != "{") lex_.Next();
    SkipBlock();
  }

  void Error(const QString& what) {
    s_.errors.push_back(detail::ToU16(QString("%1:%2: %3").arg(lex_.file).arg(lex_.line).arg(what)));
  }

  // Tries hexadecimal, decimal, the scripts' symbols and then the built-in constants, after
  // removing enclosing parentheses: (0x10) gives 16. Decimal text with a leading zero stays
  // decimal, so 010 is 10. On failure *ok is false and the result is 0.
  long Number(const QString& token, bool* ok) {
    QString t = token.trimmed();
    while (t.startsWith('(') && t.endsWith(')')) t = t.mid(1, t.size() - 2).trimmed();
    *ok = true;
    if (t.startsWith("0x", Qt::CaseInsensitive)) return static_cast<long>(t.mid(2).toULong(ok, 16));
    bool isNum = false;
    long v = t.toLong(&isNum);
    if (isNum) return v;
    auto sym = s_.symbols.find(t);
    if (sym != s_.symbols.end()) return sym->second;
    auto c = Constants().find(t);
    // Going through int keeps the sign of a negative constant: 0xFFFFFFFF in the table comes back
    // as -1 even where long has 64 bits. Casting the result to DWORD restores the same 32 bits.
    if (c != Constants().end()) return static_cast<long>(static_cast<int>(c->second));
    *ok = false;
    return 0;
  }

  // A token that resolves to a number gives a numbered key, and otherwise its upper-case text is
  // the name. The result depends on the symbols known at this moment, which is why headers must be
  // read before the scripts that use them.
  Key MakeKey(const QString& token) {
    bool ok = false;
    long v = Number(token, &ok);
    if (ok) return Key{static_cast<int>(v), {}};
    return Key{-1, Unquote(token).toUpper()};
  }

  // A number or an expression of constants joined by '|' ("NOT X" removes X).
  long Expr(DWORD* removed = nullptr) {
    // Values are joined with OR. Those after NOT go to *removed, because the caller may add
    // default bits later and must clear them at the end; without a pointer they are dropped.
    long value = 0;
    while (true) {
      QString t = lex_.Next();
      bool negate = false;
      if (t.compare("NOT", Qt::CaseInsensitive) == 0) negate = true, t = lex_.Next();
      bool ok = false;
      long v;
      // A minus sign set apart from its number arrives as its own token; -1 written together is
      // already handled by Number.
      if (t == "-") v = -Number(lex_.Next(), &ok);
      else v = Number(t, &ok);
      // An unknown name is reported and adds no bits, and reading goes on.
      if (!ok) Error(QString("unknown value %1").arg(t));
      if (negate) {
        if (removed) *removed |= static_cast<DWORD>(v);
      } else {
        value |= v;
      }
      // Peeking leaves the token after the expression, such as a comma or the next keyword, for
      // the caller.
      if (lex_.Peek() != "|") break;
      lex_.Next();
    }
    return value;
  }

  // Takes a comma if one is next. Callers ignore the result where the comma is a mere separator,
  // and test it where it announces an optional operand.
  bool Comma() {
    if (lex_.Peek() == ",") {
      lex_.Next();
      return true;
    }
    return false;
  }

  void Expect(const QString& what) {
    QString t = lex_.Next();
    if (t.compare(what, Qt::CaseInsensitive) != 0) Error(QString("expected %1, found %2").arg(what, t));
  }

  bool Begin() {
    QString t = lex_.Next();
    if (t == "BEGIN" || t == "{") return true;
    Error(QString("expected BEGIN, found %1").arg(t));
    return false;
  }
  bool IsEnd(const QString& t) { return t == "END" || t == "}"; }
  // Counts nested blocks, as popups inside a menu have, and returns after the END that closes the
  // outermost one.
  void SkipBlock() {
    int depth = 0;
    while (!lex_.AtEnd()) {
      QString t = lex_.Next();
      if (t == "BEGIN" || t == "{") ++depth;
      else if (IsEnd(t) && --depth <= 0) return;
    }
  }

  void Dialog(const Key& key) {
    DialogTemplate d;
    d.id = key.id;
    d.name = detail::ToU16(key.name);
    d.x = static_cast<int>(Expr());
    Comma();
    d.y = static_cast<int>(Expr());
    Comma();
    d.cx = static_cast<int>(Expr());
    Comma();
    d.cy = static_cast<int>(Expr());
    // The style used when the script has no STYLE line. A STYLE line replaces it entirely instead
    // of adding to it.
    d.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
    while (!lex_.AtEnd()) {
      // Only peeked at, so that BEGIN is still there for Begin below.
      QString t = lex_.Peek().toUpper();
      if (t == "BEGIN" || t == "{") break;
      lex_.Next();
      if (t == "STYLE") d.style = static_cast<DWORD>(Expr());
      else if (t == "EXSTYLE") d.exStyle = static_cast<DWORD>(Expr());
      else if (t == "CAPTION") d.caption = detail::ToU16(Unquote(lex_.Next()));
      else if (t == "CLASS") d.className = detail::ToU16(Unquote(lex_.Next()));
      else if (t == "MENU") lex_.Next();
      else if (t == "FONT") {
        d.pointSize = static_cast<int>(Expr());
        Comma();
        d.fontFace = detail::ToU16(Unquote(lex_.Next()));
        // The values after the face are optional, each announced by its comma. The one after the
        // italic flag is read to keep the position right, then dropped.
        if (Comma()) d.weight = static_cast<int>(Expr());
        if (Comma()) d.italic = Expr() != 0;
        if (Comma()) Expr();
      } else {
        Error(QString("unknown dialog option %1").arg(t));
      }
    }
    // Without a BEGIN the dialog isn't stored.
    if (!Begin()) return;
    while (!lex_.AtEnd()) {
      QString t = lex_.Next();
      if (IsEnd(t)) break;
      DialogItem item;
      if (!Control(t.toUpper(), &item)) continue;
      d.items.push_back(std::move(item));
    }
    s_.dialogs[key] = std::move(d);
  }

  // One control statement of a dialog.
  bool Control(const QString& kind, DialogItem* item) {
    // What a short control statement implies: its window class, its default style and whether a
    // text comes before the id.
    struct Shape {
      const char* kind;
      const char16_t* cls;
      DWORD style;
      bool hasText;
    };
    static const Shape kShapes[] = {
        {"LTEXT", u"Static", SS_LEFT | WS_GROUP, true},
        {"RTEXT", u"Static", SS_RIGHT | WS_GROUP, true},
        {"CTEXT", u"Static", SS_CENTER | WS_GROUP, true},
        {"PUSHBUTTON", u"Button", BS_PUSHBUTTON | WS_TABSTOP, true},
        {"DEFPUSHBUTTON", u"Button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
        {"CHECKBOX", u"Button", BS_CHECKBOX | WS_TABSTOP, true},
        {"AUTOCHECKBOX", u"Button", BS_AUTOCHECKBOX | WS_TABSTOP, true},
        {"STATE3", u"Button", BS_3STATE | WS_TABSTOP, true},
        {"AUTO3STATE", u"Button", BS_AUTO3STATE | WS_TABSTOP, true},
        {"RADIOBUTTON", u"Button", BS_RADIOBUTTON, true},
        {"AUTORADIOBUTTON", u"Button", BS_AUTORADIOBUTTON, true},
        {"GROUPBOX", u"Button", BS_GROUPBOX, true},
        {"EDITTEXT", u"Edit", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
        {"COMBOBOX", u"ComboBox", WS_TABSTOP, false},
        {"LISTBOX", u"ListBox", LBS_NOTIFY | WS_BORDER | WS_TABSTOP, false},
        {"ICON", u"Static", SS_ICON, true},
    };
    DWORD removed = 0;
    // The general form names its class and puts the style before the position. The short forms
    // take the class from the table and may give a style after the size.
    if (kind == "CONTROL") {
      item->text = detail::ToU16(Unquote(lex_.Next()));
      Comma();
      item->id = static_cast<int>(Expr());
      Comma();
      item->className = detail::ToU16(Unquote(lex_.Next()));
      Comma();
      item->style = WS_CHILD | WS_VISIBLE | static_cast<DWORD>(Expr(&removed));
      Comma();
    } else {
      const Shape* shape = nullptr;
      for (const Shape& s : kShapes)
        if (kind == s.kind) shape = &s;
      if (!shape) {
        Error(QString("unknown control %1").arg(kind));
        // Drops the operands on this line, so they aren't taken for further controls.
        lex_.RestOfLine();
        return false;
      }
      item->className = shape->cls;
      if (shape->hasText) {
        item->text = detail::ToU16(Unquote(lex_.Next()));
        Comma();
      }
      item->id = static_cast<int>(Expr());
      Comma();
      item->style = WS_CHILD | WS_VISIBLE | shape->style;
    }
    item->x = static_cast<int>(Expr());
    Comma();
    item->y = static_cast<int>(Expr());
    // The size may be left out, in which case the item keeps the values it was created with.
    if (Comma()) item->cx = static_cast<int>(Expr());
    if (Comma()) item->cy = static_cast<int>(Expr());
    if (kind != "CONTROL" && Comma()) item->style |= static_cast<DWORD>(Expr(&removed));
    if (Comma()) item->exStyle = static_cast<DWORD>(Expr());
    // Done last, so NOT also clears the defaults added above. An LTEXT with NOT WS_GROUP loses the
    // WS_GROUP from the table, and NOT WS_VISIBLE gives a hidden control.
    item->style &= ~removed;
    return true;
  }

  // Reads one BEGIN to END level and calls itself for a POPUP, so each call consumes exactly its
  // own block and the nesting of the result follows the script.
  std::vector<MenuTemplateItem> MenuBody() {
    std::vector<MenuTemplateItem> items;
    if (!Begin()) return items;
    while (!lex_.AtEnd()) {
      QString t = lex_.Next().toUpper();
      if (IsEnd(t)) break;
      MenuTemplateItem item;
      if (t == "POPUP") {
        item.text = detail::ToU16(Unquote(lex_.Next()));
        item.flags = MF_POPUP;
        while (Comma()) item.flags |= Option(lex_.Next());
        item.children = MenuBody();
      } else if (t == "MENUITEM") {
        QString first = lex_.Next();
        // A quoted text still carries its quote mark here, so an item labelled "Separator" isn't
        // mistaken for the keyword.
        if (first.toUpper() == "SEPARATOR") {
          item.flags = MF_SEPARATOR;
        } else {
          item.text = detail::ToU16(Unquote(first));
          Comma();
          item.id = static_cast<UINT>(Expr());
          while (Comma()) item.flags |= Option(lex_.Next());
        }
      } else {
        Error(QString("unknown menu statement %1").arg(t));
        continue;
      }
      items.push_back(std::move(item));
    }
    return items;
  }

  // Turns an option word into its menu flag. Words it doesn't know add nothing and aren't
  // reported.
  UINT Option(const QString& t) {
    QString u = t.toUpper();
    if (u == "CHECKED") return MF_CHECKED;
    if (u == "GRAYED") return MF_GRAYED;
    if (u == "INACTIVE") return MF_DISABLED;
    if (u == "MENUBREAK") return MF_MENUBREAK;
    if (u == "MENUBARBREAK") return MF_MENUBARBREAK;
    if (u == "HELP") return 0;
    return 0;
  }

  void Toolbar(const Key& key) {
    ToolbarTemplate tb;
    tb.cx = static_cast<int>(Expr());
    Comma();
    tb.cy = static_cast<int>(Expr());
    if (!Begin()) return;
    while (!lex_.AtEnd()) {
      QString t = lex_.Next().toUpper();
      if (IsEnd(t)) break;
      // A separator is stored as 0 in the same list, which keeps the order of the buttons, so 0
      // can't serve as a button's command.
      if (t == "BUTTON") tb.buttons.push_back(static_cast<UINT>(Expr()));
      else if (t == "SEPARATOR") tb.buttons.push_back(0);
      else Error(QString("unknown toolbar statement %1").arg(t));
    }
    s_.toolbars[key] = std::move(tb);
  }

  void Accelerators(const Key& key) {
    std::vector<ACCEL> table;
    if (!Begin()) return;
    while (!lex_.AtEnd()) {
      QString t = lex_.Next();
      if (IsEnd(t)) break;
      ACCEL a{};
      bool ascii = IsString(t);
      QString keyText = Unquote(t);
      // "^C" means Ctrl+C: the key becomes C in upper case, which is also the virtual-key code of
      // a letter, and both flags are set.
      if (ascii && keyText.startsWith('^') && keyText.size() == 2) {
        a.key = static_cast<WORD>(keyText[1].toUpper().unicode());
        a.fVirt = FVIRTKEY | FCONTROL;
      } else if (ascii) {
        // Without VIRTKEY the key is a character code, so its case matters and is kept.
        a.key = keyText.isEmpty() ? 0 : keyText[0].unicode();
      } else {
        bool ok = false;
        a.key = static_cast<WORD>(Number(t, &ok));
        if (!ok) Error(QString("unknown key %1").arg(t));
      }
      Comma();
      a.cmd = static_cast<WORD>(Expr());
      while (Comma()) {
        QString o = lex_.Next().toUpper();
        // Other words are passed over and leave the flags as they are.
        if (o == "VIRTKEY") a.fVirt |= FVIRTKEY;
        else if (o == "CONTROL") a.fVirt |= FCONTROL;
        else if (o == "SHIFT") a.fVirt |= FSHIFT;
        else if (o == "ALT") a.fVirt |= FALT;
        else if (o == "NOINVERT") a.fVirt |= FNOINVERT;
      }
      // Has to wait until the options are read, since VIRTKEY comes after the key. "a" with
      // VIRTKEY changes from 97 to 65, the virtual-key code of A.
      if ((a.fVirt & FVIRTKEY) && ascii) a.key = static_cast<WORD>(QChar(a.key).toUpper().unicode());
      table.push_back(a);
    }
    s_.accels[key] = std::move(table);
  }

  void StringTable() {
    while (!lex_.AtEnd() && lex_.Peek() != "BEGIN" && lex_.Peek() != "{") lex_.Next();
    if (!Begin()) return;
    while (!lex_.AtEnd()) {
      QString t = lex_.Next();
      if (IsEnd(t)) break;
      bool ok = false;
      long id = Number(t, &ok);
      if (!ok) Error(QString("unknown string id %1").arg(t));
      Comma();
      QString text = Unquote(lex_.Next());
      // Strings are claimed by number across all tables, so an id repeated in another STRINGTABLE
      // is reported and the first text stays.
      if (Claim("STRING", Key{static_cast<int>(id), {}}, t)) s_.strings[static_cast<UINT>(id)] = detail::ToU16(text);
    }
  }

  Store& s_;
  Lexer lex_;
  QString dir_;
};

// Reads the scripts of one folder into the store: headers first, so that
// scripts find the numbers they name.
void ReadFolder(Store& store, const QString& folder) {
  QDir dir(folder);
  // Recorded so that AddResourceFolder can tell that this folder has been read.
  store.foldersRead.insert(dir.canonicalPath());
  // Sorting by name makes the reading order, and so which of two equal defines counts as the
  // first, the same on each run. A header already pulled in by an #include is skipped.
  for (const QString& h : dir.entryList({"*.h"}, QDir::Files, QDir::Name))
    if (!store.filesRead.count(QFileInfo(dir.filePath(h)).canonicalFilePath())) Parser(store, dir.filePath(h)).Run();
  for (const QString& rc : dir.entryList({"*.rc"}, QDir::Files, QDir::Name))
    if (!store.filesRead.count(QFileInfo(dir.filePath(rc)).canonicalFilePath())) Parser(store, dir.filePath(rc)).Run();
}

// The program's own resources are those installed beside it.
void EnsureLoaded() {
  std::lock_guard lock(g_mutex);
  if (S().loaded) return;
  // Set before the search, so that when no folder is found the search isn't repeated at each
  // lookup.
  S().loaded = true;
  QStringList candidates;
  // The application's folder can be asked for only once a Qt application object exists. The link
  // /proc/self/exe gives the program's path without one.
  if (QCoreApplication::instance()) candidates << QCoreApplication::applicationDirPath() + "/resources";
  QFile self("/proc/self/exe");
  candidates << QFileInfo(self.symLinkTarget()).absolutePath() + "/resources";
  // The first folder that exists is loaded and the rest are ignored. If none exists, the store
  // stays empty.
  for (const QString& c : candidates)
    if (QDir(c).exists()) {
      LoadResourceFolder(detail::ToU16(c));
      return;
    }
}

// The counterpart of MakeKey for callers: takes a number packed in the pointer, "#123", a defined
// symbol or a plain name. Symbols match by exact case, plain names in any case. It reads the
// symbols, so the caller must hold g_mutex.
Key LookupKey(LPCWSTR nameOrId) {
  if (IS_INTRESOURCE(nameOrId)) return Key{static_cast<int>(reinterpret_cast<ULONG_PTR>(nameOrId)), {}};
  QString n = QString::fromUtf16(nameOrId);
  if (n.startsWith('#')) return Key{n.mid(1).toInt(), {}};
  auto sym = S().symbols.find(n);
  if (sym != S().symbols.end()) return Key{sym->second, {}};
  return Key{-1, n.toUpper()};
}

// Returns a pointer into the store, or null if nothing matches. It stays good when
// AddResourceFolder adds entries, because map nodes don't move and given resources aren't
// overwritten, but LoadResourceFolder destroys what it points to.
template <class M>
auto FindIn(M& map, LPCWSTR nameOrId) -> decltype(&map.begin()->second) {
  if (!nameOrId) return nullptr;
  EnsureLoaded();
  std::lock_guard lock(g_mutex);
  auto it = map.find(LookupKey(nameOrId));
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Replaces all that was loaded before, including added folders. The new store takes over even when
// there were errors; the result only says whether there were none.
bool LoadResourceFolder(const std::u16string& folder) {
  std::lock_guard lock(g_mutex);
  Store fresh;
  // Without this the next lookup would run EnsureLoaded and replace this folder with the program's
  // own.
  fresh.loaded = true;
  fresh.folder = folder;
  ReadFolder(fresh, detail::ToQ(folder));
  // Assigns into the same Store object, so references to its maps taken before the load, as the
  // Find functions do, then see the new content.
  S() = std::move(fresh);
  return S().errors.empty();
}

bool AddResourceFolder(const std::u16string& folder) {
  // The program's own resources must come first. Loaded later, they would replace the whole store
  // and lose the folder added here.
  EnsureLoaded();
  std::lock_guard lock(g_mutex);
  // Earlier errors remain in the list, so only growth during this call counts as failure. A folder
  // that was read before is skipped and gives true.
  size_t before = S().errors.size();
  if (!S().foldersRead.count(QDir(detail::ToQ(folder)).canonicalPath())) ReadFolder(S(), detail::ToQ(folder));
  return S().errors.size() == before;
}

std::vector<ResourceDefine> ResourceDefines() {
  EnsureLoaded();
  std::lock_guard lock(g_mutex);
  return S().symbolList;
}

// The folder given to the last LoadResourceFolder; adding folders doesn't change it. It is empty
// if none was loaded.
const std::u16string& ResourceFolder() {
  EnsureLoaded();
  return S().folder;
}
// Errors of added folders are appended to the same list, and LoadResourceFolder starts a new one.
const std::vector<std::u16string>& ResourceErrors() {
  EnsureLoaded();
  return S().errors;
}
const DialogTemplate* FindDialogTemplate(LPCWSTR n) { return FindIn(S().dialogs, n); }
const std::vector<MenuTemplateItem>* FindMenuTemplate(LPCWSTR n) { return FindIn(S().menus, n); }
const ToolbarTemplate* FindToolbarTemplate(LPCWSTR n) { return FindIn(S().toolbars, n); }
const std::vector<ACCEL>* FindAcceleratorTemplate(LPCWSTR n) { return FindIn(S().accels, n); }

// The type is matched in any case, because kinds are stored in upper case. An empty result means
// that the type or the name is unknown.
std::u16string FindResourceFile(const char16_t* type, LPCWSTR nameOrId) {
  EnsureLoaded();
  std::lock_guard lock(g_mutex);
  auto t = S().files.find(QString::fromUtf16(type).toUpper());
  if (t == S().files.end() || !nameOrId) return {};
  auto it = t->second.find(LookupKey(nameOrId));
  return it == t->second.end() ? std::u16string() : detail::ToU16(it->second);
}

// text may be null to ask only whether the string exists; it is left untouched when the id is
// unknown.
bool FindResourceString(UINT id, std::u16string* text) {
  EnsureLoaded();
  std::lock_guard lock(g_mutex);
  auto it = S().strings.find(id);
  if (it == S().strings.end()) return false;
  if (text) *text = it->second;
  return true;
}

// Knows the names defined by the scripts and headers, matched by exact case, but not the built-in
// constants that Number also accepts.
bool ResourceSymbol(const std::u16string& name, int* value) {
  EnsureLoaded();
  std::lock_guard lock(g_mutex);
  auto it = S().symbols.find(detail::ToQ(name));
  if (it == S().symbols.end()) return false;
  if (value) *value = it->second;
  return true;
}

}  // namespace ui
