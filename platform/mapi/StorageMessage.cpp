/*
 * Holds a message's properties, recipients and attachments in memory and writes them into an
 * IStorage in the Outlook message file layout. Content is either owned or shared with other
 * holders; Content() turns shared content into a private copy on first use, while SaveChanges
 * writes the shared form directly. An attachment from CreateAttach puts its properties into the
 * message on its own SaveChanges, so that call must come before the message's.
 */
#include "platform/mapi/StorageMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/mapi/MAPIFunctions.h"
#include "platform/mapi/PropertyObject.h"
#include "platform/mapi/RowTable.h"
#include "platform/win32/CodePage.h"

namespace {

// An element name in the width the storage takes, kept on the stack: a
// message file has some fifty elements, and each name was a heap string
// twice over. The names here are ASCII and shorter than the buffer.
class CWideName {
 public:
  explicit CWideName(std::string_view name) {
    // Cuts the name to 47 bytes, leaving a unit for the terminator; UTF-8 never converts to more
    // units than it has bytes.
    name = name.substr(0, sizeof m_units / sizeof m_units[0] - 1);
    m_units[Utf8ToUtf16(name, m_units)] = u'\0';
  }
  const WCHAR* Get() const { return m_units; }

 private:
  WCHAR m_units[48];
};

void PutLE32(std::string& out, uint32_t value) {
  // Shifting out single bytes gives little-endian order on any host: 0x3001001F becomes 1F 00 01
  // 30.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void PutLE64(std::string& out, uint64_t value) {
  PutLE32(out, static_cast<uint32_t>(value));
  PutLE32(out, static_cast<uint32_t>(value >> 32));
}

HRESULT WriteStream(IStorage* storage, const char* name, const std::string& bytes) {
  IStream* stream = nullptr;
  HRESULT hr = storage->CreateStream(CWideName(name).Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     &stream);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  // A short write that reports success is turned into an error, so a truncated stream does not
  // pass as saved.
  if (SUCCEEDED(hr) && written != bytes.size()) hr = STG_E_WRITEFAULT;
  stream->Release();
  return hr;
}

bool IsLeftOut(ULONG tag, const std::vector<ULONG>* leftOut) {
  if (!leftOut) return false;
  return std::any_of(leftOut->begin(), leftOut->end(), [tag](ULONG out) { return PROP_ID(out) == PROP_ID(tag); });
}

// The property stream and the value streams of one property list, less the
// properties of `leftOut`.
HRESULT WriteProperties(IStorage* storage, const CPropertyList& props, const std::string& header,
                        const std::vector<ULONG>* leftOut = nullptr) {
  // Collects the header and then one 16-byte entry per property: tag, flags word and eight bytes
  // of value. Text and binary data go to streams of their own, and their entry holds only the
  // length.
  std::string entries = header;
  for (const CPropertyList::CValue& value : props.Values()) {
    if (IsLeftOut(value.tag, leftOut)) continue;
    ULONG type = PROP_TYPE(value.tag);
    ULONG tag = value.tag;
    std::string converted;
    const std::string* data = &value.bytes;
    bool variable = true;
    switch (type) {
      case PT_STRING8: {
        // Text is always written as UTF-16, so the tag changes with it and the entry and stream
        // name agree: 0x3001001E is written as "__substg1.0_3001001F".
        tag = CHANGE_PROP_TYPE(tag, PT_UNICODE);
        std::u16string text = Utf8ToUtf16(value.bytes);
        converted.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        data = &converted;
        break;
      }
      case PT_UNICODE:
      case PT_BINARY: break;
      case PT_LONG:
      case PT_BOOLEAN:
      case PT_I8:
      case PT_SYSTIME: variable = false; break;
      // This continues the loop over the properties, so such a value leaves neither an entry nor a
      // stream.
      default: continue;  // a type the message file does not carry
    }
    PutLE32(entries, tag);
    PutLE32(entries, 6);
    if (!variable) {
      // The cast to 32 bits clears the upper half of the field: a PT_LONG of -1 is stored as
      // 0x00000000FFFFFFFF, without sign extension.
      uint64_t fixed = type == PT_LONG || type == PT_BOOLEAN ? static_cast<uint32_t>(value.number)
                                                             : static_cast<uint64_t>(value.number);
      PutLE64(entries, fixed);
      continue;
    }
    // The recorded length of a text counts a two-byte terminator that the stream does not contain:
    // "MSEMS" has a 10-byte stream and a length of 12.
    PutLE32(entries, static_cast<uint32_t>(data->size() + (PROP_TYPE(tag) == PT_UNICODE ? 2 : 0)));
    PutLE32(entries, 0);
    char name[32];
    snprintf(name, sizeof name, "__substg1.0_%08X", tag);
    HRESULT hr = WriteStream(storage, name, *data);
    if (FAILED(hr)) return hr;
  }
  // Written last, because the entries are complete only after the loop.
  return WriteStream(storage, "__properties_version1.0", entries);
}

HRESULT WriteSubStorage(IStorage* parent, const char* prefix, size_t index, const CPropertyList& props) {
  char name[40];
  // The index is eight hexadecimal digits, so recipient 10 becomes "__recip_version1.0_#0000000A".
  snprintf(name, sizeof name, "%s%08X", prefix, static_cast<unsigned>(index));
  IStorage* storage = nullptr;
  HRESULT hr = parent->CreateStorage(CWideName(name).Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     &storage);
  if (FAILED(hr)) return hr;
  // Recipients and attachments have an 8-byte header, unlike the 32-byte one that SaveChanges
  // builds for the message itself.
  hr = WriteProperties(storage, props, std::string(8, '\0'));
  if (SUCCEEDED(hr)) hr = storage->Commit(0);
  storage->Release();
  return hr;
}

// Lets a shared_ptr hold a COM reference: the last owner calls Release instead of delete.
struct CReleaser {
  void operator()(IUnknown* object) const { object->Release(); }
};

}  // namespace

// Takes a reference of its own, given back in the destructor, so the caller may release the
// storage earlier.
CStorageMessage::CStorageMessage(IStorage* storage) : m_pStorage(storage) { m_pStorage->AddRef(); }

CStorageMessage::~CStorageMessage() { m_pStorage->Release(); }

void CStorageMessage::SetContent(CMessageContent content) {
  // Shared content has to go, since Content() and SaveChanges prefer it to m_content whenever it
  // is set.
  m_shared.reset();
  m_leftOut.clear();
  m_content = std::move(content);
}

// Takes content that others may hold too and never alters it; `leftOut` names the properties this
// message must appear without. They are filtered out when the content is copied or written.
void CStorageMessage::ShareContent(std::shared_ptr<const CMessageContent> content, std::vector<ULONG> leftOut) {
  m_shared = std::move(content);
  m_leftOut = std::move(leftOut);
  m_content = CMessageContent();
}

CMessageContent& CStorageMessage::Content() {
  // Runs for reads as well as changes. The left-out properties are removed from the copy before
  // the list is cleared; from then on m_content alone counts.
  if (m_shared) {
    m_content = *m_shared;
    for (ULONG tag : m_leftOut) m_content.properties.Remove(tag);
    m_shared.reset();
    m_leftOut.clear();
  }
  return m_content;
}

HRESULT CStorageMessage::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMAPIProp) || IsEqualGUID(iid, IID_IMessage))
    return HandOut<IMessage>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CStorageMessage::GetProps(SPropTagArray* tags, ULONG, ULONG* count, SPropValue** values) {
  return Content().properties.GetProps(tags, count, values);
}

HRESULT CStorageMessage::SetProps(ULONG count, SPropValue* values, SPropProblemArray** problems) {
  if (problems) *problems = nullptr;
  if (count && !values) return MAPI_E_INVALID_PARAMETER;
  for (ULONG i = 0; i < count; ++i) Content().properties.Set(values[i]);
  return S_OK;
}

HRESULT CStorageMessage::OpenProperty(ULONG, LPCIID, ULONG, ULONG, IUnknown** object) {
  if (object) *object = nullptr;
  return MAPI_E_NO_SUPPORT;
}

HRESULT CStorageMessage::SaveChanges(ULONG) {
  // Shared content is written as it stands, less what the copy left out.
  const CMessageContent& content = m_shared ? *m_shared : m_content;
  const size_t recipients = content.recipients.size(), attachments = content.attachments.size();
  // Builds the 32-byte message header: eight zero bytes, the two counts twice over, and eight more
  // zero bytes. Two recipients and one attachment give 2, 1, 2, 1.
  std::string header(8, '\0');
  PutLE32(header, static_cast<uint32_t>(recipients));
  PutLE32(header, static_cast<uint32_t>(attachments));
  PutLE32(header, static_cast<uint32_t>(recipients));
  PutLE32(header, static_cast<uint32_t>(attachments));
  header.append(8, '\0');
  HRESULT hr = WriteProperties(m_pStorage, content.properties, header, m_shared ? &m_leftOut : nullptr);
  // The condition ends the loop at the first failure; elements already written stay in the
  // storage.
  for (size_t i = 0; SUCCEEDED(hr) && i < recipients; ++i)
    hr = WriteSubStorage(m_pStorage, "__recip_version1.0_#", i, content.recipients[i]);
  for (size_t i = 0; SUCCEEDED(hr) && i < attachments; ++i)
    hr = WriteSubStorage(m_pStorage, "__attach_version1.0_#", i, content.attachments[i]);
  if (FAILED(hr)) return hr;
  IStorage* names = nullptr;
  hr = m_pStorage->CreateStorage(CWideName("__nameid_version1.0").Get(),
                                 STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &names);
  if (FAILED(hr)) return hr;
  // The streams are created empty. After a failure the remaining ones are skipped, but the storage
  // is still released below.
  for (const char* stream : {"__substg1.0_00020102", "__substg1.0_00030102", "__substg1.0_00040102"})
    if (SUCCEEDED(hr)) hr = WriteStream(names, stream, std::string());
  names->Release();
  return hr;
}

HRESULT CStorageMessage::CopyTo(ULONG, LPCIID, SPropTagArray* excludeProps, ULONG_PTR, void*, LPCIID, void* destination,
                                ULONG, SPropProblemArray** problems) {
  if (problems) *problems = nullptr;
  // Going through Content() first means that left-out properties do not reach the destination
  // either.
  return CopyMessageContent(Content(), static_cast<IMessage*>(destination), excludeProps);
}

HRESULT CStorageMessage::GetAttachmentTable(ULONG, IMAPITable** table) {
  // The table receives a copy of the attachment rows, so later changes to the message do not show
  // in it.
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = new CRowTable(Content().attachments, {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_W, PR_ATTACH_SIZE});
  return S_OK;
}

HRESULT CStorageMessage::OpenAttach(ULONG number, LPCIID, ULONG, IAttach** attach) {
  if (!attach) return MAPI_E_INVALID_PARAMETER;
  *attach = nullptr;
  // The object handed out below works on a copy and has no save function, which makes it
  // read-only.
  if (number >= Content().attachments.size()) return MAPI_E_NOT_FOUND;
  *attach = new CPropertyObject(Content().attachments[number]);
  return S_OK;
}

HRESULT CStorageMessage::CreateAttach(LPCIID, ULONG, ULONG* number, IAttach** attach) {
  if (!attach) return MAPI_E_INVALID_PARAMETER;
  // The attachment keeps the message alive until it is saved or dropped.
  AddRef();
  // Adopts the reference just added. The save function captures this pointer, so the message lives
  // as long as any copy of that function.
  std::shared_ptr<IUnknown> owner(static_cast<IMessage*>(this), CReleaser());
  ULONG slot = static_cast<ULONG>(Content().attachments.size());
  // The slot is taken at once, so a second CreateAttach before the first is saved gets the next
  // number.
  Content().attachments.emplace_back();
  CPropertyList first;
  first.SetLong(PR_ATTACH_NUM, slot);
  *attach = new CPropertyObject(first, [this, owner, slot](const CPropertyList& props) {
    // Looks the slot up by index at save time, because adding attachments can move the vector's
    // elements and would break a stored reference.
    Content().attachments[slot] = props;
    return S_OK;
  });
  if (number) *number = slot;
  return S_OK;
}

HRESULT CStorageMessage::GetRecipientTable(ULONG, IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = new CRowTable(Content().recipients,
                         {PR_ROWID, PR_RECIPIENT_TYPE, PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_W, PR_ADDRTYPE_W});
  return S_OK;
}

HRESULT CStorageMessage::ModifyRecipients(ULONG flags, ADRLIST* recipients) {
  if (!recipients) return MAPI_E_INVALID_PARAMETER;
  // Without MODRECIP_ADD the given list replaces the present recipients.
  if (!(flags & MODRECIP_ADD)) Content().recipients.clear();
  for (ULONG i = 0; i < recipients->cRows; ++i) {
    CPropertyList row;
    for (ULONG j = 0; j < recipients->aRow[i].cValues; ++j) row.Set(recipients->aRow[i].lpProps[j]);
    // Set after the caller's values so that it overrides any row id among them. Ids follow
    // position: rows added to two existing recipients get 2, 3 and so on.
    row.SetLong(PR_ROWID, static_cast<LONG>(Content().recipients.size()));
    Content().recipients.push_back(std::move(row));
  }
  return S_OK;
}

namespace {

struct CMsgSession {
  IMalloc* malloc;
};

}  // namespace

HRESULT OpenIMsgSession(IMalloc* malloc, ULONG, LPMSGSESS* session) {
  if (!session) return MAPI_E_INVALID_PARAMETER;
  *session = new CMsgSession{malloc};
  return S_OK;
}

void CloseIMsgSession(LPMSGSESS session) { delete static_cast<CMsgSession*>(session); }

HRESULT OpenIMsgOnIStg(LPMSGSESS session, LPALLOCATEBUFFER, LPALLOCATEMORE, LPFREEBUFFER, IMalloc*, void*,
                       IStorage* storage, void*, ULONG, ULONG, IMessage** message) {
  // The session is only checked for null, and the allocator arguments are ignored: property
  // buffers come from MAPIAllocateBuffer and are freed with MAPIFreeBuffer.
  if (!session || !storage || !message) return MAPI_E_INVALID_PARAMETER;
  *message = new CStorageMessage(storage);
  return S_OK;
}
