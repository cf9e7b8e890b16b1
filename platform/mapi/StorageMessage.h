#pragma once
// CStorageMessage: a message kept in a structured storage in the published
// message-file form. SaveChanges writes into the storage:
//   "__properties_version1.0"  a 32-byte header (recipient and attachment
//                              counts) and one 16-byte entry per property:
//                              tag, flags 6 (readable, writable), then the
//                              value (fixed-size types) or its size in bytes
//                              (strings with their terminator, binaries)
//   "__substg1.0_<TAG>"        the bytes of each string and binary property,
//                              strings as PT_UNICODE (UTF-16LE) without
//                              terminator
//   "__recip_version1.0_#<n>"  one storage per recipient, its own property
//                              stream with an 8-byte header
//   "__attach_version1.0_#<n>" one storage per attachment, likewise
//   "__nameid_version1.0"      the named-property map (empty here)

#include <memory>
#include <vector>

#include "platform/mapi/MessageContent.h"
#include "platform/mapi/UnknownImpl.h"

class CStorageMessage : public CUnknownImpl<IMessage> {
 public:
  explicit CStorageMessage(IStorage* storage);
  ~CStorageMessage() override;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetProps(SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** values) override;
  HRESULT SetProps(ULONG count, SPropValue* values, SPropProblemArray** problems) override;
  HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, IUnknown** object) override;
  HRESULT SaveChanges(ULONG flags) override;
  HRESULT CopyTo(ULONG excludeIidCount, LPCIID excludeIids, SPropTagArray* excludeProps, ULONG_PTR uiParam,
                 void* progress, LPCIID destinationIid, void* destination, ULONG flags,
                 SPropProblemArray** problems) override;
  HRESULT GetAttachmentTable(ULONG flags, IMAPITable** table) override;
  HRESULT OpenAttach(ULONG number, LPCIID iid, ULONG flags, IAttach** attach) override;
  HRESULT CreateAttach(LPCIID iid, ULONG flags, ULONG* number, IAttach** attach) override;
  HRESULT GetRecipientTable(ULONG flags, IMAPITable** table) override;
  HRESULT ModifyRecipients(ULONG flags, ADRLIST* recipients) override;

  // Replaces everything the message holds (a copy into it from one of ours).
  void SetContent(CMessageContent content);
  // The same without a copy: `content` less the properties of `leftOut`,
  // shared until the message is read or changed through its interface.
  void ShareContent(std::shared_ptr<const CMessageContent> content, std::vector<ULONG> leftOut);

 private:
  // The message's own content, copied out of a shared one first.
  CMessageContent& Content();

  IStorage* m_pStorage;  // a reference of our own
  std::shared_ptr<const CMessageContent> m_shared;  // while set, it is the content, less m_leftOut
  std::vector<ULONG> m_leftOut;
  CMessageContent m_content;
};
