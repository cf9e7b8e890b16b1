/*
 * Lets a user edit one set's include and exclude lists in a resizable dialog with a folder tree
 * beside a file list. OnInitDialog fills the tree from the set, and each change of selection then
 * makes the list show the files of the chosen node's record. Check states stay in the tree until
 * OnOK runs DoDataExchange in its saving direction, which collects both lists. All sizing goes
 * through Layout, which does nothing until the controls are attached.
 */
#include "runs/LargeFileSelectionDlg.h"

#include "engine/core/DirInfo.h"
#include "gui/LangManager.h"
#include "platform/ui/MessageMap.h"

CLargeFileSelectionDlg::CLargeFileSelectionDlg(CWnd* parent, CDirInfo* set)
    : CDialog(IDD, parent), m_Files(set), m_pSet(set) {}

CLargeFileSelectionDlg::~CLargeFileSelectionDlg() = default;

void CLargeFileSelectionDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LARGE_SOURCE_TREE, m_Tree);
  DDX_Control(dx, IDC_LARGE_SOURCE_FILES, m_Files);
  // Only the saving direction touches the set; when the dialog opens, the exchange just attaches
  // the two controls, as the tree is not filled yet.
  if (dx->m_bSaveAndValidate) {
    m_Tree.GetFileFilterList(m_pSet->m_IncludeList, TRUE);
    m_Tree.GetFileFilterList(m_pSet->m_ExcludeList, FALSE);
  }
}

BOOL CLargeFileSelectionDlg::OnInitDialog() {
  // The base call must come first: it runs the exchange that attaches the tree and the list, and
  // Fill uses both.
  CDialog::OnInitDialog();
  if (g_pLangManager) {
    SetWindowText(CString(g_pLangManager->GetMessage(6)));
    SetDlgItemText(ID_LARGE_ADD_NETWORK_FOLDER, CString(g_pLangManager->GetMessage(IDS_ADD_NETWORK_FOLDER)));
  }
  m_Tree.Fill(m_pSet, &m_Files);
  CRect client;
  GetClientRect(&client);
  Layout(client.Width(), client.Height());
  return TRUE;
}

void CLargeFileSelectionDlg::Layout(int cx, int cy) {
  CWnd* button = GetDlgItem(ID_LARGE_ADD_NETWORK_FOLDER);
  CWnd* ok = GetDlgItem(IDOK);
  CWnd* cancel = GetDlgItem(IDCANCEL);
  // A size message can arrive before the controls are attached. Returning here also leaves the
  // margin at -1, so the template is measured later.
  if (!m_Tree.m_hWnd || !m_Files.m_hWnd || !button || !ok || !cancel) return;
  auto placeOf = [this](CWnd* control) {
    CRect rect;
    control->GetWindowRect(&rect);
    ScreenToClient(&rect);
    return rect;
  };
  // Measured once, before anything is moved. A tree from 10 to 200 and a list starting at 212 give
  // a margin of 10 and a half gap of 6.
  if (m_nMargin < 0) {
    const CRect tree = placeOf(&m_Tree);
    const CRect list = placeOf(&m_Files);
    m_nMargin = tree.left;
    m_nHalfGap = (list.left - tree.right) / 2;
  }
  const int h = placeOf(button).Height();
  const int d = h / 2;
  // Tree and list share the width equally, the template's gap between them.
  const int xr = cx / 2 - m_nHalfGap;
  // With h = 24 and cy = 400, d is 12 and bottom 352; the buttons then run from 364 to 388, 12
  // pixels above the edge.
  const int bottom = cy - h - 2 * d;
  m_Tree.MoveWindow(m_nMargin, m_nMargin, xr - m_nMargin, bottom - m_nMargin);
  const int listLeft = cx / 2 + m_nHalfGap;
  const int listWidth = cx - m_nMargin - listLeft;
  m_Files.MoveWindow(listLeft, m_nMargin, listWidth, bottom - m_nMargin);
  const int top = bottom + d;
  button->MoveWindow(m_nMargin, top, xr - m_nMargin, h);
  const int half = listWidth / 2 - m_nHalfGap;
  ok->MoveWindow(listLeft, top, half, h);
  cancel->MoveWindow(listLeft + listWidth - half, top, half, h);
}

void CLargeFileSelectionDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (type != SIZE_MINIMIZED) Layout(cx, cy);
}

void CLargeFileSelectionDlg::OnSelChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  // Selection changes sent while the tree is being filled are ignored.
  if (m_Tree.IsFilling()) return;
  // The list reads the checks from the tree's entries, so the set is only
  // written on OK and a cancelled dialog leaves it as it was.
  const auto* view = reinterpret_cast<const NMTREEVIEWW*>(header);
  if (CBackupFileListItemInfo* record = m_Tree.GetRecord(view->itemNew.hItem)) m_Files.ShowFolderFiles(record);
}

void CLargeFileSelectionDlg::OnAddNetworkFolder() { m_Tree.AskAndAddNetworkFolder(); }

void CLargeFileSelectionDlg::OnOK() {
  UpdateData(TRUE);
  CDialog::OnOK();
}

const MessageMap* CLargeFileSelectionDlg::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CLargeFileSelectionDlg>(CDialog::GetMessageMap())
          .On(WM_SIZE, &CLargeFileSelectionDlg::OnSize)
          .Command(ID_LARGE_ADD_NETWORK_FOLDER, &CLargeFileSelectionDlg::OnAddNetworkFolder)
          .Notify(TVN_SELCHANGED, IDC_LARGE_SOURCE_TREE, &CLargeFileSelectionDlg::OnSelChanged);
  return &map;
}
