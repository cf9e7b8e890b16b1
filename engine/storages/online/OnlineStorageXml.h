#pragma once
// COnlineStorageXml: the XML answers of the online storages (S3's listings,
// upload identities and errors; Azure Blob's listings and errors) read into
// a tree of elements. Only what those answers use is read: elements, their
// text, the five predefined entities and character references, comments,
// CDATA and the XML declaration. Attributes are skipped; a name's namespace
// prefix is dropped. A document type declaration is refused (no entity of a
// server's making is ever expanded), and so is nesting deeper than 64
// levels: bad input is an error, never a crash or a blow-up.
#include <string>
#include <string_view>
#include <vector>

class COnlineStorageXml {
 public:
  struct CElement {
    std::string Name;
    std::string Text;  // the element's own text, entities resolved
    std::vector<CElement> Children;

    // The first child of that name, or null.
    const CElement* Child(std::string_view name) const;
    // The text of the first child of that name ("" when there is none).
    std::string ChildText(std::string_view name) const;
  };

  // The document's root element. False with the reason when the text is
  // not a well-formed document of that kind.
  static bool Parse(std::string_view text, CElement& root, std::string& error);
};
