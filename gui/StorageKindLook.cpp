#include "gui/StorageKindLook.h"

#include "resources/sets.h"

namespace {

// In the order of CStorageKind::EForm. The online services are FTP kinds
// with their own server text: they share the FTP page and its words.
//   form, page, text, zip-copy text, name key, zip-copy name key, service text, icon
const CStorageKindLook kLooks[] = {
    {CStorageKind::FORM_FOLDER, IDD_BSW_FOLDER, 3045, 3362, _T("2186"), _T("14101"), 0, _T("folder")},
    {CStorageKind::FORM_REMOVABLE, IDD_BSW_FOLDER, 3046, 0, _T("2187"), nullptr, 0, _T("drive-removable-media")},
    {CStorageKind::FORM_RECORDER, IDD_BSW_FOLDER, 3046, 0, _T("2187"), nullptr, 3331, _T("media-optical")},
    {CStorageKind::FORM_TAPE, IDD_BSW_TAPE, 3050, 0, _T("2189"), nullptr, 0, _T("media-tape")},
    {CStorageKind::FORM_FTP, IDD_BSW_FTP, 3047, 3377, _T("2188"), _T("2188"), 0, _T("folder-remote")},
    {CStorageKind::FORM_S3, IDD_BSW_FTP, 3047, 3377, _T("2188"), _T("2188"), 3438, _T("folder-cloud")},
    {CStorageKind::FORM_GOOGLE, IDD_BSW_FTP, 3047, 3377, _T("2188"), _T("2188"), 3531, _T("folder-cloud")},
    {CStorageKind::FORM_AZURE, IDD_BSW_FTP, 3047, 3377, _T("2188"), _T("2188"), 3530, _T("folder-cloud")},
    {CStorageKind::FORM_MAIL, 0, 0, 0, nullptr, nullptr, 0, _T("mail-send")},
    {CStorageKind::FORM_KEPT, 0, 0, 0, nullptr, nullptr, 0, _T("dialog-question")},
};

}  // namespace

const CStorageKindLook& CStorageKindLook::Of(const CBackupStorageInfo& info) {
  return OfForm(CStorageKind::Of(info).Form);
}

const CStorageKindLook& CStorageKindLook::OfForm(CStorageKind::EForm form) {
  static_assert(sizeof(kLooks) / sizeof(kLooks[0]) == CStorageKind::FORM_KEPT + 1, "one look per form");
  return kLooks[form];
}
