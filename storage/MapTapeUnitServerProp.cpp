/*
 * Asks for the computer and port of a shared tape unit and writes both straight into the caller's
 * record. DoDataExchange moves the values each way, and OnWizardNext triggers the saving direction
 * before the wizard may go on.
 */
#include "storage/MapTapeUnitServerProp.h"

#include "gui/LangManager.h"

namespace {
constexpr int kServerLabelText = 1151;
constexpr int kPortLabelText = 1152;
constexpr UINT kLastPort = 65535;
}  // namespace

CMapTapeUnitServerProp::CMapTapeUnitServerProp(CTapeDeviceInfo* device) : CPropertyPage(IDD), m_pDevice(device) {
  // This replaces any port the record held before, so the page opens with the default.
  m_pDevice->m_nPort = CTapeDeviceInfo::DEFAULT_SHARING_PORT;
}

BOOL CMapTapeUnitServerProp::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SetDlgItemText(IDC_MAPTAPE_SERVER_LABEL, GetLangText(kServerLabelText));
  SetDlgItemText(IDC_MAPTAPE_PORT_LABEL, GetLangText(kPortLabelText));
  return TRUE;
}

BOOL CMapTapeUnitServerProp::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_NEXT);
  return CPropertyPage::OnSetActive();
}

void CMapTapeUnitServerProp::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  CString server(m_pDevice->m_strServer);
  UINT port = static_cast<UINT>(m_pDevice->m_nPort);
  DDX_Text(dx, IDC_MAPTAPE_SERVER, server);
  DDX_Text(dx, IDC_MAPTAPE_PORT, port);
  // A port no computer can listen on is refused here, not at the connection.
  DDV_MinMaxUInt(dx, port, 1, kLastPort);
  // The record changes in the saving direction alone; blanks around the name are cut, so " host "
  // is kept as "host".
  if (dx->m_bSaveAndValidate) {
    KString text(server);
    text.TrimLeft();
    text.TrimRight();
    m_pDevice->m_strServer = text;
    m_pDevice->m_nPort = static_cast<int>(port);
  }
}

LRESULT CMapTapeUnitServerProp::OnWizardNext() {
  // A result of -1 keeps the wizard on this page.
  if (!UpdateData(TRUE)) return -1;
  return CPropertyPage::OnWizardNext();
}
