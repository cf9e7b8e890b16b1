/*
 * Reads an XML text into a tree of elements by recursive descent. Parse empties the root and hands
 * it to a CXmlReader, whose Document method skips what may precede the root, reads the root with
 * Element, and accepts only comments, processing instructions and blanks after it. Element calls
 * itself for each child. All steps share one position that only moves forward and one error text;
 * the first failure ends the parse, and Document adds the byte position to its message.
 */
#include "engine/storages/online/OnlineStorageXml.h"

#include <cstdint>

#include "platform/win32/CodePage.h"

namespace {

// Bounds the recursion of Element and with it the use of the call stack: the root has depth 0,
// depth 63 is still read, and 64 is refused.
constexpr int kMaxDepth = 64;

// Good for one pass over a text it does not own. m_Pos never exceeds the text's size, and m_Error
// stays empty until something fails; SkipMisc and SkipProlog return nothing, so their callers have
// to look at m_Error.
class CXmlReader {
 public:
  explicit CXmlReader(std::string_view text) : m_Text(text) {}

  bool Document(COnlineStorageXml::CElement& root, std::string& error) {
    SkipProlog();
    if (!m_Error.empty()) return Fail(error);
    // An empty text ends up here as well, because At() gives '\0' past the end.
    if (At() != '<') {
      m_Error = "no root element";
      return Fail(error);
    }
    if (!Element(root, 0)) return Fail(error);
    SkipMisc();
    if (!m_Error.empty()) return Fail(error);
    if (m_Pos < m_Text.size()) {
      m_Error = "text after the root element";
      return Fail(error);
    }
    return true;
  }

 private:
  bool Fail(std::string& error) {
    error = m_Error + " (at byte " + std::to_string(m_Pos) + ")";
    return false;
  }
  // A zero byte in the text looks the same as its end, so loops that run to the end compare m_Pos
  // with the size too.
  char At(size_t ahead = 0) const { return m_Pos + ahead < m_Text.size() ? m_Text[m_Pos + ahead] : '\0'; }
  // Near the end substr gives a shorter piece, which compares unequal, so no length test is
  // needed.
  bool StartsWith(std::string_view what) const { return m_Text.substr(m_Pos, what.size()) == what; }
  void SkipBlanks() {
    while (m_Pos < m_Text.size() && (At() == ' ' || At() == '\t' || At() == '\r' || At() == '\n')) ++m_Pos;
  }
  // Moves past `end`; false at the end of the text.
  bool SkipPast(std::string_view end) {
    // When the end is not found m_Pos stays put, and the error then points at the start of the
    // open markup.
    const size_t found = m_Text.find(end, m_Pos);
    if (found == std::string_view::npos) {
      m_Error = "unterminated markup";
      return false;
    }
    m_Pos = found + end.size();
    return true;
  }
  // Comments, processing instructions and blanks between elements.
  void SkipMisc() {
    for (;;) {
      SkipBlanks();
      if (StartsWith("<!--")) {
        // Returning on failure is needed: m_Pos has not moved, so the loop would meet the same
        // opening again without end.
        if (!SkipPast("-->")) return;
      } else if (StartsWith("<?")) {
        if (!SkipPast("?>")) return;
      } else {
        return;
      }
    }
  }
  void SkipProlog() {
    // A byte-order mark may lead the text.
    if (StartsWith("\xEF\xBB\xBF")) m_Pos += 3;
    SkipMisc();
    // An unterminated comment also begins with "<!"; the test of m_Error lets it keep its own
    // message.
    if (m_Error.empty() && StartsWith("<!")) m_Error = "a document type declaration is not accepted";
  }
  static bool IsNameChar(char c) {
    // Wider than XML's own rule for names: whatever is not a separator counts, so the bytes of
    // UTF-8 letters pass.
    return c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/' && c != '>' && c != '=' &&
           c != '<' && c != '"' && c != '\'';
  }
  bool Name(std::string& name) {
    const size_t start = m_Pos;
    while (m_Pos < m_Text.size() && IsNameChar(At())) ++m_Pos;
    if (m_Pos == start) {
      m_Error = "a name is missing";
      return false;
    }
    std::string_view full = m_Text.substr(start, m_Pos - start);
    // Only the part after the last colon is kept: "s3:Key" becomes "Key", and "s3:" is an error.
    const size_t colon = full.rfind(':');
    name.assign(colon == std::string_view::npos ? full : full.substr(colon + 1));
    if (name.empty()) {
      m_Error = "a name is missing after its prefix";
      return false;
    }
    return true;
  }
  // Attributes are read over, quoted values included.
  bool SkipAttributes(bool& empty) {
    for (;;) {
      SkipBlanks();
      // At the end of the text this is '\0', which no name can start with, so Name fails and the
      // loop ends. A '/' without '>' after it ends the same way.
      const char c = At();
      if (c == '>') {
        ++m_Pos;
        empty = false;
        return true;
      }
      if (c == '/' && At(1) == '>') {
        m_Pos += 2;
        empty = true;
        return true;
      }
      std::string ignored;
      if (!Name(ignored)) return false;
      SkipBlanks();
      if (At() != '=') {
        m_Error = "an attribute has no value";
        return false;
      }
      ++m_Pos;
      SkipBlanks();
      const char quote = At();
      if (quote != '"' && quote != '\'') {
        m_Error = "an attribute value is not quoted";
        return false;
      }
      // Looks for the same kind of quote that opened the value, so a '>' or the other quote inside
      // it does not end the tag.
      const size_t end = m_Text.find(quote, m_Pos + 1);
      if (end == std::string_view::npos) {
        m_Error = "unterminated attribute value";
        return false;
      }
      m_Pos = end + 1;
    }
  }
  bool Entity(std::string& out) {
    const size_t end = m_Text.find(';', m_Pos);
    // Counted from the '&', so a name has at most 11 characters. A stray '&' whose next semicolon
    // is far away is thus an error and does not swallow the text between.
    if (end == std::string_view::npos || end - m_Pos > 12) {
      m_Error = "a bad entity reference";
      return false;
    }
    const std::string_view name = m_Text.substr(m_Pos + 1, end - m_Pos - 1);
    m_Pos = end + 1;
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      uint32_t code = 0;
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) {
        m_Error = "a bad character reference";
        return false;
      }
      for (char c : digits) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
        // Testing code before it is multiplied keeps it within 32 bits: the largest value let
        // through, 0x10FFFF, grows to 0x10FFFFF at most. For "&#x41;" code becomes 4, then 4 * 16
        // + 1 = 65, the letter A.
        if (v < 0 || code > 0x10FFFF) {
          m_Error = "a bad character reference";
          return false;
        }
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      // Zero and the surrogate range are no characters in XML, and surrogates have no valid UTF-8
      // form.
      if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        m_Error = "a bad character reference";
        return false;
      }
      AppendUtf8(out, static_cast<char32_t>(code));
    } else {
      m_Error = "an unknown entity";
      return false;
    }
    return true;
  }
  // Expects m_Pos on the '<' of the opening tag and, on success, leaves it just behind the
  // element's end.
  bool Element(COnlineStorageXml::CElement& element, int depth) {
    if (depth >= kMaxDepth) {
      m_Error = "elements nested too deeply";
      return false;
    }
    ++m_Pos;  // '<'
    if (!Name(element.Name)) return false;
    bool empty = false;
    if (!SkipAttributes(empty)) return false;
    // For "<a/>" there is no closing tag to look for; Text and Children stay empty.
    if (empty) return true;
    for (;;) {
      if (m_Pos >= m_Text.size()) {
        m_Error = "the element <" + element.Name + "> is not closed";
        return false;
      }
      const char c = At();
      if (c == '&') {
        if (!Entity(element.Text)) return false;
      } else if (c != '<') {
        // Takes plain text in one piece up to the next markup or entity. The pieces around
        // children are joined, so "<a>x<b/>y</a>" has the text "xy", and blanks between children
        // are kept in it.
        const size_t next = m_Text.find_first_of("<&", m_Pos);
        const size_t end = next == std::string_view::npos ? m_Text.size() : next;
        element.Text.append(m_Text.substr(m_Pos, end - m_Pos));
        m_Pos = end;
      } else if (StartsWith("</")) {
        m_Pos += 2;
        std::string name;
        if (!Name(name)) return false;
        if (name != element.Name) {
          m_Error = "</" + name + "> closes <" + element.Name + ">";
          return false;
        }
        SkipBlanks();
        if (At() != '>') {
          m_Error = "a closing tag is not ended";
          return false;
        }
        ++m_Pos;
        return true;
      } else if (StartsWith("<!--")) {
        if (!SkipPast("-->")) return false;
      } else if (StartsWith("<![CDATA[")) {
        // 9 is the length of "<![CDATA[", and after SkipPast m_Pos stands 3 past the content. For
        // an empty section at position 0 that makes 12 - 3 - 9 = 0 characters. Entities in it are
        // not resolved.
        const size_t start = m_Pos + 9;
        if (!SkipPast("]]>")) return false;
        element.Text.append(m_Text.substr(start, m_Pos - 3 - start));
      } else if (StartsWith("<?")) {
        if (!SkipPast("?>")) return false;
      } else if (StartsWith("<!")) {
        // Comments and CDATA begin with "<!" too, so they must be tested before this branch or
        // they would be refused.
        m_Error = "a declaration inside an element";
        return false;
      } else {
        element.Children.emplace_back();
        // The reference to the new child stays valid during the call, because the recursion adds
        // only to the child's own list and not to this one.
        if (!Element(element.Children.back(), depth + 1)) return false;
      }
    }
  }

  std::string_view m_Text;
  size_t m_Pos = 0;
  std::string m_Error;
};

}  // namespace

const COnlineStorageXml::CElement* COnlineStorageXml::CElement::Child(std::string_view name) const {
  for (const CElement& child : Children)
    if (child.Name == name) return &child;
  return nullptr;
}

std::string COnlineStorageXml::CElement::ChildText(std::string_view name) const {
  const CElement* child = Child(name);
  // An absent child and an empty one give the same result; Child() tells them apart.
  return child ? child->Text : std::string();
}

bool COnlineStorageXml::Parse(std::string_view text, CElement& root, std::string& error) {
  // Needed because Element appends to Text and Children. After a failure root holds whatever was
  // read before the error, so it is a whole document only when true is returned.
  root = CElement();
  return CXmlReader(text).Document(root, error);
}
