#pragma once
// CMessageContent: a whole message as MAPI sees it: its properties, its
// recipients and its attachments, each a property list.

#include <memory>
#include <vector>

#include "platform/mapi/PropertyList.h"

struct CMessageContent {
  CPropertyList properties;
  std::vector<CPropertyList> recipients;
  std::vector<CPropertyList> attachments;
};

// Copies the content into another message through its interface, as
// IMessage::CopyTo does: properties (less `exclude` and the identifiers the
// destination makes itself), recipients, then one attachment after another.
HRESULT CopyMessageContent(const CMessageContent& content, IMessage* destination, const SPropTagArray* exclude);
// The same for content that stays as it is once read (a message of a
// Maildir): a message file of ours shares it rather than taking a copy of
// every body and attachment.
HRESULT CopyMessageContent(const std::shared_ptr<const CMessageContent>& content, IMessage* destination,
                           const SPropTagArray* exclude);
