/*
 * Turns the text of an online storage address into its parts and builds request URLs from them.
 * Parse works from the outside in: scheme, account and bucket, prefix and folder, options,
 * endpoint, and last the defaults of the kind, which depend on all before. The getters only join
 * the fields Parse filled in, so they are meaningful after it returned TRUE. The bucket goes into
 * either the host name or the path, and GetOrigin and GetContainerPath must agree on which through
 * PathStyle.
 */
#include "engine/storages/online/OnlineStorageAddress.h"

#include <cctype>
#include <cstring>

#include "engine/storages/BackupStorageHolder.h"
#include "util/CaseTables.h"
#include "util/NativeText.h"

namespace {


// Only the text is lowered, so the prefix has to be given in lower case.
bool AddressStartsNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Removes the character and spaces from both ends in any mixture: " /a/b/ " becomes "a/b". What
// lies between stays as it is.
std::string TrimAddress(std::string text, char what) {
  while (!text.empty() && (text.front() == what || text.front() == ' ')) text.erase(0, 1);
  while (!text.empty() && (text.back() == what || text.back() == ' ')) text.pop_back();
  return text;
}

// Empty text gives FALSE, so callers use this to catch a missing name as well.
bool AddressAllOf(const std::string& text, const char* extra, bool upper) {
  for (unsigned char c : text)
    if (!(islower(c) || isdigit(c) || (upper && isupper(c)) || (c && strchr(extra, c)))) return false;
  return !text.empty();
}

// Percent-decodes an option's value; false for a bad escape.
bool DecodeOption(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there, so "%4" at the end and "%2G" are refused, while "a%2Fb" gives
    // "a/b". A '+' stays a plus and is not read as a space.
    if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return true;
}

}  // namespace

// Looks at the prefix only; whether the rest is usable is for Parse to find out. A null text gives
// KIND_NONE.
COnlineStorageAddress::EKind COnlineStorageAddress::GetKind(const TCHAR* server) {
  if (!server) return KIND_NONE;
  KString text = server;
  text.TrimLeft();
  auto starts = [&text](const TCHAR* prefix) {
    const int n = KStrLen(prefix);
    return text.GetLength() >= n && CompareStringsNoCase(text.Left(n), prefix) == 0;
  };
  if (starts(CBackupStorageHolder::STORAGE_PREFIX_AMAZON)) return KIND_S3;
  if (starts(CBackupStorageHolder::STORAGE_PREFIX_GOOGLE)) return KIND_GOOGLE;
  if (starts(CBackupStorageHolder::STORAGE_PREFIX_AZURE)) return KIND_AZURE;
  return KIND_NONE;
}

std::string COnlineStorageAddress::Encode(const std::string& text, bool keepSlash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 8);
  // Read as unsigned, so that bytes above 127 give an index from 0 to 15 below. A space (0x20)
  // becomes "%20", a '+' (0x2B) "%2B".
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

BOOL COnlineStorageAddress::Parse(const KString& serverText, const KString& folderText, KString& error) {
  *this = COnlineStorageAddress();
  // With '\0' as the character, only spaces and zero bytes are trimmed; slashes are kept for the
  // scheme test.
  std::string text = TrimAddress(NativeText(serverText), '\0');
  auto fail = [&](const std::string& why) {
    error = KString::GetStringFromANSI(("The online storage address \"" + m_strShown + "\" cannot be used: " + why).c_str(),
                                       CP_UTF8);
    return FALSE;
  };
  // The options are cut off first, because the slashes of an endpoint's URL would otherwise be
  // taken for the prefix. Messages show only the part before the '?'.
  const size_t question = text.find('?');
  m_strShown = text.substr(0, question);
  const std::string options = question == std::string::npos ? std::string() : text.substr(question + 1);
  std::string rest;
  if (AddressStartsNoCase(text, "s3://")) {
    Kind = KIND_S3;
    rest = m_strShown.substr(5);
  } else if (AddressStartsNoCase(text, "gs://")) {
    Kind = KIND_GOOGLE;
    rest = m_strShown.substr(5);
  } else if (AddressStartsNoCase(text, "azure://")) {
    Kind = KIND_AZURE;
    rest = m_strShown.substr(8);
  } else {
    return fail("it does not begin with s3://, gs:// or azure://");
  }
  rest = TrimAddress(rest, '/');
  // Takes the next name off the front: "backups//pc1" gives "backups" and leaves "pc1". When
  // nothing is left it gives an empty name, which AddressAllOf then refuses.
  auto take = [&rest]() {
    const size_t slash = rest.find('/');
    std::string part = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : TrimAddress(rest.substr(slash + 1), '/');
    return part;
  };
  if (Kind == KIND_AZURE) {
    Account = take();
    if (!AddressAllOf(Account, "", false)) return fail("the account name is missing or not of lower-case letters and digits");
  }
  Bucket = take();
  if (Kind == KIND_AZURE ? !AddressAllOf(Bucket, "-", false) : !AddressAllOf(Bucket, "-._", true))
    return fail(Kind == KIND_AZURE ? "the container name is missing or not of lower-case letters, digits and '-'"
                                   : "the bucket name is missing or holds characters a bucket name cannot");
  if (rest.find("//") != std::string::npos) return fail("the prefix holds an empty folder name");
  // Doubled slashes in the folder are joined into one, while in the address they are an error.
  // Prefix "pc1" and folder "/daily//full/" give the root "pc1/daily/full".
  std::string folder = TrimAddress(NativeText(folderText), '/');
  while (folder.find("//") != std::string::npos) folder.replace(folder.find("//"), 2, "/");
  Root = rest.empty() ? folder : folder.empty() ? rest : rest + "/" + folder;
  // The added slashes let a "." or ".." at either end be found like one in the middle.
  for (const char* bad : {"/../", "/./"})
    if (("/" + Root + "/").find(bad) != std::string::npos) return fail("the prefix holds \".\" or \"..\"");

  std::string endpoint, style;
  size_t start = 0;
  while (start < options.size()) {
    size_t end = options.find('&', start);
    if (end == std::string::npos) end = options.size();
    const std::string pair = options.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name = pair.substr(0, eq), value;
    // The missing '=' is tested first, since there is no value to decode then. "endpoint=" with
    // nothing after it passes and counts as not given.
    if (eq == std::string::npos || !DecodeOption(pair.substr(eq + 1), value)) return fail("the option \"" + name + "\" has no value");
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name == "endpoint") endpoint = value;
    else if (name == "region" && Kind != KIND_AZURE) Region = value;
    else if (name == "style" && Kind != KIND_AZURE) style = value;
    else return fail("the option \"" + name + "\" is not known");
  }
  if (!Region.empty() && !AddressAllOf(Region, "-_", true)) return fail("the region is not a region name");
  if (!style.empty() && style != "path" && style != "virtual") return fail("the style is neither path nor virtual");

  if (!endpoint.empty()) {
    CustomEndpoint = true;
    if (AddressStartsNoCase(endpoint, "http://")) {
      Tls = false;
      endpoint.erase(0, 7);
    } else if (AddressStartsNoCase(endpoint, "https://")) {
      endpoint.erase(0, 8);
    } else if (endpoint.find("://") != std::string::npos) {
      return fail("the endpoint is neither http nor https");
    }
    const size_t slash = endpoint.find('/');
    BasePath = slash == std::string::npos ? std::string() : "/" + TrimAddress(endpoint.substr(slash + 1), '/');
    // "host/" leaves a lone slash; clearing it keeps GetContainerPath from producing "//".
    if (BasePath == "/") BasePath.clear();
    std::string hostPort = endpoint.substr(0, slash);
    // "[v6]:port", "host:port" or "host"
    size_t colon = hostPort.rfind(':');
    // A colon before the ']' belongs to the IPv6 address: "[::1]" has no port, while "[::1]:9000"
    // has port 9000.
    if (colon != std::string::npos && hostPort.find(']') != std::string::npos && colon < hostPort.find(']'))
      colon = std::string::npos;
    Host = hostPort.substr(0, colon);
    if (colon != std::string::npos) {
      const std::string port = hostPort.substr(colon + 1);
      // At most five digits, so stoi cannot overflow; 99999 gets through here and fails the range
      // test.
      if (port.empty() || port.size() > 5 || !AddressAllOf(port, "", false) || port.find_first_not_of("0123456789") != std::string::npos)
        return fail("the endpoint's port is not a number");
      Port = std::stoi(port);
      if (Port <= 0 || Port > 65535) return fail("the endpoint's port is out of range");
    }
    if (Host.empty() || !AddressAllOf(Host, "-._[]:", true)) return fail("the endpoint names no usable host");
    for (char c : BasePath)
      if (c == '?' || c == '#' || c == ' ' || c == '@') return fail("the endpoint's path holds characters it cannot");
  }
  switch (Kind) {
    case KIND_S3:
      // The region must be settled before the host, which is built from it: eu-central-1 gives
      // "s3.eu-central-1.amazonaws.com".
      if (Region.empty()) Region = "us-east-1";
      if (Host.empty()) Host = "s3." + Region + ".amazonaws.com";
      // A given style wins over both reasons for the path form, a custom endpoint and a dot in the
      // bucket name.
      PathStyle = style.empty() ? (CustomEndpoint || Bucket.find('.') != std::string::npos) : style == "path";
      break;
    case KIND_GOOGLE:
      if (Region.empty()) Region = "auto";
      if (Host.empty()) Host = "storage.googleapis.com";
      PathStyle = style.empty() ? true : style == "path";
      break;
    case KIND_AZURE:
      if (Host.empty()) Host = Account + ".blob.core.windows.net";
      PathStyle = true;
      break;
    default:
      break;
  }
  // Reached only with style=virtual. A wildcard certificate covers a single label, so
  // "my.bucket.HOST" would fail its check; over plain http the name is allowed.
  if (!PathStyle && Bucket.find('.') != std::string::npos && Tls)
    return fail("a bucket name with dots needs the path style over TLS");
  return TRUE;
}

std::string COnlineStorageAddress::GetOrigin() const {
  std::string origin = Tls ? "https://" : "http://";
  origin += PathStyle ? Host : Bucket + "." + Host;
  if (Port) origin += ":" + std::to_string(Port);
  return origin;
}

std::string COnlineStorageAddress::GetContainerPath() const {
  // In virtual style the bucket is already in the host name and must not appear here again.
  return PathStyle ? BasePath + "/" + Encode(Bucket, false) : BasePath;
}

std::string COnlineStorageAddress::GetObjectPath(const std::string& key) const {
  // Slashes in the key stay as separators; in the bucket's name above they would be encoded.
  return GetContainerPath() + "/" + Encode(key, true);
}

std::string COnlineStorageAddress::GetContainerUrl() const {
  const std::string path = GetContainerPath();
  // In virtual style without a base path the path is empty, and a request needs at least "/".
  return GetOrigin() + (path.empty() ? "/" : path);
}

std::string COnlineStorageAddress::GetObjectUrl(const std::string& key) const {
  // Expects the full key, as GetKey makes it; the root is not added here.
  return GetOrigin() + GetObjectPath(key);
}
