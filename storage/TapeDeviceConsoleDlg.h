#pragma once
// CTapeDeviceConsoleDlg: the tape units and disc recorders of this computer,
// each by its model, kind, medium, label and path, with the operations on
// each (format, erase, retension, eject, read the
// contents of a tape; blank, eject, list the files of a disc) run through
// the operation window, and the sharing of tape units with other computers:
// while the console is open it runs the tape-sharing server on the port of
// the shared-units database, and a unit is shared or unshared there.
#include "engine/devices/CDRecorder.h"
#include "engine/storages/media/TapeSharingServer.h"
#include "engine/devices/TapeUnitList.h"
#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/Dialog.h"
#include "resources/storage.h"
#include "storage/TapeOperationStatusDlg.h"
#include "util/ClassLinkList2.h"

class CTapeDeviceConsoleDlg : public CDialog {
 public:
  enum { IDD = IDD_TAPE_DEVICE_CONSOLE };
  LPCTSTR GetLangBlock() const override { return _T("TapeDeviceConsoleDlg"); }
  // The list's columns.
  enum { COLUMN_DEVICE, COLUMN_KIND, COLUMN_MEDIUM, COLUMN_LABEL, COLUMN_PATH, COLUMN_COUNT };

  explicit CTapeDeviceConsoleDlg(CWnd* parent = nullptr);
  ~CTapeDeviceConsoleDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // Enter runs no command of its own.
  void OnOK() override {}
  // Closing asks first: the shared units go with the console.
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  // Reads the units and recorders again and lists them with their models,
  // media and labels.
  void FillList();
  // The row of the device of that name (a unit's name, a recorder's
  // address); -1 when it is not listed.
  int FindDevice(const KString& name);
  void UpdateButtons();
  // The device of the selected row; null when none is selected.
  const CTapeOperationStatusDlg::CDeviceInfo* GetSelectedDevice();
  // Whether the shared-units database shares the tape unit.
  static BOOL IsShared(const KString& unit);
  CTapeSharingServer& GetSharingServer() { return m_Server; }

  TListCtrl m_List;

 protected:
  void OnRefresh();
  void OnFormat() { RunOperation(CTapeOperationStatusDlg::OP_FORMAT); }
  void OnErase() { RunOperation(CTapeOperationStatusDlg::OP_ERASE); }
  void OnRetension() { RunOperation(CTapeOperationStatusDlg::OP_RETENSION); }
  void OnUnload() { RunOperation(CTapeOperationStatusDlg::OP_UNLOAD); }
  void OnReadTape() { RunOperation(CTapeOperationStatusDlg::OP_READ_WHOLE); }
  void OnContents() { RunOperation(CTapeOperationStatusDlg::OP_READ_FILES); }
  void OnShare();
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListDblClk(NMHDR* header, LRESULT* result);

 private:
  void AddColumns();
  // Each column as wide as its texts; the last one takes what is left.
  void FitColumns();
  void RunOperation(int operation);
  // The question an operation asks about the device; 0 when it asks none.
  static int GetQuestion(int operation, BOOL tape);
  // Listens on `port`, telling the user when it cannot.
  BOOL StartSharing(unsigned port);
  static KString ReadTapeLabel(const KString& unit);
  static KString ReadRecorderLabel(const KString& title);

  CTapeUnitList m_TapeUnits;
  CCDRecorder m_Recorder;
  // One per row; each row points at its record.
  ClassLinkList2<CTapeOperationStatusDlg::CDeviceInfo> m_Devices{1};
  CTapeSharingServer m_Server;
};
