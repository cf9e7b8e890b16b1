#include "platform/mapi/MessageContent.h"

#include <cstring>

#include "platform/mapi/MAPIFunctions.h"
#include "platform/mapi/StorageMessage.h"

namespace {

bool IsExcluded(ULONG tag, const SPropTagArray* exclude) {
  static const ULONG kOwnIdentifiers[] = {PR_ENTRYID, PR_STORE_ENTRYID, PR_PARENT_ENTRYID, PR_OBJECT_TYPE};
  for (ULONG own : kOwnIdentifiers)
    if (PROP_ID(own) == PROP_ID(tag)) return true;
  for (ULONG i = 0; exclude && i < exclude->cValues; ++i)
    if (PROP_ID(exclude->aulPropTag[i]) == PROP_ID(tag)) return true;
  return false;
}

// The list's values less the excluded ones, in one MAPI buffer.
HRESULT KeptValues(const CPropertyList& list, const SPropTagArray* exclude, ULONG* count, SPropValue** values) {
  ULONG all = 0;
  SPropValue* props = nullptr;
  HRESULT hr = list.GetProps(nullptr, &all, &props);
  if (FAILED(hr)) return hr;
  ULONG kept = 0;
  for (ULONG i = 0; i < all; ++i)
    if (!IsExcluded(props[i].ulPropTag, exclude)) props[kept++] = props[i];
  *count = kept;
  *values = props;
  return S_OK;
}

}  // namespace

HRESULT CopyMessageContent(const CMessageContent& content, IMessage* destination, const SPropTagArray* exclude) {
  if (!destination) return MAPI_E_INVALID_PARAMETER;
  // A message file of ours takes the content whole rather than value by value.
  if (auto* file = dynamic_cast<CStorageMessage*>(destination)) {
    CMessageContent copy = content;
    for (const CPropertyList::CValue& value : content.properties.Values())
      if (IsExcluded(value.tag, exclude)) copy.properties.Remove(value.tag);
    file->SetContent(std::move(copy));
    return S_OK;
  }
  ULONG count = 0;
  SPropValue* values = nullptr;
  HRESULT hr = KeptValues(content.properties, exclude, &count, &values);
  if (FAILED(hr)) return hr;
  hr = destination->SetProps(count, values, nullptr);
  MAPIFreeBuffer(values);
  if (FAILED(hr)) return hr;

  if (!content.recipients.empty()) {
    void* block = nullptr;
    size_t size = sizeof(ADRLIST) + sizeof(ADRENTRY) * content.recipients.size();
    if (FAILED(hr = MAPIAllocateBuffer(static_cast<ULONG>(size), &block))) return hr;
    auto* list = static_cast<ADRLIST*>(block);
    memset(list, 0, size);
    for (const CPropertyList& recipient : content.recipients) {
      ADRENTRY& entry = list->aRow[list->cRows];
      if (FAILED(hr = KeptValues(recipient, nullptr, &entry.cValues, &entry.lpProps))) break;
      ++list->cRows;
    }
    if (SUCCEEDED(hr)) hr = destination->ModifyRecipients(MODRECIP_ADD, list);
    FreePadrlist(list);
    if (FAILED(hr)) return hr;
  }

  for (const CPropertyList& attachment : content.attachments) {
    IAttach* attach = nullptr;
    ULONG number = 0;
    if (FAILED(hr = destination->CreateAttach(nullptr, 0, &number, &attach))) return hr;
    if (SUCCEEDED(hr = KeptValues(attachment, nullptr, &count, &values))) {
      hr = attach->SetProps(count, values, nullptr);
      MAPIFreeBuffer(values);
    }
    if (SUCCEEDED(hr)) hr = attach->SaveChanges(0);
    attach->Release();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CopyMessageContent(const std::shared_ptr<const CMessageContent>& content, IMessage* destination,
                           const SPropTagArray* exclude) {
  if (!destination || !content) return MAPI_E_INVALID_PARAMETER;
  if (auto* file = dynamic_cast<CStorageMessage*>(destination)) {
    std::vector<ULONG> leftOut;
    for (const CPropertyList::CValue& value : content->properties.Values())
      if (IsExcluded(value.tag, exclude)) leftOut.push_back(value.tag);
    file->ShareContent(content, std::move(leftOut));
    return S_OK;
  }
  return CopyMessageContent(*content, destination, exclude);
}
