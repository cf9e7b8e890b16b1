/*
 * Answers MAPI folder requests by reading a Maildir's directories on disk at the time of the call.
 * CMaildirLocation turns a directory name into paths and sorted listings, and CMaildirFolder
 * builds its properties and table rows from them. A folder is known only by its location and its
 * directory name, with "" standing for the mailbox's root. Message rows take their properties from
 * CMaildirMessage, and opening an entry by identifier is passed on to CMaildirStore. The location
 * is const and shared with the objects opened from it.
 */
#include "platform/mapi/MaildirFolder.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/mapi/DovecotAcl.h"
#include "platform/mapi/EntryID.h"
#include "platform/mapi/MaildirMessage.h"
#include "platform/mapi/MaildirName.h"
#include "platform/mapi/MaildirStore.h"
#include "platform/mapi/MimeMessage.h"
#include "platform/mapi/RowTable.h"

namespace {

// Returns either the directories or the regular files of one directory, in whatever order readdir
// gives them, so callers sort where order matters. A directory that cannot be opened gives an
// empty list, not an error; a virtual parent folder therefore comes out as one without messages.
std::vector<std::string> ListNames(const std::string& folder, bool directories) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The entry's own type spares a status call for each message; a link, or
    // a file system that does not say, is asked about what it leads to.
    if (entry->d_type == DT_DIR || entry->d_type == DT_REG) {
      if ((entry->d_type == DT_DIR) == directories) names.push_back(name);
      continue;
    }
    struct stat st;
    // A link whose target is missing fails here and is left out.
    if (stat((folder + "/" + name).c_str(), &st) != 0) continue;
    if (directories ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

// The first bytes of an open file, enough for its header block. The first
// read is small: most header blocks end within it, and the rest of the
// message is read again when the message itself is.
std::string ReadHead(int fd) {
  std::string bytes;
  char buffer[16384];
  size_t chunk = 4096;
  // The limit is tested before a read, so the result can pass it: full reads add up to 4096, 20480
  // and on to 249856, and one more makes 266240.
  while (bytes.size() < 262144) {
    ssize_t n = read(fd, buffer, chunk);
    // End of file and a read error both end the loop, and the bytes gathered so far are returned.
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // All of the bytes are searched, not just the new ones, because the blank line may straddle
    // two reads.
    if (bytes.find("\n\n") != std::string::npos || bytes.find("\r\n\r\n") != std::string::npos) break;
    chunk = sizeof buffer;
  }
  return bytes;
}

// Splitting comes before decoding, so an escaped point stays within its level: ".A.b\2ec" shows as
// "b.c". The root's "" has no levels and gets an empty display name.
std::string DisplayNameOf(const std::string& directory) {
  std::vector<std::string> levels = SplitMaildirFolder(directory);
  return levels.empty() ? std::string() : DecodeMaildirLevel(levels.back());
}

}  // namespace

// Takes a name with or without its "cur/" part: with no slash, rfind gives npos, and npos + 1 is
// 0, so the whole string is kept. "cur/12.host:2,S" and "12.host" both give "12.host".
std::string MaildirBaseName(const std::string& file) {
  std::string name = file.substr(file.rfind('/') + 1);
  return name.substr(0, name.find(':'));
}

std::vector<std::string> CMaildirLocation::FolderDirectories() const {
  // The set sorts the names and drops repeats, since a parent can turn up as a directory and again
  // through each of its children.
  std::set<std::string> found;
  for (const std::string& name : ListNames(mailbox.folder, true)) {
    // Names without a leading point, such as cur, new and tmp, have no levels and are passed over.
    if (SplitMaildirFolder(name).empty()) continue;
    // A nested folder whose parent has no directory still hangs below it.
    for (size_t dot = name.find('.', 1); dot != std::string::npos; dot = name.find('.', dot + 1))
      found.insert(name.substr(0, dot));
    // For ".A.B.C" the loop above has added ".A" and ".A.B"; the full name completes the chain.
    found.insert(name);
  }
  return {found.begin(), found.end()};
}

std::vector<std::string> CMaildirLocation::MessageFiles(const std::string& directory) const {
  std::vector<std::string> files;
  std::string folder = FolderPath(directory);
  for (const char* sub : {"cur", "new"})
    for (const std::string& name : ListNames(folder + "/" + sub, false))
      if (name[0] != '.') files.push_back(std::string(sub) + "/" + name);
  // Each base name made once rather than twice in every comparison. The
  // order is the one the names' own sort gives: the same comparisons in the
  // same sequence, so that files of one base name keep their order too.
  std::vector<std::string> bases;
  bases.reserve(files.size());
  for (const std::string& file : files) bases.push_back(MaildirBaseName(file));
  // These are positions into both files and bases, so neither vector may be reordered before
  // sorted is filled.
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&bases](size_t a, size_t b) { return bases[a] < bases[b]; });
  std::vector<std::string> sorted;
  sorted.reserve(files.size());
  // Each position occurs once in order, so no string is moved from twice.
  for (size_t i : order) sorted.push_back(std::move(files[i]));
  return sorted;
}

CMaildirFolder::CMaildirFolder(std::shared_ptr<const CMaildirLocation> location, std::string directory)
    : m_location(std::move(location)), m_directory(std::move(directory)) {}

// The fields are positional: CMaildirStore::OpenEntry reads them back as 0, 1 and 2, so the order
// must change in both places or in neither.
std::string CMaildirFolder::EntryID(const CMaildirLocation& location, const std::string& directory) {
  return CEntryID(CEntryID::FOLDER, {location.server.Name(), location.mailbox.account, directory}).Bytes();
}

HRESULT CMaildirFolder::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMAPIProp) || IsEqualGUID(iid, IID_IMAPIFolder))
    return HandOut<IMAPIFolder>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

// Picks the direct subfolders by prefix and depth, keeping the order of the list. For ".A" the
// prefix ".A." keeps ".AB" out, and of ".A.B" and ".A.B.C" only the first has the required two
// levels. The list must include virtual parents, as FolderDirectories gives them, or a nested
// folder without a parent directory would appear nowhere.
std::vector<std::string> CMaildirFolder::Children(const std::vector<std::string>& all) const {
  std::vector<std::string> children;
  size_t depth = m_directory.empty() ? 0 : SplitMaildirFolder(m_directory).size();
  std::string prefix = m_directory.empty() ? "." : m_directory + ".";
  for (const std::string& name : all)
    if (name.rfind(prefix, 0) == 0 && SplitMaildirFolder(name).size() == depth + 1) children.push_back(name);
  return children;
}

CPropertyList CMaildirFolder::Properties() const {
  CPropertyList props;
  props.SetBinary(PR_ENTRYID, EntryID(*m_location, m_directory));
  props.SetLong(PR_OBJECT_TYPE, MAPI_FOLDER);
  props.SetString(PR_DISPLAY_NAME_A, DisplayNameOf(m_directory));
  props.SetLong(PR_FOLDER_TYPE, FOLDER_GENERIC);
  props.SetLong(PR_CONTENT_COUNT, static_cast<LONG>(m_location->MessageFiles(m_directory).size()));
  props.SetLong(PR_SUBFOLDERS, Children(m_location->FolderDirectories()).empty() ? 0 : 1);
  if (!m_directory.empty()) {
    // ".A.B" has its last point at 2, so its parent is ".A"; ".A" has it at 0, so its parent is
    // the root, named by "". The root itself gets no parent property.
    size_t dot = m_directory.rfind('.');
    props.SetBinary(PR_PARENT_ENTRYID, EntryID(*m_location, dot == 0 ? std::string() : m_directory.substr(0, dot)));
  }
  return props;
}

HRESULT CMaildirFolder::GetProps(SPropTagArray* tags, ULONG, ULONG* count, SPropValue** values) {
  return Properties().GetProps(tags, count, values);
}

HRESULT CMaildirFolder::OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG, IUnknown** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  *object = nullptr;
  if (tag != PR_ACL_TABLE) return MAPI_E_NO_SUPPORT;
  // A null iid is taken as a request for the one interface offered here.
  if (iid && !IsEqualGUID(*iid, IID_IExchangeModifyTable)) return E_NOINTERFACE;
  CDovecotAcl acl;
  HRESULT hr = acl.Load(m_location->FolderPath(m_directory), m_location->mailbox.displayName);
  // A folder without a permission file has no permission table.
  if (hr == MAPI_E_NOT_FOUND) return MAPI_E_NO_SUPPORT;
  if (FAILED(hr)) return hr;
  *object = static_cast<IExchangeModifyTable*>(new CAclModifyTable(acl, m_location->server.Name()));
  return S_OK;
}

HRESULT CMaildirFolder::GetContentsTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = nullptr;
  std::string folder = m_location->FolderPath(m_directory);
  // Tested first because MessageFiles gives an empty list for a folder it cannot open, which would
  // look like a folder without messages.
  if (access(folder.c_str(), R_OK | X_OK) != 0) return errno == ENOENT ? MAPI_E_NOT_FOUND : MAPI_E_NO_ACCESS;
  std::vector<CPropertyList> rows;
  for (const std::string& file : m_location->MessageFiles(m_directory)) {
    // One open serves the status and the header block; a file that cannot
    // be read is still listed, without its subject.
    const std::string path = folder + "/" + file;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // With a descriptor, status and header come from the same file even if its name changes
    // meanwhile; without one, the path is asked.
    if (fd >= 0 ? fstat(fd, &st) != 0 : stat(path.c_str(), &st) != 0) {
      if (fd >= 0) close(fd);
      continue;  // gone since it was listed
    }
    CPropertyList row = CMaildirMessage::BasicProperties(*m_location, m_directory, file, st);
    std::string head;
    if (fd >= 0) {
      head = ReadHead(fd);
      close(fd);
    }
    row.SetString(PR_SUBJECT_A, ReadMimeSubject(MimeHeaderBlock(head)));
    rows.push_back(std::move(row));
  }
  *table = new CRowTable(std::move(rows), {PR_ENTRYID, PR_SUBJECT_A, PR_MESSAGE_SIZE, PR_LAST_MODIFICATION_TIME,
                                           PR_RECORD_KEY, PR_MESSAGE_FLAGS});
  return S_OK;
}

HRESULT CMaildirFolder::GetHierarchyTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = nullptr;
  std::string folder = m_location->FolderPath(m_directory);
  if (access(folder.c_str(), R_OK | X_OK) != 0 && !m_directory.empty()) {
    // A virtual parent of a nested folder has no directory of its own.
    struct stat st;
    // A directory that exists but cannot be read is an access error. If stat fails, the listing
    // goes on: with ".A.B" on disk and no ".A", opening ".A" still shows its child.
    if (stat(folder.c_str(), &st) == 0) return MAPI_E_NO_ACCESS;
  }
  std::vector<std::string> all = m_location->FolderDirectories();
  std::vector<CPropertyList> rows;
  for (const std::string& child : Children(all)) {
    // A temporary used only to call Children; it must not be handed to a caller, who would release
    // it.
    CMaildirFolder sub(m_location, child);
    CPropertyList row;
    row.SetBinary(PR_ENTRYID, EntryID(*m_location, child));
    row.SetString(PR_DISPLAY_NAME_A, DisplayNameOf(child));
    // Checked against the same listing, so the mailbox is scanned for folders once, however many
    // rows there are.
    row.SetLong(PR_SUBFOLDERS, sub.Children(all).empty() ? 0 : 1);
    row.SetLong(PR_CONTENT_COUNT, static_cast<LONG>(m_location->MessageFiles(child).size()));
    row.SetLong(PR_FOLDER_TYPE, FOLDER_GENERIC);
    rows.push_back(std::move(row));
  }
  *table = new CRowTable(std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBFOLDERS, PR_CONTENT_COUNT});
  return S_OK;
}

HRESULT CMaildirFolder::OpenEntry(ULONG entryIdSize, ENTRYID* entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                                  IUnknown** object) {
  if (!entryId) {
    if (!object) return MAPI_E_INVALID_PARAMETER;
    // The caller gets a reference of its own to this same object.
    AddRef();
    *object = static_cast<IMAPIFolder*>(this);
    if (objectType) *objectType = MAPI_FOLDER;
    return S_OK;
  }
  // The identifier is resolved against the whole store, so an entry in another folder of the same
  // mailbox opens from here too.
  return CMaildirStore::OpenEntry(m_location, entryIdSize, entryId, iid, flags, objectType, object);
}
