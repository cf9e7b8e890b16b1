/*
 * Presents one Maildir file as a read-only MAPI message, in two stages. Construction puts what the
 * file's name and status tell into m_basic; Load parses the message itself when a call first needs
 * more, and its outcome is kept for the life of the object. Methods that need content call Load
 * first and return its error before touching m_content, which is null until a load succeeds.
 * Adding attachments and changing recipients are refused.
 */
#include "platform/mapi/MaildirMessage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/mapi/EntryID.h"
#include "platform/mapi/MimeMessage.h"
#include "platform/mapi/PropertyObject.h"
#include "platform/mapi/RowTable.h"

namespace {

// Only letters behind ":2," count, so a capital S earlier in the name does not matter:
// "12.HOST:2,F" is unread and "12.HOST:2,FS" is read. A name without the marker counts as unread.
bool IsSeen(const std::string& file) {
  size_t info = file.find(":2,");
  return info != std::string::npos && file.find('S', info + 3) != std::string::npos;
}

}  // namespace

CMaildirMessage::CMaildirMessage(std::shared_ptr<const CMaildirLocation> location, std::string directory,
                                 std::string file)
    : m_location(std::move(location)), m_directory(std::move(directory)), m_file(std::move(file)) {
  // The members are used because the parameters have been moved from by now. If the file cannot be
  // examined, m_basic stays empty, and GetProps later reports that as MAPI_E_NOT_FOUND.
  m_basic = BasicProperties(*m_location, m_directory, m_file);
}

CMaildirMessage::CMaildirMessage(std::shared_ptr<const CMaildirLocation> location, std::string directory,
                                 std::string file, const struct stat& status)
    : m_location(std::move(location)), m_directory(std::move(directory)), m_file(std::move(file)) {
  // The status must belong to this very file, since nothing here compares the two.
  m_basic = BasicProperties(*m_location, m_directory, m_file, status);
}

// Carries the base name as field 3 and the full name as field 4. CMaildirStore::OpenEntry tries
// the full name first and falls back on the base name when the flags have changed. A flag change
// therefore gives the message a new identifier, while its record key stays.
std::string CMaildirMessage::EntryID(const CMaildirLocation& location, const std::string& directory,
                                     const std::string& file) {
  return CEntryID(CEntryID::MESSAGE,
                  {location.server.Name(), location.mailbox.account, directory, MaildirBaseName(file), file})
      .Bytes();
}

CPropertyList CMaildirMessage::BasicProperties(const CMaildirLocation& location, const std::string& directory,
                                               const std::string& file) {
  struct stat st;
  if (stat((location.FolderPath(directory) + "/" + file).c_str(), &st) != 0) return CPropertyList();
  return BasicProperties(location, directory, file, st);
}

CPropertyList CMaildirMessage::BasicProperties(const CMaildirLocation& location, const std::string& directory,
                                               const std::string& file, const struct stat& st) {
  CPropertyList props;
  props.SetBinary(PR_ENTRYID, EntryID(location, directory, file));
  // In ".Sent" the key reads ".Sent/12.host"; in the root folder, whose directory is empty, it
  // starts with the slash, as "/12.host".
  props.SetBinary(PR_RECORD_KEY, directory + "/" + MaildirBaseName(file));
  // The property is a signed 32-bit number, so a file of 3000000000 bytes is reported as
  // 2147483647 and not as a negative size.
  props.SetLong(PR_MESSAGE_SIZE, st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(st.st_size));
  FILETIME modified = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  props.SetTime(PR_LAST_MODIFICATION_TIME, modified);
  props.SetTime(PR_MESSAGE_DELIVERY_TIME, modified);
  props.SetTime(PR_CREATION_TIME, modified);
  props.SetLong(PR_MESSAGE_FLAGS, IsSeen(file) ? MSGFLAG_READ : 0);
  props.SetLong(PR_OBJECT_TYPE, MAPI_MESSAGE);
  return props;
}

HRESULT CMaildirMessage::Load() {
  // Threads that arrive together wait until the first has finished, so none sees half-filled
  // content. A failure is remembered too: later calls return the same error without reading the
  // file again.
  std::call_once(m_loadOnce, [this] {
    auto content = std::make_shared<CMessageContent>();
    m_loadResult = ReadMimeFile(m_location->FolderPath(m_directory) + "/" + m_file, *content);
    if (FAILED(m_loadResult)) return;
    m_content = content;
    // What the file says joins what the message says.
    for (const CPropertyList::CValue& value : m_basic.Values()) {
      // Whether there are attachments is known only after parsing, so that bit is added here: a
      // read message with attachments gets 0x1 | 0x10 = 0x11.
      if (PROP_ID(value.tag) == PROP_ID(PR_MESSAGE_FLAGS))
        m_content->properties.SetLong(PR_MESSAGE_FLAGS,
                                     value.number | (m_content->attachments.empty() ? 0 : MSGFLAG_HASATTACH));
      else if (PROP_TYPE(value.tag) == PT_BINARY)
        m_content->properties.SetBinary(value.tag, value.bytes);
      else
        m_content->properties.SetLong(value.tag, value.number);
    }
  });
  return m_loadResult;
}

HRESULT CMaildirMessage::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMAPIProp) || IsEqualGUID(iid, IID_IMessage))
    return HandOut<IMessage>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CMaildirMessage::GetProps(SPropTagArray* tags, ULONG, ULONG* count, SPropValue** values) {
  if (m_basic.Values().empty()) return MAPI_E_NOT_FOUND;
  // A null tag list asks for everything and so needs the whole message. A list of basic tags, such
  // as PR_ENTRYID with PR_MESSAGE_SIZE, is answered without opening the file; a single other tag,
  // such as PR_SUBJECT_A, brings on Load.
  bool basicOnly = tags != nullptr;
  for (ULONG i = 0; tags && i < tags->cValues; ++i) basicOnly &= m_basic.Find(tags->aulPropTag[i]) != nullptr;
  if (basicOnly) return m_basic.GetProps(tags, count, values);
  HRESULT hr = Load();
  if (FAILED(hr)) return hr;
  return m_content->properties.GetProps(tags, count, values);
}

HRESULT CMaildirMessage::CopyTo(ULONG, LPCIID, SPropTagArray* excludeProps, ULONG_PTR, void*, LPCIID, void* destination,
                                ULONG, SPropProblemArray** problems) {
  if (problems) *problems = nullptr;
  if (!destination) return MAPI_E_INVALID_PARAMETER;
  HRESULT hr = Load();
  if (FAILED(hr)) return hr;
  // The cast from void* converts nothing, so the destination must already be an IMessage pointer.
  // The content is passed as shared and const, so the copy can go on using it after this message
  // is released.
  return CopyMessageContent(std::shared_ptr<const CMessageContent>(m_content), static_cast<IMessage*>(destination),
                            excludeProps);
}

HRESULT CMaildirMessage::GetAttachmentTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  HRESULT hr = Load();
  if (FAILED(hr)) return hr;
  *table = new CRowTable(m_content->attachments, {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_W, PR_ATTACH_SIZE});
  return S_OK;
}

HRESULT CMaildirMessage::OpenAttach(ULONG number, LPCIID, ULONG, IAttach** attach) {
  if (!attach) return MAPI_E_INVALID_PARAMETER;
  *attach = nullptr;
  HRESULT hr = Load();
  if (FAILED(hr)) return hr;
  // The number is a position counted from zero; being unsigned, it needs only the upper bound
  // checked.
  if (number >= m_content->attachments.size()) return MAPI_E_NOT_FOUND;
  *attach = new CPropertyObject(m_content->attachments[number]);
  return S_OK;
}

HRESULT CMaildirMessage::CreateAttach(LPCIID, ULONG, ULONG*, IAttach** attach) {
  // The out pointer is cleared even though the call is refused, so the caller is not left with a
  // stale one.
  if (attach) *attach = nullptr;
  return MAPI_E_NO_ACCESS;
}

HRESULT CMaildirMessage::GetRecipientTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  HRESULT hr = Load();
  if (FAILED(hr)) return hr;
  *table = new CRowTable(m_content->recipients,
                         {PR_ROWID, PR_RECIPIENT_TYPE, PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_W, PR_ADDRTYPE_W});
  return S_OK;
}

HRESULT CMaildirMessage::ModifyRecipients(ULONG, ADRLIST*) { return MAPI_E_NO_ACCESS; }
