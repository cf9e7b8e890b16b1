/*
 * Fills a list with the names the console knows and the hosts avahi-browse reports, and keeps the
 * one the user takes. All gathering happens in OnInitDialog on the window's own thread, so the
 * list is complete before the user can choose, and the child program's time limit bounds the wait.
 * BrowseNetworkHosts runs the program and ParseAvahiHosts reads its output; both are static and
 * need no window.
 */
#include "storage/NetworkAdminComputerPickerDlg.h"

#include <algorithm>
#include <set>
#include <string>

#include "engine/base/ChildProgram.h"
#include "gui/LangManager.h"
#include "gui/ScopedWaitCursor.h"
#include "util/NativeText.h"

namespace {

// A host name as DNS and mDNS write them: letters, digits, '-', '.', '_'.
bool IsHostName(const std::string& name) {
  // 253 characters is the longest a DNS name can be in text form. The empty test also turns away
  // lines that had no host field.
  if (name.empty() || name.size() > 253 || name[0] == '-' || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace

CNetworkAdminComputerPickerDlg::CNetworkAdminComputerPickerDlg(CWnd* parent, const KStringArray& known)
    : CDialog(IDD, parent), m_Known(known) {}

const MessageMap* CNetworkAdminComputerPickerDlg::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CNetworkAdminComputerPickerDlg>(CDialog::GetMessageMap())
          .Control(LBN_DBLCLK, IDC_NA_PICKER_LIST, &CNetworkAdminComputerPickerDlg::OnListDoubleClick);
  return &map;
}

KStringArray CNetworkAdminComputerPickerDlg::ParseAvahiHosts(const std::string& output) {
  // A host announcing several services appears on several lines; the set keeps it once and in
  // order.
  std::set<std::string> found;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    // "=;interface;protocol;name;type;domain;host;address;port;txt"
    if (line.empty() || line[0] != '=') continue;
    // Fields are counted from zero, so "=;eth0;IPv4;web;_http._tcp;local;pc.local;..." gives
    // "pc.local" at field 6. A line that ends sooner leaves the host empty.
    size_t field = 0, at = 0;
    std::string host;
    while (field < 7 && at != std::string::npos) {
      const size_t next = line.find(';', at);
      if (field == 6) host = line.substr(at, next == std::string::npos ? std::string::npos : next - at);
      at = next == std::string::npos ? next : next + 1;
      ++field;
    }
    if (IsHostName(host)) found.insert(host);
  }
  KStringArray hosts;
  for (const std::string& host : found) hosts.Add(FromNativeText(host));
  return hosts;
}

BOOL CNetworkAdminComputerPickerDlg::BrowseNetworkHosts(KStringArray& hosts) {
  hosts.RemoveAll();
  std::string output, errors;
  // Every service the hosts announce, resolved to their host names, as far
  // as Avahi knows them now; bounded, as a stuck daemon must not hold the
  // window.
  const int code = CChildProgram::Run(
      {"/usr/bin/timeout", std::to_string(AVAHI_SECONDS), "avahi-browse", "--all", "--resolve", "--terminate",
       "--parsable", "--no-db-lookup"},
      [&](const char* data, size_t size) { output.append(data, size); },
      [&](const char* data, size_t size) { errors.append(data, size); });
  // timeout exits with a nonzero code when the limit is reached, yet the hosts printed until then
  // are still useful. So the call fails only when there is no output either; a zero code without
  // output is a success with no hosts.
  if (code != 0 && output.empty()) return FALSE;
  hosts = ParseAvahiHosts(output);
  return TRUE;
}

BOOL CNetworkAdminComputerPickerDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(GetLangText(IDS_TITLE));
  m_List.SubclassDlgItem(IDC_NA_PICKER_LIST, this);
  KStringArray names = m_Known;
  KStringArray hosts;
  BOOL avahi;
  {
    CScopedWaitCursor wait(this);
    avahi = BrowseNetworkHosts(hosts);
  }
  for (int i = 0; i < hosts.GetSize(); ++i)
    if (names.FindNoCase(hosts[i]) < 0) names.Add(hosts[i]);
  for (int i = 0; i < names.GetSize(); ++i) m_List.AddString(names[i]);
  if (names.GetSize()) m_List.SetCurSel(0);
  SetDlgItemText(IDC_NA_PICKER_NOTE, GetLangText(avahi ? IDS_WITH_AVAHI : IDS_NO_AVAHI));
  return TRUE;
}

void CNetworkAdminComputerPickerDlg::OnListDoubleClick() { OnOK(); }

// With nothing selected the dialog still closes as accepted and m_strChosen stays as it was, so
// the caller must expect an empty name.
void CNetworkAdminComputerPickerDlg::OnOK() {
  const int selected = m_List.GetCurSel();
  if (selected >= 0) {
    CString text;
    m_List.GetText(selected, text);
    m_strChosen = static_cast<const TCHAR*>(text);
  }
  CDialog::OnOK();
}
