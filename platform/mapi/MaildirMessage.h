#pragma once
// CMaildirMessage: one message file of a Maildir, read-only. Its record key is
// the folder directory, "/" and the file's base name (stable while flags
// change the name); its size and last modification time come from the file,
// PR_MESSAGE_FLAGS carries MSGFLAG_READ for the Maildir flag "S". The rest
// is read from the message itself (MimeMessage.h) when it is first asked for.

#include <memory>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include "platform/mapi/MaildirFolder.h"
#include "platform/mapi/MessageContent.h"
#include "platform/mapi/UnknownImpl.h"

class CMaildirMessage : public CReadOnlyPropImpl<IMessage> {
 public:
  // `file` is "cur/<name>" or "new/<name>" below the folder's directory.
  CMaildirMessage(std::shared_ptr<const CMaildirLocation> location, std::string directory, std::string file);
  // With the file's status as its opener just read it.
  CMaildirMessage(std::shared_ptr<const CMaildirLocation> location, std::string directory, std::string file,
                  const struct stat& status);

  // The properties known without reading the message; empty when the file is gone.
  static CPropertyList BasicProperties(const CMaildirLocation& location, const std::string& directory,
                                       const std::string& file);
  static CPropertyList BasicProperties(const CMaildirLocation& location, const std::string& directory,
                                       const std::string& file, const struct stat& status);
  static std::string EntryID(const CMaildirLocation& location, const std::string& directory, const std::string& file);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetProps(SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** values) override;
  HRESULT CopyTo(ULONG excludeIidCount, LPCIID excludeIids, SPropTagArray* excludeProps, ULONG_PTR uiParam,
                 void* progress, LPCIID destinationIid, void* destination, ULONG flags,
                 SPropProblemArray** problems) override;
  HRESULT GetAttachmentTable(ULONG flags, IMAPITable** table) override;
  HRESULT OpenAttach(ULONG number, LPCIID iid, ULONG flags, IAttach** attach) override;
  HRESULT CreateAttach(LPCIID iid, ULONG flags, ULONG* number, IAttach** attach) override;
  HRESULT GetRecipientTable(ULONG flags, IMAPITable** table) override;
  HRESULT ModifyRecipients(ULONG flags, ADRLIST* recipients) override;

 private:
  // Reads the message once; its result stays.
  HRESULT Load();

  std::shared_ptr<const CMaildirLocation> m_location;
  std::string m_directory;
  std::string m_file;
  CPropertyList m_basic;
  std::once_flag m_loadOnce;
  HRESULT m_loadResult = S_OK;
  // Set by Load and never changed after: message files copied from this
  // message share it.
  std::shared_ptr<CMessageContent> m_content;
};
