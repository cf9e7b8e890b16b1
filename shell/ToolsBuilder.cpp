/*
 * Decides which tools are offered and in what order, and hands them one by one to the builder it
 * is given. BuildToolsList knows only the CToolsBuilder interface, so every kind of builder gets
 * the same list; CToolsMenuBuilder turns the calls into popup menu entries. The conditions are
 * tested on each call, so a list built earlier does not follow later changes.
 */
#include "shell/ToolsBuilder.h"

#include "engine/cdp/CDPToolAPI.h"
#include "engine/keys/ReserveCrypt.h"
#include "gui/LangManager.h"
#include "resources/shell.h"
#include "shell/MainMenu.h"
#include "shell/StartModes.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"

namespace {

KString WithEllipsis(const KString& text) { return text + _T("..."); }

}  // namespace

void CToolsMenuBuilder::AddItem(UINT command, const TCHAR* text) { m_Menu.AppendMenu(MF_STRING, command, text); }

void CToolsMenuBuilder::AddSeparator() { m_Menu.AppendMenu(MF_SEPARATOR); }

void BuildToolsList(CToolsBuilder& builder, BOOL networkAdmin) {
  if (IsFileExist(GetSettingsEditorFileName(0))) builder.AddItem(ID_SETTINGS_EDITOR, WithEllipsis(GetLangText(IDS_SETTINGS_EDITOR)));
  builder.AddItem(ID_TAPE_CONSOLE, WithEllipsis(GetLangText(IDS_TAPE_DEVICES)));
  if (IsFileExist(GetHalvexProgramPath())) builder.AddItem(ID_DATABASE_EDITION, GetLangText(IDS_DATABASE_EDITION));
  if (IsFileExist(GetSettingsEditorFileName(1)))
    builder.AddItem(ID_SETTINGS_EDITOR_DATABASE, WithEllipsis(GetLangText(IDS_DATABASE_SETTINGS_EDITOR)));
  if (networkAdmin) {
    // The title is made with an empty argument and cut at the first " - ", so "Administration - "
    // would become "Administration...". A title without that dash is used whole.
    KString text = g_pLangManager ? g_pLangManager->GetMessage(IDS_NETWORK_ADMIN_TITLE, _T("")) : KString();
    const int dash = text.Find(_T(" - "));
    if (dash >= 0) text = text.Left(dash);
    builder.AddItem(ID_NETWORK_ADMIN, WithEllipsis(text));
  }
  // Here the tool's own interface decides, not the presence of a file.
  if (CCDPToolAPI::Run(1, _T(""))) builder.AddItem(ID_CDP_TOOL, WithEllipsis(GetLangText(IDS_CONTINUOUS_PROTECTION)));
  if (IsFileExist(GetProgramFolderFileName(_T("agentless"))))
    builder.AddItem(ID_AGENTLESS_COMPUTERS, WithEllipsis(GetLangText(IDS_AGENTLESS_COMPUTERS)));
  builder.AddItem(ID_REMOTE_STORAGE_PAIR, WithEllipsis(GetLangText(IDS_REMOTE_STORAGE_PAIR_COMMAND)));
  // Each group holds at least one entry that is added without a condition, so two separators never
  // meet.
  builder.AddSeparator();
  builder.AddItem(ID_COPY_FOLDER, GetMainMenuText(_T("0_13")));
  if (CReserveCrypt::IsAvailable()) builder.AddItem(ID_DECODE_FILES, GetMainMenuText(_T("0_14")));
  builder.AddSeparator();
  builder.AddItem(ID_FORGET_SCHEDULER_PASSWORD, GetLangText(IDS_FORGET_SCHEDULER_PASSWORD));
  builder.AddItem(ID_STORAGE_INFORMATION, GetLangText(IDS_STORAGE_INFORMATION));
}
