#pragma once
// The file-name extensions this system knows, from the shared-mime-info
// database (the place of HKEY_CLASSES_ROOT's extension keys elsewhere):
// each simple "*.ext" pattern of its globs, with the MIME type it names and
// that type's English description.
#include <string>
#include <vector>

struct MimeExtension {
  std::string extension;    // ".png"
  std::string mimeType;     // "image/png"
  std::string description;  // "PNG image"; empty when the type has none
};

// The extensions of the database in `folder` (the system's by default),
// each once (its first, strongest pattern), in the order of the globs file.
// Empty when the database cannot be read.
std::vector<MimeExtension> ListMimeExtensions(const std::string& folder = "/usr/share/mime");
