#include "gui/SendMailMessage.h"

#include <memory>

#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/BackupStorageMail.h"
#include "engine/base/ReserveState.h"

int SendMailMessage(const TCHAR* recipient, const TCHAR* subject, const TCHAR* body, const TCHAR* attachment,
                    int flag, KStringArray* errors) {
  KStringArray reasons;
  CBackupStorageInfo info;
  info.m_nStorageType = CBackupStorageInfo::STORAGE_EMAIL;
  info.m_strStoragePath = recipient ? recipient : _T("");
  int sent = 0;
  std::unique_ptr<CBackupStorage> storage(
      CBackupStorageHolder::OpenStorage(info, reasons, &CReserveState::confInfo.m_SMTPInfo));
  // A text that is no address would make the mail storage send to the
  // configuration's own address or the sender instead: never to anyone but
  // the recipient asked for.
  const auto* mail = dynamic_cast<const CBackupStorageMail*>(storage.get());
  if (storage && (!mail || mail->GetRecipient() != info.m_strStoragePath)) {
    reasons.Add(KString(_T("Not a mail address: ")) + info.m_strStoragePath);
  } else if (storage) {
    sent = attachment && *attachment ? storage->SendFile(attachment, subject, body, reasons)
                                     : storage->SendText(flag, body, subject, reasons);
  }
  if (errors) errors->Append(reasons);
  return sent ? 1 : 0;
}
