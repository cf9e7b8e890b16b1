/*
 * Lists tape units and disc recorders in one list control and runs device work and tape sharing on
 * the selected row. FillList rebuilds m_Devices, and each row carries a raw pointer to its record
 * there, which GetSelectedDevice hands to the button handlers. The device commands pass through
 * RunOperation, which asks, runs the operation window and refreshes the list when the medium
 * changed. Sharing keeps no state of its own beyond the running m_Server: IsShared and OnShare
 * read the shared-units database again on each call.
 */
#include "storage/TapeDeviceConsoleDlg.h"

#include "engine/storages/BackupStorage.h"
#include "engine/core/DirInfo.h"
#include "engine/storages/media/SharedTapeUnitsDatabase.h"
#include "gui/DeviceText.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/ListBoxDlg.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApi.h"
#include "storage/ShareTapeUnitDlg.h"
#include "util/VolumeInfo.h"

namespace {
constexpr WPARAM kBigIcon = 1;  // WM_SETICON's large icon
constexpr int kTitleText = 3070;
constexpr int kExplanationText = 3071;
constexpr int kLabelColumnText = 3072;
constexpr int kShareText = 3073;
constexpr int kUnshareText = 3087;
constexpr int kNewLabelText = 3074;
constexpr int kSharedText = 3089;
// UpdateButtons puts these two captions on the format and erase buttons while a disc recorder is
// selected.
constexpr int kQuickBlankText = 3326;
constexpr int kFullBlankText = 3328;
// Recorders that write a disc image: taking one to read its disc moves no
// tray.
constexpr TCHAR kImageRecorderPrefix[] = _T("stdio:");

using CDeviceInfo = CTapeOperationStatusDlg::CDeviceInfo;
using Op = CTapeOperationStatusDlg;

// Gives the index that names and passwords share, so a hit also locates the unit's password; -1
// when the unit is not listed.
int FindUnit(const KStringArray& names, const KString& unit) {
  // Units are named by paths, which differ by case.
  for (int i = 0; i < names.GetSize(); ++i)
    if (names[i] == unit) return i;
  return -1;
}
}  // namespace

CTapeDeviceConsoleDlg::CTapeDeviceConsoleDlg(CWnd* parent) : CDialog(IDD, parent) {}

// The server is stopped here and not in OnCancel, so it listens for as long as the object lives,
// however the dialog ended.
CTapeDeviceConsoleDlg::~CTapeDeviceConsoleDlg() { m_Server.Stop(); }

// Click and item-changed both lead to OnListClick, so the captions also follow a selection moved
// by keyboard or by code.
const MessageMap* CTapeDeviceConsoleDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CTapeDeviceConsoleDlg>(CDialog::GetMessageMap())
                                    .Command(IDC_TAPECON_REFRESH, &CTapeDeviceConsoleDlg::OnRefresh)
                                    .Command(IDC_TAPECON_FORMAT, &CTapeDeviceConsoleDlg::OnFormat)
                                    .Command(IDC_TAPECON_ERASE, &CTapeDeviceConsoleDlg::OnErase)
                                    .Command(IDC_TAPECON_RETENSION, &CTapeDeviceConsoleDlg::OnRetension)
                                    .Command(IDC_TAPECON_UNLOAD, &CTapeDeviceConsoleDlg::OnUnload)
                                    .Command(IDC_TAPECON_READ_TAPE, &CTapeDeviceConsoleDlg::OnReadTape)
                                    .Command(IDC_TAPECON_SHARE, &CTapeDeviceConsoleDlg::OnShare)
                                    .Command(IDC_TAPECON_CONTENTS, &CTapeDeviceConsoleDlg::OnContents)
                                    .Notify(NM_CLICK, IDC_TAPECON_LIST, &CTapeDeviceConsoleDlg::OnListClick)
                                    .Notify(LVN_ITEMCHANGED, IDC_TAPECON_LIST, &CTapeDeviceConsoleDlg::OnListClick)
                                    .Notify(NM_DBLCLK, IDC_TAPECON_LIST, &CTapeDeviceConsoleDlg::OnListDblClk);
  return &map;
}

void CTapeDeviceConsoleDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_TAPECON_LIST, m_List);
}

BOOL CTapeDeviceConsoleDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The window caption and explanation come from numbered texts; UpdateButtons has to set the
  // caption again after it translates the dialog.
  SendMessage(WM_SETICON, kBigIcon, reinterpret_cast<LPARAM>(GetMainIcon()));
  SetWindowText(GetLangText(kTitleText));
  SetDlgItemText(IDC_TAPECON_TEXT, GetLangText(kExplanationText));
  // DoDataExchange must have attached m_List by now, as the style, the columns and the rows all go
  // through it.
  m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  AddColumns();
  KStringArray names, passwords;
  int port = -1;
  // A port of -1 means that none is stored, and then no server starts. A failed start is reported
  // by StartSharing but does not keep the console from opening, hence the ignored result.
  if (OpenSharedTapeUnitsDatabase(names, passwords, port, 1) && port != -1) StartSharing(static_cast<unsigned>(port));
  FillList();
  return TRUE;
}

void CTapeDeviceConsoleDlg::AddColumns() {
  // The headings stand in the order of the COLUMN_ values, because the loop index serves as both.
  // The width of 80 is provisional: FitColumns replaces it once rows exist.
  const int headings[COLUMN_COUNT] = {IDS_TAPECON_DEVICE_COLUMN, IDS_TAPECON_KIND_COLUMN, IDS_TAPECON_MEDIUM_COLUMN,
                                      kLabelColumnText, IDS_TAPECON_PATH_COLUMN};
  for (int column = 0; column < COLUMN_COUNT; ++column)
    m_List.InsertColumn(column, GetLangText(headings[column]), LVCFMT_LEFT, 80);
}

// Sizes each column to its content, then widens the last one if room remains. With a client width
// of 600, other columns totalling 420 and a scroll bar of 17, 163 is left: a last column of 120
// grows to 163, while one of 200 keeps its width. The scroll bar is always deducted, so its later
// appearance hides nothing.
void CTapeDeviceConsoleDlg::FitColumns() {
  int used = 0;
  for (int column = 0; column < COLUMN_COUNT; ++column) {
    m_List.SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
    if (column + 1 < COLUMN_COUNT) used += m_List.GetColumnWidth(column);
  }
  CRect client;
  m_List.GetClientRect(&client);
  const int left = client.Width() - used - GetSystemMetrics(SM_CXVSCROLL);
  if (left > m_List.GetColumnWidth(COLUMN_COUNT - 1)) m_List.SetColumnWidth(COLUMN_COUNT - 1, left);
}

// Compares exactly and dereferences each row's data unchecked, so every row must already carry its
// record, as addRow in FillList sees to.
int CTapeDeviceConsoleDlg::FindDevice(const KString& name) {
  for (int row = 0; row < m_List.GetItemCount(); ++row)
    if (reinterpret_cast<const CDeviceInfo*>(m_List.GetItemData(row))->GetName() == name) return row;
  return -1;
}

// Reads the label through a temporary tape set that exists only to open the unit's storage. Every
// failure ends in an empty label and no message, so one bad unit cannot interrupt the filling of
// the list.
KString CTapeDeviceConsoleDlg::ReadTapeLabel(const KString& unit) {
  CDirInfo set;
  set.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
  set.m_strStoragePath = unit;
  set.m_nDeviceGuard = CBackupStorageInfo::DEVICE_GUARD;
  KStringArray errors;
  KString label;
  // A unit without a tape shows no label: opening its storage would draw in
  // a tape that sits ejected in its slot (and show that tape's label).
  {
    // This probe closes the unit at the end of the block, before OpenStorage opens the same unit
    // below.
    DWORD error = 0;
    std::unique_ptr<CTapeDevice> unitOnly = CTapeUnitList::OpenUnit(unit, error);
    CTapeStatus status;
    if (!unitOnly || unitOnly->GetStatus(status) != 0 || !status.MediumPresent) return label;
  }
  // A unit that cannot be opened (busy, a blank tape) shows no label.
  if (CBackupStorage* storage = set.OpenStorage(errors)) storage->GetMediumLabel(label);
  set.CloseStorage();
  return label;
}

// Works on a recorder object of its own, leaving the unit selected in m_Recorder alone. The steps
// stop at the first failure, and the removal lock is released on every path.
KString CTapeDeviceConsoleDlg::ReadRecorderLabel(const KString& title) {
  CCDRecorder recorder;
  KString label;
  if (recorder.Init() != -1 && recorder.SelectUnitByTitle(title) && recorder.LoadLockAndWaitMedium())
    recorder.GetMediumLabel(label);
  recorder.LockUnLockRemoval(0);
  return label;
}

void CTapeDeviceConsoleDlg::FillList() {
  CScopedWaitCursor wait(this);
  m_TapeUnits.Free();
  m_TapeUnits.Get();
  // The rows go before the records: they hold plain pointers into m_Devices, which the next line
  // frees. Any CDeviceInfo pointer obtained before this call is dangling afterwards.
  m_List.DeleteAllItems();
  m_Devices.RemoveAll(1);
  auto addRow = [this](CDeviceInfo* device, const KString& model, const CDeviceMedium& medium, const KString& label) {
    const BOOL tape = device->IsTape();
    const int row = m_List.InsertItem(m_List.GetItemCount(), DeviceNameText(model, tape));
    m_List.SetItemText(row, COLUMN_KIND, CString(DeviceKindText(tape)));
    m_List.SetItemText(row, COLUMN_MEDIUM, CString(DeviceMediumText(medium, tape)));
    m_List.SetItemText(row, COLUMN_LABEL, CString(label));
    m_List.SetItemText(row, COLUMN_PATH, CString(device->GetName()));
    // The row keeps the pointer that InsertAfter returns; the other methods cast it back to a
    // CDeviceInfo.
    m_List.SetItemData(row, reinterpret_cast<DWORD_PTR>(m_Devices.InsertAfter(device)));
  };
  for (CTapeUnitList::CUnit* unit = m_TapeUnits.GetFirst(); unit; unit = m_TapeUnits.GetNext()) {
    auto* device = new CDeviceInfo;
    device->m_strTapeUnit = unit->m_strName;
    // The medium first: a unit without a tape is not opened for a label.
    const CDeviceMedium medium = CTapeUnitList::GetUnitMedium(unit->m_strName);
    const KString label = medium.m_State == CDeviceMedium::TAPE ? ReadTapeLabel(unit->m_strName) : KString();
    addRow(device, CTapeUnitList::GetUnitModel(unit->m_strName), medium, label);
  }
  // When the recorders cannot be initialised, the list simply holds the tape units alone.
  if (m_Recorder.Init() != -1) {
    for (CASPIManager::CUnit* unit = m_Recorder.GetFirstUnit(); unit; unit = m_Recorder.GetNextUnit()) {
      if (!m_Recorder.IsRecordableCDDrive(unit)) continue;
      KString label;
      // The label comes from the mounted volume; a drive without a root, or whose volume cannot be
      // read, keeps an empty one.
      const KString root = m_Recorder.GetDriveLetter(unit);
      CVolumeInfo volume;
      if (!root.IsEmpty() && volume.GetInfo(root)) label = volume.GetLabel();
      auto* device = new CDeviceInfo;
      device->m_strRecorder = unit->GetTitle();
      addRow(device, unit->GetDescription(), CCDRecorder::InspectMedium(unit->GetTitle()), label);
    }
    // A disc image has no mount to tell its label: its file system does.
    for (int row = 0; row < m_List.GetItemCount(); ++row) {
      const auto* device = reinterpret_cast<const CDeviceInfo*>(m_List.GetItemData(row));
      // The 6 is the length of the prefix and must change with it: "stdio:/tmp/a.iso" matches,
      // "/dev/sr0" does not and keeps the label found above.
      if (!device->IsTape() && device->m_strRecorder.Left(6) == kImageRecorderPrefix)
        m_List.SetItemText(row, COLUMN_LABEL, CString(ReadRecorderLabel(device->m_strRecorder)));
    }
  }
  FitColumns();
  if (m_List.GetItemCount() > 0) m_List.SetCurSel(0);
  // Called directly as well, since an empty list selects nothing and would leave the buttons as
  // they were.
  UpdateButtons();
}

const CDeviceInfo* CTapeDeviceConsoleDlg::GetSelectedDevice() {
  const int row = m_List.GetSelItem();
  return row < 0 ? nullptr : reinterpret_cast<const CDeviceInfo*>(m_List.GetItemData(row));
}

// A unit that is listed while no port is stored counts as not shared; OnShare applies the same
// test when it chooses between sharing and unsharing.
BOOL CTapeDeviceConsoleDlg::IsShared(const KString& unit) {
  KStringArray names, passwords;
  int port = -1;
  return OpenSharedTapeUnitsDatabase(names, passwords, port, 1) && port != -1 && FindUnit(names, unit) >= 0;
}

// With no row selected the tape captions are shown and the tape-only buttons are disabled. The
// other buttons stay enabled, which is harmless because RunOperation returns when there is no
// device.
void CTapeDeviceConsoleDlg::UpdateButtons() {
  const CDeviceInfo* device = GetSelectedDevice();
  const BOOL tape = device && device->IsTape();
  if (device && !tape) {
    SetDlgItemText(IDC_TAPECON_FORMAT, GetLangText(kQuickBlankText));
    SetDlgItemText(IDC_TAPECON_ERASE, GetLangText(kFullBlankText));
  } else {
    // The tape captions come back from the language block.
    ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), nullptr);
    SetWindowText(GetLangText(kTitleText));
  }
  // `tape` is false for a null device, so the device is read only when there is one.
  SetDlgItemText(IDC_TAPECON_SHARE, GetLangText(tape && IsShared(device->m_strTapeUnit) ? kUnshareText : kShareText));
  for (int id : {IDC_TAPECON_SHARE, IDC_TAPECON_READ_TAPE, IDC_TAPECON_RETENSION})
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(tape);
}

void CTapeDeviceConsoleDlg::OnListClick(NMHDR*, LRESULT* result) {
  UpdateButtons();
  if (result) *result = 0;
}

void CTapeDeviceConsoleDlg::OnListDblClk(NMHDR*, LRESULT* result) {
  OnContents();
  if (result) *result = 0;
}

void CTapeDeviceConsoleDlg::OnRefresh() { FillList(); }

// Retension falls to the default and so starts without a question. Reading the whole tape needs no
// disc variant, because RunOperation turns that operation away for recorders first.
int CTapeDeviceConsoleDlg::GetQuestion(int operation, BOOL tape) {
  switch (operation) {
    case Op::OP_FORMAT: return tape ? IDS_TAPE_ASK_FORMAT : IDS_DISC_ASK_QUICK_BLANK;
    case Op::OP_ERASE: return tape ? IDS_TAPE_ASK_ERASE : IDS_DISC_ASK_FULL_BLANK;
    case Op::OP_UNLOAD: return tape ? IDS_TAPE_ASK_UNLOAD : IDS_DISC_ASK_EJECT;
    case Op::OP_READ_FILES: return tape ? IDS_TAPE_ASK_LIST_FILES : IDS_DISC_ASK_LIST_FILES;
    case Op::OP_READ_WHOLE: return IDS_TAPE_ASK_READ_WHOLE;
    default: return 0;
  }
}

void CTapeDeviceConsoleDlg::RunOperation(int operation) {
  const CDeviceInfo* device = GetSelectedDevice();
  if (!device) return;
  const BOOL tape = device->IsTape();
  // Retension and reading the whole tape are tape work only.
  if (!tape && (operation == Op::OP_RETENSION || operation == Op::OP_READ_WHOLE)) return;
  if (const int question = GetQuestion(operation, tape)) {
    const KString name = tape ? DescribeTapeUnit(device->m_strTapeUnit, FALSE) : DescribeRecorder(device->m_strRecorder, FALSE);
    const KString text = g_pLangManager ? g_pLangManager->GetMessage(question, static_cast<const TCHAR*>(name)) : KString();
    // The second button, No, is the default, so a stray Enter does not start an erase.
    if (ShowTextMessage(text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES) return;
  }
  KString label;
  // Only a tape gets a new label here; an empty input abandons the operation before the device is
  // touched.
  if (tape && (operation == Op::OP_FORMAT || operation == Op::OP_ERASE)) {
    label = InputText(kNewLabelText, _T(""), FALSE);
    if (label.IsEmpty()) return;
  }
  CFilesToBackupArray files;
  const BOOL done = CTapeOperationStatusDlg::Run(device, operation, label, &files, this);
  // A tape or disc made anew has a new label to show, an ejected one none:
  // the list shows it before the message that the work is done. (The list
  // made anew frees `device`.)
  if (done && (operation == Op::OP_FORMAT || operation == Op::OP_ERASE || operation == Op::OP_UNLOAD)) FillList();
  // The list opens whatever Run returned. `device` is still valid here, because the refresh above
  // runs only for format, erase and unload.
  if (operation == Op::OP_READ_FILES || operation == Op::OP_READ_WHOLE) {
    CListBoxDlg list(&files);
    // Named after the device it lists: the list stays up beside the console.
    const int caption = !tape ? IDS_TAPECON_DISC_FILES
                        : operation == Op::OP_READ_WHOLE ? IDS_TAPECON_WHOLE_TAPE
                                                         : IDS_TAPECON_TAPE_FILES;
    list.m_strTitle = GetLangText(caption, m_List.GetItemText(FindDevice(device->GetName()), COLUMN_DEVICE));
    list.DoModal();
  } else if (done) {
    ShowMessage(IDS_DEVICE_OPERATION_DONE, MB_ICONINFORMATION);
  }
}

// OnShare uses the result to decide whether to report success; the error text is the server's own,
// under the general message.
BOOL CTapeDeviceConsoleDlg::StartSharing(unsigned port) {
  if (m_Server.Start(port)) return TRUE;
  const KString text = GetLangText(IDS_TAPE_SHARE_SERVER_FAILED) + _T("\n\n") + m_Server.GetErrorText();
  ShowTextMessage(text, MB_ICONEXCLAMATION);
  return FALSE;
}

void CTapeDeviceConsoleDlg::OnShare() {
  const CDeviceInfo* device = GetSelectedDevice();
  if (!device || !device->IsTape()) return;
  const KString unit = device->m_strTapeUnit;
  KStringArray names, passwords;
  int port = -1;
  if (!OpenSharedTapeUnitsDatabase(names, passwords, port, 1)) {
    ShowTextMessage(GetLangText(IDS_TAPE_SHARE_SERVER_FAILED) + _T("\n\n") + CSharedTapeUnitsDatabase::GetFileName(),
                    MB_ICONEXCLAMATION);
    return;
  }
  // Three cases follow. A listed unit with a stored port is unshared; an unlisted one is added;
  // one listed without a port gets a new password in its place, so that it never appears twice.
  const int index = FindUnit(names, unit);
  if (port == -1 || index < 0) {
    CShareTapeUnitDlg dialog(this);
    dialog.m_strUnit = DescribeTapeUnit(unit, FALSE);
    dialog.m_nPort = port != -1 ? static_cast<UINT>(port) : static_cast<UINT>(CTapeDeviceInfo::DEFAULT_SHARING_PORT);
    if (dialog.DoModal() != IDOK) return;
    if (index >= 0) {
      passwords[index] = KString(dialog.m_strPassword);
    } else {
      names.Add(unit);
      passwords.Add(KString(dialog.m_strPassword));
    }
    // There is one port for all shared units. With 5000 stored and the server running, choosing
    // 5000 again starts nothing, while choosing 6000 starts it on 6000 and stores that for every
    // unit.
    const int chosen = static_cast<int>(dialog.m_nPort);
    BOOL listening = m_Server.IsRunning();
    // A server that could not start on the stored port is tried again too.
    if (chosen != port || !listening) listening = StartSharing(dialog.m_nPort);
    port = chosen;
    // The last argument is 1 where the lists are read and 0 where changed ones are written back.
    // The share is stored even if the server failed to start; OnInitDialog then tries that port
    // the next time.
    OpenSharedTapeUnitsDatabase(names, passwords, port, 0);
    if (listening) ShowMessage(kSharedText, MB_ICONINFORMATION);
  } else {
    const KString text =
        g_pLangManager ? g_pLangManager->GetMessage(IDS_TAPE_ASK_UNSHARE, static_cast<const TCHAR*>(DescribeTapeUnit(unit, FALSE)))
                       : KString();
    if (ShowTextMessage(text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES) return;
    // Both arrays lose the same index, or the later units would be paired with the wrong
    // passwords.
    names.RemoveAt(index);
    passwords.RemoveAt(index);
    // The server keeps listening: the console stops it when it closes.
    OpenSharedTapeUnitsDatabase(names, passwords, port, 0);
  }
  // The database is written by now, so IsShared finds the new state and the share button changes
  // its caption.
  UpdateButtons();
}

// Any answer but Yes keeps the console open.
void CTapeDeviceConsoleDlg::OnCancel() {
  if (AskQuestion(IDS_DEVICE_CONSOLE_CLOSE, MB_YESNO) != IDYES) return;
  m_TapeUnits.Free();
  EndDialog(IDCANCEL);
}
